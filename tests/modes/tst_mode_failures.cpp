// A mode whose window cannot come up never strands the user: with a platform whose screen grab
// fails (an X error, no memory), every place that grabs shows the error box and then leaves the
// program in toolbar mode (strip shown, the on-top timer running, the re-open timer stopped and
// silent), or, for a capture, in the mode it was in.
#include "base/error.h"
#include "platform/platform.h"
#include "tests/support/program_windows.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <new>

namespace {

enum class Failure { None, XError, NoMemory };

// The real backend, but the grab fails on demand; counts the grabs asked for.
class FailingPlatform final : public Platform {
public:
    explicit FailingPlatform(std::unique_ptr<Platform> real) : real_(std::move(real)) {}
    Failure failure = Failure::None;
    int grabs = 0;

    ScreenArea PrimaryScreen() override { return real_->PrimaryScreen(); }
    QImage GrabArea(const QRect &device, Grab when) override {
        ++grabs;
        if (failure == Failure::XError)
            throw Error("Cannot read the screen (X error 8).");
        if (failure == Failure::NoMemory)
            throw std::bad_alloc();
        return real_->GrabArea(device, when);
    }
    void PrepareTopmost(QWidget *window, std::function<void()> covered) override {
        real_->PrepareTopmost(window, std::move(covered));
    }
    bool RaiseTopmost(QWidget *window) override { return real_->RaiseTopmost(window); }
    void EnableColourKey(QWidget *window, QRgb key) override {
        real_->EnableColourKey(window, key);
    }

private:
    std::unique_ptr<Platform> real_;
};

FailingPlatform *backend = nullptr;

void Click(QWidget *control) {
    QTest::mouseClick(control, Qt::LeftButton);
}

// What the program showed while its error box was up, and the box's text.
struct ErrorBox {
    QString text;
    QStringList shownMeanwhile;
    int boxes = 0;
};

QStringList ShownWindows() {
    QStringList shown;
    for (TForm *form :
         {static_cast<TForm *>(Form1), static_cast<TForm *>(Form2), static_cast<TForm *>(Form3)})
        if (form->isVisible())
            shown << form->objectName();
    return shown;
}

} // namespace

class TestModeFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;

private slots:
    void initTestCase() {
        auto failing = std::make_unique<FailingPlatform>(CreatePlatform());
        backend = failing.get();
        InstallPlatform(std::move(failing));
    }
    void init() {
        backend->failure = Failure::None;
        windows = std::make_unique<ProgramWindows>();
        QVERIFY(ProgramWindows::ShowToolbar());
    }
    void cleanup() { windows.reset(); }

    void failedGrab_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<int>("failure");
        for (const char *site :
             {"enter writing", "re-open after clear", "whiteboard to writing", "capture in toolbar",
              "capture in writing", "capture on whiteboard"})
            for (auto [failure, name] :
                 {std::pair{Failure::XError, "X error"}, std::pair{Failure::NoMemory, "no memory"}})
                QTest::addRow("%s, %s", site, name) << QString::fromLatin1(site) << int(failure);
    }
    void failedGrab() {
        QFETCH(QString, site);
        QFETCH(int, failure);
        ErrorBox box;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown || !shown->isVisible())
                return;
            ++box.boxes;
            box.text = shown->text();
            box.shownMeanwhile = ShownWindows();
            shown->button(QMessageBox::Ok)->click();
        });
        watch.start();
        const int grabsBefore = backend->grabs;
        auto fail = [failure] { backend->failure = Failure(failure); };

        // A modal window's loop runs inside the click that opened it: what happens in a mode is
        // queued before that click, and the click returns once the mode is left.
        QString expectedMode = "TForm1";
        QStringList shownAfterCapture;
        bool wasOpen = false;
        if (site == "enter writing") {
            fail();
            Click(Form1->SpeedButton3);
        } else if (site == "re-open after clear") {
            QTimer::singleShot(0, [&] {
                wasOpen = Form2->InModalLoop();
                fail();
                Click(Form2->SpeedButton5);
            });
            Click(Form1->SpeedButton3);
        } else if (site == "whiteboard to writing") {
            QTimer::singleShot(0, [&] {
                wasOpen = Form3->InModalLoop();
                fail();
                Click(Form3->SpeedButton3);
            });
            Click(Form1->SpeedButton4);
        } else if (site == "capture in toolbar") {
            fail();
            Click(Form1->findChild<QWidget *>("SpeedButton6"));
        } else {
            DrawingWindow *w = site == "capture in writing" ? static_cast<DrawingWindow *>(Form2)
                                                            : static_cast<DrawingWindow *>(Form3);
            expectedMode = w->objectName();
            QTimer::singleShot(0, [&, w] {
                wasOpen = w->InModalLoop();
                fail();
                Click(w->findChild<QWidget *>("SpeedButton6"));
                shownAfterCapture = ShownWindows();
                Click(w->findChild<QWidget *>("SpeedButton4") && w == Form3
                          ? static_cast<QWidget *>(Form3->SpeedButton4)
                          : static_cast<QWidget *>(Form2->SpeedButton3));
            });
            Click(w == Form2 ? Form1->SpeedButton3 : Form1->SpeedButton4);
        }
        if (site != "enter writing" && !site.endsWith("toolbar"))
            QVERIFY(wasOpen);
        QTRY_COMPARE(box.boxes, 1);
        // Writing mode's own grab, where the place is inside it, then the one that failed.
        const bool inWriting = site == "re-open after clear" || site == "capture in writing";
        QCOMPARE(backend->grabs, grabsBefore + (inWriting ? 2 : 1));
        QCOMPARE(box.text, Failure(failure) == Failure::XError
                               ? QString("Cannot read the screen (X error 8).")
                               : QString::fromLocal8Bit(std::bad_alloc().what()) + ".");
        if (expectedMode != "TForm1")
            // A failed capture leaves the mode as it was.
            QCOMPARE(shownAfterCapture, QStringList{expectedMode});

        // Afterwards the toolbar is on screen with its timer running; the re-open timer never
        // ticks again for this failure.
        QTRY_COMPARE(ShownWindows(), QStringList{"TForm1"});
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QVERIFY(ProgramWindows::ToolbarTimer("Timer1")->isActive());
        QVERIFY(!ProgramWindows::ToolbarTimer("Timer2")->isActive());
        QVERIFY(!Form2->InModalLoop());
        QVERIFY(!Form3->InModalLoop());
        const int grabsAfter = backend->grabs;
        QTest::qWait(4 * ProgramWindows::ToolbarTimer("Timer2")->interval());
        QCOMPARE(box.boxes, 1);
        QCOMPARE(backend->grabs, grabsAfter);
        QCOMPARE(ShownWindows(), QStringList{"TForm1"});

        // The program goes on working: with the screen readable again, writing mode comes up.
        backend->failure = Failure::None;
        bool writing = false;
        QTimer::singleShot(0, [&] {
            writing = Form2->isVisible() && !Form2->Surface().isNull();
            Click(Form2->SpeedButton3);
        });
        Click(Form1->SpeedButton3);
        QVERIFY(writing);
        QTRY_COMPARE(ShownWindows(), QStringList{"TForm1"});
    }
};

DORVIK_TEST_MAIN(TestModeFailures)
#include "tst_mode_failures.moc"
