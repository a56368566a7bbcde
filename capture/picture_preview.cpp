#include "capture/picture_preview.h"

#include "capture/jpeg.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

constexpr int kPaneWidth = 180;
constexpr int kPaneHeight = 180;

const char *const kNoPicture = "(None)";

} // namespace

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
    picture_ = fileName.isEmpty() ? QImage() : LoadPicture(fileName);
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
