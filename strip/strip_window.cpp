/*
 * Sets a strip window up once its definition is loaded. It builds the ToolStrip from the panel,
 * makes two colour dialogs and a save-picture dialog with this window as parent, and connects the
 * swatch and button clicks to their handlers. The About window lives in a single static that every
 * strip window shares.
 */
#include "strip/strip_window.h"

#include "capture/capture.h"
#include "toolkit/application.h"
#include "toolkit/colourdialog.h"
#include "toolkit/colourpanel.h"
#include "toolkit/speedbutton.h"

namespace {
// Null until SetAboutWindow is called, and while it stays null the About button does nothing.
TForm *aboutWindow = nullptr;
}

StripWindow::StripWindow(QWidget *parent) : TForm(parent) {
}

void StripWindow::SetAboutWindow(TForm *window) {
    aboutWindow = window;
}

StripWindow::~StripWindow() = default;

void StripWindow::LoadStrip(QWidget *panel) {
    // This must happen before the handlers are connected, because they dereference strip_. Calling
    // Strip() before LoadStrip dereferences a null pointer.
    strip_ = std::make_unique<ToolStrip>(panel);
    LCD = new ColourDialog(this);
    RCD = new ColourDialog(this);
    SavePictureDialog1 = NewSavePictureDialog(this);
    OnEvent(strip_->Left(), &ColourPanel::clicked, this, &StripWindow::LCPClick);
    OnEvent(strip_->Right(), &ColourPanel::clicked, this, &StripWindow::RCPClick);
    // Unlike the strip's own controls, these buttons are looked up without an assertion.
    auto button = [panel](const char *name) {
        return panel->findChild<SpeedButton *>(QLatin1String(name));
    };
    OnEvent(button("SpeedButton1"), &SpeedButton::clicked, this, &StripWindow::SpeedButton1Click);
    OnEvent(button("SpeedButton2"), &SpeedButton::clicked, this, &StripWindow::SpeedButton2Click);
    OnEvent(button("SpeedButton6"), &SpeedButton::clicked, this, &StripWindow::SpeedButton6Click);
    LoadAnchors();
}

void StripWindow::LCPClick(QObject *) {
    ChooseColour(*LCD, *strip_->Left());
}

void StripWindow::RCPClick(QObject *) {
    ChooseColour(*RCD, *strip_->Right());
}

void StripWindow::SpeedButton1Click(QObject *) {
    application::Terminate();
}

void StripWindow::SpeedButton2Click(QObject *) {
    if (aboutWindow)
        aboutWindow->ShowModal();
}

void StripWindow::SpeedButton6Click(QObject *) {
    CaptureScreen(*SavePictureDialog1);
}
