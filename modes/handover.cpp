/*
 * Hands one strip's left and right colours and its width, read as the caller chooses, to another
 * strip.
 */
#include "modes/handover.h"

#include "strip/strip.h"

void CopyPenSettings(const ToolStrip &from, ToolStrip &to, WidthFrom widthFrom) {
    to.SetLeftColour(from.LeftColour());
    to.SetRightColour(from.RightColour());
    to.SetWidth(widthFrom == WidthFrom::Box ? from.WidthFromBox() : from.WidthFromSpinner());
}
