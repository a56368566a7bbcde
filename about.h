// The About window: the program's title and icon over a background picture, a link to the
// program's web page, and an OK button.
#pragma once

#include "toolkit/form.h"
#include "ui_about.h"

class TForm4 : public TForm, public Ui::TForm4 {
    Q_OBJECT

public:
    TForm4();

    void BitBtn1Click(QObject *Sender);
};

extern TForm4 *Form4;
