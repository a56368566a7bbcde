// The real program on the Wayland desktops a presenter uses, run through Xwayland over the slide
// (a native full-screen window): the strip floats at the top right and hides nothing else, its
// controls take a person's clicks while clicks beside it reach the slide, writing mode freezes the
// slide and draws on it, the whiteboard, About and the capture work there, and where no portal
// gives a picture the user is told so and keeps the toolbar.
#include "tests/support/strip_layout.h"
#include "tests/support/wayland_desktop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Kind = WaylandDesktop::Kind;
using As = WaylandDesktop::As;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// The ways out of writing mode and the whiteboard: their leave buttons, Escape, and the
// whiteboard's pencil back to writing mode.
enum class Way { WritingButton, WritingEscape, BoardButton, BoardEscape, BoardToWriting };

// A horizontal stroke from x 200 to 420 (output pixels).
constexpr int kStrokeFrom = 200;
constexpr int kStrokeTo = 420;

// Where the pointer rests while the screen is compared, and what it may cover there.
const QPoint kRest(kWidth - 2, kHeight - 2);
const QRect kPointerArea(kRest - QPoint(4, 4), QSize(48, 48));

bool Near(QRgb a, QRgb b, int tolerance) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString At(QPoint p) {
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// One desktop with the slide up and the program on it, driven as a person would.
class Session {
public:
    Session(Kind kind, int scale) : desktop(kind, kWidth, kHeight, scale), scale_(scale) {
        outPngBefore = QFile::exists("/tmp/out.png");
    }

    ~Session() {
        if (QTest::currentTestFailed() && desktop.Problem().isEmpty()) {
            const QString file = QStringLiteral("/tmp/tst_wayland_desktops-%1-%2-failed.png")
                                     .arg(QTest::currentTestFunction(), QTest::currentDataTag());
            desktop.Screen().save(file);
            qWarning("screen in %s; %s; active %s", qPrintable(file), qPrintable(Windows()),
                     qPrintable(desktop.Run("xdotool", {"getactivewindow"}, As::Caller).trimmed()));
        }
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        if (QTest::currentTestFailed()) {
            qWarning("program output: %s", program.readAll().right(3000).constData());
        }
        desktop.Stop();
    }

    // The slide, the portal if asked for, then the program with its strip shown over the slide.
    QString Start(bool portal) {
        if (!desktop.StartSlide(desktop.GetKind() == Kind::KwinX11 ? 200 : 0))
            return QStringLiteral("the slide never showed");
        if (portal && !desktop.GrantScreenshotPortal())
            return QStringLiteral("the screenshot portal did not start");
        // Xwayland's screen, where the program lays out its strip, and how it lies on the output.
        static const QRegularExpression dimensions(QStringLiteral("dimensions:\\s+(\\d+)x(\\d+)"));
        const QRegularExpressionMatch m = dimensions.match(desktop.Run("xdpyinfo", {}, As::Caller));
        if (!m.hasMatch())
            return QStringLiteral("xdpyinfo does not answer");
        xSize = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        factor = double(kWidth) / xSize.width();
        strip = Out(StripRect(xSize.width()));
        if (desktop.GetKind() == Kind::KwinVirtual)
            stillPointer = QRect(kWidth / 2 - 8, kHeight / 2 - 8, 52, 52);
        program.setProcessChannelMode(QProcess::MergedChannels);
        desktop.Start(program, DORVIK_BINARY, {});
        if (!program.waitForStarted(10000))
            return QStringLiteral("the program did not start");
        if (WaitShown("TForm1").isEmpty())
            return QStringLiteral("the toolbar window never showed");
        if (!QTest::qWaitFor([&] { return Near(Pixel(Centre("LCP")), kRed, 0); }, 15000))
            return QStringLiteral("the strip never showed: %1").arg(Windows());
        return {};
    }

    // Xwayland's pixels as the output shows them.
    QRect Out(QRect x) const {
        return QRect(qFloor(x.left() * factor), qFloor(x.top() * factor), qCeil(x.width() * factor),
                     qCeil(x.height() * factor));
    }
    QRect Control(const QString &name) const { return Out(ControlRect(xSize.width(), name)); }
    QPoint Centre(const QString &name) const { return Control(name).center(); }
    bool Scaled() const { return scale_ != 1 || factor != 1.0; }

    QRgb Pixel(QPoint p) const {
        const QImage screen = desktop.Screen();
        return screen.isNull() ? 0 : screen.pixel(p) | 0xff000000;
    }
    QImage Grab(const QRect &r) const { return desktop.Screen().copy(r); }

    // The program's windows shown on Xwayland with this WM_WINDOW_ROLE ("" for none).
    QStringList Shown(const QString &role) const {
        static const QRegularExpression value(
            QStringLiteral("WM_WINDOW_ROLE\\(STRING\\) = \"(.*)\""));
        QStringList matching;
        for (const QString &id : Search({}))
            if (value.match(desktop.Run("xprop", {"-id", id, "WM_WINDOW_ROLE"}, As::Caller))
                    .captured(1) == role)
                matching << id;
        return matching;
    }
    // The program's windows shown whose title matches a regular expression.
    QStringList Titled(const QString &pattern) const {
        const QRegularExpression title(pattern);
        QStringList matching;
        for (const QString &id : Search({}))
            if (title.match(desktop.Run("xdotool", {"getwindowname", id}, As::Caller)).hasMatch())
                matching << id;
        return matching;
    }
    QStringList Search(const QStringList &more) const {
        if (program.processId() <= 0)
            return {};
        return desktop
            .Run("xdotool",
                 QStringList{"search", "--onlyvisible", "--pid",
                             QString::number(program.processId())} +
                     more,
                 As::Caller)
            .split('\n', Qt::SkipEmptyParts);
    }
    QString WaitShown(const QString &role, int timeoutMs = 15000) const {
        QStringList ids;
        (void)QTest::qWaitFor(
            [&] {
                ids = Shown(role);
                return !ids.isEmpty();
            },
            timeoutMs);
        return ids.value(0);
    }
    QString Windows() const {
        QStringList shown;
        for (const QString &id : Search({}))
            shown << id + " \"" +
                         desktop.Run("xdotool", {"getwindowname", id}, As::Caller).trimmed() +
                         "\" " +
                         desktop.Run("xwininfo", {"-id", id}, As::Caller)
                             .split('\n')
                             .filter(QRegularExpression("geometry|Override"))
                             .join(' ')
                             .simplified();
        return "shown: " + shown.join(", ");
    }

    // Clicks a control of the strip.
    void Press(const QString &control) {
        const QPoint at = Centre(control);
        desktop.Click(at.x(), at.y());
    }

    // xdotool (or another X tool) where the desktop takes its input: the outer display, or Xwayland
    // on KWin's virtual backend.
    QString Xdo(const QStringList &arguments) const { return XTool("xdotool", arguments); }
    QString XTool(const QString &program, const QStringList &arguments) const {
        QProcessEnvironment env = desktop.Environment();
        if (desktop.GetKind() == Kind::KwinVirtual) {
            env.insert("DISPLAY", desktop.Display());
        } else {
            env.insert("DISPLAY", desktop.OuterDisplay());
            env.remove("XAUTHORITY");
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
            return {};
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // Where the output's top left corner lies on the input display, from a move of the pointer.
    QPoint Offset() {
        desktop.MoveTo(100, 100);
        static const QRegularExpression location(QStringLiteral("X=(-?\\d+)\\nY=(-?\\d+)"));
        const QRegularExpressionMatch m = location.match(Xdo({"getmouselocation", "--shell"}));
        return QPoint(m.captured(1).toInt(), m.captured(2).toInt()) - QPoint(100, 100);
    }
    // A horizontal stroke at this height with the button held, the way a user drags the mouse.
    void Stroke(int y, int button) {
        const QPoint offset = Offset();
        desktop.MoveTo(kStrokeFrom, y);
        Xdo({"mousedown", QString::number(button)});
        QTest::qWait(50);
        for (int x = kStrokeFrom + 10; x <= kStrokeTo; x += 10) {
            Xdo({"mousemove", QString::number(x + offset.x()), QString::number(y + offset.y())});
            QTest::qWait(15);
        }
        QTest::qWait(50);
        Xdo({"mouseup", QString::number(button)});
    }
    // Columns along a stroke that do not show its colour (within a pixel above or below where the
    // desktop scales).
    QList<int> Unpainted(const QImage &screen, int y, QRgb colour) const {
        QList<int> wrong;
        const int reach = Scaled() ? 1 : 0;
        for (int x = kStrokeFrom + 10; x <= kStrokeTo - 10; x += 5) {
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                found = (screen.pixel(x, y + dy) & 0xffffff) == (colour & 0xffffff);
            if (!found)
                wrong << x;
        }
        return wrong;
    }

    // The slide as the output shows it, and where it is better not compared: within two pixels
    // of its cells' edges.
    QRgb SlideAt(QPoint p) const {
        return WaylandDesktop::SlideColour(p / scale_, desktop.SlideSize()) | 0xff000000;
    }
    bool NearCellEdge(QPoint p) const {
        const QRgb c = SlideAt(p);
        return SlideAt(p + QPoint(-2, -2)) != c || SlideAt(p + QPoint(2, 2)) != c ||
               SlideAt(p + QPoint(-2, 2)) != c || SlideAt(p + QPoint(2, -2)) != c;
    }
    // The pixels outside the strip that differ from the slide (or from a flat colour), and the
    // first of them, for a report.
    int Differences(const QImage &screen, QRgb flat, QString *first, int tolerance = 0,
                    int step = 1) const {
        if (screen.size() != QSize(kWidth, kHeight)) {
            *first = QStringLiteral("no screen");
            return -1;
        }
        int count = 0;
        for (int y = 0; y < kHeight; y += step) {
            for (int x = 0; x < kWidth; x += step) {
                const QPoint p(x, y);
                if (strip.contains(p) || kPointerArea.contains(p) || stillPointer.contains(p) ||
                    (flat == 0 && NearCellEdge(p)))
                    continue;
                const QRgb expected = flat ? flat : SlideAt(p);
                if (!Near(screen.pixel(p), expected, tolerance)) {
                    if (count++ == 0)
                        *first = QStringLiteral("%1 is %2, not %3")
                                     .arg(At(p), QString::number(screen.pixel(p) & 0xffffff, 16),
                                          QString::number(expected & 0xffffff, 16));
                }
            }
        }
        return count;
    }
    // Polls until the screen outside the strip shows the slide (or a flat colour).
    bool WaitOutside(QRgb flat, QString *report, int timeoutMs = 10000) {
        // the pointer, which some desktops draw into their output, out of the way
        desktop.MoveTo(kRest.x(), kRest.y());
        QImage last;
        const bool ok = QTest::qWaitFor(
            [&] {
                last = desktop.Screen();
                return Differences(last, flat, report) == 0;
            },
            timeoutMs);
        if (!ok) {
            const QString file = QStringLiteral("/tmp/tst_wayland_desktops-%1-%2.png")
                                     .arg(QTest::currentTestFunction(), QTest::currentDataTag());
            last.save(file);
            *report += " (screen in " + file + ")";
        }
        return ok;
    }

    // Clicks the spinner and waits for the width box to change; the box's new picture. With
    // jump the pointer comes there in one move.
    QImage Spin(bool up, QString *report, bool jump = false) {
        const QRect spinner = Control("UpDown1");
        const QRect box = Control("Edit1");
        const QImage before = Grab(box);
        const int y =
            up ? spinner.top() + spinner.height() / 4 : spinner.bottom() - spinner.height() / 4;
        if (jump)
            desktop.JumpClick(spinner.center().x(), y);
        else
            desktop.Click(spinner.center().x(), y);
        QImage after;
        if (!QTest::qWaitFor(
                [&] {
                    after = Grab(box);
                    return !after.isNull() && after != before;
                },
                5000)) {
            *report = QStringLiteral("the width box did not change after a click %1 at %2")
                          .arg(up ? "up" : "down", At(QPoint(spinner.center().x(), y)));
            return {};
        }
        // and let it settle: the same picture twice
        QImage settled = after;
        (void)QTest::qWaitFor(
            [&] {
                const QImage now = Grab(box);
                const bool same = now == settled;
                settled = now;
                return same;
            },
            2000);
        return settled;
    }

    // Waits until the mode's window shows and those of the other modes are gone; the
    // whiteboard opened from writing mode keeps the writing window open beneath it.
    bool WaitMode(const QString &role, QString *report) const {
        QStringList others{"TForm1", "TForm2", "TForm3"};
        others.removeAll(role);
        if (role == QLatin1String("TForm3"))
            others.removeAll("TForm2");
        const bool ok = QTest::qWaitFor(
            [&] {
                if (Shown(role).isEmpty())
                    return false;
                for (const QString &other : others)
                    if (!Shown(other).isEmpty())
                        return false;
                return true;
            },
            20000);
        if (!ok)
            *report = QStringLiteral("%1 is not the only mode shown: %2").arg(role, Windows());
        return ok;
    }
    // Clicks a control and waits for a window of the program with this title, then closes it
    // with a key and waits for it to go.
    bool OpensAndCloses(const QString &control, const QString &title, const QString &key,
                        QString *report) {
        const QImage before = desktop.Screen();
        Press(control);
        if (!QTest::qWaitFor([&] { return !Titled(title).isEmpty(); }, 15000)) {
            *report =
                QStringLiteral("%1 opened no window \"%2\": %3").arg(control, title, Windows());
            return false;
        }
        // The window takes the keyboard as it comes on screen: the key waits for its picture.
        static const QRegularExpression geometry(
            QStringLiteral("X=(-?\\d+)\\nY=(-?\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)"));
        const QRegularExpressionMatch m = geometry.match(desktop.Run(
            "xdotool", {"getwindowgeometry", "--shell", Titled(title).value(0)}, As::Caller));
        const QRect shown = Out(QRect(m.captured(1).toInt(), m.captured(2).toInt(),
                                      m.captured(3).toInt(), m.captured(4).toInt()))
                                .intersected(QRect(0, 0, kWidth, kHeight));
        QImage open;
        if (!m.hasMatch() || shown.isEmpty() ||
            !QTest::qWaitFor(
                [&] {
                    // Its picture once it is whole: the same twice in a row.
                    const QImage now = Grab(shown);
                    const bool whole = now == open && now != before.copy(shown);
                    open = now;
                    return whole;
                },
                10000)) {
            *report = QStringLiteral("\"%1\" never showed").arg(title);
            return false;
        }
        desktop.Key(key);
        if (!QTest::qWaitFor([&] { return Titled(title).isEmpty(); }, 10000)) {
            *report = QStringLiteral("%1 did not close \"%2\"").arg(key, title);
            return false;
        }
        // Gone from the screen too, not only from the server's windows: the next window may open
        // in the same place with the same picture (the two colour choosers), and would not be
        // told from this one still on screen.
        if (!QTest::qWaitFor([&] { return Grab(shown) != open; }, 10000)) {
            *report = QStringLiteral("\"%1\" stayed on screen after %2").arg(title, key);
            return false;
        }
        return true;
    }
    // The controls every strip has that open a window over the mode and leave it going: both
    // swatches, About and the capture.
    bool CommonControlsWork(QString *report) {
        return OpensAndCloses("LCP", QString::fromUtf8("选择颜色"), "Escape", report) &&
               OpensAndCloses("RCP", QString::fromUtf8("选择颜色"), "Escape", report) &&
               OpensAndCloses("SpeedButton2", QString::fromUtf8("关于"), "Return", report) &&
               OpensAndCloses("SpeedButton6", QString::fromUtf8("另存为|Save"), "Escape", report);
    }

    // Waits for the pencil to show another picture than this one.
    bool WaitPencilChanged(const QImage &from, int timeoutMs = 20000) const {
        return QTest::qWaitFor([&] { return Grab(Control("SpeedButton3")) != from; }, timeoutMs);
    }

    int WaitExit() {
        if (!program.waitForFinished(15000))
            return -1;
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // The session's pictures folder and grim's file are left as they were.
    QStringList LeftBehind() const {
        QStringList left = QDir(desktop.Home() + "/Pictures")
                               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (desktop.GetKind() == Kind::Sway && !outPngBefore && QFile::exists("/tmp/out.png"))
            left << "/tmp/out.png";
        return left;
    }

    WaylandDesktop desktop;
    QProcess program;
    QSize xSize;
    double factor = 1.0;
    QRect strip;
    bool outPngBefore = false;
    // KWin's own pointer where XTEST on Xwayland does not move it, at the output's centre: its
    // portal draws it into the screenshots the writing window shows.
    QRect stillPointer;

private:
    int scale_;
};

#define START_SESSION(s, portal)                                                                   \
    if (!(s).desktop.Missing().isEmpty())                                                          \
        QSKIP(qPrintable((s).desktop.Problem()));                                                  \
    QVERIFY2((s).desktop.Problem().isEmpty(), qPrintable((s).desktop.Problem()));                  \
    {                                                                                              \
        const QString problem = (s).Start(portal);                                                 \
        QVERIFY2(problem.isEmpty(), qPrintable(problem));                                          \
    }

} // namespace

class TestWaylandDesktops : public QObject {
    Q_OBJECT

private slots:
    // The strip over the slide, nothing else of the program on screen, its spinner taking every
    // click, and clicks beside it going to the slide.
    void strip_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<bool>("beside");
        QTest::newRow("gnome") << Kind::Gnome << 1 << true << true;
        QTest::newRow("gnome-scale-2") << Kind::Gnome << 2 << false << false;
        QTest::newRow("kwin-x11") << Kind::KwinX11 << 1 << true << true;
        // XTEST on Xwayland reaches the strip, never the slide
        QTest::newRow("kwin-virtual") << Kind::KwinVirtual << 1 << true << false;
        QTest::newRow("sway") << Kind::Sway << 1 << true << true;
    }
    void strip() {
        QFETCH(Kind, kind);
        QFETCH(int, scale);
        QFETCH(bool, spinner);
        QFETCH(bool, beside);
        Session s(kind, scale);
        START_SESSION(s, false);

        // The strip shows its own picture at the top right, over the slide.
        const QImage screen = s.desktop.Screen();
        int sameAsSlide = 0;
        for (int y = s.strip.top(); y <= s.strip.bottom(); ++y)
            for (int x = s.strip.left(); x <= s.strip.right(); ++x)
                if ((screen.pixel(x, y) | 0xff000000) == s.SlideAt(QPoint(x, y)))
                    ++sameAsSlide;
        QVERIFY2(sameAsSlide < s.strip.width() * s.strip.height() / 4,
                 qPrintable(QString::number(sameAsSlide)));
        // and nothing else: no shadow, no frame, nothing black beside it
        QString report;
        QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));

        if (spinner) {
            // Ten clicks up and ten down, each one taking effect, the box showing the same
            // width on the way down as on the way up.
            QMap<int, QImage> widths;
            widths.insert(3, s.Grab(s.Control("Edit1")));
            for (int width = 4; width <= 13; ++width) {
                const QImage shown = s.Spin(true, &report);
                QVERIFY2(!shown.isNull(), qPrintable(QString::number(width) + ": " + report));
                widths.insert(width, shown);
            }
            for (int width = 12; width >= 3; --width) {
                const QImage shown = s.Spin(false, &report);
                QVERIFY2(!shown.isNull(), qPrintable(QString::number(width) + ": " + report));
                // The box shows its frame while it has the keyboard, which a desktop may take
                // from it for a moment (sway, between two clicks): the width is compared within
                // the frame.
                const QRect inner = shown.rect().adjusted(3, 3, -3, -3);
                if (shown.copy(inner) != widths.value(width).copy(inner)) {
                    const QString stem = QStringLiteral("/tmp/tst_wayland_desktops-width-%1-%2")
                                             .arg(QTest::currentDataTag())
                                             .arg(width);
                    widths.value(width).save(stem + "-up.png");
                    shown.save(stem + "-down.png");
                    QFAIL(
                        qPrintable(QString("width %1 shows otherwise than on the way up: %2-*.png")
                                       .arg(width)
                                       .arg(stem)));
                }
            }
        }

        if (beside) {
            const int before = s.desktop.SlidePresses().size();
            const QList<QPoint> points{QPoint(s.strip.left() - 20, 10),
                                       QPoint(s.strip.right() + 20, 10)};
            for (int i = 0; i < points.size(); ++i) {
                s.desktop.Click(points[i].x(), points[i].y());
                QTRY_COMPARE_WITH_TIMEOUT(s.desktop.SlidePresses().size(), before + i + 1, 5000);
                const QPoint at = s.desktop.SlidePresses().constLast().at;
                QVERIFY2((at - points[i] / scale).manhattanLength() <= 1, qPrintable(At(at)));
            }
        }

        // The presenter's keys go to the slide all along, after clicks on the strip too.
        if (beside) {
            s.desktop.Key("x");
            QTRY_VERIFY_WITH_TIMEOUT(s.desktop.SlideKeys().contains("x"), 5000);
        }

        s.Press("SpeedButton1");
        QCOMPARE(s.WaitExit(), 0);
        QCOMPARE(s.LeftBehind(), QStringList());
    }

    // Writing mode over the frozen slide with both buttons, the whiteboard and back, About over
    // writing mode, and the exit.
    void writing_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("scale");
        QTest::newRow("gnome") << Kind::Gnome << 1;
        QTest::newRow("gnome-scale-2") << Kind::Gnome << 2;
        QTest::newRow("kwin-virtual") << Kind::KwinVirtual << 1;
        QTest::newRow("sway") << Kind::Sway << 1;
    }
    void writing() {
        QFETCH(Kind, kind);
        QFETCH(int, scale);
        Session s(kind, scale);
        START_SESSION(s, true);
        QString report;
        const QImage pencil = s.Grab(s.Control("SpeedButton3"));
        const int presses = s.desktop.SlidePresses().size();

        // The writing window shows the slide as it was, not the strip's old window.
        s.Press("SpeedButton3");
        QVERIFY2(s.WaitPencilChanged(pencil), qPrintable(s.Windows()));
        QVERIFY2(!s.WaitShown("TForm2").isEmpty(), qPrintable(s.Windows()));
        QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));
        const QImage leave = s.Grab(s.Control("SpeedButton3"));

        // Red with the left button, lime with the right, where the pointer went.
        s.Stroke(400, 1);
        QImage screen;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         screen = s.desktop.Screen();
                         return s.Unpainted(screen, 400, kRed).isEmpty();
                     },
                     10000),
                 qPrintable(QString("not red at x %1").arg(s.Unpainted(screen, 400, kRed).size())));
        s.Stroke(500, 3);
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    screen = s.desktop.Screen();
                    return s.Unpainted(screen, 500, kLime).isEmpty();
                },
                10000),
            qPrintable(
                QString("not lime at %1 columns").arg(s.Unpainted(screen, 500, kLime).size())));
        QCOMPARE(s.desktop.SlidePresses().size(), presses);

        // The whiteboard covers everything but the strip, and its own whiteboard button leads
        // back to the toolbar over the slide.
        s.Press("SpeedButton4");
        QVERIFY2(!s.WaitShown("TForm3").isEmpty(), qPrintable(s.Windows()));
        QVERIFY2(s.WaitOutside(kWhite, &report), qPrintable(report));
        s.Press("SpeedButton4");
        QVERIFY2(!s.WaitShown("TForm1").isEmpty(), qPrintable(s.Windows()));
        QTRY_VERIFY_WITH_TIMEOUT(s.Shown("TForm3").isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Near(s.Pixel(s.Centre("LCP")), kRed, 0), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(s.Control("SpeedButton3")) == pencil, 10000);
        QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));

        // About, over writing mode, on screen; Return closes it.
        s.Press("SpeedButton3");
        QVERIFY2(s.WaitPencilChanged(pencil), qPrintable(s.Windows()));
        QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(s.Control("SpeedButton3")) == leave, 10000);
        const QRect middle(kWidth / 2 - 100, kHeight / 2 - 50, 200, 100);
        const QImage writingMiddle = s.Grab(middle);
        s.Press("SpeedButton2");
        QTRY_VERIFY_WITH_TIMEOUT(!s.Titled(QString::fromUtf8("关于")).isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(middle) != writingMiddle, 10000);
        s.desktop.Key("Return");
        QTRY_VERIFY_WITH_TIMEOUT(s.Titled(QString::fromUtf8("关于")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(middle) == writingMiddle, 10000);

        // The colour dialog, over writing mode, with the keyboard: Escape closes it.
        s.Press("LCP");
        QTRY_VERIFY_WITH_TIMEOUT(!s.Titled(QString::fromUtf8("选择颜色")).isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(middle) != writingMiddle, 10000);
        s.desktop.Key("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(s.Titled(QString::fromUtf8("选择颜色")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(middle) == writingMiddle, 10000);

        // The keyboard is back with writing mode, not with the slide: Escape leaves it. Then
        // the slide has it again (KWin's virtual backend takes no keys but X clients').
        s.desktop.Key("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(s.Control("SpeedButton3")) == pencil, 10000);
        QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));
        QVERIFY(!s.desktop.SlideKeys().contains("Escape"));
        if (kind != Kind::KwinVirtual) {
            s.desktop.Key("x");
            QTRY_VERIFY_WITH_TIMEOUT(s.desktop.SlideKeys().contains("x"), 5000);
        }

        s.Press("SpeedButton1");
        QCOMPARE(s.WaitExit(), 0);
        QCOMPARE(s.LeftBehind(), QStringList());
    }

    // A monitor plugged in during writing mode, where the pictures come from the portal: the
    // screen beneath the writing window cannot be read there, so the new output shows white, not
    // the window's own black, and a stroke drawn on it shows.
    void new_monitor_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("sway") << Kind::Sway;
    }
    void new_monitor() {
        QFETCH(Kind, kind);
        Session s(kind, 1);
        START_SESSION(s, true);
        QString report;
        const QImage pencil = s.Grab(s.Control("SpeedButton3"));
        s.Press("SpeedButton3");
        QVERIFY2(s.WaitPencilChanged(pencil), qPrintable(s.Windows()));
        const QString writing = s.WaitShown("TForm2");
        QVERIFY2(!writing.isEmpty(), qPrintable(s.Windows()));
        QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));

        // A second output to the right of the first.
        // swaymsg answers in JSON where its output is no terminal.
        const auto outputs = [&] {
            QStringList names;
            const QJsonArray all =
                QJsonDocument::fromJson(s.desktop.Run("swaymsg", {"-t", "get_outputs"}).toUtf8())
                    .array();
            for (const QJsonValue &output : all)
                names << output.toObject().value("name").toString();
            return names;
        };
        const QStringList before = outputs();
        QCOMPARE(before.size(), 1);
        // The first output's window on the outer display, the only one there.
        static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "),
                                              QRegularExpression::MultilineOption);
        const QString first = child.match(s.XTool("xwininfo", {"-root", "-children"})).captured(1);
        QVERIFY(!first.isEmpty());
        s.desktop.Run("swaymsg", {"create_output"});
        QStringList after;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         after = outputs();
                         return after.size() == 2;
                     },
                     10000),
                 qPrintable(after.join(' ')));
        after.removeAll(before.first());
        const QString added = after.value(0);
        s.desktop.Run("swaymsg",
                      {"output", added, "resolution", QString("%1x%2").arg(kWidth).arg(kHeight),
                       "position", QString::number(kWidth), "0"});

        // The writing window grows over it.
        static const QRegularExpression width(QStringLiteral("WIDTH=(\\d+)"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return width
                                    .match(s.desktop.Run("xdotool",
                                                         {"getwindowgeometry", "--shell", writing},
                                                         As::Caller))
                                    .captured(1)
                                    .toInt() >= 2 * s.xSize.width();
                     },
                     15000),
                 qPrintable(s.Windows()));

        // White, all of it.
        const auto notWhite = [](const QImage &screen) {
            if (screen.size() != QSize(kWidth, kHeight))
                return -1;
            int count = 0;
            for (int y = 0; y < kHeight; y += 4)
                for (int x = 0; x < kWidth; x += 4)
                    if (!Near(screen.pixel(x, y), kWhite, 0))
                        ++count;
            return count;
        };
        QImage screen;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    screen = s.desktop.OutputScreen(added);
                    return notWhite(screen) == 0;
                },
                15000),
            qPrintable(QString("%1 pixels of %2 not white, %3 at the centre")
                           .arg(notWhite(screen))
                           .arg(added)
                           .arg(screen.isNull()
                                    ? QString("none")
                                    : QString::number(
                                          screen.pixel(kWidth / 2, kHeight / 2) & 0xffffff, 16))));

        // A stroke there with the left button: the new output's window on the outer display
        // opened in front of the first one, where the pointer goes.
        s.Stroke(400, 1);
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    screen = s.desktop.OutputScreen(added);
                    return !screen.isNull() && s.Unpainted(screen, 400, kRed).isEmpty();
                },
                10000),
            qPrintable(QString("not red at %1 columns")
                           .arg(screen.isNull() ? -1 : s.Unpainted(screen, 400, kRed).size())));

        // The first output's window in front again, where the strip is.
        s.Xdo({"windowraise", first});
        s.desktop.Key("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(s.Control("SpeedButton3")) == pencil, 10000);
        s.Press("SpeedButton1");
        QCOMPARE(s.WaitExit(), 0);
        QCOMPARE(s.LeftBehind(), QStringList());
    }

    // Every way out of writing mode and the whiteboard, each followed by clicks on every control
    // of the strip then shown, each one taking effect: the toolbar's after the leave buttons and
    // Escape, writing mode's after the whiteboard's own way back to it.
    void ways_out_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Way>("way");
        const QList<QPair<const char *, Way>> ways{{"writing-button", Way::WritingButton},
                                                   {"writing-escape", Way::WritingEscape},
                                                   {"board-button", Way::BoardButton},
                                                   {"board-escape", Way::BoardEscape},
                                                   {"board-to-writing", Way::BoardToWriting}};
        // sway, where Xwayland keeps a closed window's surface a second longer and the pointer
        // stays on it, and the desktops that go through the portal too.
        const QList<QPair<const char *, Kind>> kinds{
            {"sway", Kind::Sway}, {"gnome", Kind::Gnome}, {"kwin-virtual", Kind::KwinVirtual}};
        for (const auto &[desktop, kind] : kinds)
            for (const auto &[name, way] : ways)
                QTest::addRow("%s-%s", desktop, name) << kind << way;
    }
    void ways_out() {
        QFETCH(Kind, kind);
        QFETCH(Way, way);
        Session s(kind, 1);
        START_SESSION(s, true);
        QString report;
        // The pencil as the strip has painted it for good: the same picture twice in a row.
        QImage pencil = s.Grab(s.Control("SpeedButton3"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage now = s.Grab(s.Control("SpeedButton3"));
                const bool same = now == pencil;
                pencil = now;
                return same;
            },
            5000));

        // Into the mode, a stroke of each button there, and out the way of this row.
        const bool writing = way != Way::BoardEscape;
        s.Press(writing ? "SpeedButton3" : "SpeedButton4");
        QVERIFY2(s.WaitMode(writing ? "TForm2" : "TForm3", &report), qPrintable(report));
        QVERIFY2(s.WaitOutside(writing ? 0 : kWhite, &report), qPrintable(report));
        const QImage leave = s.Grab(s.Control("SpeedButton3"));
        if (way == Way::BoardButton || way == Way::BoardToWriting) {
            s.Press("SpeedButton4");
            QVERIFY2(s.WaitMode("TForm3", &report), qPrintable(report));
            QVERIFY2(s.WaitOutside(kWhite, &report), qPrintable(report));
        }
        s.Stroke(400, 1);
        s.Stroke(500, 3);
        QTRY_VERIFY_WITH_TIMEOUT(s.Unpainted(s.desktop.Screen(), 500, kLime).isEmpty(), 10000);
        switch (way) {
        case Way::WritingButton:
            s.Press("SpeedButton3");
            break;
        case Way::BoardButton:
            s.Press("SpeedButton4");
            break;
        case Way::WritingEscape:
        case Way::BoardEscape:
            s.desktop.Key("Escape");
            break;
        case Way::BoardToWriting:
            s.Press("SpeedButton3");
            break;
        }

        if (way == Way::BoardToWriting) {
            // Writing mode again, over the slide as it is: its strip's controls, the first
            // clicked as soon as the strip shows, as a presenter would.
            QTRY_VERIFY_WITH_TIMEOUT(!s.Shown("TForm2").isEmpty() && s.Shown("TForm3").isEmpty() &&
                                         Near(s.Pixel(s.Centre("LCP")), kRed, 0),
                                     20000);
            QVERIFY2(!s.Spin(true, &report, true).isNull(), qPrintable(report));
            QVERIFY2(s.WaitMode("TForm2", &report), qPrintable(report));
            QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));
            QTRY_VERIFY_WITH_TIMEOUT(s.Grab(s.Control("SpeedButton3")) == leave, 10000);
            QVERIFY2(s.CommonControlsWork(&report), qPrintable(report));
            // The blank page clears the drawing.
            s.Stroke(400, 1);
            QTRY_VERIFY_WITH_TIMEOUT(s.Unpainted(s.desktop.Screen(), 400, kRed).isEmpty(), 10000);
            s.Press("SpeedButton5");
            QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));
            // The whiteboard, and its pencil back.
            s.Press("SpeedButton4");
            QVERIFY2(s.WaitMode("TForm3", &report), qPrintable(report));
            s.Press("SpeedButton3");
            QVERIFY2(s.WaitMode("TForm2", &report), qPrintable(report));
            // The leave button.
            s.Press("SpeedButton3");
        }

        // The toolbar over the slide, every control of its strip taking effect, the first
        // clicked as soon as the strip shows.
        QTRY_VERIFY_WITH_TIMEOUT(
            !s.Shown("TForm1").isEmpty() && Near(s.Pixel(s.Centre("LCP")), kRed, 0), 20000);
        QVERIFY2(!s.Spin(true, &report, true).isNull(), qPrintable(report));
        QVERIFY2(s.WaitMode("TForm1", &report), qPrintable(report));
        QVERIFY2(s.WaitOutside(0, &report), qPrintable(report));
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(s.Control("SpeedButton3")) == pencil, 10000);
        QVERIFY2(s.CommonControlsWork(&report), qPrintable(report));
        s.Press("SpeedButton4");
        QVERIFY2(s.WaitMode("TForm3", &report), qPrintable(report));
        s.Press("SpeedButton4");
        QVERIFY2(s.WaitMode("TForm1", &report), qPrintable(report));
        s.Press("SpeedButton3");
        QVERIFY2(s.WaitMode("TForm2", &report), qPrintable(report));
        s.Press("SpeedButton3");
        QVERIFY2(s.WaitMode("TForm1", &report), qPrintable(report));
        s.Press("SpeedButton1");
        QCOMPARE(s.WaitExit(), 0);
        QCOMPARE(s.LeftBehind(), QStringList());
    }

    // The capture from the toolbar: the save dialog, then a JPEG of the screen as it is.
    void capture_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("gnome") << Kind::Gnome;
        QTest::newRow("sway") << Kind::Sway;
    }
    void capture() {
        QFETCH(Kind, kind);
        Session s(kind, 1);
        START_SESSION(s, true);
        QTemporaryDir folder(QDir::tempPath() + "/tst_wayland_desktops-XXXXXX");
        QVERIFY(folder.isValid());
        // the session's user (nobody on sway) writes there
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFile::ReadOther |
                                                         QFile::WriteOther | QFile::ExeOther));
        const QString path = folder.filePath("slide.jpg");

        s.Press("SpeedButton6");
        const QString pattern = QString::fromUtf8("另存为|Save");
        QTRY_VERIFY_WITH_TIMEOUT(!s.Titled(pattern).isEmpty(), 30000);
        s.Xdo({"key", "ctrl+a"});
        s.Xdo({"type", "--delay", "10", path});
        s.Xdo({"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(s.Titled(pattern).isEmpty(), 10000);
        QImage saved;
        QTRY_VERIFY_WITH_TIMEOUT(saved.load(path, "JPEG"), 5000);
        saved = saved.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), s.xSize);
        QString report;
        QImage onOutput =
            saved.size() == QSize(kWidth, kHeight) ? saved : saved.scaled(kWidth, kHeight);
        // JPEG's 8 x 8 blocks that hold some of the strip ring beside it
        const QRect strip = s.strip;
        s.strip = strip.adjusted(-8, -8, 8, 8);
        const int wrong = s.Differences(onOutput, 0, &report, 24, 3);
        s.strip = strip;
        if (wrong != 0)
            saved.save(QStringLiteral("/tmp/tst_wayland_desktops-capture-%1.png")
                           .arg(QTest::currentDataTag()));
        QVERIFY2(wrong == 0, qPrintable(QString::number(wrong) + ": " + report));

        // With the dialog gone the keyboard is the slide's again.
        s.desktop.Key("x");
        QTRY_VERIFY_WITH_TIMEOUT(s.desktop.SlideKeys().contains("x"), 5000);

        s.Press("SpeedButton1");
        QCOMPARE(s.WaitExit(), 0);
        QCOMPARE(s.LeftBehind(), QStringList());
    }

    // Where no portal gives a picture, entering writing mode ends in an error box, then the
    // toolbar again, working.
    void refusal_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("portal");
        // the KDE portal answers, with a failure: QPainter compositing takes no screenshots
        QTest::newRow("kwin-x11") << Kind::KwinX11 << true;
        // nothing answers: the program gives up after its time
        QTest::newRow("sway-no-portal") << Kind::Sway << false;
    }
    void refusal() {
        QFETCH(Kind, kind);
        QFETCH(bool, portal);
        Session s(kind, 1);
        START_SESSION(s, portal);
        const QImage pencil = s.Grab(s.Control("SpeedButton3"));

        s.Press("SpeedButton3");
        QTRY_VERIFY_WITH_TIMEOUT(!s.Shown("").isEmpty(), 35000);
        for (const char *role : {"TForm2", "TForm3"})
            QVERIFY2(s.Shown(role).isEmpty(), role);
        s.desktop.Key("Return");
        QTRY_VERIFY_WITH_TIMEOUT(s.Shown("").isEmpty(), 10000);

        QVERIFY2(!s.WaitShown("TForm1").isEmpty(), qPrintable(s.Windows()));
        QTRY_VERIFY_WITH_TIMEOUT(Near(s.Pixel(s.Centre("LCP")), kRed, 0), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.Grab(s.Control("SpeedButton3")) == pencil, 10000);
        QString report;
        QVERIFY2(!s.Spin(true, &report).isNull(), qPrintable(report));

        s.Press("SpeedButton1");
        QCOMPARE(s.WaitExit(), 0);
        QCOMPARE(s.LeftBehind(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWaylandDesktops)
#include "tst_wayland_desktops.moc"
