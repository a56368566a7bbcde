/*
 * Wraps the strip's controls, which it finds by object name under a panel. The colour getters and
 * setters go straight to the two swatches, and the width is read from either the text box or the
 * spinner. ColourFor picks a swatch's colour from the mouse buttons held. ChooseColour runs a
 * colour dialog and writes the choice back to the swatch only if that swatch still exists.
 */
#include "strip/strip.h"

#include "base/error.h"
#include "toolkit/colourdialog.h"
#include "toolkit/colourpanel.h"
#include "toolkit/updown.h"

#include <QLineEdit>
#include <QPointer>

namespace {
// A missing name stops at the assertion only in debug builds; elsewhere a null pointer is returned
// and the constructor stores it as it is.
template <class T> T *Control(QWidget *panel, const char *name) {
    T *control = panel->findChild<T *>(QLatin1String(name));
    Q_ASSERT_X(control, "ToolStrip", name);
    return control;
}
} // namespace

ToolStrip::ToolStrip(QWidget *panel)
    : left_(Control<ColourPanel>(panel, "LCP")), right_(Control<ColourPanel>(panel, "RCP")),
      box_(Control<QLineEdit>(panel, "Edit1")), spinner_(Control<UpDown>(panel, "UpDown1")) {
}

QColor ToolStrip::LeftColour() const {
    return left_->color();
}
void ToolStrip::SetLeftColour(const QColor &colour) {
    left_->setColor(colour);
}
QColor ToolStrip::RightColour() const {
    return right_->color();
}
void ToolStrip::SetRightColour(const QColor &colour) {
    right_->setColor(colour);
}

std::optional<QColor> ToolStrip::ColourFor(Qt::MouseButtons buttons) const {
    if (buttons & Qt::LeftButton)
        return LeftColour();
    if (buttons & Qt::RightButton)
        return RightColour();
    return std::nullopt;
}

int ToolStrip::WidthFromBox() const {
    bool ok = false;
    const QString text = box_->text();
    // Base 10 is fixed, so text such as "0x10" fails. Empty text and numbers outside the int range
    // also fail, and all these failures throw.
    const int width = text.toInt(&ok, 10);
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return width;
}

int ToolStrip::WidthFromSpinner() const {
    return spinner_->position();
}
void ToolStrip::SetWidth(int width) {
    spinner_->setPosition(width);
}

void ChooseColour(ColourDialog &dialog, ColourPanel &swatch) {
    // The dialog runs a loop of its own: the swatch is found again once it has ended.
    const QPointer<ColourPanel> target(&swatch);
    // Execute runs first and the pointer is checked after it, because a swatch destroyed during
    // the dialog's loop leaves the QPointer null.
    if (dialog.Execute() && target)
        target->setColor(dialog.Color());
}
