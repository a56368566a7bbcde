// The real program as a presenter meets it, on a private X server with openbox, driven with the
// pointer and keyboard and checked by the pixels on the screen, the windows on it and the files
// on disk: one journey through everything a talk needs, and one through the ways a user goes
// wrong or changes their mind.
#include "capture/jpeg.h"
#include "tests/e2e/wallpaper.h"
#include "tests/e2e/witness.h"
#include "tests/support/map_watch.h"
#include "tests/support/program_timing.h"
#include "tests/support/screen_compare.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr char kRenderSwitch[] = "--render-message";

const QString kTitle = QString::fromUtf8("Quenmar屏幕涂鸦软件");
// Window names as the window manager shows them (_NET_WM_NAME): the toolbar window and the error
// box carry the bare title, the other windows their caption followed by it.
const QString kTitled = QStringLiteral("^Quenmar屏幕涂鸦软件$");
const QString kToolbar = QStringLiteral("role:TForm1");
const QString kWriting = QStringLiteral("role:TForm2");
const QString kWhiteboard = QStringLiteral("role:TForm3");
const QString kAbout = QStringLiteral("role:TForm4");
const QString kColourDialog = QStringLiteral("^选择颜色");
const QString kSaveDialog = QStringLiteral("^另存为");

// Where the pointer waits between actions: off the strip, so that no tooltip comes up.
const QPoint kRest(kWidth / 2, kHeight - 20);

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kChosen = qRgb(0x1e, 0x90, 0xff); // typed into the colour dialog as "#1e90ff"

// A horizontal stroke from x 200 to 420; the pen's round ends reach past both.
constexpr int kStrokeFrom = 200;
constexpr int kStrokeTo = 420;

QRect StrokeBand(int y) {
    return QRect(QPoint(kStrokeFrom - 10, y - 10), QPoint(kStrokeTo + 10, y + 10));
}

QImage Filled(QRgb colour) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The columns of a stroke that do not show `rows` rows of its colour (the ends left out).
QList<int> ThinColumns(const QImage &screen, int y, QRgb colour, int rows) {
    QList<int> wrong;
    for (int x = kStrokeFrom + 6; x <= kStrokeTo - 6; ++x)
        if (RowsOf(screen, x, y, colour) != rows)
            wrong << x;
    return wrong;
}

bool Near(QRgb a, QRgb b, int tolerance) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Where the picture lies in the screen, pixel for pixel; (-1, -1) if nowhere.
QPoint Find(const QImage &screen, const QImage &picture) {
    for (int oy = 0; oy + picture.height() <= screen.height(); ++oy) {
        for (int ox = 0; ox + picture.width() <= screen.width(); ++ox) {
            bool same = true;
            for (int y = 0; same && y < picture.height(); ++y)
                for (int x = 0; same && x < picture.width(); ++x)
                    same = ((screen.pixel(ox + x, oy + y) ^ picture.pixel(x, y)) & 0xffffff) == 0;
            if (same)
                return QPoint(ox, oy);
        }
    }
    return QPoint(-1, -1);
}

// The ink of a rendered text: the smallest rectangle holding every pixel that is not background.
QImage Ink(const QImage &rendered) {
    const QRgb background = rendered.pixel(0, 0);
    QRect ink;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x)
            if (rendered.pixel(x, y) != background)
                ink |= QRect(x, y, 1, 1);
    return rendered.copy(ink);
}

// The text of an error box as the toolkit lays it out and draws it on this server, with its fonts
// and its screen's size (which decides where a long text wraps): the test binary, started as a
// second copy of itself, shows such a box out of sight and renders its text into a file.
int RenderMessageIfAsked(int argc, char **argv) {
    if (argc != 4 || std::strcmp(argv[1], kRenderSwitch) != 0)
        return -1;
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, kTitle, QString::fromUtf8(argv[2]), QMessageBox::Ok);
    box.setWindowFlag(Qt::X11BypassWindowManagerHint);
    box.move(-4000, -4000);
    box.show();
    QCoreApplication::processEvents();
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return 1;
    return label->grab()
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32)
                   .save(QString::fromLocal8Bit(argv[3]), "PNG")
               ? 0
               : 1;
}

class Session {
public:
    Session() : server(Options()) {}

    // The desktop picture, then the program's strip over it; what failed, if anything.
    QString Start() {
        if (!server.Ok())
            return QStringLiteral("the X server or openbox did not start");
        beneath = std::make_unique<Wallpaper>(server.Display(), backdrop);
        if (!beneath->Ok() || !WaitScreen(backdrop, {}))
            return QStringLiteral("the desktop picture never showed");
        program = std::make_unique<Program>(server);
        if (!program->Started())
            return QStringLiteral("the program did not start");
        if (WaitShown(kToolbar).isEmpty())
            return QStringLiteral("the program's window never showed");
        return {};
    }

    QStringList Shown(const QString &key) const { return program->Shown(key); }
    QString WaitShown(const QString &name) const {
        QStringList ids;
        (void)QTest::qWaitFor(
            [&] {
                ids = Shown(name);
                return !ids.isEmpty();
            },
            15000);
        return ids.value(0);
    }
    bool WaitGone(const QString &name) const {
        if (QTest::qWaitFor([&] { return Shown(name).isEmpty(); }, 15000))
            return true;
        qWarning("%s is still shown; %s", qPrintable(name), qPrintable(Windows()));
        return false;
    }
    // The program's visible windows by title, and which one has the keyboard: for a report.
    QString Windows() const {
        QStringList titles;
        for (const QString &id : program->WaitForWindows(0))
            titles << id + " \"" + server.Run("xdotool", {"getwindowname", id}).trimmed() + '"';
        return "shown: " + titles.join(", ") +
               "; active: " + server.Run("xdotool", {"getactivewindow"}).trimmed();
    }

    // Clicks a control of the strip shown, then takes the pointer off the strip.
    void Press(const QString &control) const {
        const QPoint at = ControlCentre(kWidth, control);
        server.Click(at.x(), at.y());
        server.MoveTo(kRest.x(), kRest.y());
    }
    void Key(const QString &keys) const { server.Run("xdotool", {"key", keys}); }
    void Type(const QString &text) const { server.Run("xdotool", {"type", "--delay", "5", text}); }
    // Gives a window the keyboard, as a user's click on its title would.
    bool Activate(const QString &window) const {
        if (server.Activate(window))
            return true;
        qWarning("%s never got the keyboard; %s", qPrintable(window), qPrintable(Windows()));
        return false;
    }
    // A horizontal stroke at this height with the button held, the way a user drags the mouse.
    void Stroke(int y, int button) const {
        const QString row = QString::number(y);
        server.MoveTo(kStrokeFrom, y);
        server.Run("xdotool", {"mousedown", QString::number(button)});
        for (int x = kStrokeFrom + 20; x <= kStrokeTo; x += 20)
            server.Run("xdotool", {"mousemove", "--sync", QString::number(x), row});
        server.Run("xdotool", {"mouseup", QString::number(button)});
    }
    bool ShowsAt(QPoint at, QRgb colour) const {
        return server.Pixel(at.x(), at.y()) == (colour & 0xffffff);
    }
    bool SwatchShows(const QString &swatch, QRgb colour) const {
        return ShowsAt(ControlCentre(kWidth, swatch), colour);
    }
    // Polls until the screen shows the expected picture outside the given rectangles.
    bool WaitScreen(const QImage &expected, const QList<QRect> &leftOut) const {
        return QTest::qWaitFor([&] { return Differences(server.Screen(), expected, leftOut) == 0; },
                               15000);
    }

    // Opens a swatch's colour dialog, types a colour into its HTML field and answers the dialog
    // with this key.
    bool AnswerColourDialog(const QString &swatch, const QString &html, const QString &answer) {
        Press(swatch);
        const QString dialog = WaitShown(kColourDialog);
        if (dialog.isEmpty())
            return false;
        if (!Activate(dialog))
            return false;
        if (!html.isEmpty()) {
            Key("alt+h");
            Key("ctrl+a");
            Type(html);
        }
        Key(answer);
        return WaitGone(kColourDialog);
    }

    // Clicks the capture button and answers the save dialog with a name and this key.
    bool AnswerSaveDialog(const QString &path, const QString &answer) {
        Press("SpeedButton6");
        const QString dialog = WaitShown(kSaveDialog);
        if (dialog.isEmpty())
            return false;
        if (!Activate(dialog))
            return false;
        Type(path);
        Key(answer);
        return true;
    }

    // The error box's text as this server draws it, found on the screen.
    bool ShowsMessage(const QString &text) {
        QTemporaryDir folder;
        const QString file = folder.filePath("message.png");
        QProcess render;
        render.setProcessEnvironment(server.Environment());
        render.start(QCoreApplication::applicationFilePath(), {kRenderSwitch, text, file});
        if (!render.waitForFinished(20000) || render.exitCode() != 0)
            return false;
        const QImage ink = Ink(QImage(file).convertToFormat(QImage::Format_RGB32));
        if (ink.width() < 100)
            return false;
        return QTest::qWaitFor([&] { return Find(server.Screen(), ink) != QPoint(-1, -1); }, 10000);
    }

    static XServer::Options Options() {
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.windowManager = true;
        return options;
    }

    XServer server;
    const QImage backdrop = witness::BackdropImage(QSize(kWidth, kHeight));
    const QRect strip = StripRect(kWidth);
    std::unique_ptr<Wallpaper> beneath;
    std::unique_ptr<Program> program;
};

} // namespace

class TestJourney : public QObject {
    Q_OBJECT

private slots:
    // Strip → colour and width → writing with both buttons → clear → whiteboard → capture →
    // writing → About → toolbar → exit.
    void presenterJourney() {
        Session s;
        const QString failed = s.Start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString toolbar = s.WaitShown(kToolbar);

        // The strip at the top right, and the screen beneath it everywhere else.
        QVERIFY(s.WaitScreen(s.backdrop, {s.strip}));
        QVERIFY(QTest::qWaitFor([&] { return s.SwatchShows("LCP", kRed); }, 15000));
        QVERIFY(s.SwatchShows("RCP", kLime));
        const QPoint through(300, 600);
        s.server.Click(through.x(), through.y());
        QVERIFY2(s.beneath->WaitForPress({1, through}), "the click did not get through");

        // A colour of the user's own for the left button, and width 9 by six steps up.
        QVERIFY(s.AnswerColourDialog("LCP", "#1e90ff", "Return"));
        QVERIFY(QTest::qWaitFor([&] { return s.SwatchShows("LCP", kChosen); }, 10000));
        QVERIFY(s.SwatchShows("RCP", kLime));
        const QRect spinner = ControlRect(kWidth, "UpDown1");
        const QPoint up(spinner.center().x(), spinner.top() + 4);
        const QRect box = ControlRect(kWidth, "Edit1");
        for (int step = 0; step < 6; ++step) {
            const QImage before = s.server.Screen().copy(box);
            s.server.Click(up.x(), up.y());
            QVERIFY2(QTest::qWaitFor([&] { return s.server.Screen().copy(box) != before; }, 10000),
                     qPrintable(QStringLiteral("step %1 did not show").arg(step + 1)));
        }
        s.server.MoveTo(kRest.x(), kRest.y());

        // Writing over the frozen screen: the strokes take the pens, nothing else changes, and
        // nothing reaches the window beneath.
        s.Press("SpeedButton3");
        QString writing = s.WaitShown(kWriting);
        QVERIFY(!writing.isEmpty());
        QVERIFY(s.WaitGone(kToolbar));
        QVERIFY(s.WaitScreen(s.backdrop, {s.strip}));
        const qsizetype pressesBefore = s.beneath->Presses().size();
        s.Stroke(300, 1);
        s.Stroke(500, 3);
        QVERIFY(QTest::qWaitFor([&] { return s.ShowsAt({kStrokeTo - 1, 500}, kLime); }, 10000));
        QImage screen = s.server.Screen();
        QCOMPARE(ThinColumns(screen, 300, kChosen, 9), QList<int>());
        QCOMPARE(ThinColumns(screen, 500, kLime, 9), QList<int>());
        QCOMPARE(Differences(screen, s.backdrop, {s.strip, StrokeBand(300), StrokeBand(500)}), 0);
        QCOMPARE(s.beneath->Presses().size(), pressesBefore);

        // The clear takes the window away and brings it back once, over the screen without the
        // strokes; the toolbar stays away meanwhile.
        {
            MapWatch writingMaps(s.server.Display(), writing.toUInt());
            MapWatch toolbarMaps(s.server.Display(), toolbar.toUInt());
            s.Press("SpeedButton5");
            QVERIFY(QTest::qWaitFor([&] { return writingMaps.Seen().size() >= 2; }, 10000));
            // Anything more would come from a later tick of the re-open timer.
            QVERIFY(!QTest::qWaitFor([&] { return writingMaps.Seen().size() > 2; }, 4 * kReopenMs));
            QCOMPARE(writingMaps.Seen(), QStringList({"unmap", "map"}));
            QCOMPARE(toolbarMaps.Seen(), QStringList());
            QVERIFY(s.WaitScreen(s.backdrop, {s.strip}));
        }

        // The whiteboard, white, takes the same pens.
        s.Press("SpeedButton4");
        QVERIFY(!s.WaitShown(kWhiteboard).isEmpty());
        const QImage white = Filled(kWhite);
        QVERIFY(s.WaitScreen(white, {s.strip}));
        s.Stroke(400, 1);
        s.Stroke(600, 3);
        QVERIFY(QTest::qWaitFor([&] { return s.ShowsAt({kStrokeTo - 1, 600}, kLime); }, 10000));
        screen = s.server.Screen();
        QCOMPARE(ThinColumns(screen, 400, kChosen, 9), QList<int>());
        QCOMPARE(ThinColumns(screen, 600, kLime, 9), QList<int>());
        QCOMPARE(Differences(screen, white, {s.strip, StrokeBand(400), StrokeBand(600)}), 0);

        // Captured to a file that shows the board and its strokes.
        QTemporaryDir folder;
        const QString path = folder.filePath("board.jpg");
        QVERIFY(s.AnswerSaveDialog(path, "Return"));
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(path); }, 15000), "no file");
        QVERIFY(s.WaitGone(kSaveDialog));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QImage saved = DecodeJpeg(file.readAll());
        QCOMPARE(saved.size(), QSize(kWidth, kHeight));
        for (int x = kStrokeFrom + 10; x <= kStrokeTo - 10; x += 10) {
            QVERIFY2(Near(saved.pixel(x, 400), kChosen, 40), qPrintable(QString::number(x)));
            QVERIFY2(Near(saved.pixel(x, 600), kLime, 40), qPrintable(QString::number(x)));
            QVERIFY2(Near(saved.pixel(x, 500), kWhite, 16), qPrintable(QString::number(x)));
        }
        QVERIFY(Near(saved.pixel(20, kHeight - 20), kWhite, 16));

        // Back to writing, over the screen as it is: the board and the strokes are gone.
        s.Press("SpeedButton3");
        QVERIFY(s.WaitGone(kWhiteboard));
        writing = s.WaitShown(kWriting);
        QVERIFY(!writing.isEmpty());
        QVERIFY(s.Shown(kToolbar).isEmpty());
        QVERIFY(s.WaitScreen(s.backdrop, {s.strip}));

        // About opens over writing and Enter closes it; the writing window and its stroke stay.
        s.Stroke(200, 1);
        QVERIFY(QTest::qWaitFor([&] { return s.ShowsAt({kStrokeTo - 1, 200}, kChosen); }, 10000));
        const QImage withStroke = s.server.Screen();
        {
            MapWatch writingMaps(s.server.Display(), writing.toUInt());
            s.Press("SpeedButton2");
            const QString about = s.WaitShown(kAbout);
            QVERIFY(!about.isEmpty());
            QVERIFY(s.Activate(about));
            s.Key("Return");
            QVERIFY(s.WaitGone(kAbout));
            QVERIFY(s.WaitScreen(withStroke, {s.strip}));
            QCOMPARE(writingMaps.Seen(), QStringList());
        }

        // Leaving writing brings the strip back, with the pens of the journey, over the screen.
        s.Press("SpeedButton3");
        QVERIFY(!s.WaitShown(kToolbar).isEmpty());
        QVERIFY(s.WaitGone(kWriting));
        QVERIFY(QTest::qWaitFor([&] { return s.SwatchShows("LCP", kChosen); }, 10000));
        QVERIFY(s.WaitScreen(s.backdrop, {s.strip}));

        s.Press("SpeedButton1");
        QCOMPARE(s.program->WaitForExit(), 0);
    }

    // Cancelled colour and save dialogs, a save into a folder that does not exist, Escape on the
    // About window, and Alt+F4 on both drawing windows.
    void failurePaths() {
        Session s;
        const QString failed = s.Start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString toolbar = s.WaitShown(kToolbar);
        QVERIFY(QTest::qWaitFor([&] { return s.SwatchShows("LCP", kRed); }, 15000));

        // A colour picked and then cancelled changes neither the swatch nor the dialog, which
        // still holds its black when it is next confirmed.
        QVERIFY(s.AnswerColourDialog("LCP", "#ffff00", "Escape"));
        QVERIFY(s.AnswerColourDialog("RCP", "#ffff00", "Escape"));
        // Each swatch is read once the program has shown and closed another dialog since its
        // own: a change would show by then.
        QVERIFY(s.SwatchShows("LCP", kRed));
        QVERIFY(s.AnswerColourDialog("LCP", QString(), "Return"));
        QVERIFY(QTest::qWaitFor([&] { return s.SwatchShows("LCP", kBlack); }, 10000));
        QVERIFY(s.SwatchShows("RCP", kLime));

        s.Press("SpeedButton3");
        const QString writing = s.WaitShown(kWriting);
        QVERIFY(!writing.isEmpty());
        QVERIFY(s.WaitGone(kToolbar));
        s.Stroke(300, 1);
        QVERIFY(QTest::qWaitFor([&] { return s.ShowsAt({kStrokeTo - 1, 300}, kBlack); }, 10000));
        const QImage withStroke = s.server.Screen();
        MapWatch writingMaps(s.server.Display(), writing.toUInt());

        // A cancelled save writes nothing.
        QTemporaryDir folder;
        QVERIFY(s.AnswerSaveDialog(folder.filePath("cancelled.jpg"), "Escape"));
        QVERIFY(s.WaitGone(kSaveDialog));
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());

        // A save into a folder that does not exist: the error box with the program's title and
        // the path and reason, then writing mode as it was.
        const QString missing = folder.filePath("missing/picture.jpg");
        QVERIFY(s.AnswerSaveDialog(missing, "Return"));
        const QString error = s.WaitShown(kTitled);
        QVERIFY2(!error.isEmpty(), "no error box");
        QVERIFY(error != toolbar);
        QVERIFY(s.WaitGone(kSaveDialog));
        QVERIFY(s.ShowsMessage(QStringLiteral("Cannot create file \"%1\". No such file or "
                                              "directory.")
                                   .arg(missing)));
        QVERIFY(s.Activate(error));
        s.Key("Return");
        QVERIFY(s.WaitGone(kTitled));
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        QVERIFY(s.WaitScreen(withStroke, {s.strip}));

        // Escape does not close the About window; Enter does.
        s.Press("SpeedButton2");
        const QString about = s.WaitShown(kAbout);
        QVERIFY(!about.isEmpty());
        QVERIFY(s.Activate(about));
        s.Key("Escape");
        // Nothing in the window shows that the program has taken the key: a time long enough
        // for it stands for that.
        QVERIFY(!QTest::qWaitFor([&] { return s.Shown(kAbout).isEmpty(); }, 500));
        s.Key("Return");
        QVERIFY(s.WaitGone(kAbout));
        QVERIFY(s.WaitScreen(withStroke, {s.strip}));
        QCOMPARE(writingMaps.Seen(), QStringList());

        // Alt+F4 on a drawing window leads back to the toolbar.
        const struct {
            const char *opener; // on the toolbar; nothing when the window is already open
            QString name;
        } drawingWindows[] = {{"", kWriting}, {"SpeedButton4", kWhiteboard}};
        for (const auto &w : drawingWindows) {
            if (*w.opener)
                s.Press(QLatin1String(w.opener));
            const QString window = s.WaitShown(w.name);
            QVERIFY2(!window.isEmpty(), qPrintable(w.name));
            QVERIFY(s.Activate(window));
            s.Key("alt+F4");
            QVERIFY2(s.WaitGone(w.name), qPrintable(w.name));
            QCOMPARE(s.WaitShown(kToolbar), toolbar);
            QVERIFY(s.WaitScreen(s.backdrop, {s.strip}));
        }

        s.Press("SpeedButton1");
        QCOMPARE(s.program->WaitForExit(), 0);
    }
};

int main(int argc, char **argv) {
    const int rendered = RenderMessageIfAsked(argc, argv);
    if (rendered >= 0)
        return rendered;
    QCoreApplication app(argc, argv);
    TestJourney test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journey.moc"
