// Long random walks through the modes on the real windows, checked after every step against the
// mode model: windows on screen, loops, timers and the three pen settings of every strip. Strokes
// come from the mouse, fingers and the pen; Ctrl+Z right after a stroke brings back the picture
// exactly as it was and Ctrl+Shift+Z the stroke; monitors come and go on an X server of the
// walk's own (Xvfb's RandR monitors), in every mode, and the windows follow them.
//
// Each run picks a fresh seed and prints it; DORVIK_SOAK_SEED=<seed> replays a run, and
// DORVIK_SOAK_STEPS=<n> changes its length (10000 for the long run under the sanitizers).
#include "tests/modes/mode_driver.h"
#include "tests/support/program_windows.h"
#include "tests/support/xserver.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

// The run ctest makes; DORVIK_SOAK_STEPS=10000 makes the long one.
constexpr int kDefaultSteps = 1000;
// A short re-open interval gives more walks per run and narrows the window in which the tick
// could race the unwinding of the loops, which makes a fault in their order more likely to show.
constexpr int kReopenMs = 5;

quint32 Seed() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("DORVIK_SOAK_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

int Steps() {
    bool ok = false;
    const int steps = qEnvironmentVariableIntValue("DORVIK_SOAK_STEPS", &ok);
    return ok && steps > 0 ? steps : kDefaultSteps;
}

// The X server's screen holds a laptop and a projector side by side. Xvfb's one output stays
// with the laptop's monitor, as a laptop's panel keeps its output, and each place of the
// projector is a monitor of its own name: the toolkit (Qt 6.4) follows a monitor by its output,
// and one without an output that is set again at another place under the same name, or an output
// handed to another monitor, leaves the toolkit with the monitor's old place, and the program
// with no word of the change.
const QSize kScreen(2560, 1024);

const QList<MonitorLayout> &Layouts() {
    static const QList<MonitorLayout> layouts{
        {"the laptop alone",
         {"*LAPTOP 1280x1024+0+0"},
         {QRect(0, 0, 1280, 1024)},
         QRect(0, 0, 1280, 1024)},
        {"a projector right of the laptop",
         {"*LAPTOP 1280x1024+0+0", "PROJR 1280x720+1280+0"},
         {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 720)},
         QRect(0, 0, 1280, 1024)},
        {"a projector left of the laptop",
         {"*LAPTOP 1280x1024+1280+0", "PROJL 1280x720+0+0"},
         {QRect(0, 0, 1280, 720), QRect(1280, 0, 1280, 1024)},
         QRect(1280, 0, 1280, 1024)},
        {"the laptop at a lower resolution and a projector lower down",
         {"*LAPTOP 1024x768+0+0", "PROJLOW 1280x800+1024+224"},
         {QRect(0, 0, 1024, 768), QRect(1024, 224, 1280, 800)},
         QRect(0, 0, 1024, 768)},
        {"the screen's output alone", {}, {QRect(QPoint(0, 0), kScreen)}, QRect()},
    };
    return layouts;
}

// The X server the walk runs on, made before the application connects to it.
XServer *server = nullptr;

// Picks the next user operation for the mode the model is in and queues its steps.
class Walk {
public:
    Walk(ModeSession &session, quint32 seed, int layout)
        : session_(session), random_(seed), layout_(layout) {}

    bool Next(Step &step, int &taken, int total) {
        if (queue_.empty() && !Plan(taken >= total))
            return false;
        step = std::move(queue_.front());
        queue_.pop_front();
        ++taken;
        // DORVIK_SOAK_LOG=1 lists every step, to read up to a failure.
        static const bool log = qEnvironmentVariableIntValue("DORVIK_SOAK_LOG") != 0;
        if (log)
            qInfo("step %d: %s", taken, qPrintable(step.name));
        return true;
    }

    QString Counts() const {
        return QString("%1 transitions, %2 close commands, %3 About, %4 colours, %5 widths, "
                       "%6 strokes (%7 by finger, %8 by pen), %9 Ctrl+Z or Ctrl+Shift+Z, %10 "
                       "changes of the monitors")
            .arg(transitions_)
            .arg(closes_)
            .arg(abouts_)
            .arg(colours_)
            .arg(widths_)
            .arg(strokes_)
            .arg(fingers_)
            .arg(pens_)
            .arg(keys_)
            .arg(monitorChanges_);
    }

private:
    int Below(int n) { return int(random_.bounded(quint32(n))); }

    QColor AnyColour() { return QColor::fromRgb(random_.generate() & 0xffffff); }

    // A point on a monitor of the present layout, in the drawing window's pixels, 40 pixels or
    // more from the monitor's edges and away from the strip, so that a stroke of up to 30 pixels
    // from here ends on the same monitor.
    QPoint Anywhere() {
        StripWindow *window = StripOf(session_.model.Shown());
        const QWidget *panel = window->Strip().Left()->parentWidget();
        const QRect strip =
            QRect(panel->mapTo(window, QPoint(0, 0)), panel->size()).adjusted(-80, -80, 80, 80);
        const QList<QRect> &monitors = Layouts()[layout_].rects;
        QPoint at;
        for (int attempt = 0; attempt < 50; ++attempt) {
            const QRect monitor = monitors[Below(int(monitors.size()))];
            at = window->mapFromGlobal(
                monitor.topLeft() +
                QPoint(40 + Below(monitor.width() - 80), 40 + Below(monitor.height() - 80)));
            if (!strip.contains(at))
                break;
        }
        return at;
    }

    // Up to 30 pixels each way, never nothing: a stroke that draws nothing would make Ctrl+Z
    // take back the one before it.
    QPoint Offset() {
        const auto one = [this] {
            const int d = 3 + Below(28);
            return Below(2) ? d : -d;
        };
        return QPoint(one(), one());
    }

    // Returns false when the walk is over.
    bool Plan(bool finishing) {
        ModeModel &model = session_.model;
        if (model.mode == Mode::Ended)
            return false;
        if (finishing) {
            // End in toolbar mode, or now and then by the exit button from the nesting the walk
            // is in.
            if (model.mode == Mode::Toolbar)
                return false;
            if (Below(2) == 0) {
                queue_.push_back(session_.Transition(Op::Exit));
                return true;
            }
            queue_.push_back(session_.Transition(
                model.mode == Mode::Writing ? Op::Leave : Op::WhiteboardToToolbar));
            return true;
        }
        const bool drawing = model.mode != Mode::Toolbar;
        const int roll = Below(100);
        if (roll < 40) {
            static const Op all[] = {Op::Enter,
                                     Op::ToolbarToWhiteboard,
                                     Op::Leave,
                                     Op::Clear,
                                     Op::WritingToWhiteboard,
                                     Op::WhiteboardToToolbar,
                                     Op::WhiteboardToWriting};
            std::vector<Op> allowed;
            for (Op op : all)
                if (model.Allows(op))
                    allowed.push_back(op);
            queue_.push_back(session_.Transition(allowed[Below(int(allowed.size()))]));
            ++transitions_;
        } else if (roll < 44 && drawing) {
            const Op op = model.mode == Mode::Writing && Below(3) == 0 ? Op::ClearThenClose
                                                                       : Op::CloseCommand;
            queue_.push_back(session_.Transition(op));
            ++closes_;
        } else if (roll < 54) {
            queue_.push_back(session_.SetWidth(Below(16)));
            ++widths_;
        } else if (roll < 59) {
            const bool left = Below(2) == 0;
            queue_.push_back(session_.OpenColour(left));
            queue_.push_back(session_.AnswerColour(left, AnyColour(), Below(5) != 0));
            ++colours_;
        } else if (roll < 62) {
            queue_.push_back(session_.OpenAbout());
            queue_.push_back(session_.CloseAbout());
            ++abouts_;
        } else if (roll < 80 && drawing) {
            const QPoint from = Anywhere();
            const int kind = Below(3);
            const Input input = kind == 0 ? Input::Mouse : kind == 1 ? Input::Finger : Input::Pen;
            queue_.push_back(session_.Stroke(Below(2) ? Qt::LeftButton : Qt::RightButton, from,
                                             from + Offset(), input));
            ++strokes_;
            fingers_ += input == Input::Finger;
            pens_ += input == Input::Pen;
            // Now and then taken back at once, and put back.
            if (Below(3) == 0) {
                queue_.push_back(session_.Keyboard());
                queue_.push_back(session_.TakeBack(true));
                ++keys_;
                if (Below(2) == 0) {
                    queue_.push_back(session_.Keyboard());
                    queue_.push_back(session_.PutBack(true));
                    ++keys_;
                }
            }
        } else if (roll < 86 && drawing) {
            queue_.push_back(session_.Keyboard());
            queue_.push_back(Below(2) ? session_.TakeBack(false) : session_.PutBack(false));
            ++keys_;
        } else if (roll < 90) {
            layout_ = Below(int(Layouts().size()));
            queue_.push_back(session_.ChangeMonitors(*server, Layouts()[layout_]));
            ++monitorChanges_;
        } else if (model.mode != Mode::Writing) {
            // On the toolbar it does nothing, on the whiteboard it changes no mode.
            queue_.push_back(session_.ClearButton());
        } else {
            queue_.push_back(session_.Keyboard());
            queue_.push_back(session_.Escape());
        }
        return true;
    }

    ModeSession &session_;
    QRandomGenerator random_;
    int layout_; // the monitors now, in Layouts()
    std::deque<Step> queue_;
    int transitions_ = 0, closes_ = 0, abouts_ = 0, colours_ = 0, widths_ = 0, strokes_ = 0;
    int fingers_ = 0, pens_ = 0, keys_ = 0, monitorChanges_ = 0;
};

} // namespace

class TestModeSoak : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;

private slots:
    void initTestCase() {
        // Every walk starts on the laptop alone.
        QVERIFY(server->SetMonitors(Layouts()[0].monitors));
        QTRY_COMPARE(QGuiApplication::screens().size(), 1);
    }

    void init() {
        windows = std::make_unique<ProgramWindows>();
        ProgramWindows::ToolbarTimer("Timer2")->setInterval(kReopenMs);
        QVERIFY(ProgramWindows::ShowToolbar());
    }
    void cleanup() { windows.reset(); }

    void randomWalk() {
        const quint32 seed = Seed();
        const int total = Steps();
        qInfo("seed %u, %d steps (DORVIK_SOAK_SEED=%u replays this run)", seed, total, seed);
        ModeSession session;
        Walk walk(session, seed, 0);
        int taken = 0;
        const QString failure =
            StepRunner().Run([&](Step &step) { return walk.Next(step, taken, total); });
        QVERIFY2(failure.isEmpty(),
                 qPrintable(QString("step %1 of the walk with DORVIK_SOAK_SEED=%2: %3")
                                .arg(taken)
                                .arg(seed)
                                .arg(failure)));
        QVERIFY(taken >= total);
        qInfo("%d steps: %s; ended %s", taken, qPrintable(walk.Counts()),
              qPrintable(ModeName(session.model.mode)));
    }
};

int main(int argc, char **argv) {
    // Monitors come and go on a server of the walk's own; the server keeps them while no
    // client is connected (-noreset).
    XServer::Options options;
    options.width = kScreen.width();
    options.height = kScreen.height();
    options.desktop = XServer::Desktop::Openbox;
    XServer own(options);
    if (!own.Ok()) {
        std::fprintf(stderr, "the soak's X server did not start\n");
        return 1;
    }
    server = &own;
    qputenv("DISPLAY", own.Display().toLocal8Bit());
    // QtTest ends a test function after five minutes: a long run is given time by its length,
    // up to half a second a step (a step under the sanitizers on a busy machine).
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT",
                QByteArray::number(std::max<qint64>(300000, qint64(Steps()) * 500)));
    application::PrepareProcess();
    QApplication app(argc, argv);
    application::Initialise();
    TestModeSoak test;
    // QtTest stops printing after 2000 messages: a listed walk of more steps lists them all.
    QStringList arguments = app.arguments();
    if (qEnvironmentVariableIntValue("DORVIK_SOAK_LOG") != 0 &&
        !arguments.contains(QStringLiteral("-maxwarnings")))
        arguments << QStringLiteral("-maxwarnings") << QStringLiteral("0");
    return QTest::qExec(&test, arguments);
}

#include "tst_mode_soak.moc"
