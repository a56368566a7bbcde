// The save dialog of the capture: one per strip window, remembering the last confirmed name and
// file type for the run of the program, with a picture preview beside the file list.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

class SavePictureDialog : public QObject {
    Q_OBJECT

public:
    explicit SavePictureDialog(QWidget *owner);

    // Asks for a file name; true when the user confirmed one.
    bool Execute();
    // The full path of the last confirmed name; empty before the first. The file type chosen
    // with it is offered first at the next opening.
    QString FileName() const { return fileName_; }

    // The file-type list in the order the dialog offers it; the first is the default.
    static QStringList Filters();
    // The patterns one entry of the list stands for.
    static QStringList Patterns(const QString &filter);

private:
    void UseFilter(QFileDialog &chooser, const QString &filter, bool fromUser);

    QWidget *owner_;
    QString fileName_;
    QString filter_;
};
