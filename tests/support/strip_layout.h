// Where the toolbar window's strip and its controls lie on a screen of a given width, as the
// window definition places them: the strip 225 × 22 at the client width minus 272, top 1.
#pragma once

#include <QRect>
#include <QString>

constexpr QRect StripRect(int screenWidth) {
    return QRect(screenWidth - 272, 1, 225, 22);
}

// A control's part of the screen that the strip does not cut off.
inline QRect ControlRect(int screenWidth, const QString &name) {
    struct Control {
        const char *name;
        QRect rect; // in the strip
    };
    static const Control controls[] = {
        {"LCP", {1, 1, 23, 20}},
        {"RCP", {25, 1, 23, 20}},
        {"SpeedButton3", {50, 1, 23, 20}},
        {"Edit1", {75, 1, 18, 21}},
        {"UpDown1", {93, 1, 15, 21}},
        {"SpeedButton5", {109, 1, 23, 20}},
        {"SpeedButton4", {133, 1, 23, 20}},
        {"SpeedButton6", {156, 2, 23, 22}},
        {"SpeedButton2", {178, 1, 23, 20}},
        {"SpeedButton1", {201, 1, 24, 24}},
    };
    const QRect strip = StripRect(screenWidth);
    for (const Control &c : controls)
        if (name == QLatin1String(c.name))
            return c.rect.translated(strip.topLeft()).intersected(strip);
    return {};
}

inline QPoint ControlCentre(int screenWidth, const QString &name) {
    return ControlRect(screenWidth, name).center();
}
