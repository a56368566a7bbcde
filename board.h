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
    void BeforeShown() override;
    QImage NewArea(const QRect &onDisplay) override;
    void FormMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y) override;
    // Escape leaves as the button with the leave picture does.
    void LeaveByKey() override;
    void FormCloseCommand() override;
};

extern TForm3 *Form3;
