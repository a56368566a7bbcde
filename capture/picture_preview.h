// The preview pane of the save dialog: the selected existing picture scaled to fit, with its size
// in pixels, or a note that there is no picture.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

class PicturePreview : public QWidget {
    Q_OBJECT

public:
    explicit PicturePreview(QWidget *parent = nullptr);

    // Shows the picture in this file, or "no picture" when there is none.
    void ShowFile(const QString &fileName);
    void Clear();

    bool HasPicture() const { return !picture_.isNull(); }
    // The shown picture's own size (not the size it is drawn at).
    QSize PictureSize() const { return picture_.size(); }
    QImage Picture() const { return picture_; }
    QString SizeText() const;
    QString PictureText() const;
    // The picture as drawn in the pane, scaled to fit.
    QPixmap Shown() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Fit();

    QLabel *size_;
    QLabel *pictureLabel_;
    QImage picture_;
};
