/*
 * Puts a picture on an X server as a window kept at the bottom of the stack, over a connection of
 * its own, and collects the button presses that reach it. The constructor uploads the image into a
 * server-side pixmap, makes that pixmap the background of an override-redirect window, maps the
 * window, lowers it and makes a round trip before returning. Presses drains the pending events
 * into a list that only grows, and WaitForPress polls that list. On a connection error or a root
 * depth other than 24 the constructor stops early, leaving window_ at 0.
 */
#include "tests/e2e/wallpaper.h"

#include <QTest>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

Wallpaper::Wallpaper(const QString &display, const QImage &picture)
    : connection_(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (screen->root_depth != 24)
        return; // the picture goes up as 32-bit pixels, which only depth 24 takes as they are
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const auto width = uint16_t(pixels.width()), height = uint16_t(pixels.height());

    pixmap_ = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, screen->root_depth, pixmap_, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, pixmap_, 0, nullptr);
    // In bands that fit a request of the core protocol, with or without BIG-REQUESTS.
    const int rowsPerBand = std::max(1, 200000 / int(pixels.bytesPerLine()));
    for (int top = 0; top < height; top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, height - top);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, width, uint16_t(rows), 0,
                      int16_t(top), 0, screen->root_depth, uint32_t(pixels.bytesPerLine() * rows),
                      pixels.constScanLine(top));
    }
    xcb_free_gc(connection_, gc);

    window_ = xcb_generate_id(connection_);
    // XCB takes these values in the order of their mask bits: the background pixmap, then
    // override-redirect set to true, then the event mask.
    const uint32_t values[] = {pixmap_, 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width, height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection_, window_);
    const uint32_t bottom = XCB_STACK_MODE_BELOW;
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
    // A round trip: the window is up before anything else is started.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

Wallpaper::~Wallpaper() {
    xcb_disconnect(connection_); // the server frees the window and the picture with the client
}

QList<Wallpaper::Press> Wallpaper::Presses() {
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        // Clearing the high bit also counts presses sent with SendEvent, not only real ones.
        if ((event->response_type & ~0x80) == XCB_BUTTON_PRESS) {
            const auto *press = reinterpret_cast<xcb_button_press_event_t *>(event);
            // The press's detail is the X button number, and the position is relative to the root
            // window.
            presses_.append({press->detail, QPoint(press->root_x, press->root_y)});
        }
        free(event);
    }
    return presses_;
}

bool Wallpaper::WaitForPress(const Press &press, int timeoutMs) {
    // Matches only when both the button and the root position are exactly equal.
    return QTest::qWaitFor([&] { return Presses().contains(press); }, timeoutMs);
}
