/*
 * Keeps a StackingModel of the root window's children in step with the server, over an xcb
 * connection of its own, so that a watched window can be raised when others cover a part of it.
 * The constructor connects, loads the current children under a server grab, and hooks a socket
 * notifier to the connection's descriptor; from then on ReadEvents drains every queued event into
 * Handle, which turns the root's substructure notifications into model calls. RaiseIfCovered sets
 * what the model watches and restacks the window on top when covered, and ReadEvents calls
 * covered_ when later events leave the watched part covered. When connecting fails, the
 * constructor returns before connection_ is set and RaiseIfCovered returns false.
 */
#include "platform/x11/stacking.h"
#include "platform/x11/reply.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <memory>

namespace {

QRect Outer(int x, int y, int width, int height, int border) {
    // X reports size without the border, which lies on every side: a 100x50 window with a 2-pixel
    // border covers 104x54 from its x and y.
    return QRect(x, y, width + 2 * border, height + 2 * border);
}

// Whether a window carries the strip mark: its type is enough, none when it has no such property.
xcb_get_property_cookie_t AskMark(xcb_connection_t *connection, xcb_window_t window,
                                  xcb_atom_t mark) {
    // Asking for a length of zero returns no value but still the property's type, which is
    // XCB_NONE when the window has no such property.
    return xcb_get_property(connection, 0, window, mark, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
}

bool HasMark(xcb_connection_t *connection, xcb_get_property_cookie_t asked) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, asked, nullptr));
    // A failed reply counts as unmarked.
    return reply && reply->type != XCB_NONE;
}

} // namespace

StackingWatch::StackingWatch(QObject *parent) : QObject(parent) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The atom is made if no client has made it yet, so the mark requests always name a real atom.
    mark_ = X11Atom(c, kStripMark);
    Load();
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StackingWatch::ReadEvents);
}

StackingWatch::~StackingWatch() {
    if (connection_)
        xcb_disconnect(connection_);
}

StackingModel::Window StackingWatch::Describe(xcb_window_t window) {
    // All three requests go out before any reply is awaited: one round trip for the window.
    auto attributes = xcb_get_window_attributes(connection_, window);
    auto geometry = xcb_get_geometry(connection_, window);
    auto mark = AskMark(connection_, window, mark_);
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(connection_, attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(connection_, geometry, nullptr));
    // A window whose replies fail is described as unmapped with an empty rectangle; its mark is
    // still read.
    StackingModel::Window described{window, QRect(), false, HasMark(connection_, mark)};
    if (a)
        described.mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
    if (g)
        described.geometry = Outer(g->x, g->y, g->width, g->height, g->border_width);
    return described;
}

bool StackingWatch::Marked(xcb_window_t window) {
    return HasMark(connection_, AskMark(connection_, window, mark_));
}

void StackingWatch::Load() {
    // Nothing may change between choosing the events and reading the order they start from.
    xcb_grab_server(connection_);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Substructure notification on the root brings the create, destroy, configure, map, unmap,
    // reparent and circulate events of its children.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    std::vector<StackingModel::Window> windows;
    if (tree) {
        // The server lists the children bottom to top in stacking order, and windows keeps that
        // order for the model.
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Every request first, then every reply: one round trip for all the windows.
        std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<std::size_t>(count));
        std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<std::size_t>(count));
        std::vector<xcb_get_property_cookie_t> marks(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            attributes[i] = xcb_get_window_attributes(connection_, children[i]);
            geometries[i] = xcb_get_geometry(connection_, children[i]);
            marks[i] = AskMark(connection_, children[i], mark_);
        }
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(connection_, attributes[i], nullptr));
            Reply<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(connection_, geometries[i], nullptr));
            // The mark reply is read before the skip below, so no reply is left unclaimed for a
            // window that vanished.
            const bool marked = HasMark(connection_, marks[i]);
            if (!a || !g)
                continue; // gone meanwhile
            windows.push_back({children[i], Outer(g->x, g->y, g->width, g->height, g->border_width),
                               a->map_state != XCB_MAP_STATE_UNMAPPED, marked});
        }
    }
    // The flush sends the ungrab at once, since no reply follows to push it out.
    xcb_ungrab_server(connection_);
    xcb_flush(connection_);
    model_.Reset(windows);
}

void StackingWatch::ReadEvents() {
    // Also what an earlier wait for a reply has queued: the notifier only sees new data.
    bool any = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        Handle(event);
        // Each event xcb hands back is allocated for the caller, who frees it.
        std::free(event);
        any = true;
    }
    // A broken connection can deliver no more events, so the notifier stops waking for it.
    if (xcb_connection_has_error(connection_))
        notifier_->setEnabled(false);
    // covered_ runs only after at least one event, only while a window is watched, and only if it
    // is set.
    if (any && watched_ != XCB_NONE && model_.Covered() && covered_)
        covered_();
}

void StackingWatch::Handle(const xcb_generic_event_t *event) {
    // The top bit marks an event sent by another client; masking it handles such events like the
    // server's own.
    switch (event->response_type & ~0x80) {
    case XCB_CREATE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        // A new window starts unmapped and unmarked; its mark is read when it is mapped.
        if (e->parent == root_)
            model_.Created(
                {e->window, Outer(e->x, e->y, e->width, e->height, e->border_width), false});
        break;
    }
    case XCB_DESTROY_NOTIFY:
        model_.Destroyed(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        break;
    case XCB_CONFIGURE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // Only the root's children are moved; the root's own changes are left out. above_sibling
        // gives the new place in the stacking order, XCB_NONE meaning the bottom.
        if (e->event == root_ && e->window != root_)
            model_.Configured(e->window, Outer(e->x, e->y, e->width, e->height, e->border_width),
                              e->above_sibling);
        break;
    }
    case XCB_MAP_NOTIFY: {
        // The program marks its windows after it has made them and before it maps them: the mark
        // is read when a window is mapped, which is when it starts to count.
        const xcb_window_t window = reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
        model_.SetOurs(window, Marked(window));
        model_.Mapped(window);
        break;
    }
    case XCB_UNMAP_NOTIFY:
        model_.Unmapped(reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window);
        break;
    case XCB_REPARENT_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        // A window taken into a frame leaves the root's children; one coming back is read afresh,
        // since the model has to learn its size and state.
        if (e->parent != root_)
            model_.ReparentedAway(e->window);
        else
            model_.ReparentedToRoot(Describe(e->window)); // the event carries no size
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_circulate_notify_event_t *>(event);
        // Any place other than the top is taken as the bottom.
        model_.Circulated(e->window, e->place == XCB_PLACE_ON_TOP);
        break;
    }
    default:
        break;
    }
}

bool StackingWatch::RaiseIfCovered(xcb_window_t window, const QRect &part) {
    if (!connection_)
        return false;
    // The model is told only when the window or part changes, so repeated calls with the same
    // arguments keep its current watch.
    if (window != watched_ || part != part_) {
        watched_ = window;
        part_ = part;
        model_.Watch(window, part);
    }
    if (!model_.Covered())
        return false;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    // Stacking above with no sibling given asks for the top of all the root's children; true means
    // the request was sent.
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection_);
    return true;
}
