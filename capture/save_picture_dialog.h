// The save dialog of the capture: one per strip window, remembering the last confirmed name and
// file type for the run of the program.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

class SavePictureDialog : public QObject {
    Q_OBJECT

public:
    explicit SavePictureDialog(QWidget *owner);

    // Asks for a file name; true when the user confirmed one.
    bool Execute();
    QString FileName() const { return fileName_; }
    QString SelectedFilter() const { return filter_; }

private:
    QWidget *owner_;
    QString fileName_;
    QString filter_;
};
