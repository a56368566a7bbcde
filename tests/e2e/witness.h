// Another program's window for the toolbar to float over: it paints a known picture, and reports
// on its standard output every press that reaches it and every change of its activation. The
// test binary runs it as a second copy of itself.
#pragma once

#include "tests/support/xserver.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>

namespace witness {

// Runs the witness window and returns its exit code when the binary was started as one;
// returns -1 otherwise.
int RunIfAsked(int argc, char **argv);

// The backdrop: a picture in which no two pixels of a screen up to 2048 × 2048 are alike, none is
// the see-through colour RGB(128, 0, 0), and none is a grey of the strip.
QRgb Backdrop(int x, int y);
QImage BackdropImage(QSize size);

} // namespace witness

class Witness {
public:
    enum class Look {
        Backdrop, // the backdrop picture, at the window's place on the screen
        Blue,     // solid RGB(0, 0, 255)
        Slide,    // the backdrop picture in a window that takes the keyboard, as a slideshow does
    };
    // Starts the witness window at this place; an always-on-top window asks to stay above others.
    Witness(const XServer &server, const QRect &geometry, Look look, bool onTop = false);
    ~Witness();
    Witness(const Witness &) = delete;
    Witness &operator=(const Witness &) = delete;

    // Polls until the window is mapped and painted; its X window id in decimal, empty on failure.
    QString WaitReady(int timeoutMs = 15000);
    // Polls until a line equal to this one has been reported.
    bool WaitForLine(const QString &line, int timeoutMs = 10000);
    // Everything reported so far, one event a line ("press 1 10 20", "active", "inactive",
    // "key a" for a key that types a character).
    QStringList Lines();

private:
    QProcess process_;
    QByteArray output_;
};
