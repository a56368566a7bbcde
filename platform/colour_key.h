// See-through by colour key for toolkits that only offer a window shape: the window's shape is
// rebuilt from its children's painted pixels, leaving out every pixel of the key colour.
#pragma once

#include <QObject>
#include <QRegion>
#include <QRgb>

#include <functional>

class QWidget;

class ColourKeyShape : public QObject {
    Q_OBJECT

public:
    // Where the clicks go is a separate shape on some servers: a backend's setter for it,
    // given the shown part in the window's logical pixels.
    using InputShape = std::function<void(QWidget *window, const QRegion &shown)>;
    // The window's own background is taken to be the key colour throughout. The clicks follow
    // the same shape through the setter given (none: left to the toolkit).
    ColourKeyShape(QWidget *window, QRgb key, InputShape inputShape = {});

    // The shown part of the window: its children's pixels that are not the key colour.
    QRegion Compute();
    void Rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Watch(QObject *object);
    void Schedule();

    QWidget *window_;
    QRgb key_;
    InputShape inputShape_;
    bool pending_ = false;
    bool rendering_ = false;
};
