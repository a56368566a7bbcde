// What one stroke segment costs on a full-screen whiteboard: the window's mouse-move handler with
// the repaint of what it touched, measured after a few strokes and after many (nothing is kept,
// so the two should match), beside painting the same line into an image alone.
// Run it on an X display of 1920 × 1080 (bench/run-figures.sh gives it one).
#include "board.h"
#include "drawing/stroke.h"
#include "toolkit/application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kSegments = 2000; // per timed round
constexpr int kRounds = 15;
constexpr int kSegmentsPerStroke = 20;

// The pointer's path: a circle walked in steps of about 8 pixels, as a quick hand moves.
QPoint PathPoint(int i) {
    const double step = 8.0 / 300.0;
    return QPoint(960 + int(std::lround(300 * std::cos(i * step))),
                  560 + int(std::lround(300 * std::sin(i * step))));
}

void Send(QWidget &window, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons held) {
    QMouseEvent event(type, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

// Counts the window's paint events, to show that every segment was repainted on its own.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Other programs share the machine: the best round is the one they disturbed least.
double Best(const QList<double> &values) {
    return *std::min_element(values.begin(), values.end());
}

// Strokes through the handler alone, to bring the board to a given number of strokes drawn.
void DrawStrokes(TForm3 &board, int strokes, int &at) {
    for (int s = 0; s < strokes; ++s) {
        Send(board, QEvent::MouseButtonPress, PathPoint(at), Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < kSegmentsPerStroke; ++i)
            Send(board, QEvent::MouseMove, PathPoint(++at), Qt::NoButton, Qt::LeftButton);
        Send(board, QEvent::MouseButtonRelease, PathPoint(at), Qt::LeftButton, Qt::NoButton);
        if (s % 100 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

// Microseconds per segment: the handler, then the repaint it asked for, one segment at a time.
double HandlerAndRepaint(TForm3 &board, int &at, PaintCounter &counter, double &paintsPerSegment) {
    QList<double> rounds;
    int paints = 0;
    for (int r = 0; r < kRounds; ++r) {
        Send(board, QEvent::MouseButtonPress, PathPoint(at), Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        counter.paints = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kSegments; ++i) {
            Send(board, QEvent::MouseMove, PathPoint(++at), Qt::NoButton, Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }
        rounds << clock.nsecsElapsed() / 1000.0 / kSegments;
        paints += counter.paints;
        Send(board, QEvent::MouseButtonRelease, PathPoint(at), Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    paintsPerSegment = double(paints) / (kRounds * kSegments);
    return Best(rounds);
}

// Microseconds per segment for the stroke rule by itself: it reads the board's strip and paints
// into an image, with no event around it and no repaint after it.
double RuleAlone(const TForm3 &board, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPoint last = PathPoint(0);
    QList<double> rounds;
    int at = 0;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kSegments; ++i)
            StrokeRule(image, last, DrawingWindow::StripPen(board.Strip(), Qt::LeftButton),
                       PathPoint(++at));
        rounds << clock.nsecsElapsed() / 1000.0 / kSegments;
    }
    return Best(rounds);
}

// Microseconds per segment for the line alone, drawn as the rule draws it, into an image the
// size of the screen.
double PaintingAlone(QSize size, bool painterPerSegment) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QPen pen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QList<double> rounds;
    int at = 0;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        if (painterPerSegment) {
            for (int i = 0; i < kSegments; ++i, ++at) {
                QPainter painter(&image);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.setPen(pen);
                painter.drawLine(PathPoint(at), PathPoint(at + 1));
            }
        } else {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setPen(pen);
            for (int i = 0; i < kSegments; ++i, ++at)
                painter.drawLine(PathPoint(at), PathPoint(at + 1));
        }
        rounds << clock.nsecsElapsed() / 1000.0 / kSegments;
    }
    return Best(rounds);
}

} // namespace

int main(int argc, char **argv) {
    application::PrepareProcess();
    QApplication app(argc, argv);
    application::Initialise();

    TForm3 board;
    board.Show();
    QElapsedTimer waited;
    waited.start();
    while (!board.windowHandle()->isExposed() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!board.windowHandle()->isExposed()) {
        std::fprintf(stderr, "bench_stroke: the whiteboard did not come on screen\n");
        return 1;
    }
    const QSize size = board.Surface().size();
    PaintCounter counter;
    board.installEventFilter(&counter);

    int at = 0;
    DrawStrokes(board, 10, at);
    double paintsFew = 0, paintsMany = 0;
    const double few = HandlerAndRepaint(board, at, counter, paintsFew);
    DrawStrokes(board, 10000 - 10 - kRounds, at);
    const double many = HandlerAndRepaint(board, at, counter, paintsMany);
    const double rule = RuleAlone(board, size);
    const double perSegment = PaintingAlone(size, true);
    const double held = PaintingAlone(size, false);

    std::printf("Stroke segments on the whiteboard, %d x %d, width 3, steps of about 8 pixels; "
                "best of %d rounds of %d segments.\n\n",
                size.width(), size.height(), kRounds, kSegments);
    std::printf("| Figure | us per segment | Ratio | Target |\n|---|---|---|---|\n");
    std::printf("| handler + repaint after 10 strokes | %.2f | %.2f x painting alone | within 2 "
                "x |\n",
                few, few / perSegment);
    std::printf("| handler + repaint after 10,000 strokes | %.2f | %.2f x after 10 strokes | "
                "within 1.10 x |\n",
                many, many / few);
    std::printf("| the stroke rule alone (reads the strip, paints) | %.2f | %.2f x painting alone "
                "| |\n",
                rule, rule / perSegment);
    std::printf("| painting alone: a painter per segment, as the rule sets its pen each time | "
                "%.2f | | |\n",
                perSegment);
    std::printf("| painting alone: one painter for all segments | %.2f | | |\n", held);
    std::printf("\nRepaints per segment: %.2f after 10 strokes, %.2f after 10,000. The repaint "
                "is Qt's: paint the touched rectangle into the window's backing store and send "
                "it to the X server (with shared memory Qt first waits for the server to finish "
                "reading the previous, overlapping rectangle; QT_XCB_NO_MITSHM=1 avoids that "
                "wait).\n",
                paintsFew, paintsMany);
    if (size != QSize(1920, 1080))
        std::printf("Note: the screen is not 1920 x 1080; the figures are for the size above.\n");
    return 0;
}
