// Drives the program's real windows through its modes in this process and checks them against
// the mode model: steps run from whatever event loop is running at the time (a step that opens a
// modal window only returns when that window's loop ends, so the next steps run inside it).
#pragma once

#include "tests/modes/mode_model.h"
#include "tests/support/step_runner.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class StripWindow;
class TForm;
class XServer;

// What draws a stroke: the mouse, a finger on a touch screen, or a pen's tip.
enum class Input { Mouse, Finger, Pen };

// A layout of monitors on Xvfb's RandR monitors: the monitors as XServer::SetMonitors takes
// them (empty: the server's output alone) and the rectangles the display then reports.
struct MonitorLayout {
    QString name;
    QStringList monitors;
    QList<QRect> rects;
    QRect primary; // empty where no monitor is the primary one
};

// Watches the four windows and the toolbar window's timers.
class Probe : public QObject {
public:
    Probe();
    ~Probe() override;

    void Reset();
    const Traffic &Seen() const { return traffic_; }
    // What a tick of the re-open timer found wrong: the toolbar's timer running, or, for the
    // tick that showed the writing window, any window of the program on screen.
    const QStringList &TickFaults() const { return tickFaults_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Traffic traffic_;
    QStringList tickFaults_;
    // During a tick of the re-open timer: the windows on screen as it came.
    std::optional<QStringList> tick_;
};

StripWindow *StripOf(Strip strip);
// The windows, timers and pen settings the program shows, against the model's; empty if equal.
QString Differences(const ModeModel &model, bool aboutOpen, bool colourDialogOpen = false);

// A session of user operations on the real windows; every step keeps the model in step and
// settles when the program has reached the model's state.
class ModeSession {
public:
    ModeModel model;
    Probe probe;

    Step Transition(Op op);
    // Sets the width of the strip shown by clicks on its spinner's arrows.
    Step SetWidth(int width);
    // Clicks a swatch of the strip shown; its colour dialog opens.
    Step OpenColour(bool left);
    // Chooses a colour in the open colour dialog and confirms or cancels.
    Step AnswerColour(bool left, QColor colour, bool confirm);
    Step OpenAbout();
    Step CloseAbout();
    // A short stroke with the given button on the drawing window shown: the mouse's button, or
    // with a finger (which draws as the left button) or the pen (the tip with the barrel button
    // held draws with the right colour).
    Step Stroke(Qt::MouseButton button, QPoint from, QPoint to, Input input = Input::Mouse);
    // Settles once the window shown has the keyboard, as a click on it would give it: the step
    // before every key (Escape, TakeBack, PutBack).
    Step Keyboard();
    // Ctrl+Z and Ctrl+Shift+Z on the drawing window shown. Right after a stroke, `exact` checks
    // that Ctrl+Z brings back the picture on the monitors exactly as it was before the stroke,
    // and that Ctrl+Shift+Z right after that brings back the stroke.
    Step TakeBack(bool exact);
    Step PutBack(bool exact);
    // Sets the monitors; settles once the display reports them, the windows shown cover them
    // (a drawing window with the picture of every monitor) and the strip shown is on the primary
    // one.
    Step ChangeMonitors(const XServer &server, const MonitorLayout &layout);
    // Whether the last stroke's end is still on the writing window.
    Step StrokeStays(bool stays);
    Step Escape();
    // The clear button of the toolbar (no action there) or of the whiteboard.
    Step ClearButton();
    // Compares one strip's settings with the given ones (independently of the model).
    Step Expect(Strip strip, Pen pen);

private:
    Step Settling(QString name, std::function<void()> action, Traffic traffic,
                  std::function<QString()> extra = {});

    bool aboutOpen_ = false;
    struct {
        QPoint point;
        QColor colour;
    } lastStroke_;
    // The picture of the drawing window shown before the last stroke and after it, for an
    // exact Ctrl+Z and Ctrl+Shift+Z.
    struct Pictures {
        QImage before;
        QImage after;
    };
    std::shared_ptr<Pictures> pictures_ = std::make_shared<Pictures>();
};
