#include "platform/x11/grab_source.h"

#include "platform/x11/grab.h"
#include "platform/x11/reply.h"
#include "platform/x11/still_screen.h"

#include <QRegion>
#include <QWidget>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <vector>

namespace {

class X11GrabSource final : public ScreenSource {
public:
    X11GrabSource(xcb_connection_t *connection, xcb_window_t root)
        : connection_(connection), root_(root) {}

    QImage Area(const QRect &device, Platform::Grab when) override {
        // A compositing manager may start or stop while the program runs (xfwm4 switches its
        // own on and off): whether one fades windows out is asked at each grab.
        if (when == Platform::Grab::OnceStill)
            return GrabStillX11Screen(connection_, root_, device, std::chrono::seconds(1));
        return GrabX11Screen(connection_, root_, device);
    }

    QImage Beneath(QWidget *window, const QRect &device) override {
        if (!window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
            return Area(device, Platform::Grab::OnceStill);
        // For the moment of the grab the window's shape leaves out the area: the server shows
        // what lies beneath it there, and the windows there repaint what they uncover; the rest
        // of the window, its strip too, stays. The toolkit knows nothing of it, so the window
        // stays shown, with its surface.
        const xcb_window_t id = xcb_window_t(window->winId());
        const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, id, root_, 0, 0), nullptr));
        const Reply<xcb_get_geometry_reply_t> size(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
        std::vector<xcb_rectangle_t> rest; // none where the window cannot be read: no shape
        if (origin && size) {
            const QRegion kept = QRegion(0, 0, size->width, size->height) -
                                 device.translated(-origin->dst_x, -origin->dst_y);
            for (const QRect &r : kept)
                rest.push_back(
                    {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        }
        // A press there meanwhile would reach what lies beneath, a desktop icon or a window,
        // and the stroke it starts would be lost: the window holds the pointer for the moment,
        // so what the pointer does there waits in the queue and draws once the picture is in. A
        // button already held keeps going where it went.
        const bool held = HoldPointer(id);
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, uint32_t(rest.size()),
                             rest.data());
        struct Restore {
            xcb_connection_t *connection;
            xcb_window_t id;
            bool held;
            ~Restore() {
                xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0,
                               XCB_NONE);
                if (held)
                    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
                xcb_flush(connection);
            }
        } restore{connection_, id, held};
        xcb_flush(connection_);
        return GrabSettledX11Screen(connection_, root_, device, std::chrono::seconds(1));
    }

    bool ReadsBeneathShown() const override { return true; }

private:
    // Sends the pointer's presses, releases and moves to the window wherever the pointer is,
    // unless a button is down (its press went somewhere already) or another program holds the
    // pointer. True when the window holds it.
    bool HoldPointer(xcb_window_t id) {
        const Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, id), nullptr));
        constexpr uint16_t kButtons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                      XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                      XCB_KEY_BUT_MASK_BUTTON_5;
        if (!pointer || (pointer->mask & kButtons))
            return false;
        const Reply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
            connection_,
            xcb_grab_pointer(connection_, 1, id,
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr));
        return grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    }

    xcb_connection_t *connection_;
    xcb_window_t root_;
};

} // namespace

std::unique_ptr<ScreenSource> CreateX11GrabSource(xcb_connection_t *connection, xcb_window_t root) {
    return std::make_unique<X11GrabSource>(connection, root);
}
