// The dialogs the program opens (its colour and file choosers), found as a user sees them: as
// windows of the application, whichever of the program's windows opened them.
#pragma once

#include <QApplication>
#include <QWidget>

// The dialog of this kind that is open now, shown or about to be, while the call that opened it
// runs; null when there is none. The program's choosers live only as long as that call.
template <class Dialog> Dialog *OpenDialog() {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<Dialog *>(window))
            return dialog;
    return nullptr;
}
