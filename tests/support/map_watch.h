// Maps and unmaps of one X window as another client sees them: a window that goes away and comes
// back within a few milliseconds leaves both in the record, however briefly it was gone.
#pragma once

#include <QString>
#include <QStringList>
#include <xcb/xcb.h>

#include <cstdlib>

class MapWatch {
public:
    MapWatch(const QString &display, quint32 window)
        : connection_(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection is in place before anything else happens.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~MapWatch() { xcb_disconnect(connection_); }
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    // "map" and "unmap", in the order they happened.
    QStringList Seen() {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            const int type = event->response_type & ~0x80;
            if (type == XCB_MAP_NOTIFY)
                seen_ << QStringLiteral("map");
            else if (type == XCB_UNMAP_NOTIFY)
                seen_ << QStringLiteral("unmap");
            free(event);
        }
        return seen_;
    }

private:
    xcb_connection_t *connection_;
    QStringList seen_;
};
