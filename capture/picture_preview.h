// The preview pane of the save dialog: the selected existing picture scaled to fit, with its size
// in pixels, or a note that there is no picture.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

class PicturePreview : public QWidget {
    Q_OBJECT

public:
    // What is read away from the window: the picture, and the picture as the pane shows it in
    // a room of the given size.
    struct Decoded {
        QImage picture;
        QImage shown;
        QSize room;
    };

    explicit PicturePreview(QWidget *parent = nullptr);

    // Shows the picture in this file, or "no picture" when there is none. The file is read away
    // from the user-interface thread, so a huge or hostile file never stops the dialog from
    // answering; the pane shows "no picture" meanwhile, and only the latest file's picture ever
    // shows.
    void ShowFile(const QString &fileName);
    void Clear();
    // A file is being read for the pane.
    bool Reading() const { return pending_; }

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
    void Show(const Decoded &read);
    QSize Room() const;

    QLabel *size_;
    QLabel *pictureLabel_;
    QImage picture_;
    QFutureWatcher<Decoded> reading_;
    bool pending_ = false;
};
