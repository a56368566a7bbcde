// What the X server's stacking order looks like from the events it reports about the root
// window's children, kept so that a window can tell cheaply whether anything lies over it.
// It makes no calls of its own: the events are fed in by whoever reads them.
#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

class StackingModel {
public:
    using Id = std::uint32_t;
    static constexpr Id kNone = 0;

    struct Window {
        Id id = kNone;
        QRect geometry; // on the root window, border included
        bool mapped = false;
        // One of the program's own, whichever copy shows it: a strip, or a tooltip or menu that
        // opens over one. It never counts as covering the watched window: two copies' strips at
        // the same place would otherwise take turns on top for ever.
        bool ours = false;
    };

    // Starts again from the root's children, bottom first, as the server lists them.
    void Reset(const std::vector<Window> &bottomToTop);

    // The window to keep uncovered, and the part of it that matters (its own coordinates); an
    // empty part means all of it.
    void Watch(Id window, const QRect &part);

    // The events, as the server reports them for children of the root window.
    void Created(const Window &window);
    void Destroyed(Id window);
    void Configured(Id window, const QRect &geometry, Id aboveSibling);
    void Mapped(Id window) { SetMapped(window, true); }
    void Unmapped(Id window) { SetMapped(window, false); }
    // A window moved under another parent leaves the root's children; one moved to the root
    // joins them on top.
    void ReparentedAway(Id window);
    void ReparentedToRoot(const Window &window);
    void Circulated(Id window, bool onTop);
    // Learnt apart from the events: from a property of the window's, read when it is mapped.
    void SetOurs(Id window, bool ours);

    // True when the watched window is mapped and a mapped window above it, not one of ours,
    // overlaps the part that matters. Answered from what is known: no work, no allocation.
    bool Covered() const { return covered_; }
    // Bottom first.
    const std::vector<Window> &Windows() const { return windows_; }

private:
    long IndexOf(Id window) const;
    void PlaceOnTop(const Window &window);
    void SetMapped(Id window, bool mapped);
    void Update();

    std::vector<Window> windows_;
    Id watched_ = kNone;
    QRect part_;
    bool covered_ = false;
};
