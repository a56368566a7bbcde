// A desktop picture that the X server paints by itself: a window at the bottom of the stack with
// the picture as its background, so whatever a window uncovers shows again at once, however busy
// the machine, and the presses that reach it are reported.
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

struct xcb_connection_t;

class Wallpaper {
public:
    struct Press {
        int button;
        QPoint at;
        bool operator==(const Press &) const = default;
    };

    // Shows the picture from the top left corner of the screen; window managers leave it alone.
    Wallpaper(const QString &display, const QImage &picture);
    ~Wallpaper();
    Wallpaper(const Wallpaper &) = delete;
    Wallpaper &operator=(const Wallpaper &) = delete;

    bool Ok() const { return window_ != 0; }
    quint32 Window() const { return window_; }
    // Every press that reached the picture so far, in screen coordinates.
    QList<Press> Presses();
    // Polls until this press has been reported.
    bool WaitForPress(const Press &press, int timeoutMs = 10000);

private:
    xcb_connection_t *connection_;
    quint32 window_ = 0;
    quint32 pixmap_ = 0;
    QList<Press> presses_;
};
