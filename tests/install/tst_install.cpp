// What a user gets from `cmake --install` and from the Debian package: the program that starts,
// a valid menu entry with the program's name, and sharp theme icons made from the pencil icon.
#include "tests/support/xserver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The outcome of one child process. A status of -1 means the process did not finish in time or did
// not exit normally, so any check for status 0 fails then.
struct Result {
    int status = -1;
    QString output;
};

// Stdout and stderr are merged so a failure message shows everything the tool printed. The default
// wait is 300000 ms (five minutes). On a timeout the child is killed and given 2 seconds to go,
// and whatever it printed is still returned.
Result Run(const QString &program, const QStringList &arguments, int timeoutMs = 300000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return {-1, QString::fromLocal8Bit(p.readAll())};
    }
    // A crash yields -1 rather than the exit code Qt reports for it, so a crashed tool never
    // passes as success.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

// The keys of the [Desktop Entry] group, read as plain UTF-8 text: QSettings would take the
// semicolons of Categories as list separators.
QMap<QString, QString> DesktopEntry(const QString &path) {
    // An unreadable file gives an empty map, so every later lookup yields an empty string and the
    // comparisons fail rather than crash.
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inEntry = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Each group header decides whether the lines after it count, so keys of any later group
        // are ignored. The key is the text before the first '=' and the value is all after it:
        // "A=b=c" gives key A, value "b=c". A repeated key keeps its last value.
        if (line.startsWith('['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains('='))
            keys.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return keys;
}

// Each size is a whole multiple of the 32-pixel source icon, so icon() scales by an integer factor
// of 1, 2, 4 or 8.
const int kIconSizes[] = {32, 64, 128, 256};

} // namespace

// One install into a temporary prefix serves every test. The directory and all in it are removed
// when the test object goes.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir prefix;

    QString Installed(const QString &relative) const { return prefix.filePath(relative); }

private slots:
    // A failed check here makes QtTest skip all the other tests, since none of them has files to
    // look at.
    void initTestCase() {
        QVERIFY(prefix.isValid());
        const Result install =
            Run(DORVIK_CMAKE, {"--install", DORVIK_BUILD_DIR, "--prefix", prefix.path()});
        QVERIFY2(install.status == 0, qPrintable(install.output));
    }

    void programStarts() {
        const QFileInfo binary(Installed("bin/dorvik"));
        QVERIFY(binary.isFile());
        QVERIFY(binary.isExecutable());

        // The installed copy, not the one in the build folder, must come up on a display.
        XServer server({.windowManager = true});
        QVERIFY(server.Ok());
        QProcess program;
        program.setProcessEnvironment(server.Environment());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(binary.filePath(), {});
        QVERIFY(program.waitForStarted(10000));
        QStringList windows;
        // The poll ends either when xdotool lists a visible window of the program's process or
        // when the program has exited. An early exit ends the wait at once, and the next check
        // then prints the program's output.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         windows = server
                                       .Run("xdotool", {"search", "--onlyvisible", "--pid",
                                                        QString::number(program.processId())})
                                       .split('\n', Qt::SkipEmptyParts);
                         return !windows.isEmpty() || program.state() == QProcess::NotRunning;
                     },
                     20000),
                 "the installed program showed no window");
        QVERIFY2(!windows.isEmpty(), qPrintable(QString::fromLocal8Bit(program.readAll())));
        // The menu entry claims the program's windows by their class (taskbar grouping).
        const QString startupClass =
            DesktopEntry(Installed("share/applications/dorvik.desktop")).value("StartupWMClass");
        QVERIFY(!startupClass.isEmpty());
        // Only the first window found is checked. xprop prints the class names in double quotes,
        // so the quoted match needs the whole name: "dorvik" would not match a class "dorvikx".
        const QString wmClass = server.Run("xprop", {"-id", windows.first(), "WM_CLASS"});
        QVERIFY2(wmClass.contains('"' + startupClass + '"'), qPrintable(wmClass));
        program.kill();
        program.waitForFinished(5000);
    }

    void desktopEntry() {
        const QString path = Installed("share/applications/dorvik.desktop");
        QVERIFY(QFileInfo(path).isFile());
        const auto keys = DesktopEntry(path);
        QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
        QCOMPARE(keys.value("Name"), QStringLiteral("Quenmar屏幕涂鸦软件"));
        QCOMPARE(keys.value("Categories"), QStringLiteral("Graphics;"));
        // The entry starts the installed program and shows an installed icon, by their names.
        QVERIFY(
            QFileInfo(Installed("bin/" + keys.value("Exec").section(' ', 0, 0))).isExecutable());
        // The Icon value is used as a file name, and it must resolve at every installed size.
        for (int size : kIconSizes)
            QVERIFY(QFileInfo(Installed(QString("share/icons/hicolor/%1x%1/apps/%2.png")
                                            .arg(size)
                                            .arg(keys.value("Icon"))))
                        .isFile());
    }

    void desktopEntryValidates() {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
        const Result check = Run(validator, {Installed("share/applications/dorvik.desktop")});
        QVERIFY2(check.status == 0, qPrintable(check.output));
        // Hints too: each is something a menu would show wrongly.
        QVERIFY2(check.output.trimmed().isEmpty(), qPrintable(check.output));
    }

    // The software centres' description names the installed menu entry and the program, and
    // passes AppStream's own check.
    void appStreamMetadata() {
        const QString path = Installed("share/metainfo/io.github.quenmar.dorvik.metainfo.xml");
        QVERIFY(QFileInfo(path).isFile());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("<launchable type=\"desktop-id\">dorvik.desktop</launchable>"));
        QVERIFY(QFileInfo(Installed("share/applications/dorvik.desktop")).isFile());
        QVERIFY(text.contains("<binary>dorvik</binary>"));
        QVERIFY(text.contains("<name>Quenmar屏幕涂鸦软件</name>"));
        // Its screenshots are the ones the README shows.
        const QRegularExpression image("<image>[^<]*/(docs/[^<]+)</image>");
        int screenshots = 0;
        // The counter grows in the loop's increment, once per match, so it counts every screenshot
        // checked.
        for (auto it = image.globalMatch(text); it.hasNext(); ++screenshots) {
            const QString relative = it.next().captured(1);
            QVERIFY2(QFileInfo(DORVIK_SOURCE_DIR "/" + relative).isFile(), qPrintable(relative));
        }
        // At least one screenshot must be found, or the regular expression would pass vacuously on
        // a file without any.
        QVERIFY(screenshots > 0);
        const QString validator = QStandardPaths::findExecutable("appstreamcli");
        if (validator.isEmpty())
            QSKIP("appstreamcli is not installed (package appstream)");
        // --no-net keeps the validation offline; --pedantic also reports the least serious issues,
        // and any of them that fails the run fails the test.
        const Result check = Run(validator, {"validate", "--no-net", "--pedantic", path});
        QVERIFY2(check.status == 0, qPrintable(check.output));
    }

    // The manual page says what the program is, that it takes no options and has no files.
    void manualPage() {
        const QString path = Installed("share/man/man1/dorvik.1.gz");
        QVERIFY(QFileInfo(path).isFile());
        // The path reaches the shell as $0, an argument rather than part of the command text, so
        // spaces in the temporary prefix do no harm.
        const Result page = Run("sh", {"-c", "gzip -dc \"$0\"", path});
        QCOMPARE(page.status, 0);
        for (const char *section : {".SH NAME", ".SH SYNOPSIS", ".SH OPTIONS", ".SH FILES"})
            QVERIFY2(page.output.contains(QLatin1String(section)), section);
        QVERIFY(page.output.contains("takes no options"));
        // The FILES heading must be followed directly, on the next line, by "None.".
        QVERIFY(page.output.contains(".SH FILES\nNone."));
    }

    void icon_data() {
        QTest::addColumn<int>("size");
        for (int size : kIconSizes)
            QTest::addRow("%dx%d", size, size) << size;
    }
    // With size 128 the factor is 4, so icon pixel (5, 9) must equal original pixel (1, 2). Each
    // source pixel becomes a 4 × 4 block, and any smoothing fails the test at the first mixed
    // pixel.
    void icon() {
        QFETCH(int, size);
        const QImage original = QImage(DORVIK_SOURCE_DIR "/resources/pictures/pencil_icon.png")
                                    .convertToFormat(QImage::Format_ARGB32);
        // The factor below is computed from this width, so a source of another size would make the
        // integer division wrong.
        QCOMPARE(original.size(), QSize(32, 32));
        const QImage icon =
            QImage(Installed(QString("share/icons/hicolor/%1x%1/apps/dorvik.png").arg(size)))
                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), QSize(size, size));
        // Every pixel is its original's, see-through corners included: no blur, nothing lost.
        const int factor = size / original.width();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (icon.pixel(x, y) != original.pixel(x / factor, y / factor))
                    QFAIL(qPrintable(
                        QString("pixel (%1, %2) is #%3, its original #%4")
                            .arg(x)
                            .arg(y)
                            .arg(icon.pixel(x, y), 8, 16, QChar('0'))
                            .arg(original.pixel(x / factor, y / factor), 8, 16, QChar('0'))));
        // The top-left pixel must also be fully transparent. The loop alone would accept it if the
        // source corner were opaque.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    }

    void debianPackage() {
        if (QStandardPaths::findExecutable("dpkg-deb").isEmpty() ||
            QStandardPaths::findExecutable("dpkg-shlibdeps").isEmpty())
            QSKIP("not a Debian system: dpkg-deb or dpkg-shlibdeps is missing");
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const Result pack =
            Run(DORVIK_CPACK,
                {"-G", "DEB", "--config", DORVIK_BUILD_DIR "/CPackConfig.cmake", "-B", out.path()});
        QVERIFY2(pack.status == 0, qPrintable(pack.output));
        // Exactly one package must come out. Two would leave it unclear which one the checks below
        // describe.
        const QStringList debs = QDir(out.path()).entryList({"*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        // Only the Package and Depends fields are printed, each as "Name: value".
        const Result fields = Run("dpkg-deb", {"-f", deb, "Package", "Depends"});
        QCOMPARE(fields.status, 0);
        QVERIFY2(fields.output.contains("Package: dorvik"), qPrintable(fields.output));
        // Each name must stand as a whole word, so it cannot match inside a longer alphanumeric
        // name. escape() makes any dot or plus sign in a package name literal.
        for (const char *dependency : {"libqt6widgets6", "libqt6gui6", "libjpeg62-turbo",
                                       "libxcb-shm0", "fonts-wqy-zenhei", "qt6-translations-l10n"})
            QVERIFY2(fields.output.contains(QRegularExpression(
                         QString("\\b%1\\b").arg(QRegularExpression::escape(dependency)))),
                     qPrintable(QString("%1 missing from %2").arg(dependency, fields.output)));

        const Result contents = Run("dpkg-deb", {"-c", deb});
        QCOMPARE(contents.status, 0);
        // dpkg-deb -c lists paths with a leading "./", so the expected names carry it too.
        for (const char *file :
             {"./usr/bin/dorvik", "./usr/share/applications/dorvik.desktop",
              "./usr/share/icons/hicolor/32x32/apps/dorvik.png",
              "./usr/share/icons/hicolor/256x256/apps/dorvik.png",
              "./usr/share/metainfo/io.github.quenmar.dorvik.metainfo.xml",
              "./usr/share/man/man1/dorvik.1.gz", "./usr/share/doc/dorvik/copyright",
              "./usr/share/doc/dorvik/changelog.gz"})
            QVERIFY2(contents.output.contains(QLatin1String(file)),
                     qPrintable(QString("%1 missing from the package").arg(file)));

        // Debian's own check of the package: no error and no warning.
        if (QStandardPaths::findExecutable("lintian").isEmpty())
            QSKIP("lintian is not installed");
        // A display limit of 0 lists every instance of a tag instead of cutting repeats short.
        const Result lint = Run("lintian", {"--tag-display-limit", "0", deb});
        // Lintian starts errors with "E: " and warnings with "W: ". The multiline option lets ^
        // match at each line start.
        const QRegularExpression complaint("^[EW]: ", QRegularExpression::MultilineOption);
        QVERIFY2(!lint.output.contains(complaint), qPrintable(lint.output));
        // Complaints are checked first so they fail with the output. The status then catches a
        // lintian that failed without printing one.
        QVERIFY2(lint.status == 0, qPrintable(lint.output));
    }
};

// No GUI application object is created. The tested program gets its display from the XServer
// environment handed to its process.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
