// The hand-over of the pen settings from one strip to another at a change of mode.
#pragma once

class ToolStrip;

// Which reading of the source's width a hand-over uses: the number its width box shows, or its
// spinner's position. The box is read-only and the spinner writes every change into it, so the
// two readings agree; each hand-over keeps the one it has always made (the spinner's into the
// whiteboard, the box's everywhere else), and only the box's can fail: a text that is not a
// whole number is an error.
enum class WidthFrom { Box, Spinner };

// Copies left colour, right colour and width, in that order.
void CopyPenSettings(const ToolStrip &from, ToolStrip &to, WidthFrom widthFrom);
