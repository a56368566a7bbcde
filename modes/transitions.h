// The changes of mode between the toolbar, writing and the whiteboard, and the hand-over of the
// pen settings that goes with each. Each function is the whole body of a strip button's click,
// a timer tick or a show handler; the mode itself is only which windows are shown, which modal
// loop runs inside which, and which timer runs.
#pragma once

namespace modes {

void EnterWriting();        // toolbar's enter-writing button
void ToolbarToWhiteboard(); // toolbar's whiteboard button
void ReopenWriting();       // tick of the re-open timer
void ToolbarShown();        // the toolbar window's show handler
void WritingShown();        // the writing window's show handler
void LeaveWriting();        // writing window's leave button
void ClearWriting();        // writing window's clear button
void WritingToWhiteboard(); // writing window's whiteboard button
void WhiteboardToToolbar(); // whiteboard's leave button
void WhiteboardToWriting(); // whiteboard's writing button

} // namespace modes
