#include "step_runner.h"

#include "toolkit/application.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kPollMs = 2;

} // namespace

QString StepRunner::Run(std::function<bool(Step &)> next, int settleTimeoutMs) {
    next_ = std::move(next);
    settleTimeoutMs_ = settleTimeoutMs;
    current_.reset();
    finished_ = false;
    failure_.clear();
    QTimer::singleShot(0, &ticks_, [this] { Tick(); });
    // This is the main event loop of the run: the modal windows' loops run inside it. It goes
    // on after an end request, which stops every QEventLoop.
    while (!finished_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return failure_;
}

void StepRunner::Tick() {
    if (finished_)
        return;
    // The next tick is due before anything here can open a modal loop, so the steps go on
    // inside that loop.
    QTimer::singleShot(kPollMs, &ticks_, [this] { Tick(); });
    if (current_) {
        const QString missing = current_->settled();
        if (!missing.isEmpty()) {
            if (deadline_.hasExpired())
                Fail(QString("step \"%1\" did not settle: %2").arg(current_->name, missing));
            return;
        }
        current_.reset();
    }
    Step step;
    if (!next_(step)) {
        finished_ = true;
        // A run that stops inside a modal loop unwinds its loops back to the run's own.
        if (QThread::currentThread()->loopLevel() > 0)
            application::Terminate();
        return;
    }
    current_ = std::move(step);
    deadline_ = QDeadlineTimer(settleTimeoutMs_);
    const std::function<void()> action = current_->action;
    application::Guard(action);
}

void StepRunner::Fail(const QString &message) {
    if (finished_)
        return;
    failure_ = message;
    finished_ = true;
    // Unwind every modal loop (dialogs included) back to the run's wait.
    application::Terminate();
}

Scenario &Scenario::Then(const QString &name, std::function<bool()> ready,
                         std::function<void()> act) {
    stages_.append({name, std::move(ready), std::move(act)});
    return *this;
}

Scenario &Scenario::Then(const QString &name, std::function<void()> act) {
    return Then(
        name, [] { return true; }, std::move(act));
}

QString Scenario::Run(int settleTimeoutMs) {
    // Runner step k takes the action of stage k - 1 and settles once stage k is ready; a last
    // step waits until every action has returned.
    qsizetype next = 0;
    running_ = 0;
    return StepRunner().Run(
        [&](Step &step) {
            if (next > stages_.size())
                return false;
            step = Step{};
            if (next > 0) {
                const std::function<void()> act = stages_[next - 1].act;
                step.action = [this, act] {
                    ++running_;
                    act();
                    --running_;
                };
            } else {
                step.action = [] {};
            }
            if (next < stages_.size()) {
                const Stage &stage = stages_[next];
                step.name = stage.name;
                step.settled = [ready = stage.ready] {
                    return ready() ? QString() : QStringLiteral("not ready");
                };
            } else {
                step.name = QStringLiteral("every window the steps opened closes");
                step.settled = [this] {
                    return running_ > 0 ? QStringLiteral("%1 still open").arg(running_) : QString();
                };
            }
            ++next;
            return true;
        },
        settleTimeoutMs);
}
