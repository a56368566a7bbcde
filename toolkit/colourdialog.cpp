/*
 * Runs Qt's colour dialog on this object's own colour and custom colours: Execute loads them into
 * Qt's shared set, shows the dialog modally on the primary monitor, and reads both back only when
 * accepted.
 */
#include "toolkit/colourdialog.h"

#include "toolkit/application.h"

#include <QColorDialog>

ColourDialog::ColourDialog(QWidget *owner) : QObject(owner), owner_(owner) {
}

bool ColourDialog::Execute() {
    // Qt keeps custom colours in one process-wide set: load this dialog's own into it first.
    for (int i = 0; i < int(custom_.size()); ++i)
        QColorDialog::setCustomColor(i, custom_[i].isValid() ? custom_[i] : QColor(Qt::white));
    QColorDialog chooser(color_, owner_);
    chooser.setOption(QColorDialog::DontUseNativeDialog);
    chooser.setWindowModality(Qt::ApplicationModal);
    application::OnPrimary(&chooser);
    if (chooser.exec() != QDialog::Accepted)
        return false;
    color_ = chooser.selectedColor().toRgb();
    for (int i = 0; i < int(custom_.size()); ++i) {
        const QColor c = QColorDialog::customColor(i);
        // Slots never defined were loaded as white; one still white stays undefined.
        custom_[i] = (!custom_[i].isValid() && c == QColor(Qt::white)) ? QColor() : c;
    }
    return true;
}
