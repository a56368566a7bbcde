// A window that draws strokes: it shows its surface picture (the frozen screen or the white
// board) with the strokes drawn into it, and routes the pointer as a captured window would.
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

    QImage &SurfaceImage() { return surface_; }
    // Shows the whole surface again (after it was replaced or cleared).
    void Invalidate() { update(); }

    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QImage surface_;
    // The left button went down on the window itself: it holds the mouse until release.
    bool leftCapture_ = false;
};
