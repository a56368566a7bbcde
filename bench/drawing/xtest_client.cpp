/*
 * Drives the pointer through the XTest extension and reads screen pixels over an Xlib connection
 * of its own. Connection opens the display, checks for XTest and keeps the root window;
 * XTestClient owns it, and it closes the display when destroyed. Each mouse call sends a fake
 * event and then syncs, so it returns only after the server has handled it. Read fetches a ZPixmap
 * image of the root window and converts each pixel to RGB32 by the visual's channel masks.
 */
#include "bench/drawing/xtest_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

struct XTestClient::Connection {
    explicit Connection(const QString &name)
        : display(XOpenDisplay(name.toLocal8Bit().constData())) {
        int event = 0, error = 0, major = 0, minor = 0;
        // xtest stays false when the display did not open, so Ok() fails and no XTest call gets a
        // null display.
        xtest = display && XTestQueryExtension(display, &event, &error, &major, &minor);
        if (display)
            root = DefaultRootWindow(display);
    }
    ~Connection() {
        if (display)
            XCloseDisplay(display);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Waits for a reply to a request sent after everything before it: the server has then
    // processed those requests, XTest's fake events among them.
    bool Sync() const { return XSync(display, False) != 0; }

    ::Display *display;
    Window root = 0;
    bool xtest = false;
};

namespace {
struct ImageDeleter {
    void operator()(XImage *image) const { XDestroyImage(image); }
};
} // namespace

void XTestClient::AllowThreads() {
    XInitThreads();
}

XTestClient::XTestClient(const QString &display) : x_(std::make_unique<Connection>(display)) {
}

XTestClient::~XTestClient() = default;

bool XTestClient::Ok() const {
    return x_->display && x_->xtest;
}

bool XTestClient::MouseMove(QPoint at) {
    if (!Ok())
        return false;
    // Screen -1: the screen the pointer is on; no delay.
    return XTestFakeMotionEvent(x_->display, -1, at.x(), at.y(), CurrentTime) && x_->Sync();
}

bool XTestClient::MouseButton(int button, bool down) {
    // Only buttons 1 to 3 are accepted; any other number returns false and sends no event.
    if (!Ok() || button < 1 || button > 3)
        return false;
    return XTestFakeButtonEvent(x_->display, unsigned(button), down ? True : False, CurrentTime) &&
           x_->Sync();
}

QImage XTestClient::Read(const QRect &area) {
    // Read needs the display but not XTest, because GetImage is core protocol.
    if (!x_->display || area.isEmpty())
        return {};
    std::unique_ptr<XImage, ImageDeleter> image(
        XGetImage(x_->display, x_->root, area.x(), area.y(), unsigned(area.width()),
                  unsigned(area.height()), AllPlanes, ZPixmap));
    if (!image)
        return {};
    QImage picture(area.size(), QImage::Format_RGB32);
    const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    // Each channel scaled from its mask to eight bits: 24-bit and 30-bit visuals alike.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return 0;
        int shift = 0;
        // Finds the mask's lowest set bit; the zero check above ensures the loop ends.
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long max = mask >> shift;
        // For example, a 30-bit red mask 0x3ff00000 gives shift 20 and max 1023, so 1023 becomes
        // 255 and 512 becomes 127.
        return int(((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < area.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            // Coordinates are relative to the fetched image, whose origin is the area's top-left
            // corner.
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            line[x] = qRgb(channel(pixel, red), channel(pixel, green), channel(pixel, blue));
        }
    }
    return picture;
}
