// A connection of the benchmark's own to an X server: the mouse as XTest drives it, each call
// returning once the server has processed the event, and small reads of the screen (GetImage of
// the root window). Xlib stays inside the source file: its Display would clash with the figures'.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>

class XTestClient {
public:
    // Lets connections of their own be used each in a thread of its own: called before any
    // other call of Xlib.
    static void AllowThreads();

    explicit XTestClient(const QString &display);
    ~XTestClient();
    XTestClient(const XTestClient &) = delete;
    XTestClient &operator=(const XTestClient &) = delete;

    // Connected, and the server has the XTest extension.
    bool Ok() const;

    // Moves the pointer to this point of the root window; returns once the server has the move.
    bool MouseMove(QPoint at);
    // Presses or releases a button (1 to 3) where the pointer is; returns once the server has it.
    bool MouseButton(int button, bool down);

    // This part of the screen as it shows now, RGB32; a null image if it cannot be read.
    QImage Read(const QRect &area);

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
};
