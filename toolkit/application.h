// The program-wide application object: title, icon, the end request, and the error box that
// every handler reports an escaping error to.
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include <QObject>

class QWidget;

namespace application {

// Settings the toolkit needs before the QApplication object exists.
void PrepareProcess();
// Title, icon and Qt's own texts in simplified Chinese; call once the QApplication object exists.
void Initialise();
// Qt's own dialogs and boxes (the file and colour choosers, the error box's button) speak
// simplified Chinese whatever the user's locale: Qt's translation qtbase_zh_CN from this folder,
// or from Qt's own translations folder when none is given, replacing what an earlier call
// loaded. Without the file they keep Qt's English texts. True when the file was loaded.
bool LoadQtTranslation(const QString &folder = QString());

QString Title();

// The end request: every running loop ends as cancelled, then the main loop; exit status 0.
// It only marks the loops; the handler that asked runs to its end. It holds until the main loop
// it ends has returned: the run of the program is over then.
void Terminate();
bool Terminated();

// The error text as the error box shows it: a full stop is added when the last character sorts
// after ".".
QString WithFullStop(const QString &text);
// Makes a window that opens over the program's window in front (a modal window: the writing
// window, the whiteboard) belong to it, so that a desktop that shows only a full-screen window
// and its own dialogs shows this one too. Call before the window is shown.
void OverFront(QWidget *window);
// A dialog about to open goes on the primary monitor: where its owner covers several monitors,
// or it has none and the desktop has several, it is centred there rather than where Qt would
// put it (over the middle of all monitors, or on the one under the pointer).
void OnPrimary(QWidget *dialog);
// The program's tooltips leave the screen at once, and its open menus close as Escape closes
// them: before the screen is read for a picture of what lies beneath the program, which would
// otherwise keep them. A tooltip asked for later comes as usual.
void HideTransients();
// Shows the error box: error icon, OK, the application title as caption.
void ShowError(const QString &text);
void ShowException(const std::exception &error);

// Runs a handler body; an error escaping it is shown in the error box and the program goes on.
// False when that happened.
template <class Body> bool Guard(Body &&body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception &error) {
        ShowException(error);
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace application

// Connects a control's signal to a form's handler `void Handler(QObject *Sender)`, with the
// handler boundary that keeps errors out of Qt's event loop.
template <class Control, class Signal, class Form>
void OnEvent(Control *control, Signal signal, Form *form, void (Form::*handler)(QObject *)) {
    QObject::connect(control, signal, form, [control, form, handler] {
        application::Guard([&] { (form->*handler)(control); });
    });
}
