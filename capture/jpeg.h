// Turns a captured screen picture into JPEG bytes and reads JPEG files back for previews.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Baseline JFIF at quality 90 with the float DCT, byte for byte what
// `cjpeg -dct float -quality 90` makes of the same pixels. Any picture format is accepted;
// it is converted to RGB32 first. Throws Error("JPEG error #N") with libjpeg's message code.
QByteArray EncodeJpeg(const QImage &picture);

// An RGB32 picture. Grayscale files are turned into gray RGB; CMYK and YCCK files are refused.
// Broken data never throws: a file that fails before its first row gives a null QImage, one that
// fails later gives the rows decoded so far over black, and a truncated file gives its top part.
QImage DecodeJpeg(const QByteArray &bytes);

// The picture in a file or resource: JPEG data (whatever the name says) through the decoder above,
// other formats through Qt. A null image for anything that is not a readable picture.
QImage LoadPicture(const QString &fileName);
