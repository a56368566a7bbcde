#include "about.h"

#include "toolkit/application.h"

TForm4 *Form4 = nullptr;

TForm4::TForm4() {
    Form4 = this;
    setupUi(this);
    OnEvent(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
}

void TForm4::BitBtn1Click(QObject *) { Close(); }
