// A window that carries the tool strip: its own pen settings, its two colour dialogs, and the
// strip buttons every such window handles alike (exit, About, capture).
#pragma once

#include "strip/strip.h"
#include "toolkit/form.h"

#include <memory>

class ColourDialog;
class SavePictureDialog;

class StripWindow : public TForm {
    Q_OBJECT

public:
    explicit StripWindow(QWidget *parent = nullptr);
    ~StripWindow() override;

    ToolStrip &Strip() { return *strip_; }
    const ToolStrip &Strip() const { return *strip_; }

    ColourDialog *LCD = nullptr;
    ColourDialog *RCD = nullptr;
    SavePictureDialog *SavePictureDialog1 = nullptr;

    void LCPClick(QObject *Sender);
    void RCPClick(QObject *Sender);
    // The end request.
    void SpeedButton1Click(QObject *Sender);
    // Shows the About window modally.
    void SpeedButton2Click(QObject *Sender);
    // The window every strip's About button shows; the About window names itself when it is
    // made.
    static void SetAboutWindow(TForm *window);
    // A picture of the whole screen, saved as a JPEG file.
    void SpeedButton6Click(QObject *Sender);

protected:
    // Call once the window definition is loaded.
    void LoadStrip(QWidget *panel);

private:
    std::unique_ptr<ToolStrip> strip_;
};
