// The program's entry: the title, the four windows in their order, the event loop.
#include "M_unit.h"
#include "about.h"
#include "board.h"
#include "platform/platform.h"
#include "toolkit/application.h"
#include "write.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int, char **argv) {
    const QString problem = PreparePlatform();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "dorvik: %s\n", qPrintable(problem));
        return 1;
    }
    application::PrepareProcess();
    // No command line is read: Qt sees the program's name only.
    int argc = 1;
    char *args[] = {argv[0], nullptr};
    QApplication app(argc, args);
    application::Initialise();

    auto form1 = std::make_unique<TForm1>();
    auto form2 = std::make_unique<TForm2>();
    auto form3 = std::make_unique<TForm3>();
    auto form4 = std::make_unique<TForm4>();
    Form1->Show();
    const int status = app.exec();
    for (TForm *form : {static_cast<TForm *>(Form4), static_cast<TForm *>(Form3),
                        static_cast<TForm *>(Form2), static_cast<TForm *>(Form1)})
        form->hide();
    return status; // the windows go last-created-first
}
