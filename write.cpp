#include "write.h"

#include "modes/transitions.h"
#include "platform/platform.h"
#include "toolkit/application.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2()
    : DrawingWindow(PictureSource{[this](const QRect &area) { return FrozenScreen(area); },
                                  [this] { return FrozenScreenLater(); },
                                  {}}) {
    Form2 = this;
    setupUi(this);
    LoadStrip(Panel1);
    FormCreate();
    OnEvent(SpeedButton3, &SpeedButton::clicked, this, &TForm2::SpeedButton3Click);
    OnEvent(SpeedButton4, &SpeedButton::clicked, this, &TForm2::SpeedButton4Click);
    OnEvent(SpeedButton5, &SpeedButton::clicked, this, &TForm2::SpeedButton5Click);
    // Escape leaves as the button with the leave picture does.
    LeaveOnEscape([this] { SpeedButton3Click(this); });
}

void TForm2::FormCreate() {
    SetBorderNone();
    SetMaximised();
}

QPoint TForm2::LastPoint() {
    return Form2 ? Form2->MouseLastPoint() : QPoint(0, 0);
}

void TForm2::FormShow() {
    modes::WritingShown();
}

// The frozen screen: what the screen shows right before this window appears, once the window
// shown before it (the toolbar, this window before a clear, the whiteboard) is gone from it.
QImage TForm2::FrozenScreen(const QRect &onDisplay) {
    // Once shown (a monitor came in), the window itself is in the way. Where the screen beneath
    // it cannot be read, a monitor that comes is white, as on the whiteboard, and takes strokes.
    if (isVisible() && !ThePlatform().ReadsBeneathShown()) {
        QImage blank(onDisplay.size(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        return blank;
    }
    // The program's tooltips and menus show over every window, this one too: they are no part
    // of the screen to freeze.
    application::HideTransients();
    return ThePlatform().GrabBeneath(this, onDisplay);
}

// The screen beneath the shown window settles before it is read: the window follows a change of
// the monitors first. A white monitor comes at once.
bool TForm2::FrozenScreenLater() const {
    return isVisible() && ThePlatform().ReadsBeneathShown();
}

void TForm2::FormMouseMove(QObject *, Qt::MouseButtons Shift, int X, int Y) {
    MouseStroke(Shift, QPoint(X, Y));
}

void TForm2::SpeedButton3Click(QObject *) {
    modes::LeaveWriting();
}

void TForm2::SpeedButton4Click(QObject *) {
    modes::WritingToWhiteboard();
}

void TForm2::SpeedButton5Click(QObject *) {
    modes::ClearWriting();
}

// A close command from the window manager leaves writing mode properly instead of leaving the
// program with no window on screen.
void TForm2::FormCloseCommand() {
    modes::LeaveWriting();
}
