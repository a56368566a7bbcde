// Shared plumbing of the whole-program figures: a private X server with a window manager, the
// program's strip buttons as a user finds them, what a process costs, and one line per figure.
#pragma once

#include "xserver.h"

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The tests' private X server (Xvfb on a free display with openbox, a private empty home), with
// what the figures add: programs started quietly, and their windows listed.
class Display {
public:
    Display(int width, int height);

    bool Ok() const { return server_.Ok(); }
    const XServer &Server() const { return server_; }
    QString Name() const { return server_.Display(); }
    qint64 ServerPid() const { return server_.ServerPid(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    QProcessEnvironment Environment() const { return server_.Environment(); }

    // Runs an X tool against this display; returns its standard output.
    QString Run(const QString &program, const QStringList &arguments) const {
        return server_.Run(program, arguments);
    }
    // Starts a program on this display; the process object outlives the call.
    void Start(QProcess &process, const QString &program, const QStringList &arguments = {}) const;
    // The ids of the process's mapped windows (_NET_WM_PID), as xdotool lists them.
    QStringList VisibleWindows(qint64 pid) const;
    // Changes the screen's size with RandR, at most to its start size; true once it has it.
    bool ResizeScreen(int width, int height) const { return server_.ResizeScreen(width, height); }
    // One pixel of the screen as it shows now.
    QRgb Pixel(int x, int y) const { return server_.Pixel(x, y); }
    // Moves the pointer, waits until it is there and has settled, and clicks button 1.
    void Click(QPoint at) const { server_.Click(at.x(), at.y()); }

private:
    XServer server_;
    int width_;
    int height_;
};

// Polls until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs);

// CPU time (user + system) a process has used, in seconds.
std::optional<double> CpuSeconds(qint64 pid);
// Resident memory of a process, in KiB (VmRSS).
std::optional<qint64> ResidentKiB(qint64 pid);
// The resident memory once it has stopped moving (a few equal readings in a row).
std::optional<qint64> SettledResidentKiB(qint64 pid);

// Where a user clicks a strip button of a full-screen window: the window definition's strip is
// anchored to the right edge, so its place follows the screen's width.
std::optional<QPoint> StripButton(const QString &uiFile, const QString &button, int screenWidth);
// The ids of the process's mapped windows on any of the tests' X servers.
QStringList VisibleWindows(const XServer &server, qint64 pid);
// Clicks a button of a strip (the form's name, "M_unit" say) whose screen ends at screenRight,
// and waits until the program's set of shown windows changes.
bool SwitchMode(const XServer &server, qint64 pid, const char *form, const char *button,
                int screenRight);
inline bool SwitchMode(const Display &display, qint64 pid, const char *form, const char *button,
                       int screenRight) {
    return SwitchMode(display.Server(), pid, form, button, screenRight);
}

double Median(QList<double> values);

// One figure for the table run-figures.sh prints: tab-separated, after the word "figure".
// A reference of 0 or less prints no ratio; `beside` follows the ratio (what it compares with).
void PrintFigure(const QString &name, double value, const QString &unit,
                 const QString &referenceName, double reference, const QString &target,
                 const QString &beside = {});
void PrintNote(const QString &text);
