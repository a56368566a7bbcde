// What Ctrl+Z and Ctrl+Shift+Z cost on a 1920 × 1080 picture after 200 strokes, beside the
// least any exact replay can cost: painting the same segments once, with one painter, into a
// fresh copy of the picture. The strokes are drawn as the window draws them (a painter per
// segment, through the record); then the last strokes are taken back one by one and put back.
// Needs no display. --rounds N repeats every figure (default 3; the best round counts, as other
// programs share the machine); --scene N measures that row alone.
#include "drawing/pointer_strokes.h"
#include "drawing/stroke_history.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <time.h>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kTaken = 10; // strokes taken back, then put back, each round

// Milliseconds of this thread's processor time: other programs share the machine, and a
// figure taken by the wall clock counts every moment they run instead.
class Clock {
public:
    Clock() : start_(Now()) {}
    double Ms() const { return (Now() - start_) / 1e6; }

private:
    static qint64 Now() {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    qint64 start_;
};

using Path = std::function<QPoint(int stroke, int i)>;

struct Scene {
    const char *name;
    int strokes;
    int segments; // per stroke
    Path path;
    int lastSegments = 0; // the last stroke's, when it differs
};

// Handwriting: wavy strokes of steps of 2 to 5 pixels, in lines across the screen, each
// overlapping the one before and the one after, as letters of a word do.
Path Handwriting(int segments) {
    return [segments](int stroke, int i) {
        const int wide = int(segments * 0.4) + 4;
        const int perLine = std::max(1, (kWidth - 40 - 2 * wide) / wide);
        const int lines = (200 + perLine - 1) / perLine;
        const int tall = std::max(30, (kHeight - 40) / lines);
        const double ox = 20 + (stroke % perLine) * wide;
        const double oy = 20 + tall / 2 + (stroke / perLine) * tall;
        return QPoint(int(std::lround(ox + i * 0.8 + 6 * std::sin(i * 0.45 + stroke))),
                      int(std::lround(oy + (tall / 2 - 4) * std::sin(i * 0.3 + stroke * 0.7))));
    };
}

// Scribbles: back and forth over an area of about 300 × 200 pixels anywhere on the screen, in
// steps of about 6 pixels; they cross one another.
Path Scribbles() {
    return [](int stroke, int i) {
        const double ox = 160 + (stroke * 389) % (kWidth - 320);
        const double oy = 110 + (stroke * 251) % (kHeight - 220);
        return QPoint(int(std::lround(ox + 150 * std::sin(i * 0.037 + stroke))),
                      int(std::lround(oy + 100 * std::sin(i * 0.053 + stroke * 0.3))));
    };
}

// One stroke over the whole screen, in steps of about 4 pixels.
QPoint Long(int i) {
    return QPoint(int(std::lround(960 + 900 * std::sin(i * 0.0041))),
                  int(std::lround(540 + 500 * std::sin(i * 0.0067 + 1))));
}

struct Drawn {
    int stroke;
    QPoint from;
    QPoint to;
};

constexpr QRgb kColours[] = {qRgb(220, 0, 0), qRgb(0, 0, 230), qRgb(0, 150, 0)};
QRgb ColourOf(int stroke) {
    return kColours[stroke % 3];
}
int WidthOf(int stroke) {
    return 2 + stroke % 4;
}

QImage Picture() {
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, 128);
    }
    return picture;
}

struct Rig {
    MonitorSurface surface;
    MonitorSurface base;
    StrokeHistory history;
    PointerStrokes pointers{history};
    QList<Drawn> drawn;

    explicit Rig(const QImage &picture) {
        surface.Start({MonitorArea{"A", QRect(0, 0, kWidth, kHeight), true}}, 1,
                      [&](const QRect &) { return picture; });
        base = surface;
        history.Start(&base);
        history.Detach();
    }

    void Draw(int stroke, int segments, const QPoint &start,
              const std::function<QPoint(int)> &point) {
        const StrokePen pen{QColor(ColourOf(stroke)), WidthOf(stroke)};
        QPoint last = start;
        pointers.Move(PointerStrokes::kMouse, surface.Image(), std::nullopt, last, nullptr);
        for (int i = 1; i <= segments; ++i) {
            const QPoint to = point(i);
            pointers.Move(PointerStrokes::kMouse, surface.Image(), pen, to, nullptr);
            drawn << Drawn{stroke, last, to};
            last = to;
        }
        pointers.Move(PointerStrokes::kMouse, surface.Image(), std::nullopt, last, nullptr);
    }
};

// The least an exact replay of this change can cost: a fresh copy of the picture where the
// changed stroke reached (its box), and the segments not taken back that reach into that box
// painted once into it, one painter for all.
double LowerBound(const QImage &picture, const QList<Drawn> &drawn, const QList<bool> &undone,
                  int changed) {
    QRect box;
    for (const Drawn &d : drawn)
        if (d.stroke == changed)
            box |= SegmentReach(d.from, d.to, WidthOf(d.stroke));
    box &= picture.rect();
    QList<const Drawn *> painted;
    for (const Drawn &d : drawn)
        if (!undone[d.stroke] && SegmentReach(d.from, d.to, WidthOf(d.stroke)).intersects(box))
            painted << &d;
    const Clock clock;
    QImage fresh = picture.copy(box);
    {
        QPainter painter(&fresh);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.translate(-box.topLeft());
        for (const Drawn *d : painted) {
            painter.setPen(QPen(QColor(ColourOf(d->stroke)), WidthOf(d->stroke), Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(d->from, d->to);
        }
    }
    return clock.Ms();
}

// Whether the surface is exactly the picture with the strokes not taken back.
bool Exact(const QImage &surface, const QImage &picture, const QList<Drawn> &drawn,
           const QList<bool> &undone) {
    QImage expected = picture.copy();
    for (const Drawn &d : drawn)
        if (!undone[d.stroke])
            PaintSegment(expected, d.from, d.to, ColourOf(d.stroke), WidthOf(d.stroke));
    return expected == surface;
}

struct Figures {
    double undo = 0, redo = 0, undoBound = 0, redoBound = 0, worstUndo = 0, worstRedo = 0;
    bool exact = true;
};

Figures Measure(const Scene &scene, const QImage &picture, int rounds) {
    Rig rig(picture);
    for (int s = 0; s < scene.strokes; ++s) {
        const bool last = s == scene.strokes - 1 && scene.lastSegments;
        if (last)
            rig.Draw(s, scene.lastSegments, Long(0), Long);
        else
            rig.Draw(s, scene.segments, scene.path(s, 0), [&](int i) { return scene.path(s, i); });
    }
    QList<bool> undone(scene.strokes, false);
    Figures best;
    for (int r = 0; r < rounds; ++r) {
        Figures round;
        // One Ctrl+Z (or Ctrl+Shift+Z) of the stroke, timed beside its lower bound.
        const auto step = [&](int stroke, bool back, double &sum, double &worst, double &bound) {
            const Clock clock;
            if (back)
                rig.history.Undo(rig.surface.Image());
            else
                rig.history.Redo(rig.surface.Image());
            const double ms = clock.Ms();
            undone[stroke] = back;
            sum += ms;
            worst = std::max(worst, ms);
            bound += LowerBound(picture, rig.drawn, undone, stroke);
        };
        // Taken back, the last first.
        for (int k = 0; k < kTaken; ++k)
            step(scene.strokes - 1 - k, true, round.undo, round.worstUndo, round.undoBound);
        if (r == 0)
            round.exact = Exact(rig.surface.Image(), picture, rig.drawn, undone);
        for (int k = kTaken - 1; k >= 0; --k)
            step(scene.strokes - 1 - k, false, round.redo, round.worstRedo, round.redoBound);
        if (r == 0) {
            round.exact = round.exact && Exact(rig.surface.Image(), picture, rig.drawn, undone);
            best = round;
        } else {
            best.undo = std::min(best.undo, round.undo);
            best.redo = std::min(best.redo, round.redo);
            best.undoBound = std::min(best.undoBound, round.undoBound);
            best.redoBound = std::min(best.redoBound, round.redoBound);
            best.worstUndo = std::min(best.worstUndo, round.worstUndo);
            best.worstRedo = std::min(best.worstRedo, round.worstRedo);
        }
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--rounds");
    if (at >= 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());

    const int cap = int(StrokeHistory::kSegments / 200);
    const Scene scenes[] = {
        {"200 handwriting strokes of 100 segments", 200, 100, Handwriting(100)},
        {"200 handwriting strokes of 300 segments", 200, 300, Handwriting(300)},
        {"200 scribbles of 300 segments", 200, 300, Scribbles()},
        {"200 scribbles of 2,000 segments", 200, 2000, Scribbles()},
        {"199 strokes of 100 segments, then one of 60,000", 200, 100, Handwriting(100), 60000},
        {"the cap: 200 scribbles of 5,242 segments (2^20 in all)", 200, cap, Scribbles()},
    };
    // --scene N: that row alone (from 1), for a profiler.
    const qsizetype only = args.indexOf("--scene");
    const int onlyRow = only >= 0 && only + 1 < args.size() ? args[only + 1].toInt() : 0;
    const QImage picture = Picture();
    std::printf("Ctrl+Z and Ctrl+Shift+Z at %d x %d, widths 2 to 5: the last %d strokes taken "
                "back one by one, then put back; best of %d rounds; processor time of the thread. "
                "Lower bound: a fresh copy of "
                "the picture where the stroke reached (its box), and the same segments painted "
                "once into it with one painter.\n\n",
                kWidth, kHeight, kTaken, rounds);
    std::printf("| Strokes | Ctrl+Z ms (worst one) | Lower bound ms | Ratio | Ctrl+Shift+Z ms "
                "(worst one) | Lower bound ms | Ratio | Pixels exact |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (int row = 1; row <= int(std::size(scenes)); ++row) {
        if (onlyRow && row != onlyRow)
            continue;
        const Scene &scene = scenes[row - 1];
        const Figures f = Measure(scene, picture, rounds);
        std::printf("| %s | %.2f (%.2f) | %.2f | %.2f x | %.2f (%.2f) | %.2f | %.2f x | %s |\n",
                    scene.name, f.undo / kTaken, f.worstUndo, f.undoBound / kTaken,
                    f.undo / f.undoBound, f.redo / kTaken, f.worstRedo, f.redoBound / kTaken,
                    f.redo / f.redoBound, f.exact ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("\nTargets: each ratio within 1.5 x; Ctrl+Z within 16 ms (a frame at 60 Hz) for "
                "200 handwriting strokes of 100 segments. Figures per stroke (mean of %d).\n",
                kTaken);
    return 0;
}
