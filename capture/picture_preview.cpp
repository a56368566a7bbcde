#include "capture/picture_preview.h"

#include "capture/jpeg.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// A preview is not worth reading a huge file for; pictures a user previews are far smaller.
constexpr qint64 kLargestFile = 256 * 1024 * 1024;
constexpr int kPaneWidth = 180;
constexpr int kPaneHeight = 180;

const char *const kNoPicture = "(None)";

bool IsJpeg(const QByteArray &head) {
    return head.size() >= 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 &&
           uchar(head[2]) == 0xFF;
}

} // namespace

QImage LoadPreviewPicture(const QString &fileName) {
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > kLargestFile)
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Our own captures are JPEG data under any name, so the content decides, not the extension.
    if (IsJpeg(file.peek(3)))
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

PicturePreview::PicturePreview(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picturePreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("pictureSize"));
    pictureLabel_ = new QLabel(this);
    pictureLabel_->setObjectName(QStringLiteral("picture"));
    pictureLabel_->setFrameShape(QFrame::StyledPanel);
    pictureLabel_->setFrameShadow(QFrame::Sunken);
    pictureLabel_->setAlignment(Qt::AlignCenter);
    pictureLabel_->setMinimumSize(kPaneWidth, kPaneHeight);
    // The pane follows the dialog's size; the pixmap must not push it wider.
    pictureLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(size_);
    layout->addWidget(pictureLabel_, 1);
    Clear();
}

void PicturePreview::ShowFile(const QString &fileName) {
    picture_ = fileName.isEmpty() ? QImage() : LoadPreviewPicture(fileName);
    if (picture_.isNull()) {
        Clear();
        return;
    }
    size_->setText(QStringLiteral("%1 x %2").arg(picture_.width()).arg(picture_.height()));
    pictureLabel_->setText(QString());
    Fit();
}

void PicturePreview::Clear() {
    picture_ = QImage();
    size_->setText(QString());
    pictureLabel_->setPixmap(QPixmap());
    pictureLabel_->setText(QLatin1String(kNoPicture));
}

QString PicturePreview::SizeText() const {
    return size_->text();
}

QString PicturePreview::PictureText() const {
    return pictureLabel_->text();
}

QPixmap PicturePreview::Shown() const {
    return pictureLabel_->pixmap();
}

void PicturePreview::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!picture_.isNull())
        Fit();
}

// Large pictures shrink to the pane keeping their proportions; small ones keep their size.
void PicturePreview::Fit() {
    const QRect room = pictureLabel_->contentsRect();
    QImage shown = picture_;
    if (shown.width() > room.width() || shown.height() > room.height())
        shown = shown.scaled(room.size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    pictureLabel_->setPixmap(QPixmap::fromImage(shown));
}
