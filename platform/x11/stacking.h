// Keeps one window above all others by watching the stacking order on a connection of its own:
// the server reports every change among the root window's children, so a check costs nothing
// while the window is on top, and a restack is sent only when something has risen above it.
#pragma once

#include "platform/stacking.h"

#include <QObject>
#include <QRect>
#include <functional>
#include <xcb/xcb.h>

class QSocketNotifier;

// The property the program puts on its strips' windows, and on the windows that open over a strip
// for a moment (its tooltips and menus), before it maps them. A window that carries it is never
// taken for one risen over a strip, whichever copy of the program shows it.
inline constexpr char kStripMark[] = "_DORVIK_STRIP";

class StackingWatch : public QObject {
    Q_OBJECT

public:
    explicit StackingWatch(QObject *parent = nullptr);
    ~StackingWatch() override;

    bool Ok() const { return connection_ != nullptr; }
    // Restacks the window on top if a window overlaps this part of it (its own coordinates);
    // otherwise sends nothing. True when it restacked.
    bool RaiseIfCovered(xcb_window_t window, const QRect &part);
    // Called whenever the server's reports leave the watched window covered.
    void OnCovered(std::function<void()> covered) { covered_ = std::move(covered); }
    const StackingModel &Model() const { return model_; }

private:
    void Load();
    void ReadEvents();
    void Handle(const xcb_generic_event_t *event);
    StackingModel::Window Describe(xcb_window_t window);
    bool Marked(xcb_window_t window);

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t mark_ = XCB_NONE;
    QSocketNotifier *notifier_ = nullptr;
    StackingModel model_;
    xcb_window_t watched_ = XCB_NONE;
    QRect part_;
    std::function<void()> covered_;
};
