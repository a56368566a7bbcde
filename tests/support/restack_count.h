// The root window's children as another client sees them: their stacking order now, and how
// many times they were restacked, moved or resized since the last look. Two windows that keep
// putting themselves over each other leave a ConfigureNotify in the count for every turn.
#pragma once

#include <QList>
#include <QString>
#include <xcb/xcb.h>

#include <cstdlib>

class RestackCount {
public:
    explicit RestackCount(const QString &display)
        : connection_(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection is in place before anything else happens.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~RestackCount() { xcb_disconnect(connection_); }
    RestackCount(const RestackCount &) = delete;
    RestackCount &operator=(const RestackCount &) = delete;

    bool Ok() const { return root_ != XCB_NONE && !xcb_connection_has_error(connection_); }

    // ConfigureNotify events of the root's children since the last call (of this window only,
    // where one is given).
    int Take(quint32 window = XCB_NONE) {
        int count = 0;
        // A round trip first: everything the server did until now has been reported.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & ~0x80) == XCB_CONFIGURE_NOTIFY) {
                const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
                if (e->event == root_ && (window == XCB_NONE || e->window == window))
                    ++count;
            }
            std::free(event);
        }
        return count;
    }

    // The root's children, bottom first.
    QList<quint32> Order() {
        QList<quint32> order;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree)
            return order;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            order << children[i];
        std::free(tree);
        return order;
    }

    // The root's child that holds this window: the window itself, or the frame a window manager
    // put it in. None when the window is gone.
    quint32 TopLevel(quint32 window) {
        while (true) {
            xcb_query_tree_reply_t *tree =
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
            if (!tree)
                return XCB_NONE;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root_ || parent == XCB_NONE)
                return window;
            window = parent;
        }
    }

private:
    xcb_connection_t *connection_;
    xcb_window_t root_ = XCB_NONE;
};
