// The pixel ratios the program is tried at end to end, and how a test gets one: Xft.dpi set on
// the server as a desktop does (read by Qt when the program starts), or QT_SCALE_FACTOR in the
// program's environment.
#pragma once

#include "xserver.h"

#include <QList>
#include <QMetaType>
#include <QProcessEnvironment>
#include <QString>

struct PixelRatio {
    QString scaleFactor; // QT_SCALE_FACTOR for the program; empty for none
    int xftDpi = 0;      // Xft.dpi on the server; 0 for none
    double ratio = 1;    // device pixels per logical pixel that follow

    // The row name: "ratio 1", "Xft.dpi 144", "QT_SCALE_FACTOR=2".
    QString Name() const {
        if (xftDpi)
            return QStringLiteral("Xft.dpi %1").arg(xftDpi);
        if (!scaleFactor.isEmpty())
            return QStringLiteral("QT_SCALE_FACTOR=") + scaleFactor;
        return QStringLiteral("ratio 1");
    }

    // Sets Xft.dpi on the server, for programs started afterwards; false if that failed.
    bool SetOn(const XServer &server) const { return !xftDpi || server.SetXftDpi(xftDpi); }

    // What to add to the server's environment for the program (Program's extra).
    QProcessEnvironment Environment() const {
        QProcessEnvironment extra;
        if (!scaleFactor.isEmpty())
            extra.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
        return extra;
    }
};
Q_DECLARE_METATYPE(PixelRatio)

// The ratios other than 1 that every test of sizes on the screen runs at: a desktop's Xft.dpi 144
// (1.5, a fraction) and QT_SCALE_FACTOR=2.
inline QList<PixelRatio> ScaledPixelRatios() {
    return {PixelRatio{QString(), 144, 1.5}, PixelRatio{QStringLiteral("2"), 0, 2.0}};
}

// Ratio 1 and the scaled ones.
inline QList<PixelRatio> PixelRatios() {
    return QList<PixelRatio>{PixelRatio{}} + ScaledPixelRatios();
}
