// The hand-over of the pen settings from one strip to another at a change of mode.
#pragma once

class ToolStrip;

// Which reading of the source's width a hand-over uses.
enum class WidthFrom { Box, Spinner };

// Copies left colour, right colour and width, in that order.
void CopyPenSettings(const ToolStrip &from, ToolStrip &to, WidthFrom widthFrom);
