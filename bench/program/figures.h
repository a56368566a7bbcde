// Shared plumbing of the whole-program figures: a private X server with a window manager, the
// program's strip buttons as a user finds them, what a process costs, and one line per figure.
#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

// Xvfb on a free display (-displayfd) with openbox, and a private empty home for what runs on it.
class Display {
public:
    Display(int width, int height);
    ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    bool Ok() const { return !name_.isEmpty(); }
    QString Name() const { return name_; }
    qint64 ServerPid() const { return xvfb_.processId(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    QProcessEnvironment Environment() const;

    // Runs an X tool against this display; returns its standard output.
    QString Run(const QString &program, const QStringList &arguments) const;
    // Starts a program on this display; the process object outlives the call.
    void Start(QProcess &process, const QString &program, const QStringList &arguments = {}) const;
    // The ids of the process's mapped windows (_NET_WM_PID), as xdotool lists them.
    QStringList VisibleWindows(qint64 pid) const;
    // Moves the pointer, waits until it is there and has settled, and clicks button 1.
    void Click(QPoint at) const;

private:
    QProcess xvfb_;
    QProcess wm_;
    QString name_;
    QTemporaryDir home_;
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

double Median(QList<double> values);

// One figure for the table run-figures.sh prints: tab-separated, after the word "figure".
// A reference of 0 or less prints no ratio.
void PrintFigure(const QString &name, double value, const QString &unit,
                 const QString &referenceName, double reference, const QString &target);
void PrintNote(const QString &text);
