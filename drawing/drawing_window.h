// A window that draws strokes: it covers every monitor, shows its surface picture (the frozen
// screen or the white board) with the strokes drawn into it, and routes the pointer as a
// captured window would. The surface has the display's device pixels and its pixel ratio: it is
// shown one to one, and strokes land in logical coordinates at device resolution. Its strip
// sits at the top right of the primary monitor.
#pragma once

#include "drawing/monitor_surface.h"
#include "strip/strip_window.h"

#include <QImage>

class DrawingWindow : public StripWindow {
    Q_OBJECT

public:
    explicit DrawingWindow(QWidget *parent = nullptr);

    const QImage &Surface() const { return surface_.Image(); }

protected:
    // The window's stroke handler: one call per mouse move that reaches the window itself.
    virtual void FormMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y) = 0;
    // Draws by the stroke rule with this window's strip and the given last point.
    void Stroke(QPoint &lastPoint, Qt::MouseButtons buttons, QPoint position);

    // Starts a surface for every monitor as they are now: their device pixels, the ratio, and
    // the picture a subclass gives for them (NewArea).
    void StartSurface();
    // The picture of a new surface for this part of the display (device pixels), of its size,
    // before anything is drawn on it: the frozen screen, or white.
    virtual QImage NewArea(const QRect &onDisplay) = 0;
    MonitorSurface &Monitors() { return surface_; }
    // Shows the whole surface again (after it was replaced or cleared).
    void Invalidate() { update(); }

    // Every monitor keeps what it showed and what was drawn on it; what newly appears comes from
    // NewArea.
    void ScreenChanged() override;
    // The monitors' bounding box.
    QRect MaximisedGeometry() const override;
    // The strip goes by the primary monitor.
    QRect AnchorArea() const override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // NewArea, where a picture that cannot be read shows black: the window must follow the
    // display all the same.
    QImage NewAreaOrBlack(const QRect &onDisplay);
    void SurfaceChanged();

    MonitorSurface surface_;
    DesktopArea desktop_; // what the surface was made for
    QRegion strokeClip_;  // where strokes may land, in logical pixels; empty: anywhere
    // The left button went down on the window itself: it holds the mouse until release.
    bool leftCapture_ = false;
};
