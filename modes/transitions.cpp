#include "modes/transitions.h"

#include "M_unit.h"
#include "board.h"
#include "modes/handover.h"
#include "strip/strip.h"
#include "write.h"

#include <QTimer>

namespace modes {

void EnterWriting() {
    Form1->Timer1->stop();
    Form1->Hide();
    Form2->ShowModal();
}

void ToolbarToWhiteboard() {
    Form1->Timer1->stop();
    Form1->Hide();
    CopyPenSettings(Form1->Strip(), Form3->Strip(), WidthFrom::Spinner);
    Form3->ShowModal();
}

void ReopenWriting() {
    Form2->ShowModal();
}

void ToolbarShown() {
    CopyPenSettings(Form1->Strip(), Form2->Strip(), WidthFrom::Box);
}

void WritingShown() {
    CopyPenSettings(Form1->Strip(), Form2->Strip(), WidthFrom::Box);
    Form1->Timer2->stop();
}

void LeaveWriting() {
    Form2->Close();
    CopyPenSettings(Form2->Strip(), Form1->Strip(), WidthFrom::Box);
    Form1->Show();
    Form1->Timer1->start();
}

void ClearWriting() {
    Form1->Timer2->start();
    CopyPenSettings(Form2->Strip(), Form1->Strip(), WidthFrom::Box);
    Form2->Close();
}

void WritingToWhiteboard() {
    Form2->Close();
    CopyPenSettings(Form2->Strip(), Form3->Strip(), WidthFrom::Spinner);
    Form3->ShowModal();
}

void WhiteboardToToolbar() {
    Form3->Close();
    CopyPenSettings(Form3->Strip(), Form1->Strip(), WidthFrom::Box);
    Form1->Show();
    Form1->Timer1->start();
}

void WhiteboardToWriting() {
    Form3->Close();
    CopyPenSettings(Form3->Strip(), Form1->Strip(), WidthFrom::Box);
    Form1->Timer2->start();
}

} // namespace modes
