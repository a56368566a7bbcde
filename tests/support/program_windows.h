// The program's four windows built in this test process in the program's order, so tests can
// drive the real windows, strips and modes without a separate process.
#pragma once

#include "M_unit.h"
#include "about.h"
#include "board.h"
#include "main_loop.h"
#include "toolkit/application.h"
#include "write.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <memory>

// Each set starts as a new run of the program would: not ended, whatever an earlier test did.
class ProgramWindows {
public:
    ProgramWindows()
        : form1_(std::make_unique<TForm1>()), form2_(std::make_unique<TForm2>()),
          form3_(std::make_unique<TForm3>()), form4_(std::make_unique<TForm4>()) {
        EndRun();
    }
    ~ProgramWindows() {
        form4_.reset();
        form3_.reset();
        form2_.reset();
        form1_.reset();
        EndRun();
    }

    // Shows the toolbar as the program does at start; true once it is on the screen.
    static bool ShowToolbar() {
        Form1->Show();
        return QTest::qWaitForWindowExposed(Form1);
    }

    // Hides both drawing windows and shows this one, each step seen through on the screen.
    static void ShowOnly(DrawingWindow *w) {
        for (DrawingWindow *other :
             {static_cast<DrawingWindow *>(Form2), static_cast<DrawingWindow *>(Form3)}) {
            other->Hide();
            // A window mapped again before the window manager saw it go misses its expose.
            QTRY_VERIFY(!other->windowHandle() || !other->windowHandle()->isExposed());
        }
        w->Show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    // The toolbar window's timer of that name ("Timer1", "Timer2"), to watch: only the window
    // itself starts and stops it. Timer1 is active while the window is kept on top, its ticks
    // resting or not.
    static QTimer *ToolbarTimer(const char *name) {
        return Form1->findChild<QTimer *>(QLatin1String(name));
    }

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
};

// main() for a QtTest class that needs the program's process settings and application object.
#define DORVIK_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char **argv) {                                                              \
        application::PrepareProcess();                                                             \
        QApplication app(argc, argv);                                                              \
        application::Initialise();                                                                 \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
