// A Wayland desktop for one test: weston shown in a window of a private Xvfb (its X11 backend),
// with XWayland, so that X clients run rootless as in a Wayland session while the pointer and the
// keyboard reach them through weston as a user's would.
#pragma once

#include "xserver.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class Weston {
public:
    // Weston's output covers the host server's screen from its top left corner.
    explicit Weston(const XServer &host);
    ~Weston();
    Weston(const Weston &) = delete;
    Weston &operator=(const Weston &) = delete;

    // Empty once XWayland's display is known; otherwise why weston could not be started.
    QString Problem() const { return problem_; }
    // The X display XWayland serves (it starts when its first client connects).
    QString Display() const { return display_; }
    // Runs an X tool against XWayland's display; returns its standard output.
    QString Run(const QString &program, const QStringList &arguments) const;
    // Windows of the process that XWayland maps, by their WM_WINDOW_ROLE ("" for none).
    QStringList Shown(qint64 pid, const QString &role) const;
    // Clicks with button 1 at a point of weston's output.
    void Click(int x, int y) const;
    // Types a key (xdotool's name) into the window weston gives the keyboard.
    void Key(const QString &key) const;

private:
    const XServer &host_;
    QProcess weston_;
    QString display_;
    QString problem_;
};
