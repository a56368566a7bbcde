// The tool strip a window carries: its swatches and width hold that window's copy of the pen
// settings, and its swatches choose their colours through the window's own colour dialogs.
#pragma once

#include <QColor>
#include <optional>

class ColourDialog;
class ColourPanel;
class QLineEdit;
class QWidget;
class UpDown;

class ToolStrip {
public:
    // The strip's controls, found by name under the strip panel of a loaded window definition.
    explicit ToolStrip(QWidget *panel);

    QColor LeftColour() const;
    void SetLeftColour(const QColor &colour);
    QColor RightColour() const;
    void SetRightColour(const QColor &colour);
    // The colour the buttons held draw in: the left button (also with the right) the left
    // colour, the right button alone the right colour, none of them nothing. The pen's tip is
    // the left button, and with its side button the right one alone.
    std::optional<QColor> ColourFor(Qt::MouseButtons buttons) const;
    // The width as the width box shows it; a text that is not a whole number is an error.
    int WidthFromBox() const;
    int WidthFromSpinner() const;
    void SetWidth(int width);

    ColourPanel *Left() const { return left_; }
    ColourPanel *Right() const { return right_; }
    QLineEdit *Box() const { return box_; }
    UpDown *Spinner() const { return spinner_; }

private:
    ColourPanel *left_;
    ColourPanel *right_;
    QLineEdit *box_;
    UpDown *spinner_;
};

// A swatch's click: choose a colour in its dialog; on OK the swatch takes it, otherwise nothing
// changes.
void ChooseColour(ColourDialog &dialog, ColourPanel &swatch);
