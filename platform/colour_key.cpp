/*
 * Shapes a window to its children's painted pixels so that key-coloured pixels are left out of it.
 * The constructor installs this object as event filter on the window and on every widget beneath
 * it; each added child, paint, show, hide, move or resize then schedules one queued Rebuild.
 * Rebuild asks Compute for the region and sets it as the window's mask and, through the optional
 * setter, as its input shape. The pending_ flag folds a burst of events into one rebuild, and
 * rendering_ keeps Compute's own paints from scheduling another.
 */
#include "platform/colour_key.h"

#include <QChildEvent>
#include <QImage>
#include <QWidget>

// The key's alpha is dropped here and in every pixel comparison, so only its RGB decides.
ColourKeyShape::ColourKeyShape(QWidget *window, QRgb key, InputShape inputShape)
    : QObject(window), window_(window), key_(key & 0xffffff), inputShape_(std::move(inputShape)) {
    Watch(window);
}

// Widgets added later reach Watch through the ChildAdded event.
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
        // Filled with the key first, so whatever the child leaves unpainted reads as the key.
        QImage image(child->size(), QImage::Format_RGB32);
        image.fill(key_);
        child->render(&image);
        QList<QRect> rects;
        // Each row gives one-pixel-high rects, one per run of other colours: in a 10-pixel row
        // with key at x 0–2 and 6–9, the only rect starts at x 3 and is 3 wide.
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
    // A hidden window is left as it is; its Show event schedules another rebuild.
    if (!window_->isVisible())
        return;
    QRegion shown = Compute();
    // An empty mask means "no mask" to Qt: keep one transparent-free pixel off screen instead.
    if (shown.isEmpty())
        shown = QRegion(-1, -1, 1, 1);
    if (shown != window_->mask()) {
        window_->setMask(shown);
        // The toolkit shapes only the drawing; servers differ in whether clicks follow it.
        if (inputShape_ && window_->testAttribute(Qt::WA_WState_Created))
            inputShape_(window_, shown);
    }
}
