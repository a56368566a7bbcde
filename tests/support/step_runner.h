// Steps of a test run one after another from whatever event loop is running at the time: a step
// whose action opens a modal window only returns when that window's loop ends, so the steps
// after it run inside that loop.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct Step {
    QString name;
    std::function<void()> action;
    // Empty once everything the action causes has happened; otherwise what is still missing.
    std::function<QString()> settled;
};

// Runs steps one after another, each once the one before has settled. A step that does not
// settle in time ends every loop and fails the run with its name.
class StepRunner {
public:
    // next fills in the following step and returns false when there is none. Returns the first
    // failure, or an empty string.
    QString Run(std::function<bool(Step &)> next, int settleTimeoutMs = 15000);

private:
    void Tick();
    void Fail(const QString &message);

    // Owns the pending ticks, so none outlives the runner.
    QObject ticks_;
    std::function<bool(Step &)> next_;
    std::optional<Step> current_;
    QDeadlineTimer deadline_;
    int settleTimeoutMs_ = 0;
    bool finished_ = false;
    QString failure_;
};

// Steps written as "when ready, act": each action runs once its condition holds, after the
// action before it.
class Scenario {
public:
    Scenario &Then(const QString &name, std::function<bool()> ready, std::function<void()> act);
    // An action that is ready at once.
    Scenario &Then(const QString &name, std::function<void()> act);

    // Runs the steps; the first failure, or an empty string. Every action must have returned
    // (every loop they opened ended) for the run to end well.
    QString Run(int settleTimeoutMs = 15000);

private:
    struct Stage {
        QString name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    QList<Stage> stages_;
    int running_ = 0;
};
