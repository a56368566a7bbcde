// Where a backend's pictures of the screen come from: the X server itself, the desktop's
// screenshot portal, or nothing (a black screen). The desktop's kind chooses one as the program
// starts (CreatePlatform); the backend hands its grabs to it and knows no more of it.
#pragma once

#include "platform/platform.h"

#include <QImage>
#include <QRect>
#include <memory>

class QWidget;

class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // As Platform::GrabArea.
    virtual QImage Area(const QRect &device, Platform::Grab when) = 0;
    // As Platform::GrabBeneath: where the source cannot read beneath a window that is on
    // screen, what the display shows there once it is still.
    virtual QImage Beneath(QWidget *, const QRect &device) {
        return Area(device, Platform::Grab::OnceStill);
    }
    // As Platform::ReadsBeneathShown.
    virtual bool ReadsBeneathShown() const { return false; }
};

// The source where there is no display to read: every picture is black.
std::unique_ptr<ScreenSource> CreateNullScreenSource();
