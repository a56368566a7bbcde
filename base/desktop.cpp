#include "base/desktop.h"

#include <QPointF>
#include <QSizeF>

DesktopArea MakeDesktop(std::vector<MonitorArea> monitors, const ScreenArea &primary) {
    DesktopArea desktop;
    desktop.primary = primary;
    std::erase_if(monitors, [](const MonitorArea &m) { return m.device.isEmpty(); });
    if (monitors.empty())
        monitors.push_back({QString(), primary.device, true});
    for (const MonitorArea &m : monitors)
        desktop.device |= m.device;
    desktop.monitors = std::move(monitors);
    // In logical pixels a screen keeps its top left corner and divides only its size; the
    // window over the whole box is measured from the primary screen's corner.
    const qreal ratio = primary.ratio;
    const QPointF offset = QPointF(desktop.device.topLeft() - primary.device.topLeft()) / ratio;
    desktop.logical = QRect(primary.logical.topLeft() + offset.toPoint(),
                            (QSizeF(desktop.device.size()) / ratio).toSize());
    if (desktop.device == primary.device)
        desktop.logical = primary.logical;
    return desktop;
}
