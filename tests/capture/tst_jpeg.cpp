// The JPEG encoder against cjpeg byte for byte, its file layout, its errors, and the decoder
// against broken files.
#include "base/error.h"
#include "capture/jpeg.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Red rises with x, green with y and blue with x + y, each from 0 at the top left to 255 at the
// far corner. qMax(1, ...) keeps a one-pixel width or height from dividing by zero: at 1x1 every
// divisor becomes 1 and the pixel is black. At width 17, the last column x = 16 gives 16 * 255 /
// 16 = 255.
QImage Gradient(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.setPixel(x, y,
                             qRgb(x * 255 / qMax(1, width - 1), y * 255 / qMax(1, height - 1),
                                  (x + y) * 255 / qMax(1, width + height - 2)));
        }
    }
    return picture;
}

// The same seed always gives the same pixels, so cjpeg and EncodeJpeg see identical input and a
// failing row repeats exactly.
QImage Noise(int width, int height, quint32 seed) {
    QRandomGenerator random(seed);
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 stores each pixel as one 32-bit QRgb, so a scan line can be written as a
        // QRgb array. The alpha byte is forced to 0xff so the picture is opaque and any later
        // format conversion keeps its colours.
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return picture;
}

// What a desktop mostly is: flat areas, hard edges and a little text-like detail.
QImage Desktop(int width, int height) {
    // The blue background fills everything outside a light panel. The panel covers the middle two
    // thirds of the width and rows height/8 up to height/2; at 1920x1080 that is columns 320..1599
    // and rows 135..539.
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(0x3a, 0x6e, 0xa5));
    for (int y = height / 8; y < height / 2; ++y) {
        for (int x = width / 6; x < width * 5 / 6; ++x)
            picture.setPixel(x, y, (x / 3 + y / 5) % 7 == 0 ? qRgb(0, 0, 0) : qRgb(240, 240, 240));
    }
    return picture;
}

// Any kind other than "gradient" or "noise" gives the desktop picture.
QImage Picture(const QString &kind, int width, int height) {
    if (kind == "gradient")
        return Gradient(width, height);
    // The seed comes from the size, so each size gets its own noise: 17x9 gives 17 * 7919 + 9 =
    // 134632.
    if (kind == "noise")
        return Noise(width, height, quint32(width * 7919 + height));
    return Desktop(width, height);
}

// Binary PPM (P6, maxval 255) with three bytes per pixel, which cjpeg reads on its standard input.
// Alpha is dropped.
QByteArray Ppm(const QImage &picture) {
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(picture.width()) + ' ' +
                     QByteArray::number(picture.height()) + "\n255\n";
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            ppm.append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
        }
    }
    return ppm;
}

// The reference output, made fresh on this machine: libjpeg-turbo's float DCT differs between
// SIMD code paths, so stored expected bytes would only hold on the machine that made them.
QByteArray Cjpeg(const QImage &picture, const QStringList &options) {
    const QString cjpeg = QStandardPaths::findExecutable("cjpeg");
    // qFatal stops the whole test run, not just one row, because no reference can be made without
    // cjpeg.
    if (cjpeg.isEmpty())
        qFatal("cjpeg is missing; the package libjpeg-turbo-progs provides it");
    QProcess process;
    // With no file argument, cjpeg reads the PPM from standard input and writes the JPEG to
    // standard output.
    process.start(cjpeg, options);
    process.write(Ppm(picture));
    process.closeWriteChannel();
    // An empty result means a timeout or a failed run; callers check for emptiness before
    // comparing.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// These are the settings EncodeJpeg must use for matchesCjpeg's byte-for-byte comparison to hold:
// float DCT at quality 90.
QByteArray CjpegLikeOurs(const QImage &picture) {
    return Cjpeg(picture, {"-dct", "float", "-quality", "90"});
}

// The same compression fed from a packed 24-bit RGB buffer, the classic libjpeg input.
// libjpeg's default error handler ends the process, which is acceptable in a test.
QByteArray EncodeFromRgb24(const QImage &picture) {
    // RGB888 rows are packed R, G, B bytes, matching input_components 3 and JCS_RGB, so each scan
    // line goes to libjpeg without further conversion.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults depends on in_color_space, so it must come after it is set. The quality
    // and the DCT method must be set afterwards, or the defaults would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.dct_method = JDCT_FLOAT;
    // TRUE writes a complete file with all its tables.
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines takes non-const rows, hence the cast on the image's read-only scan
        // line.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest lets libjpeg allocate the output buffer, which the caller releases with free()
    // once the bytes are copied.
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// One marker segment. The marker is the byte after 0xFF; SOI and EOI have an empty payload.
struct Segment {
    int marker;
    QByteArray payload; // without the length field
};

// Splits a baseline file into its marker segments; the entropy-coded data after SOS is skipped
// up to the next marker that is neither a stuffed 0xFF00 nor a restart marker.
QList<Segment> Segments(const QByteArray &file) {
    QList<Segment> segments;
    qsizetype at = 0;
    const auto byte = [&](qsizetype i) { return int(uchar(file.at(i))); };
    // Any unexpected byte where a marker should start, or a truncated length field, gives an empty
    // list, which the order comparison in markers then reports.
    while (at + 1 < file.size()) {
        if (byte(at) != 0xFF)
            return {};
        const int marker = byte(at + 1);
        at += 2;
        if (marker == 0xD8 || marker == 0xD9) {
            segments.append(Segment{marker, {}});
            continue;
        }
        if (at + 2 > file.size())
            return {};
        // The big-endian length counts its own two bytes, so the payload is length - 2 bytes
        // starting after them.
        const int length = byte(at) << 8 | byte(at + 1);
        segments.append(Segment{marker, file.mid(at + 2, length - 2)});
        at += length;
        // Inside the scan data, 0xFF 0x00 is a stuffed byte and 0xFF 0xD0..0xD7 are restart
        // markers; both are skipped. For example, 0xFF 0xD3 masks to 0xD0 and is skipped, while
        // 0xFF 0xD9 masks to 0xD8, so the loop stops and EOI is read next.
        if (marker == 0xDA) {
            while (at + 1 < file.size() &&
                   !(byte(at) == 0xFF && byte(at + 1) != 0 && (byte(at + 1) & 0xF8) != 0xD0))
                ++at;
        }
    }
    return segments;
}

// The example tables of the JPEG standard (Annex K), in row order.
constexpr std::array<int, 64> kLuminanceQuantization = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominanceQuantization = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in the 8x8 block of each coefficient in the order a file stores them.
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A DQT entry as quality 90 makes it: the example table scaled by 20 %, rounded, at least 1.
QByteArray Quality90Table(int id, const std::array<int, 64> &table) {
    // The first byte is the table id with 8-bit precision. The values follow in zigzag order, each
    // rounded to the nearest integer: 16 gives (320 + 50) / 100 = 3, 10 gives 2 and 99 gives 20.
    // The lower bound of 1 keeps small entries from reaching zero.
    QByteArray entry(1, char(id));
    for (int position : kZigzag)
        entry.append(char(qBound(1, (table[size_t(position)] * 20 + 50) / 100, 255)));
    return entry;
}

// The example Huffman tables of Annex K. The AC symbol lists start with the common symbols in
// frequency order; all remaining run/size pairs follow in increasing order.
QByteArray HuffmanTable(int classAndId, const QList<int> &counts, const QList<int> &first) {
    // The first byte carries the class in the high nibble and the id in the low nibble, followed
    // by 16 counts of codes per bit length. Only AC tables (class 1) get the appended symbols:
    // every run/size byte with size 1..10 not already listed. Together with 0x00 and 0xF0 that
    // makes 162 symbols, matching the AC luminance counts, which sum to 162.
    QByteArray entry(1, char(classAndId));
    for (int count : counts)
        entry.append(char(count));
    QList<int> symbols = first;
    if (classAndId >> 4) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            const bool valid = (symbol & 0x0F) >= 1 && (symbol & 0x0F) <= 10;
            if (valid && !symbols.contains(symbol))
                symbols.append(symbol);
        }
    }
    for (int symbol : symbols)
        entry.append(char(symbol));
    return entry;
}

// Big-endian 16-bit field, as JPEG headers store them; 767 becomes 0x02 0xFF.
QByteArray Word(int value) {
    return QByteArray(1, char(value >> 8)).append(char(value & 0xFF));
}

// Returns 0 when the decoder refuses, 1 for a usable RGB32 picture of non-empty size, and -1 for
// anything else, which the fuzzing test counts as a failure. The time is stored in every case.
int Decodes(const QByteArray &bytes, qint64 *milliseconds) {
    QElapsedTimer timer;
    timer.start();
    const QImage picture = DecodeJpeg(bytes);
    *milliseconds = timer.elapsed();
    if (picture.isNull())
        return 0;
    return picture.format() == QImage::Format_RGB32 && !picture.size().isEmpty() ? 1 : -1;
}

} // namespace

class TestJpeg : public QObject {
    Q_OBJECT

private slots:
    void matchesCjpeg_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // With Y sampled 2x2, a block group (MCU) is 16x16 pixels. So 16x16 is exactly one group,
        // 17x9 has partial groups in both directions, and 33x1 and 1x40 are single rows and
        // columns.
        for (const QString kind : {"gradient", "noise"}) {
            for (const QSize size : {QSize(1, 1), QSize(17, 9), QSize(16, 16), QSize(33, 1),
                                     QSize(1, 40), QSize(1023, 767)}) {
                const QByteArray name =
                    QString("%1 %2x%3").arg(kind).arg(size.width()).arg(size.height()).toUtf8();
                QTest::newRow(name.constData()) << kind << size.width() << size.height();
            }
        }
        QTest::newRow("desktop 1920x1080") << "desktop" << 1920 << 1080;
    }
    void matchesCjpeg() {
        QFETCH(QString, kind);
        QFETCH(int, width);
        QFETCH(int, height);
        const QImage picture = Picture(kind, width, height);
        const QByteArray expected = CjpegLikeOurs(picture);
        QVERIFY(!expected.isEmpty());
        const QByteArray ours = EncodeJpeg(picture);
        // Comparing sizes first prints both numbers on failure; the byte comparison that follows
        // would only report false.
        QCOMPARE(ours.size(), expected.size());
        QVERIFY(ours == expected);
    }

    void bgrxMatchesRgb24_data() {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("noise 31x17") << Noise(31, 17, 1);
        QTest::newRow("gradient 640x480") << Gradient(640, 480);
        QTest::newRow("noise 1023x767") << Noise(1023, 767, 2);
    }
    // EncodeJpeg's 32-bit input must give the same file as libjpeg fed with packed RGB at the same
    // settings, including odd sizes like 31x17.
    void bgrxMatchesRgb24() {
        QFETCH(QImage, picture);
        const QByteArray expected = EncodeFromRgb24(picture);
        QVERIFY(EncodeJpeg(picture) == expected);
    }

    // Another input format is converted first and must give the same file.
    void acceptsOtherFormats_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGBX8888") << int(QImage::Format_RGBX8888);
    }
    void acceptsOtherFormats() {
        QFETCH(int, format);
        // The noise is opaque, so converting to ARGB32 or RGBX8888 loses nothing and the encoded
        // file must not change.
        const QImage picture = Noise(45, 29, 3);
        QVERIFY(EncodeJpeg(picture.convertToFormat(QImage::Format(format))) == EncodeJpeg(picture));
    }

    void markers_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("37x23") << 37 << 23;
        QTest::newRow("1x1") << 1 << 1;
        QTest::newRow("1023x767") << 1023 << 767;
    }
    void markers() {
        QFETCH(int, width);
        QFETCH(int, height);
        const QByteArray file = EncodeJpeg(Noise(width, height, 4));
        const QList<Segment> segments = Segments(file);
        QList<int> order;
        for (const Segment &segment : segments)
            order.append(segment.marker);
        // SOI APP0 DQT DQT SOF0 DHT x4 SOS EOI; no COM (FE), APP14 (EE) or DRI (DD).
        QCOMPARE(order,
                 (QList<int>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
        // Segments stops at the end of the file, so this confirms that nothing follows EOI.
        QCOMPARE(file.right(2), QByteArray("\xFF\xD9"));

        // JFIF 1.01, no units, 1:1, no thumbnail.
        QCOMPARE(segments[1].payload, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
        // The indices below are safe because the order comparison above returns from the test on a
        // mismatch.
        QCOMPARE(segments[2].payload, Quality90Table(0, kLuminanceQuantization));
        QCOMPARE(segments[3].payload, Quality90Table(1, kChrominanceQuantization));
        // Baseline, 8 bits, H, W, Y 2x2 with table 0, Cb and Cr 1x1 with table 1.
        QCOMPARE(segments[4].payload,
                 QByteArray("\x08", 1) + Word(height) + Word(width) +
                     QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10));

        const QByteArray dcLuminance =
            HuffmanTable(0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        const QByteArray acLuminance = HuffmanTable(
            0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
            {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
             0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1,
             0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16});
        const QByteArray dcChrominance =
            HuffmanTable(0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        const QByteArray acChrominance =
            HuffmanTable(0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
                         {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12,
                          0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14,
                          0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15,
                          0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1});
        QCOMPARE(segments[5].payload, dcLuminance);
        QCOMPARE(segments[6].payload, acLuminance);
        QCOMPARE(segments[7].payload, dcChrominance);
        QCOMPARE(segments[8].payload, acChrominance);
        // One scan over Y, Cb, Cr with the full sequential spectrum.
        QCOMPARE(segments[9].payload, QByteArray("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10));
    }

    void encoderErrors_data() {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("code");
        QTest::newRow("null picture") << QImage() << int(JERR_EMPTY_IMAGE);
        // 65501 is one past the 65500 that largestWidth shows still encodes.
        QTest::newRow("too wide") << QImage(65501, 1, QImage::Format_RGB32)
                                  << int(JERR_IMAGE_TOO_BIG);
        QTest::newRow("too high") << QImage(1, 65501, QImage::Format_RGB32)
                                  << int(JERR_IMAGE_TOO_BIG);
    }
    void encoderErrors() {
        QFETCH(QImage, picture);
        QFETCH(int, code);
        // Filling gives the encoder defined pixels, so only the size can cause the error.
        picture.fill(Qt::white);
        try {
            EncodeJpeg(picture);
            QFAIL("no error");
        } catch (const Error &error) {
            // The error text carries libjpeg's numeric message code, which is compared against the
            // code expected for each row.
            QCOMPARE(error.Text(), QString("JPEG error #%1").arg(code));
        }
    }

    // The largest size libjpeg accepts is still encoded, so the error above is about the size.
    void largestWidth() {
        // Two rows of 65500 pixels at the size limit must survive an encode and decode with their
        // size intact.
        QImage picture(65500, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QImage back = DecodeJpeg(EncodeJpeg(picture));
        QCOMPARE(back.size(), picture.size());
    }

    void roundTrip_data() {
        // The cjpeg variants produce files the own encoder never writes (progressive, restarts,
        // optimised tables, no subsampling, grayscale), so they test the decoder's other paths;
        // quality 95 is added to each.
        QTest::addColumn<QStringList>("cjpegOptions"); // empty: our own encoder
        QTest::addColumn<bool>("gray");
        QTest::newRow("ours") << QStringList() << false;
        QTest::newRow("progressive") << QStringList{"-progressive"} << false;
        QTest::newRow("restart markers") << QStringList{"-restart", "1"} << false;
        QTest::newRow("optimised") << QStringList{"-optimize"} << false;
        QTest::newRow("no subsampling") << QStringList{"-sample", "1x1"} << false;
        QTest::newRow("grayscale") << QStringList{"-grayscale"} << true;
    }
    void roundTrip() {
        QFETCH(QStringList, cjpegOptions);
        QFETCH(bool, gray);
        const QImage picture = Gradient(203, 97);
        const QByteArray file = cjpegOptions.isEmpty()
                                    ? EncodeJpeg(picture)
                                    : Cjpeg(picture, cjpegOptions + QStringList{"-quality", "95"});
        QVERIFY(!file.isEmpty());
        const QImage back = DecodeJpeg(file);
        QCOMPARE(back.format(), QImage::Format_RGB32);
        QCOMPARE(back.size(), picture.size());
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb want = picture.pixel(x, y), got = back.pixel(x, y);
                // A grayscale file must decode to equal R, G and B, compared with the luma of the
                // original pixel.
                if (gray) {
                    QCOMPARE(qRed(got), qGreen(got));
                    QCOMPARE(qBlue(got), qGreen(got));
                    // JPEG's luma weights, not qGray's.
                    const int luma =
                        qRound(0.299 * qRed(want) + 0.587 * qGreen(want) + 0.114 * qBlue(want));
                    worst = qMax(worst, qAbs(luma - qGreen(got)));
                } else {
                    worst = std::max({worst, qAbs(qRed(want) - qRed(got)),
                                      qAbs(qGreen(want) - qGreen(got)),
                                      qAbs(qBlue(want) - qBlue(got))});
                }
            }
        }
        // Twelve levels per channel is the tolerance allowed for lossy compression at these
        // qualities.
        QVERIFY2(worst <= 12, qPrintable(QString("largest channel error %1").arg(worst)));
    }

    // The CMYK file is made by ImageMagick, and the test is skipped when convert is not installed;
    // the decoder must refuse it with a null picture.
    void refusesCmyk() {
        const QString convert = QStandardPaths::findExecutable("convert");
        if (convert.isEmpty())
            QSKIP("ImageMagick's convert makes the CMYK file and is not installed");
        QTemporaryDir folder;
        const QString ppm = folder.filePath("in.ppm"), jpeg = folder.filePath("cmyk.jpg");
        QFile input(ppm);
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write(Ppm(Gradient(40, 30)));
        input.close();
        QProcess process;
        process.start(convert, {ppm, "-colorspace", "CMYK", jpeg});
        QVERIFY(process.waitForFinished(60000));
        QFile output(jpeg);
        QVERIFY(output.open(QIODevice::ReadOnly));
        const QByteArray file = output.readAll();
        // Adobe marker with transform 0 and four components in the frame header.
        QVERIFY(file.contains("Adobe"));
        QVERIFY(DecodeJpeg(file).isNull());
    }

    void truncatedFileKeepsTop() {
        const QImage picture = Gradient(256, 256);
        const QByteArray file = EncodeJpeg(picture);
        const QImage whole = DecodeJpeg(file);
        // Half the file must still decode to a full-size picture. Its first 32 rows, two MCU rows,
        // must match the complete decode byte for byte, at 4 bytes per pixel.
        const QImage top = DecodeJpeg(file.left(file.size() / 2));
        QCOMPARE(top.size(), whole.size());
        for (int y = 0; y < 32; ++y)
            QVERIFY(std::equal(whole.constScanLine(y), whole.constScanLine(y) + whole.width() * 4,
                               top.constScanLine(y)));
        // A difference somewhere shows the cut really removed later rows.
        QVERIFY(top != whole);
    }

    void decoderRejectsNonsense_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Empty input, a bare SOI, plain text and a PPM must all be refused with a null picture.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("SOI only") << QByteArray("\xFF\xD8", 2);
        QTest::newRow("text") << QByteArray("not a picture at all");
        QTest::newRow("PPM") << Ppm(Gradient(4, 4));
    }
    void decoderRejectsNonsense() {
        QFETCH(QByteArray, bytes);
        QVERIFY(DecodeJpeg(bytes).isNull());
    }

    // Every cut of a small file and thousands of random byte flips: the decoder must return,
    // quickly, with a null picture or a usable one. Under AddressSanitizer this also proves it
    // reads and writes nothing outside its buffers.
    void decoderSurvivesBrokenFiles_data() {
        QTest::addColumn<QByteArray>("file");
        const QImage picture = Noise(40, 24, 5);
        QTest::newRow("baseline") << EncodeJpeg(picture);
        QTest::newRow("progressive") << Cjpeg(picture, {"-progressive"});
        // "1B" asks cjpeg for a restart marker after every block group.
        QTest::newRow("restart markers") << Cjpeg(picture, {"-restart", "1B"});
        QTest::newRow("grayscale") << Cjpeg(picture, {"-grayscale"});
    }
    void decoderSurvivesBrokenFiles() {
        QFETCH(QByteArray, file);
        QVERIFY(file.size() > 100);
        // The unbroken file must decode to its 40x24 size first, or the broken versions would
        // prove nothing.
        QCOMPARE(DecodeJpeg(file).size(), QSize(40, 24));
        constexpr qint64 kSlowest = 5000;
        qint64 slowest = 0, milliseconds = 0;
        int usable = 0, refused = 0;
        // Every prefix from zero bytes up to one byte short is decoded.
        for (qsizetype length = 0; length < file.size(); ++length) {
            const int result = Decodes(file.left(length), &milliseconds);
            QVERIFY2(result >= 0, qPrintable(QString("cut at %1").arg(length)));
            slowest = qMax(slowest, milliseconds);
            (result ? usable : refused)++;
        }
        // The fixed seed makes the 3000 mutants the same on every run, so a failure names a mutant
        // that can be reproduced.
        QRandomGenerator random(20240611);
        for (int mutant = 0; mutant < 3000; ++mutant) {
            QByteArray broken = file;
            // bounded(8) yields 0..7, so each mutant gets 1 to 8 replaced bytes at random
            // positions, possibly the same one twice.
            const int flips = 1 + int(random.bounded(8));
            for (int i = 0; i < flips; ++i) {
                const qsizetype at = random.bounded(qint64(broken.size()));
                broken[at] = char(random.bounded(256));
            }
            const int result = Decodes(broken, &milliseconds);
            QVERIFY2(result >= 0, qPrintable(QString("mutant %1").arg(mutant)));
            slowest = qMax(slowest, milliseconds);
            (result ? usable : refused)++;
        }
        // The slowest single decode of all cuts and mutants must stay under 5000 ms.
        QVERIFY2(slowest < kSlowest, qPrintable(QString("slowest decode %1 ms").arg(slowest)));
        // Both outcomes must occur, or the corpus did not reach the interesting paths.
        QVERIFY(usable > 0);
        QVERIFY(refused > 0);
    }
};

// No QApplication is created, since QImage work needs no windowing system.
QTEST_GUILESS_MAIN(TestJpeg)
#include "tst_jpeg.moc"
