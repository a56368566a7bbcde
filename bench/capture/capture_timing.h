// What the capture figures share: a desktop-like picture painted onto the root window, timing
// runs after a warm-up, whole processes timed on a display, and the PPM that cjpeg reads.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

struct XcbConnection;

// What a desktop mostly is: flat areas, window frames, text-like detail and a photo-like corner.
QImage DesktopPicture(QSize size);

// Paints the picture straight onto the root window, where a grab reads it back.
void PaintRoot(const XcbConnection &x, const QImage &picture);

// Milliseconds of each run after one warm-up run.
QList<double> TimeRuns(int runs, const std::function<void()> &work);

// Wall time of a whole process, or a negative number when it failed.
double RunProcess(const QString &program, const QStringList &arguments, const QString &display);

// The picture as a binary PPM (P6), the input cjpeg reads.
QByteArray Ppm(const QImage &picture);
