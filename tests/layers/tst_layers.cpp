// The program's layers include one way only: the windows (the program's entry, the toolbar, the
// writing window, the whiteboard, About) over modes/, strip/, drawing/ and capture/, over
// toolkit/, over platform/, over base/. Every `#include "..."` line of the product's sources is
// read; one that reaches a higher layer fails the test with its file and line. The one way back
// up that stays: modes/ shows and hides the global windows whose buttons call it.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

// The folders of the product's sources by layer, lowest first; the files at the top of the tree
// are the windows, above them all. Tests and benchmarks stand above the product.
const QList<QStringList> kLayers = {
    {"base"},
    {"platform"},
    {"toolkit"},
    {"modes", "strip", "drawing", "capture"},
    {}, // the windows
    {"tests", "bench"},
};
constexpr int kWindows = 4;

// The layer of a path relative to the tree's top; -1 for one of no layer (a generated file).
int LayerOf(const QString &path, const QString &root) {
    const qsizetype slash = path.indexOf('/');
    if (slash < 0)
        return QFileInfo::exists(root + '/' + path) ? kWindows : -1;
    const QString folder = path.left(slash);
    for (int layer = 0; layer < kLayers.size(); ++layer)
        if (kLayers[layer].contains(folder))
            return layer;
    return -1;
}

QString LayerName(int layer) {
    return layer == kWindows ? QStringLiteral("the windows") : kLayers[layer].join('/');
}

// Why an include from `file` of `included` (both relative to the tree's top) runs back up the
// layers; empty when it does not.
QString BackInclude(const QString &file, const QString &included, const QString &root) {
    const int from = LayerOf(file, root);
    const int to = LayerOf(included, root);
    if (from < 0 || to <= from)
        return {};
    if (file.startsWith(QLatin1String("modes/")) && to == kWindows)
        return {};
    return QStringLiteral("includes %1, which lies above it (%2 over %3)")
        .arg(included, LayerName(to), LayerName(from));
}

// Every back-include in the product's sources under `root`, as "file:line: why".
QStringList BackIncludes(const QString &root, QStringList *read = nullptr) {
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    QStringList found;
    QDirIterator it(root, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = QDir(root).relativeFilePath(path);
        const int layer = LayerOf(file, root);
        if (layer < 0 || layer > kWindows)
            continue; // build folders, packaging tools, tests and benchmarks
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
            found << QStringLiteral("%1: cannot be read").arg(file);
            continue;
        }
        if (read)
            *read << file;
        int number = 0;
        while (!source.atEnd()) {
            const QString line = QString::fromUtf8(source.readLine());
            ++number;
            const QRegularExpressionMatch match = include.match(line);
            if (!match.hasMatch())
                continue;
            const QString why = BackInclude(file, match.captured(1), root);
            if (!why.isEmpty())
                found << QStringLiteral("%1:%2: %3").arg(file).arg(number).arg(why);
        }
    }
    found.sort();
    return found;
}

} // namespace

class TestLayers : public QObject {
    Q_OBJECT

private slots:
    // The rule itself, on includes named here: the check below cannot pass for want of judging.
    void backInclude_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("included");
        QTest::addColumn<bool>("back");
        QTest::newRow("platform to base") << "platform/x11/grab.cpp"
                                          << "base/error.h" << false;
        QTest::newRow("platform to toolkit") << "platform/x11/grab.cpp"
                                             << "toolkit/application.h" << true;
        QTest::newRow("toolkit to platform") << "toolkit/form.cpp"
                                             << "platform/platform.h" << false;
        QTest::newRow("base to platform") << "base/desktop.cpp"
                                          << "platform/platform.h" << true;
        QTest::newRow("within the middle layer") << "drawing/stroke.cpp"
                                                 << "strip/strip.h" << false;
        QTest::newRow("strip to a window") << "strip/strip_window.cpp"
                                           << "M_unit.h" << true;
        QTest::newRow("modes to a window") << "modes/transitions.cpp"
                                           << "write.h" << false;
        QTest::newRow("a window to modes") << "write.cpp"
                                           << "modes/transitions.h" << false;
        QTest::newRow("capture to the tests") << "capture/capture.cpp"
                                              << "tests/support/xserver.h" << true;
        QTest::newRow("a generated window definition") << "write.h"
                                                       << "ui_write.h" << false;
    }
    void backInclude() {
        QFETCH(QString, file);
        QFETCH(QString, included);
        QFETCH(bool, back);
        QCOMPARE(!BackInclude(file, included, DORVIK_SOURCE_DIR).isEmpty(), back);
    }

    void sourcesIncludeDownwardOnly() {
        QStringList read;
        const QStringList found = BackIncludes(DORVIK_SOURCE_DIR, &read);
        // Each layer's sources were read.
        for (const char *file : {"base/error.h", "platform/platform.cpp", "toolkit/form.cpp",
                                 "modes/transitions.cpp", "write.cpp"})
            QVERIFY2(read.contains(QLatin1String(file)),
                     qPrintable(file + QString(" was not read")));
        QVERIFY2(found.isEmpty(), qPrintable("\n" + found.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
