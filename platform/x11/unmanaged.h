// Windows that must come up over a full-screen window on a desktop that stacks the X11 windows
// it manages below its own full-screen windows and shows only those it does not manage above
// them (wlroots' X11 window manager, under sway): there they are left unmanaged, and the one in
// front keeps the keyboard by a grab, since that window manager hands the keyboard focus only to
// windows it manages.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

#include <xcb/xcb.h>

class QTimer;
class QWidget;

// True where the X11 window manager is wlroots' ("wlroots wm" on the root's supporting window).
bool X11WindowManagerIsWlroots(xcb_connection_t *connection, xcb_window_t root);

class UnmanagedFront : public QObject {
public:
    // Watches every window the application shows from now on.
    explicit UnmanagedFront(xcb_connection_t *connection);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Right before a window is mapped.
    void Shown(QWidget *window);
    void Exposed(QObject *watched);
    void Hidden(QWidget *window);
    // The front window takes the keyboard once it is on screen; false until it can.
    bool Grab();
    // The front window is the toolkit's active one, whose shortcuts work (Escape, Ctrl+Z), also
    // while the window manager keeps the X focus away from it: the keys come by the grab.
    void Activate();
    // Makes the desktop look again at what lies under the pointer, once a window of ours went.
    void Repoint();

    xcb_connection_t *connection_;
    // A one-pixel window the window manager manages, shown for a moment after a window of ours
    // closes (see Repoint), and the timer that hides it again.
    xcb_window_t repoint_ = XCB_NONE;
    QTimer *repointEnd_ = nullptr;
    // The unmanaged windows on screen, in the order they came: the last is in front.
    std::vector<QPointer<QWidget>> shown_;
};
