// Turns a captured screen picture into JPEG bytes and reads JPEG files back for previews.
#pragma once

#include <QByteArray>
#include <QImage>

// Baseline JFIF at quality 90 with the float DCT, byte for byte what
// `cjpeg -dct float -quality 90` makes of the same pixels. Any picture format is accepted;
// it is converted to RGB32 first. Throws Error("JPEG error #N") with libjpeg's message code.
QByteArray EncodeJpeg(const QImage &picture);

// An RGB32 picture. Grayscale files are turned into gray RGB; CMYK and YCCK files are refused.
// Broken data never throws: a file that fails before its first row gives a null QImage, one that
// fails later gives the rows decoded so far over black, and a truncated file gives its top part.
QImage DecodeJpeg(const QByteArray &bytes);
