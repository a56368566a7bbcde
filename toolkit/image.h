// A picture control: shows its picture at the picture's natural size from the control's top-left
// corner, cut at the control's edges and never stretched; whatever lies beneath shows around it.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class Image : public QWidget {
    Q_OBJECT
    // A file or resource path, read by the control's loader when it is first drawn.
    Q_PROPERTY(QString picture READ picture WRITE setPicture)

public:
    // Reads a picture file; a null image for anything unreadable.
    using Loader = QImage (*)(const QString &path);

    explicit Image(QWidget *parent = nullptr);

    // The window that holds the control may give it the program's own decoder, so that a
    // picture looks the same wherever the program shows it. Without one, Qt reads the file.
    void SetLoader(Loader loader);

    QString picture() const { return picture_; }
    // An unreadable picture leaves the control empty.
    void setPicture(const QString &path);
    const QPixmap &Pixmap() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString picture_;
    Loader loader_ = nullptr;
    mutable QPixmap pixmap_;
    mutable bool loaded_ = false;
};
