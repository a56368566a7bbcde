// A private X server with real RandR outputs for one test, such as a laptop's panel and a
// projector: Xorg with the dummy video driver, on a free display (-displayfd), with the session,
// desktop and tools of XServer (Screen(), Pixel(), Click(), Run()..., and Program runs on it).
//
// Xorg is run as root (the caller has to be), reads only a configuration file of its own (the
// administrator's xorg.conf.d is not read) and writes its log into a private temporary folder. It
// has sixteen outputs, DUMMY0 to DUMMY15: DUMMY0 is on at the start, the primary one, with the
// first size; the others are off and "disconnected" until first switched on ("connected" ever
// after). The outputs are changed with xrandr as a user would, and each change returns once
// RandR and the root window report the new layout.
//
// xrandr keeps the screen's top left corner at (0, 0): an output switched on left of DUMMY0
// takes (0, 0) and moves DUMMY0 right by its width, and DUMMY0 goes back to (0, 0) when that
// output is switched off. A mode changed on one output moves no other: one that shrinks beside
// another leaves a hole in the screen, outside every monitor, where the pointer still goes.
//
// Xorg ends with the test's process, should that crash. XorgInput (xorg_input.h) adds a touch
// screen and a pen.
//
// Started, the server and its session bus are ready after 0.17 to 0.26 s on an idle machine
// (Xvfb: 0.14 s), up to 0.65 s beside other builds; openbox adds 1.1 s, as on Xvfb. The server
// ends within 0.03 s. (2 cores, Debian 12; StartSeconds() tells.)
#pragma once

#include "xserver.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <utility>

class XorgDummy : public XServer {
public:
    struct Options {
        QSize first{1920, 1080}; // DUMMY0's mode at the start
        // The screen's size the server is configured for (Virtual), at least the first size. The
        // memory it takes bounds the screen's area: outputs can make the screen any shape of at
        // most as many pixels (RandR's maximum of 32767x32767 tells nothing of it); a layout
        // larger than that is refused.
        QSize virtualSize{3200, 1080};
        Desktop desktop = Desktop::Bare;
    };

    // A monitor as RandR reports it: one per output that is on, named after it.
    struct Monitor {
        QString name;
        QRect geometry;
        bool primary = false;
        bool operator==(const Monitor &) const = default;
    };

    enum class Side { LeftOf, RightOf };

    explicit XorgDummy(const Options &options) : XorgDummy(options, {}, {}) {}
    XorgDummy() : XorgDummy(Options{}) {}
    ~XorgDummy();

    // What this machine lacks to run the server (Xorg, the dummy driver, xrandr, gtf, being
    // root); a test skips when it is not empty. Nothing is started then, and Problem() says so.
    QStringList Missing() const { return missing_; }
    // Empty once the server and its session are up; otherwise why not. After a change of the
    // outputs that failed: what xrandr said, or what RandR reports instead.
    QString Problem() const { return problem_; }
    // Seconds from starting Xorg to the server and its session being ready.
    double StartSeconds() const { return startSeconds_; }

    // The monitors now, sorted by name; the root window's size.
    QList<Monitor> Monitors() const;
    QSize RootSize() const;
    // Switches an output on with a mode of this size (made with normal blanking if the server
    // has none), next to another output that is on; true once RandR reports it there.
    bool SwitchOn(const QString &output, QSize mode, Side side, const QString &beside = "DUMMY0");
    // Switches an output off; true once its monitor is gone and the screen fits the others.
    bool SwitchOff(const QString &output);
    // Switches the one output that is on off and another on in its place, the primary one, with
    // a mode of this size, in one xrandr command: a laptop's lid closed over a projector
    // ("second screen only"). True once RandR reports the other alone.
    bool SwitchOver(const QString &from, const QString &to, QSize mode);
    // Gives an output that is on a mode of this size, in its place (its top left corner stays
    // where it is); true once RandR reports it.
    bool SetMode(const QString &output, QSize mode);
    // Makes an output that is on the primary one; true once RandR reports it.
    bool SetPrimary(const QString &output);

    // Xvfb's ways to change the screen do not apply: outputs are changed with the above.
    bool ResizeScreen(int width, int height) const = delete;
    bool SetMonitors(const QStringList &monitors) const = delete;

    // An input device of the configuration: an InputDevice section of an Xorg input driver
    // (the module <driver>_drv.so), with its options as name and value pairs.
    struct InputDevice {
        QString identifier;
        QString driver;
        QList<std::pair<QString, QString>> options;
    };

protected:
    // For a server with input devices of its own, beside the core ones XTest drives: they go
    // into the configuration's layout with the screen. Nothing is started if an input driver is
    // not installed or `missing` (what else the caller lacks) is not empty.
    XorgDummy(const Options &options, const QList<InputDevice> &inputDevices,
              const QStringList &missing);
    void SetProblem(const QString &problem) { problem_ = problem; }
    // The lines of Xorg's log that tell of errors.
    QString LogErrors() const;

private:
    // Runs xrandr on this server; false, with its complaint in problem_, if it fails.
    bool Xrandr(const QStringList &arguments);
    // Gives the output a mode of this size to choose: the server's own, or one made with gtf.
    bool OfferMode(const QString &output, QSize mode);
    // Polls until the monitors satisfy this, and the root window is as large as xrandr makes it
    // for them (from (0, 0) to the furthest corner).
    bool WaitForLayout(const std::function<bool(const QList<Monitor> &)> &settled);

    QTemporaryDir dir_; // the configuration, an empty configuration folder, the log
    QStringList missing_;
    QString problem_;
    double startSeconds_ = 0;
};
