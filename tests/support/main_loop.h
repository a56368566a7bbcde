// A test process plays several runs of the program, one after another: each starts as the
// program does, with no end request left over from an earlier one.
#pragma once

#include <QCoreApplication>
#include <QTimer>

// Runs the main loop once and lets it return, as a run of the program ends. The program forgets
// its end request once the main loop it ends has returned, and Qt starts no loop after an end
// request made outside the main loop until a main loop has run.
inline void EndRun() {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
