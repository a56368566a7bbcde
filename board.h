// The whiteboard window: a white surface covering the screen to draw strokes on.
#pragma once

#include "drawing/drawing_window.h"
#include "ui_board.h"

class TForm3 : public DrawingWindow, public Ui::TForm3 {
    Q_OBJECT

public:
    TForm3();

    void FormCreate();
    // The pencil: back to writing mode.
    void SpeedButton3Click(QObject *Sender);
    // The window with an arrow: back to the toolbar.
    void SpeedButton4Click(QObject *Sender);
    // The blank page: turns the whole whiteboard white again.
    void SpeedButton5Click(QObject *Sender);

    static QPoint LastPoint();

protected:
    void FormMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y) override;
    void FormCloseCommand() override;

private:
    // The blank board of this part of the display: every showing starts from one.
    QImage Blank(const QRect &onDisplay) const;
};

extern TForm3 *Form3;
