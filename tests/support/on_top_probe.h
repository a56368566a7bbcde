// Another program's always-on-top window that puts itself on top every 100 ms, as slideshows
// do, and a watch of how long it hides a point of the screen. The binary that uses them runs a
// second copy of itself as that window.
#pragma once

#include "xserver.h"

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRgb>

// Runs the self-raising window and returns its exit code when the binary was started as one;
// returns -1 otherwise. Call first thing in main().
int RunRaiserIfAsked(int argc, char **argv);

class Raiser {
public:
    static constexpr QRgb kColour = 0x0000ff; // the window is solid blue
    static constexpr int kEveryMs = 100;

    // A managed window with _NET_WM_STATE_ABOVE at this place, mapped at once; or an unmanaged
    // one, whose restacking no window manager keeps below the strip.
    Raiser(const XServer &server, const QRect &geometry, bool unmanaged = false);
    ~Raiser();
    Raiser(const Raiser &) = delete;
    Raiser &operator=(const Raiser &) = delete;

    // Polls until the window is mapped; false if it never is.
    bool WaitReady(int timeoutMs = 15000);

private:
    const XServer &server_;
    QProcess process_;
};

struct HiddenTime {
    int samples = 0;
    double seconds = 0;
    double fraction = 0;  // of the time, the point did not show its colour
    double longestMs = 0; // the longest stretch it did not
    int stretches = 0;    // how often it went away
};

// Reads one pixel of the screen as fast as the server answers, for this long.
HiddenTime SampleHidden(const XServer &server, QPoint at, QRgb shown, int milliseconds);

// The window manager's clients of this process that a task list shows (in _NET_CLIENT_LIST and
// not _NET_WM_STATE_SKIP_TASKBAR), as decimal ids.
QStringList TaskbarEntries(const XServer &server, qint64 pid);
// Polls until the program has exactly one entry in the task list; its id, or empty if it never
// does.
QString WaitForTaskbarEntry(const XServer &server, qint64 pid, int timeoutMs = 15000);
