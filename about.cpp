#include "about.h"

#include "capture/jpeg.h"
#include "platform/platform.h"
#include "strip/strip_window.h"
#include "toolkit/application.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>

TForm4 *Form4 = nullptr;

TForm4::TForm4() {
    Form4 = this;
    StripWindow::SetAboutWindow(this);
    setupUi(this);
    // The background is a JPEG picture: the program's own decoder reads it, as it does the save
    // dialog's previews.
    for (Image *image : {Image1, Image2})
        image->SetLoader(LoadPicture);
    LoadAnchors();
    BitBtn1->setFocus(); // the only control that takes the focus: Enter and Space reach it
    OnEvent(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
}

TForm4::~TForm4() {
    StripWindow::SetAboutWindow(nullptr);
}

bool TForm4::event(QEvent *event) {
    // As the window shows, before it is on screen: measuring the text loads its fonts, which
    // would hold back the start of the program.
    if (event->type() == QEvent::Show)
        Label1->adjustSize(); // the label's box just holds its text, whatever the font's metrics
    return TForm::event(event);
}

void TForm4::BitBtn1Click(QObject *) {
    Close();
}

QSize TForm4::OuterSize() const {
    return {property("outerWidth").toInt(), property("outerHeight").toInt()};
}

void TForm4::BeforeShown() {
    if (placed_)
        return;
    placed_ = true;
    move(CentredFramePosition(frameGeometry().size()));
}

QPoint TForm4::CentredFramePosition(QSize outer) const {
    // Centred on the screen the program works on, as the maximised windows cover it.
    const QRect bounds = ThePlatform().PrimaryScreen().logical;
    return {qMax(bounds.left(), bounds.left() + (bounds.width() - outer.width()) / 2),
            qMax(bounds.top(), bounds.top() + (bounds.height() - outer.height()) / 2)};
}

void TForm4::moveEvent(QMoveEvent *event) {
    TForm::moveEvent(event);
    FitFrame();
}

void TForm4::FitFrame() {
    // The window manager's frame is known only once it has framed the window; until then, and
    // without a window manager, the client area keeps the size of the design.
    if (fitted_ || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.isNull())
        return;
    fitted_ = true;
    const QSize outer = OuterSize();
    const QSize client(qMax(1, outer.width() - frame.width()),
                       qMax(1, outer.height() - frame.height()));
    // Framed during its first showing: centre the frame, not the bare client area. Size and
    // place go in one request, so the window moves once and never shows half done.
    const QPoint border = geometry().topLeft() - frameGeometry().topLeft();
    const QPoint corner =
        closedOnce_ ? frameGeometry().topLeft() : CentredFramePosition(client + frame);
    setGeometry(QRect(corner + border, client));
}

void TForm4::hideEvent(QHideEvent *event) {
    TForm::hideEvent(event);
    closedOnce_ = true;
}
