/*
 * Keeps a bottom-first copy of the root's children and, after each change to the list or the
 * watch, works out again whether the watched window is covered, so Covered only reads a flag.
 * Events about a window not in the list change nothing, except Created, Configured and
 * ReparentedToRoot, which add it.
 */
#include "platform/stacking.h"

#include <algorithm>

void StackingModel::Reset(const std::vector<Window> &bottomToTop) {
    windows_ = bottomToTop;
    Update();
}

void StackingModel::Watch(Id window, const QRect &part) {
    watched_ = window;
    part_ = part;
    Update();
}

long StackingModel::IndexOf(Id window) const {
    for (std::size_t i = 0; i < windows_.size(); ++i)
        if (windows_[i].id == window)
            return long(i);
    return -1;
}

// Removing any existing entry first keeps each id in the list once: a window reported again moves
// to the top.
void StackingModel::PlaceOnTop(const Window &window) {
    const long at = IndexOf(window.id);
    if (at >= 0)
        windows_.erase(windows_.begin() + at);
    windows_.push_back(window);
}

void StackingModel::Created(const Window &window) {
    // A new window starts on top of its siblings.
    PlaceOnTop(window);
    Update();
}

void StackingModel::Destroyed(Id window) {
    const long at = IndexOf(window);
    if (at < 0)
        return;
    windows_.erase(windows_.begin() + at);
    Update();
}

// A window not yet known enters with the reported geometry, unmapped and not ours; a known one
// keeps its flags.
void StackingModel::Configured(Id window, const QRect &geometry, Id aboveSibling) {
    long at = IndexOf(window);
    Window moved{window, geometry, false};
    if (at >= 0) {
        moved = windows_[at];
        moved.geometry = geometry;
        windows_.erase(windows_.begin() + at);
    }
    // Right above its sibling; at the bottom when it has none below it.
    long below = aboveSibling == kNone ? -1 : IndexOf(aboveSibling);
    // The index is taken after the window itself was erased. Example: three others left and an
    // unknown sibling gives below 2, so the window goes in at index 3, the top.
    if (aboveSibling != kNone && below < 0)
        below = long(windows_.size()) - 1; // a sibling not known yet: assume the worst
    // With kNone, below stays -1 and the window goes in at index 0, the bottom.
    windows_.insert(windows_.begin() + (below + 1), moved);
    Update();
}

void StackingModel::SetMapped(Id window, bool mapped) {
    const long at = IndexOf(window);
    if (at < 0)
        return;
    windows_[at].mapped = mapped;
    Update();
}

void StackingModel::SetOurs(Id window, bool ours) {
    const long at = IndexOf(window);
    if (at < 0 || windows_[at].ours == ours)
        return;
    windows_[at].ours = ours;
    Update();
}

void StackingModel::ReparentedAway(Id window) {
    Destroyed(window);
}

void StackingModel::ReparentedToRoot(const Window &window) {
    PlaceOnTop(window);
    Update();
}

void StackingModel::Circulated(Id window, bool onTop) {
    const long at = IndexOf(window);
    if (at < 0)
        return;
    const Window moved = windows_[at];
    windows_.erase(windows_.begin() + at);
    if (onTop)
        windows_.push_back(moved);
    else
        windows_.insert(windows_.begin(), moved);
    Update();
}

// Only entries after the watched one's index lie above it; a watched window that is unknown or
// unmapped is never covered.
void StackingModel::Update() {
    covered_ = false;
    const long at = IndexOf(watched_);
    if (at < 0 || !windows_[at].mapped)
        return;
    const QRect &own = windows_[at].geometry;
    // The part is relative to the window, so it is moved by the window's top-left and clipped to
    // it: window at (100,50) sized 200×30 with part (10,0,50,30) gives (110,50,50,30).
    const QRect area = part_.isEmpty() ? own : part_.translated(own.topLeft()).intersected(own);
    covered_ = std::any_of(windows_.begin() + at + 1, windows_.end(), [&](const Window &w) {
        return w.mapped && !w.ours && w.geometry.intersects(area);
    });
}
