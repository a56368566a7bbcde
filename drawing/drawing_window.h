// A window that draws strokes: it shows its surface picture (the frozen screen or the white
// board) with the strokes drawn into it, and routes the pointer as a captured window would. The
// surface has the screen's device pixels and its pixel ratio: it is shown one to one, and
// strokes land in logical coordinates at device resolution.
#pragma once

#include "strip/strip_window.h"

#include <QImage>

class DrawingWindow : public StripWindow {
    Q_OBJECT

public:
    explicit DrawingWindow(QWidget *parent = nullptr);

    const QImage &Surface() const { return surface_; }

protected:
    // The window's stroke handler: one call per mouse move that reaches the window itself.
    virtual void FormMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y) = 0;
    // Draws by the stroke rule with this window's strip and the given last point.
    void Stroke(QPoint &lastPoint, Qt::MouseButtons buttons, QPoint position);

    // Starts a surface for the primary screen as it is now: its device pixels, its ratio, and
    // the picture a subclass gives for them (NewArea).
    void StartSurface();
    // The picture of a new surface for this part of the display (device pixels), of its size,
    // before anything is drawn on it: the frozen screen, or white.
    virtual QImage NewArea(const QRect &onDisplay) = 0;
    QImage &SurfaceImage() { return surface_; }
    // Shows the whole surface again (after it was replaced or cleared).
    void Invalidate() { update(); }

    // Keeps what was drawn where it was on the display, as far as it is still on the primary
    // screen; what newly appears comes from NewArea.
    void ScreenChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QImage surface_;
    QRect surfaceArea_; // where on the display the surface lies, in device pixels
    // The left button went down on the window itself: it holds the mouse until release.
    bool leftCapture_ = false;
};
