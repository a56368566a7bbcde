// A picture button that never takes the focus: drawn pressed while the left button is held on
// it, it clicks on release over it. Its picture leaves out every pixel of the colour of the
// picture's bottom-left pixel, so the button face shows through there.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class SpeedButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QPixmap picture READ picture WRITE setPicture)

public:
    explicit SpeedButton(QWidget *parent = nullptr);

    QPixmap picture() const { return picture_; }
    void setPicture(const QPixmap &picture);

    QSize sizeHint() const override { return {23, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap picture_;
};
