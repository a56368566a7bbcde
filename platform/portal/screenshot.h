// A picture of the whole desktop through the desktop's screenshot portal
// (org.freedesktop.portal.Screenshot), for an X server that cannot read its own screen: Xwayland.
//
// The program's thread waits for the answer on a session bus connection of its own, without
// running the toolkit's event loop: no tick, click or key is handled while a change of mode
// waits for the picture.
#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <memory>

class PortalScreenshot {
public:
    PortalScreenshot();
    ~PortalScreenshot();
    PortalScreenshot(const PortalScreenshot &) = delete;
    PortalScreenshot &operator=(const PortalScreenshot &) = delete;

    // The whole desktop as the portal saved it, at the portal's size (up to 16384×16384
    // pixels), as RGB32. Only the answer of the connection that holds the portal's name is
    // taken; the portal's file is read and removed. Throws Error with the reason when the desktop
    // refuses, has no portal, or does not answer within the time allowed; a file that comes
    // after that is removed as soon as it is announced, also within a second of the end of
    // this object (the program's end).
    QImage Take(std::chrono::milliseconds allowed);

    // The reasons Take gives, as the error box shows them.
    static QString Refused();
    static QString NoPortal();
    static QString NoAnswer(std::chrono::milliseconds allowed);

private:
    class Bus;
    std::unique_ptr<Bus> bus_;
};
