// A picture control: shows its picture at the picture's natural size from the control's top-left
// corner, cut at the control's edges and never stretched; whatever lies beneath shows around it.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class Image : public QWidget {
    Q_OBJECT
    // A file or resource path. JPEG files go through the program's own libjpeg decoder, the one
    // the save dialog's preview uses, so a picture looks the same wherever the program shows it.
    Q_PROPERTY(QString picture READ picture WRITE setPicture)

public:
    explicit Image(QWidget *parent = nullptr);

    QString picture() const { return picture_; }
    // An unreadable picture leaves the control empty.
    void setPicture(const QString &path);
    const QPixmap &Pixmap() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString picture_;
    mutable QPixmap pixmap_;
    mutable bool loaded_ = false;
};
