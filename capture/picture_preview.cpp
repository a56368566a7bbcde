#include "capture/picture_preview.h"

#include "capture/jpeg.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kPaneWidth = 180;
constexpr int kPaneHeight = 180;

const char *const kNoPicture = "(None)";

// Large pictures shrink to the room keeping their proportions; small ones keep their size.
QImage Fitted(const QImage &picture, QSize room) {
    if (picture.width() <= room.width() && picture.height() <= room.height())
        return picture;
    return picture.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                          Qt::SmoothTransformation);
}

// The file's picture and, as the pane would show it, the same fitted to the room.
PicturePreview::Decoded Read(const QString &fileName, QSize room) {
    PicturePreview::Decoded read;
    read.picture = LoadPicture(fileName);
    if (!read.picture.isNull())
        read.shown = Fitted(read.picture, room);
    read.room = room;
    return read;
}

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
    // The watcher reports only the future it watches now: a reading that an earlier selection
    // started is dropped when a new one replaces it, and all of them when the pane goes.
    connect(&reading_, &QFutureWatcher<Decoded>::finished, this, [this] {
        // An empty future (nothing selected) finishes too, without a picture.
        const QFuture<Decoded> read = reading_.future();
        Show(read.resultCount() > 0 ? read.result() : Decoded());
    });
    Clear();
}

void PicturePreview::ShowFile(const QString &fileName) {
    Clear();
    pending_ = !fileName.isEmpty();
    // Scaling a big picture down takes as long as reading it: both happen away from the window.
    reading_.setFuture(pending_ ? QtConcurrent::run(Read, fileName, Room()) : QFuture<Decoded>());
}

void PicturePreview::Show(const Decoded &read) {
    pending_ = false;
    picture_ = read.picture;
    if (picture_.isNull()) {
        Clear();
        return;
    }
    size_->setText(QStringLiteral("%1 x %2").arg(picture_.width()).arg(picture_.height()));
    pictureLabel_->setText(QString());
    if (read.room == Room())
        pictureLabel_->setPixmap(QPixmap::fromImage(read.shown));
    else
        Fit();
}

QSize PicturePreview::Room() const {
    return pictureLabel_->contentsRect().size();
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

void PicturePreview::Fit() {
    pictureLabel_->setPixmap(QPixmap::fromImage(Fitted(picture_, Room())));
}
