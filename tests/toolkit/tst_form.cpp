// Modal loops as the windows rely on them: a close only marks the loop, the end request ends
// every loop as cancelled, timers tick in whatever loop runs.
#include "base/error.h"
#include "tests/support/main_loop.h"
#include "toolkit/application.h"
#include "toolkit/form.h"

#include <QCloseEvent>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// A form that records what its handlers saw, so the tests can check when FormShow and
// FormCloseCommand run.
class Window : public TForm {
public:
    std::function<void()> onShow;
    // Starts true, so a false value proves FormShow ran while the window was still hidden.
    bool visibleInShowHandler = true;
    int closeCommands = 0;

    using TForm::SetMainWindow;

protected:
    void FormShow() override {
        visibleInShowHandler = isVisible();
        if (onShow)
            onShow();
    }
    void FormCloseCommand() override {
        ++closeCommands;
        // Passing on to the base keeps its close behaviour, which makes the modal loop end as
        // Cancel.
        TForm::FormCloseCommand();
    }
};

// Runs body on the next turn of whatever loop runs, as a handler would.
void Later(std::function<void()> body, int ms = 0) {
    // Single-shot timers on qApp fire in whichever loop is running, including nested modal ones.
    // Guard turns a thrown Error into the error box instead of letting it escape the event loop.
    QTimer::singleShot(ms, qApp, [body = std::move(body)] { application::Guard(body); });
}

} // namespace

class TestForm : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before every test function. Some tests end with application::Terminated()
    // true, so each test first goes through EndRun.
    void init() { EndRun(); }

    void closeOnlyMarksTheLoop() {
        Window w;
        bool visibleAfterClose = false;
        bool handlerRanToEnd = false;
        Later([&] {
            w.Close();
            // Sampled right after Close: the window is still shown and still in its loop, because
            // Close only marks the loop.
            visibleAfterClose = w.isVisible() && w.InModalLoop();
            handlerRanToEnd = true;
        });
        // Blocks in the modal loop; the Later body runs inside it, and the loop ends after that
        // handler returns.
        const ModalResult result = w.ShowModal();
        QCOMPARE(result, ModalResult::Cancel);
        QVERIFY(visibleAfterClose);
        QVERIFY(handlerRanToEnd);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.InModalLoop());
    }

    void showHandlerRunsBeforeTheWindowIsOnScreen() {
        Window w;
        Later([&] { w.Close(); });
        w.ShowModal();
        QVERIFY(!w.visibleInShowHandler);
        // Reset so that this check sees what the Show call records, not what ShowModal left
        // behind.
        w.visibleInShowHandler = true;
        w.Show();
        QVERIFY(!w.visibleInShowHandler);
        QVERIFY(w.isVisible());
        w.Hide();
    }

    void modalOfAVisibleWindowFails() {
        Window w;
        w.Show();
        QVERIFY_THROWS_EXCEPTION(Error, w.ShowModal());
        // Called a second time only to read the error's text.
        try {
            w.ShowModal();
        } catch (const Error &e) {
            QCOMPARE(e.Text(), QStringLiteral("Cannot make a visible window modal"));
        }
        w.Hide();
    }

    // A window closed while a handler of it has opened another modal window stays on screen
    // until that inner loop has ended and the handler has returned.
    void outerCloseWaitsForInnerLoop() {
        Window outer, inner;
        QStringList order;
        outer.onShow = [&] {
            Later([&] {
                outer.Close();
                order << "outer marked";
                // Opened after outer is marked, so outer's loop cannot end until this call
                // returns.
                inner.ShowModal();
                order << QString("inner returned, outer visible %1").arg(outer.isVisible());
            });
        };
        inner.onShow = [&] {
            Later([&] {
                QVERIFY(!outer.Enabled());
                QVERIFY(inner.Enabled());
                inner.Close();
                order << "inner marked";
            });
        };
        QCOMPARE(outer.ShowModal(), ModalResult::Cancel);
        order << QString("outer returned, visible %1").arg(outer.isVisible());
        QCOMPARE(order,
                 QStringList({"outer marked", "inner marked", "inner returned, outer visible 1",
                              "outer returned, visible 0"}));
        QVERIFY(outer.Enabled());
    }

    // The end request from any depth: every loop ends as cancelled and no handler step after
    // an opening call sees a running program.
    void endRequestEndsEveryLoop_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("one loop") << 1;
        QTest::newRow("two nested loops") << 2;
        QTest::newRow("three nested loops") << 3;
    }
    void endRequestEndsEveryLoop() {
        QFETCH(int, depth);
        // Held by pointer because a QWidget cannot be moved; the handlers reach the windows by
        // index into this vector.
        std::vector<std::unique_ptr<Window>> windows;
        for (int i = 0; i < depth; ++i)
            windows.push_back(std::make_unique<Window>());
        QList<ModalResult> results;
        bool handlerRanToEnd = false;
        for (int i = 0; i < depth; ++i) {
            // i is captured by value so each window's handler opens the next one. With depth 3: w0
            // opens w1, w1 opens w2, w2 calls Terminate. Results collects w2, then w1, then w0,
            // giving three Cancels.
            windows[i]->onShow = [&, i] {
                Later([&, i] {
                    if (i + 1 < depth) {
                        results << windows[i + 1]->ShowModal();
                        // Nothing more may open once the program is ending.
                        QCOMPARE(windows[i + 1]->ShowModal(), ModalResult::Cancel);
                    } else {
                        application::Terminate();
                        handlerRanToEnd = true;
                    }
                });
            };
        }
        results << windows[0]->ShowModal();
        QVERIFY(handlerRanToEnd);
        QCOMPARE(results.size(), depth);
        for (ModalResult r : results)
            QCOMPARE(r, ModalResult::Cancel);
        for (auto &w : windows)
            QVERIFY(!w->isVisible());
        QVERIFY(application::Terminated());
    }

    // The end request holds while the main loop it ends unwinds, so nothing opens meanwhile; once
    // that loop has returned, the run is over and a window opens again.
    void endRequestHoldsUntilTheMainLoopReturns() {
        Window w;
        int shows = 0;
        w.onShow = [&] {
            ++shows;
            Later([&] { w.Close(); });
        };
        QTimer::singleShot(0, qApp, [&] {
            application::Terminate();
            w.ShowModal();
        });
        // Runs the main loop. The Terminate inside it ends the loop, and the ShowModal in that
        // same turn shows nothing.
        QCoreApplication::exec();
        QCOMPARE(shows, 0);
        // Once the main loop has returned, the end request is cleared, so the next ShowModal
        // really shows the window.
        QVERIFY(!application::Terminated());
        QCOMPARE(w.ShowModal(), ModalResult::Cancel);
        QCOMPARE(shows, 1);
    }

    void timersTickInNestedLoops() {
        Window outer, inner;
        QTimer ticker;
        // Every 5 ms during the inner window's 100 ms leaves a wide margin over the required three
        // ticks.
        ticker.setInterval(5);
        int ticksInInner = 0;
        bool inInner = false;
        connect(&ticker, &QTimer::timeout, [&] {
            if (inInner)
                ++ticksInInner;
        });
        ticker.start();
        outer.onShow = [&] {
            Later([&] {
                inInner = true;
                inner.ShowModal();
                inInner = false;
                outer.Close();
            });
        };
        // Keeps the inner loop running for 100 ms, so the ticker has time to fire inside it.
        inner.onShow = [&] { Later([&] { inner.Close(); }, 100); };
        outer.ShowModal();
        QVERIFY2(ticksInInner >= 3, qPrintable(QString::number(ticksInInner)));
    }

    void windowManagerCloseReachesTheHandler() {
        Window w;
        // close() sends a close event, as the window manager would. It returns false because the
        // form refuses it and hands it to FormCloseCommand, which still ends the loop.
        Later([&] { QVERIFY(!w.close()); });
        QCOMPARE(w.ShowModal(), ModalResult::Cancel);
        QCOMPARE(w.closeCommands, 1);
    }

    void mainWindowCloseIsTheEndRequest() {
        Window w;
        w.SetMainWindow();
        w.Show();
        // For the main window, the refused close becomes the end request instead of just ending a
        // loop.
        QVERIFY(!w.close());
        QVERIFY(application::Terminated());
        w.Hide();
    }

    void anchoredChildKeepsItsRightGap() {
        // At the design size the child's right gap is 536 - 264 - 225 = 47. At 1024 wide, x = 1024
        // - 47 - 225 = 752, which is 1024 - 272.
        class Anchored : public TForm {
        public:
            QWidget *child = new QWidget(this);
            Anchored() {
                resize(536, 337);
                child->setGeometry(264, 1, 225, 22);
                child->setProperty("anchors", "akTop,akRight");
                // Called after the size and the child's geometry are set, so the gap kept is the
                // one at this design size.
                LoadAnchors();
            }
        } form;
        // The resize happens before show, so the anchors must already apply to a hidden form.
        form.resize(1024, 768);
        form.show();
        QCOMPARE(form.child->geometry(), QRect(1024 - 272, 1, 225, 22));
        form.resize(1920, 1080);
        QCOMPARE(form.child->geometry(), QRect(1920 - 272, 1, 225, 22));
        form.hide();
    }
};

int main(int argc, char **argv) {
    application::PrepareProcess();
    QApplication app(argc, argv);
    application::Initialise();
    TestForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form.moc"
