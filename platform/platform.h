// The one seam to the display server: where the screen is, screen grab, the on-top band,
// colour-key see-through, windows that cover the screen. An X11 backend serves the program, on
// an X11 desktop and on a Wayland desktop through Xwayland (where the desktop's screenshot portal
// gives the picture of the screen); a null backend lets the rest run where there is no X11.
#pragma once

#include "base/desktop.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class QWindow;

// The kind of desktop the program runs on, decided once as it starts (CreatePlatform): it
// chooses where the pictures of the screen come from and how the program's windows behave
// there (staying on top, the task-bar entry, covering the screen, dialogs).
enum class DesktopKind {
    None,          // no X11 display: nothing is kept on top, the screen reads as black
    X11,           // an X11 desktop
    X11Composited, // an X11 desktop with a compositing manager
    // Xwayland under a Wayland desktop that manages the program's windows (GNOME, KDE Plasma):
    // the desktop's screenshot portal gives the pictures, and it shows a window over its own
    // full-screen ones only when that window is full-screen or a dialog of one.
    Xwayland,
    // Xwayland under a desktop built on wlroots (sway): the portal gives the pictures, and the
    // program's windows are left unmanaged to come up over the slide.
    XwaylandWlroots,
};

// Whether the program runs through Xwayland, whose screen only the desktop's portal can read.
constexpr bool UnderWayland(DesktopKind kind) {
    return kind == DesktopKind::Xwayland || kind == DesktopKind::XwaylandWlroots;
}

class Platform {
public:
    virtual ~Platform() = default;

    // Asked afresh whenever it is needed: the display can change under a running program.
    virtual ScreenArea PrimaryScreen();
    // Every monitor the display shows now, in device pixels; empty where the display does not
    // say (the primary screen is then the whole desktop).
    virtual std::vector<MonitorArea> Monitors();
    // The monitors and the primary one are two questions to the display: while the monitors
    // change, the answers may come from two layouts, and they are asked again.
    DesktopArea Desktop();
    enum class Grab {
        Now,
        // Once the area shows what the windows on it are now: a compositor may still be fading
        // out a window that was just hidden. At once where nothing fades.
        OnceStill,
    };
    // The display's pixels in this area (device pixels), as RGB32 of its size.
    virtual QImage GrabArea(const QRect &device, Grab when = Grab::Now) = 0;
    // The display's pixels in this area as they are beneath a window of the program that is on
    // screen: what the other windows show there once they have repainted it. The rest of the
    // window stays on screen meanwhile.
    virtual QImage GrabBeneath(QWidget *window, const QRect &device);
    // Whether GrabBeneath reads what lies beneath a window that is on screen. Where the pictures
    // come from the desktop's screenshot portal it cannot: the desktop's picture holds the
    // program's own window there.
    virtual bool ReadsBeneathShown() { return true; }
    // Every monitor's pixels in their bounding box, as RGB32; what no monitor shows is black.
    QImage GrabDesktop(Grab when = Grab::Now);
    // Prepares a window (before it is first shown) to be kept above all others. A backend that
    // learns when another window rises over it calls `covered` then.
    virtual void PrepareTopmost(QWidget *window, std::function<void()> covered) = 0;
    // Puts the window at the top of the always-on-top band without moving, resizing or
    // activating it, if anything may be over it. Runs every few milliseconds: it must not
    // allocate or paint. False when nothing is over it and the backend will call `covered` as
    // soon as that changes, so the ticks may rest until then.
    virtual bool RaiseTopmost(QWidget *window) = 0;
    // Makes every pixel the window paints in the key colour see-through and click-through,
    // following its children's look as they repaint.
    virtual void EnableColourKey(QWidget *window, QRgb key) = 0;
    // Puts a window that covers the screen (a drawing window) over this area (logical pixels),
    // above full-screen windows of other programs, before it is shown.
    virtual void Cover(QWidget *window, const QRect &area);
    // Makes a window about to open over another of the program's windows (none: over no window
    // in particular) belong to it, where the desktop needs that to show it in front.
    virtual void OpenOver(QWidget *window, QWindow *front);
};

// Call before any toolkit object exists: chooses the toolkit's platform for the program's
// backend and checks that the program can show itself there. Empty when it can; otherwise the
// one line that says why not.
QString PreparePlatform();

Platform &ThePlatform();
// Chooses the backend for the running QGuiApplication (tests may install their own).
void InstallPlatform(std::unique_ptr<Platform> platform);
// Decides the desktop's kind, and with it the backend and its screen source.
std::unique_ptr<Platform> CreatePlatform();
