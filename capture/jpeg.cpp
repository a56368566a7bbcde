#include "capture/jpeg.h"

#include "base/error.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QString>
#include <QtGlobal>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

// The pictures must come out the same as cjpeg's on the machine they are made on; a libjpeg
// with another ABI version would make different choices in jpeg_set_defaults.
static_assert(JPEG_LIB_VERSION == 62, "libjpeg with the version 6b interface is required");

namespace {

// QImage::Format_RGB32 is one 32-bit word 0xffRRGGBB per pixel, so the byte order in memory
// follows the machine's; libjpeg-turbo reads and writes both layouts without an extra copy.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kRgb32Layout = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE kRgb32Layout = JCS_EXT_XRGB;
#endif
constexpr int kRgb32Components = 4;

constexpr int kQuality = 90;
// Rows handed to libjpeg per call: enough for one MCU row at 2x2 sampling.
constexpr JDIMENSION kRowsPerCall = 16;
constexpr qsizetype kMinOutputBuffer = 64 * 1024;

// A broken or hostile file may announce a huge picture or thousands of progressive scans;
// both would keep the preview busy for minutes. Screenshots stay far below these.
constexpr quint64 kMaxDecodedPixels = quint64(1) << 26;
constexpr int kMaxScans = 500;

// libjpeg's error_exit must not return, and exceptions must not cross its C frames, so errors
// jump back to the one setjmp in the encode or decode function.
struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer converts back to the whole
    std::jmp_buf jump;
    bool failed;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    manager->failed = true;
    std::longjmp(manager->jump, 1);
}

// The defaults print to stderr; a broken preview is not worth a console line.
void KeepQuiet(j_common_ptr) {
}

void CountWarnings(j_common_ptr info, int level) {
    if (level < 0)
        ++info->err->num_warnings;
}

void InstallErrorManager(ErrorManager &manager) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = JumpBack;
    manager.pub.output_message = KeepQuiet;
    manager.pub.emit_message = CountWarnings;
    manager.failed = false;
}

[[noreturn]] void Fail(j_common_ptr info, int code) {
    info->err->msg_code = code;
    info->err->error_exit(info);
    std::abort(); // error_exit never returns; this keeps [[noreturn]] honest for the compiler
}

// Everything one compression needs, on the heap so nothing the setjmp function touches after a
// longjmp is a local variable that the jump may have left stale.
struct Encoder {
    jpeg_compress_struct info{};
    ErrorManager error{};
    jpeg_destination_mgr destination{};
    QByteArray output;
    qsizetype firstBufferSize = kMinOutputBuffer;
};

struct DestroyEncoder {
    void operator()(Encoder *encoder) const {
        jpeg_destroy_compress(&encoder->info); // safe on a zeroed, never-created struct too
        delete encoder;
    }
};

Encoder *EncoderOf(j_compress_ptr info) {
    return static_cast<Encoder *>(info->client_data);
}

// Points libjpeg at the unused tail of the output, starting at byte `used`.
void OfferOutput(j_compress_ptr info, qsizetype used) {
    QByteArray &output = EncoderOf(info)->output;
    info->dest->next_output_byte = reinterpret_cast<JOCTET *>(output.data()) + used;
    info->dest->free_in_buffer = size_t(output.size() - used);
}

// Resizing may throw; the exception is caught here and turned into a libjpeg error only after
// the handler is left, so nothing is half-destroyed when the jump happens.
bool ResizeOutput(j_compress_ptr info, qsizetype size) {
    try {
        EncoderOf(info)->output.resize(size);
        return true;
    } catch (...) {
        return false;
    }
}

void StartOutput(j_compress_ptr info) {
    if (!ResizeOutput(info, EncoderOf(info)->firstBufferSize))
        Fail(reinterpret_cast<j_common_ptr>(info), JERR_OUT_OF_MEMORY);
    OfferOutput(info, 0);
}

// Called when the whole buffer is full.
boolean GrowOutput(j_compress_ptr info) {
    const qsizetype used = EncoderOf(info)->output.size();
    if (!ResizeOutput(info, used * 2))
        Fail(reinterpret_cast<j_common_ptr>(info), JERR_OUT_OF_MEMORY);
    OfferOutput(info, used);
    return TRUE;
}

void FinishOutput(j_compress_ptr info) {
    QByteArray &output = EncoderOf(info)->output;
    output.truncate(output.size() - qsizetype(info->dest->free_in_buffer));
}

struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    QImage picture;
    JDIMENSION rowsDone = 0;
};

struct DestroyDecoder {
    void operator()(Decoder *decoder) const {
        jpeg_destroy_decompress(&decoder->info);
        delete decoder;
    }
};

void StartInput(j_decompress_ptr) {
}
void FinishInput(j_decompress_ptr) {
}

// The whole file is in the buffer from the start, so running dry means it was cut short. An
// end-of-image marker lets libjpeg finish the picture with what it has, as djpeg does.
boolean EndOfData(j_decompress_ptr info) {
    static const JOCTET endOfImage[] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = endOfImage;
    info->src->bytes_in_buffer = sizeof endOfImage;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    if (size_t(count) >= info->src->bytes_in_buffer) {
        EndOfData(info);
        return;
    }
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= size_t(count);
}

void LimitScans(j_common_ptr common) {
    auto *info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxScans)
        Fail(common, JERR_NOTIMPL);
}

} // namespace

QByteArray EncodeJpeg(const QImage &picture) {
    const QImage pixels = picture.format() == QImage::Format_RGB32
                              ? picture
                              : picture.convertToFormat(QImage::Format_RGB32);
    const std::unique_ptr<Encoder, DestroyEncoder> encoder(new Encoder);
    Encoder *const state = encoder.get();
    jpeg_compress_struct *const info = &state->info;
    InstallErrorManager(state->error);
    info->err = &state->error.pub;
    info->client_data = state;
    state->destination.init_destination = StartOutput;
    state->destination.empty_output_buffer = GrowOutput;
    state->destination.term_destination = FinishOutput;
    state->firstBufferSize =
        qMax(kMinOutputBuffer, qsizetype(pixels.width()) * pixels.height() / 4);

    if (setjmp(state->error.jump) == 0) {
        jpeg_create_compress(info);
        info->dest = &state->destination;
        info->image_width = JDIMENSION(pixels.width());
        info->image_height = JDIMENSION(pixels.height());
        info->input_components = kRgb32Components;
        info->in_color_space = kRgb32Layout;
        jpeg_set_defaults(info);
        jpeg_set_quality(info, kQuality, TRUE);
        info->dct_method = JDCT_FLOAT;
        // The rest equals what jpeg_set_defaults chose; stated so that a different libjpeg
        // build cannot quietly change the file layout.
        info->write_JFIF_header = TRUE;
        info->JFIF_major_version = 1;
        info->JFIF_minor_version = 1;
        info->density_unit = 0;
        info->X_density = 1;
        info->Y_density = 1;
        info->write_Adobe_marker = FALSE;
        info->optimize_coding = FALSE;
        info->arith_code = FALSE;
        info->restart_interval = 0;
        info->restart_in_rows = 0;
        info->comp_info[0].h_samp_factor = 2;
        info->comp_info[0].v_samp_factor = 2;
        for (int c = 1; c < 3; ++c) {
            info->comp_info[c].h_samp_factor = 1;
            info->comp_info[c].v_samp_factor = 1;
        }
        jpeg_start_compress(info, TRUE);
        while (info->next_scanline < info->image_height) {
            JSAMPROW rows[kRowsPerCall];
            const JDIMENSION count = qMin(kRowsPerCall, info->image_height - info->next_scanline);
            for (JDIMENSION i = 0; i < count; ++i) {
                // libjpeg only reads the rows; its interface lacks the const.
                rows[i] = const_cast<JSAMPROW>(pixels.constScanLine(int(info->next_scanline + i)));
            }
            jpeg_write_scanlines(info, rows, count);
        }
        jpeg_finish_compress(info);
    }
    if (state->error.failed)
        throw Error(QString("JPEG error #%1").arg(state->error.pub.msg_code));
    return std::move(state->output);
}

QImage DecodeJpeg(const QByteArray &bytes) {
    const std::unique_ptr<Decoder, DestroyDecoder> decoder(new Decoder);
    Decoder *const state = decoder.get();
    jpeg_decompress_struct *const info = &state->info;
    InstallErrorManager(state->error);
    info->err = &state->error.pub;
    state->source.init_source = StartInput;
    state->source.fill_input_buffer = EndOfData;
    state->source.skip_input_data = SkipInput;
    state->source.resync_to_restart = jpeg_resync_to_restart;
    state->source.term_source = FinishInput;
    state->source.next_input_byte = reinterpret_cast<const JOCTET *>(bytes.constData());
    state->source.bytes_in_buffer = size_t(bytes.size());
    state->progress.progress_monitor = LimitScans;

    if (setjmp(state->error.jump) == 0) {
        jpeg_create_decompress(info);
        info->src = &state->source;
        info->progress = &state->progress;
        jpeg_read_header(info, TRUE);
        const bool supported = info->jpeg_color_space == JCS_YCbCr ||
                               info->jpeg_color_space == JCS_RGB ||
                               info->jpeg_color_space == JCS_GRAYSCALE;
        if (!supported)
            Fail(reinterpret_cast<j_common_ptr>(info), JERR_CONVERSION_NOTIMPL);
        if (quint64(info->image_width) * info->image_height > kMaxDecodedPixels)
            Fail(reinterpret_cast<j_common_ptr>(info), JERR_IMAGE_TOO_BIG);
        info->out_color_space = kRgb32Layout;
        jpeg_start_decompress(info);
        state->picture =
            QImage(int(info->output_width), int(info->output_height), QImage::Format_RGB32);
        if (state->picture.isNull())
            Fail(reinterpret_cast<j_common_ptr>(info), JERR_OUT_OF_MEMORY);
        state->picture.fill(Qt::black);
        while (info->output_scanline < info->output_height) {
            JSAMPROW row = state->picture.scanLine(int(info->output_scanline));
            // The source never suspends, so no row read means libjpeg gave up on the rest.
            if (jpeg_read_scanlines(info, &row, 1) == 0)
                break;
            state->rowsDone = info->output_scanline;
        }
        if (info->output_scanline == info->output_height)
            jpeg_finish_decompress(info);
    }
    if (state->error.failed && state->rowsDone == 0)
        return {};
    return std::move(state->picture);
}

// Nobody views a picture this large; the limit keeps a stray huge file from being read whole.
constexpr qint64 kLargestPicture = 256 * 1024 * 1024;

QImage LoadPicture(const QString &fileName) {
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > kLargestPicture)
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Our own captures are JPEG data under any name, so the content decides, not the extension.
    if (file.peek(3).startsWith("\xff\xd8\xff"))
        return DecodeJpeg(file.readAll());
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
}
