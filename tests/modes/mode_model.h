// A small model of the program's modes for the tests: for every user operation, the mode that
// follows, the pen settings each strip then holds, and which windows show or hide on the way.
#pragma once

#include <QColor>
#include <QString>

#include <array>

enum class Mode { Toolbar, Writing, Whiteboard, WhiteboardOverWriting, Ended };

QString ModeName(Mode mode);

// The strips, in the order of the windows: toolbar, writing, whiteboard.
enum Strip { ToolbarStrip, WritingStrip, WhiteboardStrip };

struct Pen {
    QColor left{255, 0, 0};
    QColor right{0, 255, 0};
    int width = 3;
    bool operator==(const Pen &) const = default;
    QString Text() const;
};

// How often each of the four windows (toolbar, writing, whiteboard, About) was shown and hidden
// during one step, and how often a tick of the re-open timer showed the writing window again.
struct Traffic {
    std::array<int, 4> shown{};
    std::array<int, 4> hidden{};
    int reopenTicks = 0;
    bool operator==(const Traffic &) const = default;
    QString Text() const;
};

// The user operations that change the mode.
enum class Op {
    Enter,               // toolbar's writing button
    ToolbarToWhiteboard, // toolbar's whiteboard button
    Leave,               // writing window's leave button
    Clear,               // writing window's clear button
    WritingToWhiteboard, // writing window's whiteboard button
    WhiteboardToToolbar, // whiteboard's leave button
    WhiteboardToWriting, // whiteboard's writing button
    CloseCommand,        // the window manager closes the window of the mode
    ClearThenClose,      // a clear and a close command handled in one go
    Exit,                // the strip's exit button
};

QString OpName(Op op);

class ModeModel {
public:
    Mode mode = Mode::Toolbar;
    std::array<Pen, 3> pens;

    // The strip the user sees in the present mode.
    Strip Shown() const;
    bool Allows(Op op) const;
    // Moves the model on; returns the window traffic the operation causes.
    Traffic Apply(Op op);
};
