// A compositing manager on a test's X server: picom, with no configuration file, in the server's
// private home.
#pragma once

#include "xserver.h"

#include <QProcess>
#include <QStringList>

class Compositor {
public:
    // Starts picom with these arguments ("-f" fades windows in and out); Ok() once it has taken
    // the screen's compositing manager selection.
    Compositor(const XServer &server, const QStringList &arguments);
    ~Compositor();
    Compositor(const Compositor &) = delete;
    Compositor &operator=(const Compositor &) = delete;

    bool Ok() const { return ok_; }

private:
    QProcess picom_;
    bool ok_ = false;
};
