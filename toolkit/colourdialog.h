// A colour chooser that keeps its own current colour and its own sixteen custom colours for the
// run of the program; nothing of it is saved.
#pragma once

#include <QColor>
#include <QObject>
#include <array>

class ColourDialog : public QObject {
    Q_OBJECT

public:
    explicit ColourDialog(QWidget *owner);

    // Opens the chooser modally at the current colour; true when the user confirmed, and the
    // chosen colour is then the current one. A cancelled run changes nothing.
    bool Execute();
    QColor Color() const { return color_; }

private:
    QWidget *owner_;
    QColor color_{Qt::black};
    std::array<QColor, 16> custom_; // invalid: never defined
};
