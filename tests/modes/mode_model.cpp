/*
 * The mode model: readable names for modes and operations, and ModeModel, which says which
 * operations each mode allows and applies one. Applying an operation moves the mode, copies pen
 * settings between strips and returns the window traffic the real program should show. Traffic
 * counts shows and hides per window, using the Window indices below. Apply does not itself consult
 * Allows.
 */
#include "tests/modes/mode_model.h"

#include <QStringList>

namespace {
// Indices into Traffic's shown and hidden arrays, in the same order as the names in Traffic::Text;
// the about window is index 3.
enum Window { Toolbar, Writing, Whiteboard };
} // namespace

QString ModeName(Mode mode) {
    switch (mode) {
    case Mode::Toolbar:
        return "toolbar mode";
    case Mode::Writing:
        return "writing mode";
    case Mode::Whiteboard:
        return "whiteboard mode from the toolbar";
    case Mode::WhiteboardOverWriting:
        return "whiteboard mode over writing";
    case Mode::Ended:
        return "ended";
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return {};
}

QString OpName(Op op) {
    switch (op) {
    case Op::Enter:
        return "enter writing";
    case Op::ToolbarToWhiteboard:
        return "toolbar to whiteboard";
    case Op::Leave:
        return "leave writing";
    case Op::Clear:
        return "clear writing";
    case Op::WritingToWhiteboard:
        return "writing to whiteboard";
    case Op::WhiteboardToToolbar:
        return "whiteboard to toolbar";
    case Op::WhiteboardToWriting:
        return "whiteboard to writing";
    case Op::CloseCommand:
        return "close command";
    case Op::ClearThenClose:
        return "clear and close command at once";
    case Op::Exit:
        return "exit";
    }
    return {};
}

QString Pen::Text() const {
    // Gives the left and right colour names and then the width, e.g. "#ff0000/#0000ff/4".
    return QString("%1/%2/%3").arg(left.name(), right.name()).arg(width);
}

QString Traffic::Text() const {
    QStringList parts;
    const char *names[] = {"toolbar", "writing", "whiteboard", "about"};
    // Only non-zero counts are listed, shown before hidden for each window: hidden[0] = 1 and
    // shown[1] = 1 give "toolbar hidden 1x, writing shown 1x".
    for (int i = 0; i < 4; ++i) {
        if (shown[i])
            parts << QString("%1 shown %2x").arg(names[i]).arg(shown[i]);
        if (hidden[i])
            parts << QString("%1 hidden %2x").arg(names[i]).arg(hidden[i]);
    }
    if (reopenTicks)
        parts << QString("%1 re-opening tick(s)").arg(reopenTicks);
    return parts.isEmpty() ? QString("nothing shown or hidden") : parts.join(", ");
}

// Toolbar mode and Ended both fall to the toolbar strip.
Strip ModeModel::Shown() const {
    switch (mode) {
    case Mode::Writing:
        return WritingStrip;
    case Mode::Whiteboard:
    case Mode::WhiteboardOverWriting:
        return WhiteboardStrip;
    default:
        return ToolbarStrip;
    }
}

// Exit is allowed from every mode but Ended; CloseCommand from writing or either whiteboard mode.
bool ModeModel::Allows(Op op) const {
    switch (op) {
    case Op::Enter:
    case Op::ToolbarToWhiteboard:
        return mode == Mode::Toolbar;
    case Op::Leave:
    case Op::Clear:
    case Op::WritingToWhiteboard:
    case Op::ClearThenClose:
        return mode == Mode::Writing;
    case Op::WhiteboardToToolbar:
    case Op::WhiteboardToWriting:
        return mode == Mode::Whiteboard || mode == Mode::WhiteboardOverWriting;
    case Op::CloseCommand:
        return mode == Mode::Writing || mode == Mode::Whiteboard ||
               mode == Mode::WhiteboardOverWriting;
    case Op::Exit:
        return mode != Mode::Ended;
    }
    return false;
}

Traffic ModeModel::Apply(Op op) {
    Traffic t;
    // Taken before the switch changes the mode, so the whiteboard operations know whether a
    // writing window lies beneath the whiteboard.
    const bool overWriting = mode == Mode::WhiteboardOverWriting;
    // CloseCommand acts as Leave in writing mode and as WhiteboardToToolbar otherwise;
    // ClearThenClose acts as Clear, so the last case labels are never reached.
    if (op == Op::CloseCommand)
        op = mode == Mode::Writing ? Op::Leave : Op::WhiteboardToToolbar;
    if (op == Op::ClearThenClose)
        op = Op::Clear;
    switch (op) {
    case Op::Enter:
        // Each hand-over copies the pen of the strip being left onto the strip being opened.
        pens[WritingStrip] = pens[ToolbarStrip];
        t.hidden[Toolbar] = 1;
        t.shown[Writing] = 1;
        mode = Mode::Writing;
        break;
    case Op::ToolbarToWhiteboard:
        pens[WhiteboardStrip] = pens[ToolbarStrip];
        t.hidden[Toolbar] = 1;
        t.shown[Whiteboard] = 1;
        mode = Mode::Whiteboard;
        break;
    case Op::Leave:
        pens[ToolbarStrip] = pens[WritingStrip];
        t.shown[Toolbar] = 1;
        t.hidden[Writing] = 1;
        mode = Mode::Toolbar;
        break;
    // The mode stays Writing: the writing window is hidden and shown once more, with one
    // re-opening tick.
    case Op::Clear:
        pens[ToolbarStrip] = pens[WritingStrip];
        t.hidden[Writing] = 1;
        t.shown[Writing] = 1;
        t.reopenTicks = 1;
        break;
    // The writing window stays shown beneath the whiteboard, so nothing is hidden.
    case Op::WritingToWhiteboard:
        pens[WhiteboardStrip] = pens[WritingStrip];
        t.shown[Whiteboard] = 1;
        mode = Mode::WhiteboardOverWriting;
        break;
    case Op::WhiteboardToToolbar:
        // Both the toolbar strip and the writing strip end up with the whiteboard's pen.
        pens[ToolbarStrip] = pens[WhiteboardStrip];
        pens[WritingStrip] = pens[ToolbarStrip];
        t.hidden[Whiteboard] = 1;
        // The writing window closes only when the whiteboard lay over it; from the toolbar it was
        // never shown, so the count is 0.
        t.hidden[Writing] = overWriting ? 1 : 0;
        t.shown[Toolbar] = 1;
        mode = Mode::Toolbar;
        break;
    case Op::WhiteboardToWriting:
        pens[ToolbarStrip] = pens[WhiteboardStrip];
        pens[WritingStrip] = pens[ToolbarStrip];
        t.hidden[Whiteboard] = 1;
        t.hidden[Writing] = overWriting ? 1 : 0;
        t.shown[Writing] = 1;
        t.reopenTicks = 1;
        mode = Mode::Writing;
        break;
    case Op::Exit:
        // Every open loop ends as cancelled; nothing is handed over or shown.
        t.hidden[Writing] = mode == Mode::Writing || overWriting ? 1 : 0;
        t.hidden[Whiteboard] = mode == Mode::Whiteboard || overWriting ? 1 : 0;
        mode = Mode::Ended;
        break;
    case Op::CloseCommand:
    case Op::ClearThenClose:
        break;
    }
    return t;
}
