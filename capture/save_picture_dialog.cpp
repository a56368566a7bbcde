#include "capture/save_picture_dialog.h"

#include <QFileDialog>

SavePictureDialog::SavePictureDialog(QWidget *owner) : QObject(owner), owner_(owner) {}

bool SavePictureDialog::Execute() {
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!fileName_.isEmpty())
        dialog.selectFile(fileName_);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName_ = dialog.selectedFiles().constFirst();
    filter_ = dialog.selectedNameFilter();
    return true;
}
