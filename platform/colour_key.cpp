#include "platform/colour_key.h"

#include <QChildEvent>
#include <QImage>
#include <QWidget>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <vector>

ColourKeyShape::ColourKeyShape(QWidget *window, QRgb key, xcb_connection_t *connection)
    : QObject(window), window_(window), key_(key & 0xffffff), connection_(connection) {
    Watch(window);
}

void ColourKeyShape::Watch(QObject *object) {
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType())
            Watch(child);
}

bool ColourKeyShape::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            Watch(child);
        Schedule();
        break;
    }
    case QEvent::Paint:
        // Rendering the children for the shape paints them too: those paints change nothing.
        if (!rendering_)
            Schedule();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        Schedule();
        break;
    default:
        break;
    }
    return false;
}

void ColourKeyShape::Schedule() {
    if (pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &ColourKeyShape::Rebuild, Qt::QueuedConnection);
}

QRegion ColourKeyShape::Compute() {
    QRegion shown;
    rendering_ = true;
    for (QWidget *child : window_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden() || child->isWindow() || child->size().isEmpty())
            continue;
        QImage image(child->size(), QImage::Format_RGB32);
        image.fill(key_);
        child->render(&image);
        QList<QRect> rects;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            int x = 0;
            while (x < image.width()) {
                while (x < image.width() && (line[x] & 0xffffff) == key_)
                    ++x;
                const int start = x;
                while (x < image.width() && (line[x] & 0xffffff) != key_)
                    ++x;
                if (x > start)
                    rects.append(QRect(child->x() + start, child->y() + y, x - start, 1));
            }
        }
        QRegion part;
        part.setRects(rects.constData(), int(rects.size()));
        shown += part;
    }
    rendering_ = false;
    return shown;
}

void ColourKeyShape::Rebuild() {
    pending_ = false;
    if (!window_->isVisible())
        return;
    QRegion shown = Compute();
    // An empty mask means "no mask" to Qt: keep one transparent-free pixel off screen instead.
    if (shown.isEmpty())
        shown = QRegion(-1, -1, 1, 1);
    if (shown != window_->mask()) {
        window_->setMask(shown);
        SetInputShape(shown);
    }
}

void ColourKeyShape::SetInputShape(const QRegion &shown) {
    // The toolkit shapes only the drawing; servers differ in whether clicks follow it.
    if (!connection_ || !window_->testAttribute(Qt::WA_WState_Created))
        return;
    const qreal ratio = window_->devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(std::size_t(shown.rectCount()));
    for (const QRect &r : shown) {
        const QRect device(
            QPoint(qRound(r.left() * ratio), qRound(r.top() * ratio)),
            QPoint(qRound((r.right() + 1) * ratio) - 1, qRound((r.bottom() + 1) * ratio) - 1));
        rects.push_back({int16_t(device.x()), int16_t(device.y()), uint16_t(device.width()),
                         uint16_t(device.height())});
    }
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window_->winId()), 0, 0,
                         uint32_t(rects.size()), rects.data());
    xcb_flush(connection_);
}
