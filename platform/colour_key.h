// See-through by colour key for toolkits that only offer a window shape: the window's shape is
// rebuilt from its children's painted pixels, leaving out every pixel of the key colour.
#pragma once

#include <QObject>
#include <QRegion>
#include <QRgb>

class QWidget;
struct xcb_connection_t;

class ColourKeyShape : public QObject {
    Q_OBJECT

public:
    // The window's own background is taken to be the key colour throughout. The clicks follow
    // the same shape, set on the connection given (none: left to the toolkit).
    ColourKeyShape(QWidget *window, QRgb key, xcb_connection_t *connection = nullptr);

    // The shown part of the window: its children's pixels that are not the key colour.
    QRegion Compute();
    void Rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Watch(QObject *object);
    void Schedule();
    void SetInputShape(const QRegion &shown);

    QWidget *window_;
    QRgb key_;
    xcb_connection_t *connection_;
    bool pending_ = false;
    bool rendering_ = false;
};
