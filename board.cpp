/*
 * Sets up the whiteboard window, where every area shown starts from a board filled with the
 * window's palette colour. Mouse moves become strokes, and the buttons, Escape and a
 * window-manager close switch modes. The constructor stores itself in the global Form3, which
 * LastPoint reads, answering (0, 0) before any board exists.
 */
#include "board.h"

#include "modes/transitions.h"
#include "toolkit/application.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3()
    : DrawingWindow(PictureSource{[this](const QRect &area) { return Blank(area); },
                                  {},
                                  [this] { return palette().color(QPalette::Window); }}) {
    Form3 = this;
    setupUi(this);
    LoadStrip(Panel1);
    FormCreate();
    OnEvent(SpeedButton3, &SpeedButton::clicked, this, &TForm3::SpeedButton3Click);
    OnEvent(SpeedButton4, &SpeedButton::clicked, this, &TForm3::SpeedButton4Click);
    OnEvent(SpeedButton5, &SpeedButton::clicked, this, &TForm3::SpeedButton5Click);
    // Escape leaves as the button with the leave picture does.
    LeaveOnEscape([this] { SpeedButton4Click(this); });
}

void TForm3::FormCreate() {
    // Borderless and maximised, the board covers the screen.
    SetBorderNone();
    SetMaximised();
}

QPoint TForm3::LastPoint() {
    return Form3 ? Form3->MouseLastPoint() : QPoint(0, 0);
}

QImage TForm3::Blank(const QRect &onDisplay) const {
    QImage board(onDisplay.size(), QImage::Format_RGB32);
    board.fill(palette().color(QPalette::Window));
    return board;
}

void TForm3::SpeedButton5Click(QObject *) {
    // Uses the same palette colour as Blank, so a cleared board matches a freshly shown one.
    Picture().Fill(palette().color(QPalette::Window));
}

void TForm3::FormMouseMove(QObject *, Qt::MouseButtons Shift, int X, int Y) {
    // Hands the held buttons with the point to the drawing window's stroke handling.
    MouseStroke(Shift, QPoint(X, Y));
}

void TForm3::SpeedButton3Click(QObject *) {
    modes::WhiteboardToWriting();
}

void TForm3::SpeedButton4Click(QObject *) {
    modes::WhiteboardToToolbar();
}

// A close command from the window manager goes back to the toolbar, as the leave button does.
void TForm3::FormCloseCommand() {
    modes::WhiteboardToToolbar();
}
