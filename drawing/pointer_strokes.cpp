#include "drawing/pointer_strokes.h"

void PointerStrokes::Land(Key key, QPoint at, bool draws) {
    EndStroke(key);
    pointers_[key] = Pointer{at, draws, -1};
}

void PointerStrokes::Stop(Key key) {
    EndStroke(key);
    pointers_[key].draws = false;
}

QRect PointerStrokes::Move(Key key, QImage &surface, const std::optional<StrokePen> &pen, QPoint to,
                           const QRegion *clip) {
    auto found = pointers_.find(key);
    if (found == pointers_.end()) {
        // A finger not seen landing (it was down before the window's surface was new) draws
        // nothing.
        if (key != kMouse && key != kPen)
            return {};
        found = pointers_.insert(key, Pointer{});
    }
    Pointer &pointer = *found;
    if (!pen || !pointer.draws) {
        EndStroke(key);
        pointer.last = to;
        return {};
    }
    const QPoint from = pointer.last;
    if (clip && !clip->intersects(SegmentReach(from, to, LineWidth(*pen)))) {
        // Nothing of it can land: the record leaves it out too, or the picture that comes
        // there would find a stroke of the record in its place and start the record anew.
        pointer.last = to;
        return {};
    }
    history_.Keep(surface, SegmentReach(from, to, LineWidth(*pen)));
    const QRect touched = StrokeRule(surface, pointer.last, pen, to, clip);
    if (pointer.stroke < 0)
        pointer.stroke = history_.Begin();
    history_.Add(pointer.stroke, from, to, pen->colour.rgb(), LineWidth(*pen));
    return touched;
}

void PointerStrokes::EndStroke(Key key) {
    const auto found = pointers_.find(key);
    if (found == pointers_.end() || found->stroke < 0)
        return;
    history_.End(found->stroke);
    found->stroke = -1;
}

void PointerStrokes::Lift(Key key) {
    EndStroke(key);
    if (key != kMouse && key != kPen)
        pointers_.remove(key);
}

void PointerStrokes::LiftAll() {
    for (auto it = pointers_.begin(); it != pointers_.end();) {
        if (it->stroke >= 0)
            history_.End(it->stroke);
        it->stroke = -1;
        if (it.key() != kMouse && it.key() != kPen)
            it = pointers_.erase(it);
        else
            ++it;
    }
}

void PointerStrokes::EndAll() {
    for (Pointer &pointer : pointers_) {
        if (pointer.stroke >= 0)
            history_.End(pointer.stroke);
        pointer.stroke = -1;
    }
}

int PointerStrokes::Fingers() const {
    int fingers = 0;
    for (auto it = pointers_.begin(); it != pointers_.end(); ++it)
        fingers += it.key() != kMouse && it.key() != kPen;
    return fingers;
}
