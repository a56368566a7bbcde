// The desktop's geometry as every layer meets it: the primary screen, each monitor, and the box
// that bounds them, in the toolkit's logical pixels and in the display's own pixels.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

// Where the primary display is right now, in the two units the program meets: the toolkit's
// logical pixels (window geometry, mouse positions) and the display's own pixels (the grab).
struct ScreenArea {
    QRect logical;
    QRect device;
    qreal ratio = 1.0; // device pixels per logical pixel
};

// One monitor of the display: its name (RandR's, which stays the same while it is plugged in)
// and where it lies on the display, in device pixels.
struct MonitorArea {
    QString name;
    QRect device;
    bool primary = false;

    bool operator==(const MonitorArea &) const = default;
};

// The whole desktop: every monitor, the rectangle that bounds them all, and the primary one. The
// desktop has one pixel ratio, the primary screen's.
struct DesktopArea {
    std::vector<MonitorArea> monitors; // never empty
    QRect device;                      // the monitors' bounding box
    // Where a window goes to cover that box: Qt places a window by the screen it is on, here
    // the primary one, whose top left corner it keeps in both units.
    QRect logical;
    ScreenArea primary;
};

// The desktop with these monitors (none: the primary screen alone) around this primary screen.
DesktopArea MakeDesktop(std::vector<MonitorArea> monitors, const ScreenArea &primary);
