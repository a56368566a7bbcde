// Long random walks through the modes on the real windows, checked after every step against the
// mode model: windows on screen, loops, timers and the three pen settings of every strip.
//
// Each run picks a fresh seed and prints it; DORVIK_SOAK_SEED=<seed> replays a run, and
// DORVIK_SOAK_STEPS=<n> changes its length.
#include "tests/modes/mode_driver.h"
#include "tests/support/program_windows.h"

#include <QRandomGenerator>

#include <deque>

namespace {

constexpr int kDefaultSteps = 2000;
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

// Picks the next user operation for the mode the model is in and queues its steps.
class Walk {
public:
    Walk(ModeSession &session, quint32 seed) : session_(session), random_(seed) {}

    bool Next(Step &step, int &taken, int total) {
        if (queue_.empty() && !Plan(taken >= total))
            return false;
        step = std::move(queue_.front());
        queue_.pop_front();
        ++taken;
        return true;
    }

    QString Counts() const {
        return QString("%1 transitions, %2 close commands, %3 About, %4 colours, %5 widths, "
                       "%6 strokes")
            .arg(transitions_)
            .arg(closes_)
            .arg(abouts_)
            .arg(colours_)
            .arg(widths_)
            .arg(strokes_);
    }

private:
    int Below(int n) { return int(random_.bounded(quint32(n))); }

    QColor AnyColour() { return QColor::fromRgb(random_.generate() & 0xffffff); }

    QPoint Anywhere() {
        // Inside the window, 30 pixels or more from its edges and away from the strip at the
        // top right, so that a stroke from here ends inside too.
        const QSize size = Form1->screen()->geometry().size();
        return QPoint(40 + Below(size.width() - 360), 40 + Below(size.height() - 80));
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
        if (roll < 45) {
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
        } else if (roll < 50 && drawing) {
            const Op op = model.mode == Mode::Writing && Below(3) == 0 ? Op::ClearThenClose
                                                                       : Op::CloseCommand;
            queue_.push_back(session_.Transition(op));
            ++closes_;
        } else if (roll < 65) {
            queue_.push_back(session_.SetWidth(Below(16)));
            ++widths_;
        } else if (roll < 72) {
            const bool left = Below(2) == 0;
            queue_.push_back(session_.OpenColour(left));
            queue_.push_back(session_.AnswerColour(left, AnyColour(), Below(5) != 0));
            ++colours_;
        } else if (roll < 77) {
            queue_.push_back(session_.OpenAbout());
            queue_.push_back(session_.CloseAbout());
            ++abouts_;
        } else if (roll < 95 && drawing) {
            const QPoint from = Anywhere();
            queue_.push_back(session_.Stroke(Below(2) ? Qt::LeftButton : Qt::RightButton, from,
                                             from + QPoint(Below(60) - 30, Below(60) - 30)));
            ++strokes_;
        } else if (model.mode != Mode::Writing) {
            // On the toolbar it does nothing, on the whiteboard it changes no mode.
            queue_.push_back(session_.ClearButton());
        } else {
            queue_.push_back(session_.Escape());
        }
        return true;
    }

    ModeSession &session_;
    QRandomGenerator random_;
    std::deque<Step> queue_;
    int transitions_ = 0, closes_ = 0, abouts_ = 0, colours_ = 0, widths_ = 0, strokes_ = 0;
};

} // namespace

class TestModeSoak : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;

private slots:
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
        Walk walk(session, seed);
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

DORVIK_TEST_MAIN(TestModeSoak)

#include "tst_mode_soak.moc"
