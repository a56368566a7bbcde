// Input to pixel on the whiteboard: how long after the X server has a move the new segment shows
// on the screen, for the mouse (XTest motion with the left button held), one finger of a touch
// screen and a pen with its tip down (pressure 1, so the pen draws the strip's width as the
// mouse does); and ten fingers moving together against one alone, per finger. The real program
// on Xorg with a simulated ten-point touch screen and pen (tests/support/xorg_input.h, which
// needs root), 1920 × 1080, no window manager, the board opened from the toolbar's strip.
//
//   bench_touch [--runs N]       N segments of each kind (600), in strokes of 20 segments
//
// The times are a fraction of a millisecond, and a build beside them shifts the median of 200
// segments by a fifth from run to run; the median of 600 (7 s in all) holds within a few percent.
//
// Every segment is 10 pixels to the right on a row of its own; its time runs from the return of
// the call that sent the move (the server has processed the event) until the segment's end point
// is no longer white, read back (GetImage of the end points still awaited) as fast as the server
// answers, in a thread of its own while the other fingers' moves are still sent. Each stroke
// starts with a segment that is drawn but not timed, and the next segment is sent only once the
// last one shows, so no move queues behind another: Qt may merge queued touch updates, and the
// position reached is what counts. The kinds take turns stroke by stroke, so that a busy moment
// of the machine falls on all alike. Each stroke's lines are checked afterwards: red and whole,
// and nothing drawn beside them.
#include "bench/drawing/xtest_client.h"
#include "bench/program/figures.h"
#include "strip_layout.h"
#include "xorg_input.h"

#include <QCoreApplication>
#include <QMap>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kStep = 10;           // pixels a segment goes right
constexpr int kStrokeSegments = 20; // timed segments a stroke, after one untimed
constexpr int kRowGap = 14;         // pixels between rows
constexpr int kFingers = XorgInput::kTouchPoints;
constexpr int kMargin = 3; // how far a line of width 3 may colour beyond its centre
constexpr qint64 kShowTimeoutNs = 3'000'000'000;
constexpr QRgb kWhite = 0xffffff;

// The board is laid out in cells, one cell a round of turns: a row for the mouse, one for a
// finger, one for the pen, and ten for the fingers together.
constexpr int kStrokeLength = (kStrokeSegments + 1) * kStep;
constexpr int kCellLeft = 40, kCellTop = 60;
constexpr int kCellPitchX = kStrokeLength + 30, kCellPitchY = 13 * kRowGap + 12;
constexpr int kColumns = (kWidth - kCellLeft - kStrokeLength - 8) / kCellPitchX + 1;
constexpr int kCellRows = (kHeight - kCellTop - 12 * kRowGap - 8) / kCellPitchY + 1;

enum Kind { kMouse, kOneFinger, kPen, kTenFingers, kKinds };
constexpr std::array<const char *, kKinds> kKindNames = {"mouse", "one finger", "pen",
                                                         "ten fingers"};

double Percentile(QList<double> values, double fraction) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = qsizetype(std::ceil(fraction * double(values.size()))) - 1;
    return values[std::clamp<qsizetype>(at, 0, values.size() - 1)];
}

QString Ms(double value) {
    return QString::number(value, 'f', 2) + " ms";
}

// What a kind of pointer does: put its pointers down where strokes start, move one, lift all.
struct Pointers {
    int count;
    std::function<bool(const QList<QPoint> &starts)> down;
    std::function<bool(int pointer, QPoint to)> move;
    std::function<bool()> up;
};

struct Samples {
    QList<double> latency;                         // every pointer's segments, in ms
    std::array<QList<double>, kFingers> byPointer; // by the order the pointers are sent in
    QList<double> calls;                           // the input calls themselves, in ms
    QList<double> sends;  // from the first call of a round to its last return
    QList<double> rounds; // from the last call's return until every pointer's segment shows
    int missed = 0;       // segments that never showed
};

// Reads the end points of a round's moves in a thread of its own, on a connection of its own,
// as fast as the server answers, while the moves are still being sent: a point is watched from
// the return of the call that sent its move, and the time of the first read that finds it no
// longer white is when it showed.
class Watcher {
public:
    explicit Watcher(const QString &display) : x_(display) {
        if (x_.Ok())
            thread_ = std::thread([this] { Run(); });
    }
    ~Watcher() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    bool Ok() const { return thread_.joinable(); }

    // A new round with these end points, none of them sent yet.
    void Start(const QList<QPoint> &targets) {
        const std::lock_guard lock(mutex_);
        ++round_;
        targets_ = targets;
        sent_ = QList<bool>(targets.size(), false);
        shownAt_ = QList<qint64>(targets.size(), -1);
    }
    // The move to this end point is with the server.
    void Sent(qsizetype target) {
        {
            const std::lock_guard lock(mutex_);
            sent_[target] = true;
        }
        changed_.notify_all();
    }
    // Waits until every end point sent shows, or the time is up; when each showed (-1: never).
    QList<qint64> Wait(qint64 timeoutNs) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::nanoseconds(timeoutNs), [this] {
            return std::all_of(shownAt_.begin(), shownAt_.end(), [](qint64 t) { return t >= 0; });
        });
        return shownAt_;
    }

    static qint64 Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    void Run() {
        for (;;) {
            QRect area;
            QList<std::pair<qsizetype, QPoint>> watched;
            quint64 round = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || Pending(); });
                if (stop_)
                    return;
                round = round_;
                for (qsizetype i = 0; i < targets_.size(); ++i) {
                    if (sent_[i] && shownAt_[i] < 0) {
                        watched.append({i, targets_[i]});
                        area |= QRect(targets_[i], QSize(1, 1));
                    }
                }
            }
            const QImage pixels = x_.Read(area);
            const qint64 now = Now();
            if (pixels.isNull())
                continue;
            bool shown = false;
            {
                const std::lock_guard lock(mutex_);
                if (round != round_)
                    continue;
                for (const auto &[i, at] : watched) {
                    if ((pixels.pixel(at - area.topLeft()) & 0xffffff) != kWhite) {
                        shownAt_[i] = now;
                        shown = true;
                    }
                }
            }
            if (shown)
                changed_.notify_all();
        }
    }
    bool Pending() const {
        for (qsizetype i = 0; i < targets_.size(); ++i)
            if (sent_[i] && shownAt_[i] < 0)
                return true;
        return false;
    }

    XTestClient x_;
    std::mutex mutex_;
    std::condition_variable changed_;
    quint64 round_ = 0;
    QList<QPoint> targets_;
    QList<bool> sent_;
    QList<qint64> shownAt_;
    bool stop_ = false;
    std::thread thread_;
};

// One stroke of every pointer of a kind, from these points to the right: an untimed segment,
// then kStrokeSegments timed ones, each pointer's sent in one round and all shown before the
// next round. False if an input call failed.
bool Stroke(Watcher &watcher, const Pointers &pointers, const QList<QPoint> &starts,
            Samples &samples) {
    if (!pointers.down(starts))
        return false;
    for (int segment = 0; segment <= kStrokeSegments; ++segment) {
        QList<QPoint> targets;
        for (const QPoint &start : starts)
            targets << start + QPoint((segment + 1) * kStep, 0);
        watcher.Start(targets);
        QList<qint64> sentAt(targets.size(), 0);
        const qint64 roundStart = Watcher::Now();
        for (int i = 0; i < pointers.count; ++i) {
            const qint64 before = Watcher::Now();
            if (!pointers.move(i, targets[i]))
                return false;
            sentAt[i] = Watcher::Now();
            watcher.Sent(i);
            if (segment > 0)
                samples.calls << (sentAt[i] - before) / 1e6;
        }
        const QList<qint64> shownAt = watcher.Wait(kShowTimeoutNs);
        if (segment == 0)
            continue;
        samples.sends << (sentAt.last() - roundStart) / 1e6;
        if (std::all_of(shownAt.begin(), shownAt.end(), [](qint64 t) { return t >= 0; }))
            samples.rounds << (*std::max_element(shownAt.begin(), shownAt.end()) - sentAt.last()) /
                                  1e6;
        for (int i = 0; i < pointers.count; ++i) {
            if (shownAt[i] < 0) {
                ++samples.missed;
                continue;
            }
            const double ms = (shownAt[i] - sentAt[i]) / 1e6;
            samples.latency << ms;
            samples.byPointer[size_t(i)] << ms;
        }
    }
    return pointers.up();
}

// What one round of turns drew where: the rows of each kind, from the start to the last end.
struct Cell {
    QPoint origin;
    std::array<QList<int>, kKinds> rows;

    explicit Cell(int index) {
        origin = QPoint(kCellLeft + (index % kColumns) * kCellPitchX,
                        kCellTop + (index / kColumns % kCellRows) * kCellPitchY);
        rows[kMouse] = {origin.y()};
        rows[kOneFinger] = {origin.y() + kRowGap};
        rows[kPen] = {origin.y() + 2 * kRowGap};
        for (int f = 0; f < kFingers; ++f)
            rows[kTenFingers] << origin.y() + (3 + f) * kRowGap;
    }
    QList<QPoint> Starts(Kind kind) const {
        QList<QPoint> starts;
        for (int y : rows[size_t(kind)])
            starts << QPoint(origin.x(), y);
        return starts;
    }
    QRect Area() const {
        return QRect(origin.x() - 2 * kMargin, origin.y() - 2 * kMargin,
                     kStrokeLength + 4 * kMargin + 1, 12 * kRowGap + 4 * kMargin + 1);
    }
};

bool AllWhite(const QImage &image) {
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != kWhite)
                return false;
    return true;
}

bool Reddish(QRgb pixel) {
    return qRed(pixel) >= 0xc0 && qGreen(pixel) <= 0x50 && qBlue(pixel) <= 0x50;
}

// What the checks of the strokes found, by kind.
struct Findings {
    int stray = 0; // pixels drawn away from every line
    int gaps = 0;  // pixels of a line's centre that are not red
    QPoint firstStray{-1, -1}, firstGap{-1, -1};
    QRgb strayColour = 0, gapColour = 0;
    QMap<int, int> widths; // red pixels across a line, halfway along it: how many lines
};

// Checks what a round of turns drew: every line red along its centre from its start to its last
// end point, and nothing else drawn in the cell.
void Check(const Cell &cell, const QImage &drawn, std::array<Findings, kKinds> &findings) {
    const QRect area = cell.Area();
    const int left = cell.origin.x(), right = cell.origin.x() + kStrokeLength;
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int row : cell.rows[size_t(kind)]) {
            for (int x = left; x <= right; ++x) {
                const QRgb pixel = drawn.pixel(QPoint(x, row) - area.topLeft());
                if (!Reddish(pixel)) {
                    Findings &f = findings[size_t(kind)];
                    if (f.gaps++ == 0) {
                        f.firstGap = QPoint(x, row);
                        f.gapColour = pixel & 0xffffff;
                    }
                }
            }
            int width = 0;
            for (int y = row - kMargin - 1; y <= row + kMargin + 1; ++y)
                width += Reddish(drawn.pixel(QPoint((left + right) / 2, y) - area.topLeft()));
            ++findings[size_t(kind)].widths[width];
        }
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = drawn.pixel(QPoint(x, y) - area.topLeft()) & 0xffffff;
            if (pixel == kWhite)
                continue;
            bool onLine = false;
            int nearest = kMouse, distance = kHeight;
            for (int kind = 0; kind < kKinds; ++kind) {
                for (int row : cell.rows[size_t(kind)]) {
                    if (std::abs(y - row) < distance) {
                        distance = std::abs(y - row);
                        nearest = kind;
                    }
                    onLine |=
                        std::abs(y - row) <= kMargin && x >= left - kMargin && x <= right + kMargin;
                }
            }
            if (onLine)
                continue;
            Findings &f = findings[size_t(nearest)];
            if (f.stray++ == 0) {
                f.firstStray = QPoint(x, y);
                f.strayColour = pixel;
            }
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    XTestClient::AllowThreads();
    QCoreApplication app(argc, argv);
    int runs = 600;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf("--runs"); at > 0 && at + 1 < arguments.size())
        runs = std::max(1, arguments[at + 1].toInt());
    const int turns = (runs + kStrokeSegments - 1) / kStrokeSegments;
    const int segments = turns * kStrokeSegments;

    if (geteuid() != 0) {
        PrintNote("touch and pen: Xorg with the simulated touch screen and pen needs root");
        return 0;
    }
    XorgInput server;
    if (!server.Missing().isEmpty()) {
        PrintNote("touch and pen: this machine lacks " + server.Missing().join(", "));
        return 0;
    }
    if (!server.Ok()) {
        PrintNote("touch and pen: Xorg did not start: " + server.Problem());
        return 1;
    }
    XTestClient x(server.Display());
    if (!x.Ok()) {
        PrintNote("touch and pen: no XTest connection to " + server.Display());
        return 1;
    }
    Watcher watcher(server.Display());
    if (!watcher.Ok()) {
        PrintNote("touch and pen: no connection to " + server.Display() + " to read the screen");
        return 1;
    }

    // The toolbar's strip, then the whiteboard from its button.
    Program program(server);
    const QPoint swatch = StripRect(kWidth).topLeft() + QPoint(12, 10);
    const auto pixel = [&](QPoint at) {
        const QImage one = x.Read(QRect(at, QSize(1, 1)));
        return one.isNull() ? QRgb(0) : one.pixel(0, 0) & 0xffffff;
    };
    if (!program.Started() || !WaitUntil([&] { return pixel(swatch) == 0xff0000; }, 20000)) {
        PrintNote("touch and pen: the program's strip did not show");
        return 1;
    }
    const QPoint board = ControlCentre(kWidth, "SpeedButton4");
    server.Click(board.x(), board.y());
    if (!WaitUntil(
            [&] {
                return !program.Shown("role:TForm3").isEmpty() && AllWhite(x.Read(Cell(0).Area()));
            },
            20000) ||
        !WaitUntil([&] { return pixel(swatch) == 0xff0000; }, 10000)) {
        PrintNote("touch and pen: the whiteboard did not open");
        return 1;
    }

    // How long one read of a pixel takes: the times below are no finer.
    QList<double> reads;
    for (int i = 0; i < 200; ++i) {
        const qint64 before = Watcher::Now();
        x.Read(QRect(Cell(0).origin, QSize(1, 1)));
        reads << (Watcher::Now() - before) / 1e6;
    }

    std::array<Pointers, kKinds> kinds;
    kinds[kMouse] = {1,
                     [&](const QList<QPoint> &starts) {
                         return x.MouseMove(starts[0]) && x.MouseButton(1, true);
                     },
                     [&](int, QPoint to) { return x.MouseMove(to); },
                     [&] { return x.MouseButton(1, false); }};
    kinds[kOneFinger] = {
        1, [&](const QList<QPoint> &starts) { return server.TouchDown(1, starts[0]); },
        [&](int, QPoint to) { return server.TouchMove(1, to); }, [&] { return server.TouchUp(1); }};
    // The pen comes in for its stroke and leaves after it: a pen near the screen stops fingers.
    kinds[kPen] = {1,
                   [&](const QList<QPoint> &starts) {
                       return server.PenIn(starts[0]) && server.PenTip(true, 1.0);
                   },
                   [&](int, QPoint to) { return server.PenMove(to, 1.0); },
                   [&] { return server.PenTip(false) && server.PenOut(); }};
    kinds[kTenFingers] = {kFingers,
                          [&](const QList<QPoint> &starts) {
                              for (int f = 0; f < kFingers; ++f)
                                  if (!server.TouchDown(f + 1, starts[f]))
                                      return false;
                              return true;
                          },
                          [&](int f, QPoint to) { return server.TouchMove(f + 1, to); },
                          [&] {
                              for (int f = 0; f < kFingers; ++f)
                                  if (!server.TouchUp(f + 1))
                                      return false;
                              return true;
                          }};

    std::array<Samples, kKinds> samples;
    std::array<Findings, kKinds> findings;
    int clears = 0;
    for (int turn = 0; turn < turns; ++turn) {
        const Cell cell(turn);
        // A full board is cleared with the strip's button.
        if (!AllWhite(x.Read(cell.Area()))) {
            const QPoint clear = ControlCentre(kWidth, "SpeedButton5");
            server.Click(clear.x(), clear.y());
            ++clears;
            if (!WaitUntil([&] { return AllWhite(x.Read(cell.Area())); }, 10000)) {
                PrintNote("touch and pen: the board did not clear");
                return 1;
            }
        }
        // Each kind leads by turns.
        for (int k = 0; k < kKinds; ++k) {
            const auto kind = Kind((turn + k) % kKinds);
            if (!Stroke(watcher, kinds[size_t(kind)], cell.Starts(kind), samples[size_t(kind)])) {
                PrintNote(QString("touch and pen: %1's input failed: %2")
                              .arg(kKindNames[size_t(kind)], server.Problem()));
                return 1;
            }
        }
        // The last lines may still be on their way; all of them show before the check.
        const QRect area = cell.Area();
        QImage drawn;
        WaitUntil(
            [&] {
                const QImage now = x.Read(area);
                const bool same = !drawn.isNull() && now == drawn;
                drawn = now;
                return same;
            },
            2000);
        Check(cell, drawn, findings);
    }

    const QString where = "Xorg dummy 1920×1080 with a simulated touch screen and pen, no window "
                          "manager";
    const Samples &mouse = samples[kMouse], &one = samples[kOneFinger], &pen = samples[kPen],
                  &ten = samples[kTenFingers];
    const QString mouseName = "mouse, XTest motion with the button held";
    PrintFigure(QString("Whiteboard segment, input to pixel, one finger (median of %1; %2)")
                    .arg(one.latency.size())
                    .arg(where),
                Median(one.latency), "ms", mouseName, Median(mouse.latency), "≤ 1×");
    PrintFigure("Same, one finger, 90th percentile", Percentile(one.latency, 0.9), "ms", "mouse",
                Percentile(mouse.latency, 0.9), "≤ 1×");
    PrintFigure(QString("Whiteboard segment, input to pixel, pen with its tip down (pressure 1; "
                        "median of %1)")
                    .arg(pen.latency.size()),
                Median(pen.latency), "ms", mouseName, Median(mouse.latency), "≤ 1×");
    PrintFigure("Same, pen, 90th percentile", Percentile(pen.latency, 0.9), "ms", "mouse",
                Percentile(mouse.latency, 0.9), "≤ 1×");
    PrintFigure(QString("Whiteboard segment, input to pixel, per finger with ten fingers moving "
                        "together (median of %1, %2 rounds)")
                    .arg(ten.latency.size())
                    .arg(segments),
                Median(ten.latency), "ms", "one finger alone", Median(one.latency), "≤ 1×");
    PrintFigure("Same, ten fingers, 90th percentile", Percentile(ten.latency, 0.9), "ms",
                "one finger alone", Percentile(one.latency, 0.9), "≤ 1×");

    QStringList byFinger;
    for (int f = 0; f < kFingers; ++f)
        byFinger << QString::number(Median(ten.byPointer[size_t(f)]), 'f', 2);
    PrintNote(QString("ten fingers together: median per finger in the order each round sends "
                      "them, ms: %1; sending a round of ten moves took %2, and from the last "
                      "move's return until all ten showed took %3 (medians)")
                  .arg(byFinger.join(", "), Ms(Median(ten.sends)), Ms(Median(ten.rounds))));
    PrintNote(QString("the input calls themselves (until the server has the event), median: "
                      "XTest motion %1, touch move %2, pen move %3")
                  .arg(Ms(Median(mouse.calls)), Ms(Median(one.calls)), Ms(Median(pen.calls))) +
              QString("; reading one pixel of the screen %1").arg(Ms(Median(reads))));
    PrintNote(QString("mouse, input to pixel: median %1, 90th percentile %2, of %3 segments")
                  .arg(Ms(Median(mouse.latency)), Ms(Percentile(mouse.latency, 0.9)))
                  .arg(mouse.latency.size()));

    QStringList widths;
    for (int kind = 0; kind < kKinds; ++kind) {
        QStringList seen;
        const QMap<int, int> &w = findings[size_t(kind)].widths;
        for (auto it = w.begin(); it != w.end(); ++it)
            seen << QString("%1 px (%2 lines)").arg(it.key()).arg(it.value());
        widths << QString("%1 %2").arg(kKindNames[size_t(kind)], seen.join(", "));
    }
    PrintNote("line widths, halfway along: " + widths.join("; "));

    QStringList odd;
    for (int kind = 0; kind < kKinds; ++kind) {
        const Findings &f = findings[size_t(kind)];
        const Samples &s = samples[size_t(kind)];
        const QString name = kKindNames[size_t(kind)];
        if (s.missed)
            odd << QString("%1: %2 segments never showed").arg(name).arg(s.missed);
        if (f.gaps)
            odd << QString("%1: %2 pixels of its lines' centres not red (the first at %3,%4: "
                           "#%5)")
                       .arg(name)
                       .arg(f.gaps)
                       .arg(f.firstGap.x())
                       .arg(f.firstGap.y())
                       .arg(f.gapColour, 6, 16, QChar('0'));
        if (f.stray)
            odd << QString("%1: %2 pixels drawn away from its lines (the first at %3,%4: #%5)")
                       .arg(name)
                       .arg(f.stray)
                       .arg(f.firstStray.x())
                       .arg(f.firstStray.y())
                       .arg(f.strayColour, 6, 16, QChar('0'));
    }
    if (odd.isEmpty())
        PrintNote(QString("every stroke checked (%1 rounds of turns%2): each line red and whole, "
                          "nothing drawn beside the lines, no line between fingers")
                      .arg(turns)
                      .arg(clears ? QString(", the board cleared %1 times").arg(clears) : ""));
    else
        PrintNote("the strokes' check found: " + odd.join("; "));
    return 0;
}
