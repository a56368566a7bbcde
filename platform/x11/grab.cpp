#include "platform/x11/grab.h"
#include "platform/x11/reply.h"

#include "base/error.h"
#include "platform/x11/screen.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

// How the server lays out a ZPixmap image of the root window.
struct Layout {
    int depth = 0;
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    bool leastSignificantFirst = true;
    quint32 red = 0, green = 0, blue = 0;

    qsizetype RowBytes(int width) const {
        const qsizetype bits = qsizetype(width) * bitsPerPixel;
        return (bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
    }
};

[[noreturn]] void ThrowXError(const xcb_generic_error_t *error) {
    throw Error(QString("Cannot read the screen (X error %1).").arg(error ? error->error_code : 0));
}

const xcb_screen_t *ScreenOf(xcb_connection_t *connection, xcb_window_t root) {
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it)) {
        if (it.data->root == root)
            return it.data;
    }
    throw Error(QString("Window %1 is not a root window.").arg(root));
}

Layout LayoutOf(xcb_connection_t *connection, const xcb_screen_t *screen) {
    Layout layout;
    layout.depth = screen->root_depth;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    layout.leastSignificantFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == layout.depth) {
            layout.bitsPerPixel = it.data->bits_per_pixel;
            layout.scanlinePad = it.data->scanline_pad;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto it = xcb_depth_visuals_iterator(depths.data); it.rem; xcb_visualtype_next(&it)) {
            if (it.data->visual_id == screen->root_visual) {
                layout.red = it.data->red_mask;
                layout.green = it.data->green_mask;
                layout.blue = it.data->blue_mask;
            }
        }
    }
    const bool wholeBytes =
        layout.bitsPerPixel == 16 || layout.bitsPerPixel == 24 || layout.bitsPerPixel == 32;
    if (!wholeBytes || layout.scanlinePad < 8 || layout.scanlinePad % 8 != 0 || !layout.red ||
        !layout.green || !layout.blue)
        throw Error(QString("Screens with %1-bit colour cannot be captured.").arg(layout.depth));
    return layout;
}

// One colour channel of a pixel brought to 8 bits: a narrower one widened by repeating its bits,
// the way Qt turns RGB565 into RGB32, so that white stays white; a wider one (10 bits on a
// 30-bit screen) keeps its 8 most significant bits, the way Qt writes RGB32 to such a screen.
class Channel {
public:
    explicit Channel(quint32 mask) : mask_(mask) {
        shift_ = mask ? __builtin_ctz(mask) : 0;
        bits_ = __builtin_popcount(mask);
    }
    quint32 Extract(quint32 pixel) const {
        quint32 value = (pixel & mask_) >> shift_;
        if (bits_ >= 8)
            return value >> (bits_ - 8);
        quint32 wide = 0;
        int filled = 0;
        while (filled < 8) {
            wide = (wide << bits_) | value;
            filled += bits_;
        }
        return wide >> (filled - 8);
    }

private:
    quint32 mask_;
    int shift_;
    int bits_;
};

// The server's pixels already have QImage::Format_RGB32's layout, apart from the top byte.
bool IsRgb32(const Layout &layout) {
    const bool hostOrder = layout.leastSignificantFirst == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    return layout.bitsPerPixel == 32 && hostOrder && layout.red == 0xff0000 &&
           layout.green == 0x00ff00 && layout.blue == 0x0000ff;
}

// A depth-32 root may carry alpha and a depth-24 one leaves the top byte undefined; RGB32 wants
// it 0xff.
void MakeOpaque(quint32 *row, int width) {
    for (int x = 0; x < width; ++x)
        row[x] |= 0xff000000u;
}

QImage Convert(const uchar *data, qsizetype length, const Layout &layout, QSize size) {
    const qsizetype stride = layout.RowBytes(size.width());
    if (length < stride * size.height())
        throw Error("The X server sent fewer pixels than asked for.");
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull())
        throw Error("Not enough memory to capture the screen.");
    if (IsRgb32(layout)) {
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(picture.scanLine(y));
            std::memcpy(row, data + y * stride, size_t(size.width()) * 4);
            MakeOpaque(row, size.width());
        }
        return picture;
    }
    const Channel red(layout.red), green(layout.green), blue(layout.blue);
    const int bytes = layout.bitsPerPixel / 8;
    for (int y = 0; y < size.height(); ++y) {
        const uchar *source = data + y * stride;
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x, source += bytes) {
            quint32 pixel = 0;
            for (int b = 0; b < bytes; ++b) {
                const int shift = layout.leastSignificantFirst ? 8 * b : 8 * (bytes - 1 - b);
                pixel |= quint32(source[b]) << shift;
            }
            row[x] =
                qRgb(int(red.Extract(pixel)), int(green.Extract(pixel)), int(blue.Extract(pixel)));
        }
    }
    return picture;
}

// Shared memory only works when the server runs on this machine; a Unix socket proves that,
// while a TCP connection might reach the same segment number on another host.
bool SharedMemoryUsable(xcb_connection_t *connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr *>(&address),
                      &length) != 0 ||
        address.ss_family != AF_UNIX)
        return false;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    return extension && extension->present;
}

// The System V segment id is not a pointer, so it gets a guard of its own; the segment lives
// until every attachment is gone once it is marked for removal.
class SegmentId {
public:
    explicit SegmentId(size_t size) : id_(::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600)) {}
    ~SegmentId() { Remove(); }
    SegmentId(const SegmentId &) = delete;
    SegmentId &operator=(const SegmentId &) = delete;
    int Get() const { return id_; }
    void Remove() {
        if (id_ >= 0)
            ::shmctl(id_, IPC_RMID, nullptr);
        id_ = -1;
    }

private:
    int id_;
};

struct DetachMemory {
    void operator()(void *address) const { ::shmdt(address); }
};

struct ServerSegment {
    xcb_connection_t *connection;
    xcb_shm_seg_t segment;
};

struct DetachServer {
    void operator()(ServerSegment *attached) const {
        xcb_shm_detach(attached->connection, attached->segment);
        xcb_flush(attached->connection);
        delete attached;
    }
};

// Null when the segment cannot be set up (no SysV memory, a server that cannot attach it);
// a server error on the image itself throws, since GetImage would fail the same way.
QImage GrabShared(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                  const Layout &layout) {
    const size_t size = size_t(layout.RowBytes(area.width())) * size_t(area.height());
    SegmentId id(size);
    if (id.Get() < 0)
        return {};
    void *address = ::shmat(id.Get(), nullptr, 0);
    if (address == reinterpret_cast<void *>(-1))
        return {};
    std::unique_ptr<void, DetachMemory> memory(address);
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    Reply<xcb_generic_error_t> attachError(xcb_request_check(
        connection, xcb_shm_attach_checked(connection, segment, quint32(id.Get()), 0)));
    if (attachError)
        return {};
    const std::unique_ptr<ServerSegment, DetachServer> attached(
        new ServerSegment{connection, segment});
    // Both sides are attached: the segment now disappears with the last detach, even if this
    // process dies before the guards run.
    id.Remove();

    auto cookie = xcb_shm_get_image(connection, root, qint16(area.x()), qint16(area.y()),
                                    quint16(area.width()), quint16(area.height()), ~0u,
                                    XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
    xcb_generic_error_t *rawError = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection, cookie, &rawError));
    Reply<xcb_generic_error_t> error(rawError);
    if (!reply)
        ThrowXError(error.get());
    if (reply->depth != layout.depth)
        throw Error("The screen changed its colour depth during the capture.");
    if (IsRgb32(layout)) {
        // The picture keeps the segment itself instead of a copy: one screenful less memory at
        // the peak and one pass less over it. The segment goes when the last copy of it does.
        auto *pixels = static_cast<uchar *>(memory.get());
        QImage picture(
            pixels, area.width(), area.height(), layout.RowBytes(area.width()),
            QImage::Format_RGB32, [](void *address) { ::shmdt(address); }, pixels);
        if (picture.isNull())
            throw Error("Not enough memory to capture the screen.");
        memory.release();
        for (int y = 0; y < area.height(); ++y)
            MakeOpaque(reinterpret_cast<quint32 *>(picture.scanLine(y)), area.width());
        return picture;
    }
    return Convert(static_cast<const uchar *>(memory.get()), qsizetype(size), layout, area.size());
}

QImage GrabPlain(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                 const Layout &layout) {
    auto cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(area.x()),
                      qint16(area.y()), quint16(area.width()), quint16(area.height()), ~0u);
    xcb_generic_error_t *rawError = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection, cookie, &rawError));
    Reply<xcb_generic_error_t> error(rawError);
    if (!reply)
        ThrowXError(error.get());
    if (reply->depth != layout.depth)
        throw Error("The screen changed its colour depth during the capture.");
    const qsizetype length = xcb_get_image_data_length(reply.get());
    if (IsRgb32(layout) && length >= layout.RowBytes(area.width()) * area.height()) {
        // As with the shared segment, the picture keeps the reply's pixels instead of a copy.
        uchar *pixels = xcb_get_image_data(reply.get());
        QImage picture(
            pixels, area.width(), area.height(), layout.RowBytes(area.width()),
            QImage::Format_RGB32, [](void *reply) { std::free(reply); }, reply.get());
        if (picture.isNull())
            throw Error("Not enough memory to capture the screen.");
        reply.release();
        for (int y = 0; y < area.height(); ++y)
            MakeOpaque(reinterpret_cast<quint32 *>(picture.scanLine(y)), area.width());
        return picture;
    }
    return Convert(xcb_get_image_data(reply.get()), length, layout, area.size());
}

} // namespace

QImage GrabX11Screen(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                     GrabRoute route) {
    if (!connection || xcb_connection_has_error(connection))
        throw Error("The connection to the X server is broken.");
    const xcb_screen_t *screen = ScreenOf(connection, root);
    const QRect screenRect(QPoint(0, 0), X11RootSize(connection, root));
    if (area.isEmpty() || !screenRect.contains(area))
        throw Error("The area to capture does not lie on the screen.");
    const Layout layout = LayoutOf(connection, screen);

    if (route == GrabRoute::SharedMemory) {
        if (SharedMemoryUsable(connection)) {
            QImage picture = GrabShared(connection, root, area, layout);
            if (!picture.isNull())
                return picture;
        }
        throw Error("The X server cannot share memory with this program.");
    }
    return GrabPlain(connection, root, area, layout);
}
