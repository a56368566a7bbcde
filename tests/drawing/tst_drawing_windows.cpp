// The two drawing windows as the user sees them on the screen: the writing window over the
// frozen screen, the whiteboard in white, its clear button, the strip's width box, strokes
// that come back where a dialog lay once it has closed, and what was drawn when every monitor
// gives way to a new one.
#define QTEST_QPA_MOUSE_HANDLING
#include "platform/platform.h"
#include "tests/support/dialogs.h"
#include "tests/support/program_windows.h"
#include "tests/support/screen_compare.h"
#include "tests/support/test_pictures.h"
#include "toolkit/colourpanel.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

namespace {

const QColor kRed(255, 0, 0);

QRect ScreenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

QImage Screen() {
    return PrimaryScreenShows();
}

// A full-screen window showing a picture: what the screen shows before writing mode.
class Backdrop : public QWidget {
public:
    Backdrop() {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void ShowPicture(const QImage &picture) {
        picture_ = picture;
        setGeometry(ScreenRect());
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter(this).drawImage(event->rect(), picture_, event->rect());
    }

private:
    QImage picture_;
};

// The real backend, whose monitors take another name when asked: every monitor goes away and a
// new one takes its place (a laptop's screen alone giving way to a projector alone), on the
// test's one screen.
class RenamingPlatform final : public Platform {
public:
    explicit RenamingPlatform(std::unique_ptr<Platform> real) : real_(std::move(real)) {}
    QString suffix; // added to every monitor's name
    // What lies beneath a shown window, where not null: the test's backdrop is a window of this
    // process, which cannot paint what the window uncovers while the window waits for it.
    QImage beneath;

    ScreenArea PrimaryScreen() override { return real_->PrimaryScreen(); }
    std::vector<MonitorArea> Monitors() override {
        std::vector<MonitorArea> monitors = real_->Monitors();
        if (monitors.empty())
            monitors.push_back({QString(), real_->PrimaryScreen().device, true});
        for (MonitorArea &m : monitors)
            m.name += suffix;
        return monitors;
    }
    QImage GrabArea(const QRect &device, Grab when) override {
        return real_->GrabArea(device, when);
    }
    QImage GrabBeneath(QWidget *window, const QRect &device) override {
        if (!beneath.isNull() && window->isVisible())
            return beneath.copy(device);
        return real_->GrabBeneath(window, device);
    }
    void PrepareTopmost(QWidget *window, std::function<void()> covered) override {
        real_->PrepareTopmost(window, std::move(covered));
    }
    bool RaiseTopmost(QWidget *window) override { return real_->RaiseTopmost(window); }
    void EnableColourKey(QWidget *window, QRgb key) override {
        real_->EnableColourKey(window, key);
    }
    void Cover(QWidget *window, const QRect &area) override { real_->Cover(window, area); }
    void OpenOver(QWidget *window, QWindow *front) override { real_->OpenOver(window, front); }

private:
    std::unique_ptr<Platform> real_;
};

RenamingPlatform *platform = nullptr;

// Keeps a timer's ticks from it while installed on it: a single-shot timer then ticks again
// after its interval until the ticks are let through.
class HeldTicks : public QObject {
public:
    int ticks = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Timer)
            return false;
        ++ticks;
        return true;
    }
};

// The monitors take these names from now on, and the toolkit tells the windows of a change.
void RenameMonitors(const QString &suffix) {
    platform->suffix = suffix;
    Q_EMIT qGuiApp->primaryScreenChanged(QGuiApplication::primaryScreen());
}

QRect StripOnScreen(DrawingWindow *w) {
    QWidget *panel = w == Form2 ? static_cast<QWidget *>(Form2->Panel1) : Form3->Panel1;
    return QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size());
}

// Horizontal strokes across the whole window, alternately with the left and the right button.
void StrokeField(DrawingWindow *w) {
    QWindow *window = w->windowHandle();
    w->Strip().SetWidth(9);
    for (int y = 40, i = 0; y < w->height(); y += 24, ++i) {
        const Qt::MouseButton button = i % 2 ? Qt::RightButton : Qt::LeftButton;
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, {}, {0, y});
        QTest::mouseEvent(QTest::MousePress, window, button, {}, {0, y});
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, {}, {w->width() / 2, y + 8});
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, {}, {w->width() - 1, y});
        QTest::mouseEvent(QTest::MouseRelease, window, button, {}, {w->width() - 1, y});
    }
}

// Clicks a strip control with the left button, as the user would.
void ClickOn(DrawingWindow *w, QWidget *control) {
    const QPoint at = control->mapTo(w, control->rect().center());
    QTest::mouseEvent(QTest::MouseMove, w->windowHandle(), Qt::NoButton, {}, at);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, at);
}

} // namespace

class TestDrawingWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;
    std::unique_ptr<Backdrop> backdrop;

private slots:
    void initTestCase() {
        auto renaming = std::make_unique<RenamingPlatform>(CreatePlatform());
        platform = renaming.get();
        InstallPlatform(std::move(renaming));
        windows = std::make_unique<ProgramWindows>();
        backdrop = std::make_unique<Backdrop>();
        // The real pointer rests where no window under test is.
        QCursor::setPos(ScreenRect().bottomRight());
    }
    void cleanupTestCase() {
        backdrop.reset();
        windows.reset();
    }
    void cleanup() {
        platform->suffix.clear();
        platform->beneath = QImage();
        Form2->Hide();
        Form3->Hide();
        backdrop->hide();
    }

    // Shown, the writing window covers the screen with exactly what the screen showed just
    // before, strokes go over it, and every showing freezes the screen anew.
    void writingShowsTheFrozenScreen() {
        const QImage first = ScreenMatchPicture(ScreenRect().size(), 0);
        backdrop->ShowPicture(first);
        QTRY_COMPARE(Differences(Screen(), first, {}), 0);

        ProgramWindows::ShowOnly(Form2);
        const QRect strip = StripOnScreen(Form2);
        QCOMPARE(Differences(Form2->Surface(), first, {}), 0);
        QTRY_COMPARE(Differences(Screen(), first, {strip}), 0);
        // Painting the whole window again shows the same: its own colour never shows.
        Form2->repaint();
        QCOMPARE(Differences(Screen(), first, {strip}), 0);

        QWindow *w = Form2->windowHandle();
        QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {100, 300});
        QTest::mouseEvent(QTest::MousePress, w, Qt::LeftButton, {}, {100, 300});
        QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {500, 300});
        QTest::mouseEvent(QTest::MouseRelease, w, Qt::LeftButton, {}, {500, 300});
        const QPoint ink = Form2->mapToGlobal(QPoint(300, 300));
        QTRY_COMPARE(QColor(Screen().pixel(ink)), kRed);
        const QRect stroke(Form2->mapToGlobal(QPoint(96, 296)), QSize(409, 9));
        QCOMPARE(Differences(Screen(), first, {strip, stroke}), 0);

        Form2->Hide();
        const QImage second = ScreenMatchPicture(ScreenRect().size(), 77);
        backdrop->ShowPicture(second);
        QTRY_COMPARE(Differences(Screen(), second, {}), 0);
        ProgramWindows::ShowOnly(Form2);
        QCOMPARE(Differences(Form2->Surface(), second, {}), 0);
        QTRY_COMPARE(Differences(Screen(), second, {strip}), 0);
    }

    // The laptop's screen alone gives way to a projector alone (the lid closed, "second screen
    // only"): in writing mode every monitor is new, black until its picture comes. A stroke
    // made meanwhile lands nowhere, and the picture comes without it; what was drawn before
    // stays in the record: the laptop's screen, back, shows its stroke, which Ctrl+Z takes back
    // and Ctrl+Shift+Z puts back.
    void everyMonitorNew() {
        const QImage picture = ScreenMatchPicture(ScreenRect().size(), 45);
        backdrop->ShowPicture(picture);
        QTRY_COMPARE(Differences(Screen(), picture, {}), 0);
        ProgramWindows::ShowOnly(Form2);
        QWindow *w = Form2->windowHandle();
        const auto draw = [w](int y) {
            QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {100, y});
            QTest::mouseEvent(QTest::MousePress, w, Qt::LeftButton, {}, {100, y});
            QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {300, y});
            QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {500, y});
            QTest::mouseEvent(QTest::MouseRelease, w, Qt::LeftButton, {}, {500, y});
        };
        const QImage &surface = Form2->Surface();
        platform->beneath = picture;
        draw(300);
        QCOMPARE(QColor(surface.pixel(300, 300)), kRed);
        const QRect laptopStroke(96, 296, 409, 9);

        // The pictures of the new monitors wait until the stroke is drawn: on a loaded machine
        // the window's own wait for them could end before the test gets to draw.
        PictureKeeper *keeper = Form2->findChild<PictureKeeper *>();
        QVERIFY(keeper);
        QTimer *comes = keeper->findChild<QTimer *>();
        QVERIFY(comes);
        HeldTicks held;
        comes->installEventFilter(&held);
        RenameMonitors("-projector");
        QTRY_COMPARE(QColor(surface.pixel(300, 300)), QColor(Qt::black));
        draw(500);
        for (int x = 100; x <= 500; x += 50)
            QCOMPARE(QColor(surface.pixel(x, 500)), QColor(Qt::black));
        QVERIFY(held.ticks > 0 || comes->isActive());
        comes->removeEventFilter(&held);
        // The picture of what lies beneath, and nothing on it.
        QTRY_COMPARE(Differences(surface, picture, {}), 0);

        RenameMonitors(QString());
        QTRY_COMPARE(QColor(surface.pixel(300, 300)), kRed);
        QCOMPARE(Differences(surface, picture, {laptopStroke}), 0);
        Form2->Undo();
        QCOMPARE(Differences(surface, picture, {}), 0);
        Form2->Redo();
        QCOMPARE(QColor(surface.pixel(300, 300)), kRed);
        QCOMPARE(Differences(surface, picture, {laptopStroke}), 0);
        QTRY_COMPARE(QColor(Screen().pixel(Form2->mapToGlobal(QPoint(300, 300)))), kRed);
    }

    // The whiteboard opens plain white whatever was drawn on it before.
    void whiteboardStartsWhite() {
        ProgramWindows::ShowOnly(Form3);
        StrokeField(Form3);
        ProgramWindows::ShowOnly(Form3);
        QImage white(ScreenRect().size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        QCOMPARE(Differences(Form3->Surface(), white, {}), 0);
        QTRY_COMPARE(Differences(Screen(), white, {StripOnScreen(Form3)}), 0);
    }

    // The clear button makes the whole board plain white and leaves the strip and the last
    // point as they were; clearing a blank board changes nothing.
    void clearMakesTheBoardWhite() {
        ProgramWindows::ShowOnly(Form3);
        const QRect strip = StripOnScreen(Form3);
        // The strip as it paints itself at the time: its width box looks different once the
        // window has the keyboard, which may come a moment after it shows.
        const auto stripLook = [] {
            return Form3->Panel1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QImage white(ScreenRect().size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        for (int round = 0; round < 2; ++round) {
            if (round == 0) {
                StrokeField(Form3);
                QTRY_VERIFY(Differences(Screen(), white, {strip}) > 0);
            }
            const QPoint last = TForm3::LastPoint();
            ClickOn(Form3, Form3->SpeedButton5);
            QCOMPARE(Differences(Form3->Surface(), white, {}), 0);
            QTRY_COMPARE(Differences(Screen(), white, {strip}), 0);
            // The clear button's hint may have come up over the strip meanwhile, on a slow run.
            QTRY_VERIFY((QToolTip::hideText(), Screen().copy(strip) == stripLook()));
            QCOMPARE(TForm3::LastPoint(), last);
        }
    }

    // The width box of a drawing window's strip has the system's window colour, unlike the
    // toolbar's white one.
    void widthBoxHasTheWindowColour() {
        for (DrawingWindow *w :
             {static_cast<DrawingWindow *>(Form2), static_cast<DrawingWindow *>(Form3)}) {
            ProgramWindows::ShowOnly(w);
            QLineEdit *box = w->Strip().Box();
            const QColor system = QApplication::palette(box).color(QPalette::Base);
            QCOMPARE(box->palette().color(QPalette::Base), system);
            const QPoint inside = box->mapToGlobal(QPoint(box->width() - 4, box->height() - 5));
            QTRY_COMPARE(QColor(Screen().pixel(inside)), system);
        }
    }

    // Where a dialog lay, the window shows its surface again once the dialog has closed: the
    // strokes and, on the writing window, the frozen screen under them.
    void strokesComeBackAfterADialog_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("dialog");
        for (int window : {2, 3})
            for (const char *dialog : {"colour", "save", "about"})
                QTest::addRow("%s over %s", dialog, window == 2 ? "writing" : "whiteboard")
                    << window << QString::fromLatin1(dialog);
    }
    void strokesComeBackAfterADialog() {
        QFETCH(int, window);
        QFETCH(QString, dialog);
        DrawingWindow *w = window == 2 ? static_cast<DrawingWindow *>(Form2) : Form3;
        QImage blank(ScreenRect().size(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        if (window == 2) {
            blank = ScreenMatchPicture(ScreenRect().size(), 31);
            backdrop->ShowPicture(blank);
            QTRY_COMPARE(Differences(Screen(), blank, {}), 0);
        }
        ProgramWindows::ShowOnly(w);
        StrokeField(w);
        const QRect strip = StripOnScreen(w);
        QTRY_COMPARE(Differences(Screen(), w->Surface(), {strip}), 0);

        QRect covered;
        bool coveredOnScreen = false;
        bool closed = false;
        auto shownDialog = [&]() -> QWidget * {
            if (dialog == "colour")
                return OpenDialog<QColorDialog>();
            if (dialog == "save")
                return OpenDialog<QFileDialog>();
            return Form4->isVisible() ? Form4 : nullptr;
        };
        // Looks for the dialog on every turn of whatever loop runs, the dialog's own included.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget *shown = shownDialog();
            if (!shown || !shown->windowHandle() || !shown->windowHandle()->isExposed())
                return;
            watch.stop();
            covered = shown->frameGeometry() & ScreenRect();
            coveredOnScreen = QTest::qWaitFor(
                [&] { return Differences(Screen(), w->Surface(), covered, {strip}) > 0; });
            if (dialog == "about")
                Form4->Close();
            else
                static_cast<QDialog *>(shown)->reject();
            closed = true;
        });
        watch.start();
        if (dialog == "colour")
            ClickOn(w, w->Strip().Left());
        else if (dialog == "save")
            ClickOn(w, w->findChild<QWidget *>("SpeedButton6"));
        else
            ClickOn(w, w->findChild<QWidget *>("SpeedButton2"));
        QTRY_VERIFY(closed);
        QVERIFY(coveredOnScreen);
        QTRY_COMPARE(Differences(Screen(), w->Surface(), covered, {strip}), 0);
        // What shows there is the strokes, not a blank surface.
        QVERIFY(Differences(w->Surface(), blank, covered, {strip}) > 0);
    }
};

DORVIK_TEST_MAIN(TestDrawingWindows)
#include "tst_drawing_windows.moc"
