// The floating toolbar window, the program's main window: a see-through band at the top right
// of the screen of which only the tool strip shows, kept above every other window by a 5 ms tick.
#pragma once

#include "strip/strip_window.h"
#include "ui_M_unit.h"

class QTimer;

class TForm1 : public StripWindow, public Ui::TForm1 {
    Q_OBJECT

public:
    TForm1();

    // Timer1 keeps the window on top; Timer2 re-opens the writing window after a clear. The
    // changes of mode start and stop them; a stopped timer starts a fresh interval. Timer1 runs
    // from its start to its stop; its ticks rest, at a long interval, while the display reports
    // nothing over the window.
    void StartTimer1();
    void StopTimer1();
    void StartTimer2();
    void StopTimer2();

    void FormCreate();
    // The pencil: writing mode.
    void SpeedButton3Click(QObject *Sender);
    void Timer1Timer();
    void Timer2Timer();
    // The lined page: the whiteboard. (The blank page, SpeedButton5, does nothing here.)
    void SpeedButton4Click(QObject *Sender);

protected:
    void FormShow() override;
    // The strip comes back over a presenter's slideshow without taking its keyboard.
    bool TakesKeyboardOnShow() const override { return false; }
    // The strip's band: only the strip's own rectangle at the top right of the primary screen.
    // The window is see-through everywhere but on the strip, so the rest of a full-screen window
    // would only be a burden to the window system (and shows black, or takes clicks, where the
    // server ignores shapes).
    QRect PlacedArea() const override;
    // The strip sits where it would on a window as large as the screen.
    QRect AnchorArea() const override;
    bool CoversScreen() const override { return false; }

private:
    // Something may have risen over the window: the ticks resume if Timer1 is on.
    void Covered();

    QTimer *Timer1;
    QTimer *Timer2;
};

extern TForm1 *Form1;
