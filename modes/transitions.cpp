#include "modes/transitions.h"

#include "modes/handover.h"
#include "strip/strip.h"
#include "toolkit/application.h"

// The one place a layer reaches back up to the windows: a change of mode hides one of the
// program's global windows and shows another, and the windows' buttons call these changes.
#include "M_unit.h"
#include "board.h"
#include "write.h"

namespace modes {

namespace {

// The window whose strip a mode was entered from.
enum class From { Toolbar, Writing };

// The toolbar is the mode that is always reachable: a window of another mode that fails to come
// on screen (the screen cannot be read, an X error, no memory for its picture) must not leave the
// program running with nothing of it on screen. The error box comes first, as for any failed
// command, then the toolbar as leaving the mode would show it, with the re-open timer stopped.
// The body runs the new mode's loop: the strip the pen settings go back from is named by its
// window, and found once that loop has ended.
template <class Body> void Entering(From from, Body &&body) {
    if (application::Guard(std::forward<Body>(body)))
        return;
    Form1->StopTimer2();
    if (application::Terminated())
        return;
    if (from == From::Writing)
        CopyPenSettings(Form2->Strip(), Form1->Strip(), WidthFrom::Box);
    Form1->Show();
    Form1->StartTimer1();
}

} // namespace

void EnterWriting() {
    Entering(From::Toolbar, [] {
        Form1->StopTimer1();
        Form1->Hide();
        Form2->ShowModal();
    });
}

void ToolbarToWhiteboard() {
    Entering(From::Toolbar, [] {
        Form1->StopTimer1();
        Form1->Hide();
        CopyPenSettings(Form1->Strip(), Form3->Strip(), WidthFrom::Spinner);
        Form3->ShowModal();
    });
}

void ReopenWriting() {
    // The tick re-opens the writing window only once the windows it replaces are gone, their
    // loops unwound and their windows hidden. A tick can come while a loop that a clear or the
    // whiteboard marked to end has not returned yet, in the same batch of events or behind a
    // slow handler; opened then, the new loop would run inside the one that is to end, and keep
    // its window on screen. The next tick tries again.
    if (Form2->InModalLoop() || Form3->InModalLoop() || Form3->isVisible())
        return;
    Entering(From::Toolbar, [] { Form2->ShowModal(); });
}

void ToolbarShown() {
    CopyPenSettings(Form1->Strip(), Form2->Strip(), WidthFrom::Box);
}

void WritingShown() {
    CopyPenSettings(Form1->Strip(), Form2->Strip(), WidthFrom::Box);
    Form1->StopTimer2();
}

void LeaveWriting() {
    Form2->Close();
    CopyPenSettings(Form2->Strip(), Form1->Strip(), WidthFrom::Box);
    Form1->Show();
    Form1->StartTimer1();
}

void ClearWriting() {
    Form1->StartTimer2();
    CopyPenSettings(Form2->Strip(), Form1->Strip(), WidthFrom::Box);
    Form2->Close();
}

void WritingToWhiteboard() {
    Entering(From::Writing, [] {
        Form2->Close();
        CopyPenSettings(Form2->Strip(), Form3->Strip(), WidthFrom::Spinner);
        Form3->ShowModal();
    });
}

void WhiteboardToToolbar() {
    Form3->Close();
    CopyPenSettings(Form3->Strip(), Form1->Strip(), WidthFrom::Box);
    Form1->Show();
    Form1->StartTimer1();
}

void WhiteboardToWriting() {
    Form3->Close();
    CopyPenSettings(Form3->Strip(), Form1->Strip(), WidthFrom::Box);
    Form1->StartTimer2();
}

} // namespace modes
