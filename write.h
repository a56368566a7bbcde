// The screen-writing window: covers the screen with the picture of the screen as it was when it
// appeared (the frozen screen), and the strokes drawn over it.
#pragma once

#include "drawing/drawing_window.h"
#include "ui_write.h"

class TForm2 : public DrawingWindow, public Ui::TForm2 {
    Q_OBJECT

public:
    TForm2();

    void FormCreate();
    // The window with an arrow: back to the toolbar.
    void SpeedButton3Click(QObject *Sender);
    // The lined page: the whiteboard.
    void SpeedButton4Click(QObject *Sender);
    // The blank page: clears the drawing; the window opens again over a fresh picture of the
    // screen.
    void SpeedButton5Click(QObject *Sender);

    // The last point of this window's strokes, kept from program start to end.
    static QPoint LastPoint();

protected:
    void FormShow() override;
    void FormMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y) override;
    void FormCloseCommand() override;

private:
    // The frozen screen of this part of the display.
    QImage FrozenScreen(const QRect &onDisplay);
    // Whether the frozen screen of a monitor that comes in is taken once the monitors settle.
    bool FrozenScreenLater() const;
};

extern TForm2 *Form2;
