// The program's one entry in the desktop's task list. The toolbar window is not managed by the
// window manager, and the program's other windows stay out of the list: a window of this unit's
// own, never shown (mapped iconic, only while a window manager runs), carries the title and the
// icon, and a close command given to it is the program's end request.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <xcb/xcb.h>

class QWidget;

class TaskbarEntry : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Mirrors the main window's title and icon; a close command is sent on to it.
    TaskbarEntry(xcb_connection_t *connection, xcb_window_t root, QWidget *main);
    ~TaskbarEntry() override;

    // Puts the entry in the list (once a window manager runs); idempotent.
    void Show();
    // The window's id, for keeping it apart from the program's real windows.
    xcb_window_t Window() const { return window_; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

protected:
    // Keeps every other top-level window of the program out of the task list.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    xcb_atom_t Atom(const char *name);
    bool WindowManagerRuns();
    void Create();
    void Iconify();

    xcb_connection_t *connection_;
    xcb_window_t root_;
    QWidget *main_;
    xcb_window_t window_ = XCB_NONE;
    bool wanted_ = false;
    bool mapped_ = false;
    xcb_atom_t protocols_, deleteWindow_, supportingCheck_, netState_, skipTaskbar_, changeState_;
};
