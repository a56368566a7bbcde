/*
 * Runs this same binary as a witness window and lets a test drive it. Given "--witness" and six
 * more arguments, RunIfAsked shows a frameless window, either plain blue or painted with a pattern
 * that depends on screen position. The window reports on stdout a "ready" line with its window id,
 * each press with an X button number and screen coordinates, typed text, and changes in
 * activation. In the test process, Witness starts that child with a server's environment. Lines
 * accumulates the child's output, while WaitReady and WaitForLine poll it.
 */
#include "tests/e2e/witness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kSwitch[] = "--witness";
constexpr char kTitle[] = "dorvik-witness";

void Report(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Converts to X button numbers so that the reported presses compare directly with the buttons a
// test sends. Any other button is reported as 0.
int XButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

class WitnessWindow : public QWidget {
public:
    WitnessWindow(const QRect &geometry, Witness::Look look, bool onTop)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint |
                               (onTop ? Qt::WindowStaysOnTopHint : Qt::Widget)),
          look_(look) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // A backdrop never takes the focus: openbox lifts a focused borderless window as large
        // as the screen above every always-on-top window, as it does for full-screen programs.
        if (look == Witness::Look::Backdrop)
            setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        setWindowTitle(QString::fromLatin1(kTitle));
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        if (look_ == Witness::Look::Blue) {
            painter.fillRect(rect(), QColor(0, 0, 255));
        } else {
            // Any look but Blue paints the pattern at the window's screen position, so its pixels
            // equal those of BackdropImage at the same screen point.
            const QPoint origin = mapToGlobal(QPoint(0, 0));
            QImage picture(size(), QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x)
                    line[x] = witness::Backdrop(origin.x() + x, origin.y() + y);
            }
            painter.drawImage(0, 0, picture);
        }
        // "ready" is queued, so it is written only after this first paint returns. The id is winId
        // in decimal.
        if (!ready_) {
            ready_ = true;
            QMetaObject::invokeMethod(
                this, [this] { Report("ready " + QByteArray::number(winId())); },
                Qt::QueuedConnection);
        }
    }
    void mousePressEvent(QMouseEvent *event) override {
        const QPoint at = event->globalPosition().toPoint();
        Report(QStringLiteral("press %1 %2 %3")
                   .arg(XButton(event->button()))
                   .arg(at.x())
                   .arg(at.y())
                   .toLatin1());
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (!event->text().isEmpty())
            Report("key " + event->text().toUtf8());
    }
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::ActivationChange)
            Report(isActiveWindow() ? "active" : "inactive");
        QWidget::changeEvent(event);
    }

private:
    Witness::Look look_;
    bool ready_ = false;
};

} // namespace

namespace witness {

// The low byte of x goes into red and of y into green, while bits 8 to 10 of each go into blue.
// For example, (300, 50) gives red 44, green 50 and blue 0x80|0x10 = 0x90. This keeps colours
// distinct up to 2048 by 2048.
QRgb Backdrop(int x, int y) {
    // Blue never below 0x80 keeps every pixel off maroon and off the greys of a button face
    // (whose green is far above the 0..22 of the strip's rows).
    return qRgb(x & 0xff, y & 0xff, 0x80 | (((x >> 8) & 7) << 4) | ((y >> 8) & 7));
}

QImage BackdropImage(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = Backdrop(x, y);
    }
    return picture;
}

int RunIfAsked(int argc, char **argv) {
    // Only an exact count of 8 arguments with the switch first starts a witness. Otherwise it
    // returns -1 and main runs the tests instead. An unknown look falls back to Backdrop, and
    // anything but "on-top" means a normal window.
    if (argc != 8 || std::strcmp(argv[1], kSwitch) != 0)
        return -1;
    QApplication app(argc, argv);
    const QRect geometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                         std::atoi(argv[5]));
    const auto look = std::strcmp(argv[6], "blue") == 0    ? Witness::Look::Blue
                      : std::strcmp(argv[6], "slide") == 0 ? Witness::Look::Slide
                                                           : Witness::Look::Backdrop;
    WitnessWindow window(geometry, look, std::strcmp(argv[7], "on-top") == 0);
    window.show();
    // Only a window that accepts focus is activated, so a backdrop is never focused.
    if (!(window.windowFlags() & Qt::WindowDoesNotAcceptFocus))
        window.activateWindow();
    return app.exec();
}

} // namespace witness

Witness::Witness(const XServer &server, const QRect &geometry, Look look, bool onTop) {
    process_.setProcessEnvironment(server.Environment());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QCoreApplication::applicationFilePath(),
                   {QString::fromLatin1(kSwitch), QString::number(geometry.x()),
                    QString::number(geometry.y()), QString::number(geometry.width()),
                    QString::number(geometry.height()),
                    look == Look::Blue    ? QStringLiteral("blue")
                    : look == Look::Slide ? QStringLiteral("slide")
                                          : QStringLiteral("backdrop"),
                    onTop ? QStringLiteral("on-top") : QStringLiteral("normal")});
    // Waits up to 10 s for the child process to start.
    process_.waitForStarted(10000);
}

// Kills a child that is still running and waits up to 5 s for it to end.
Witness::~Witness() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// All output so far is kept and split again on every call, so earlier lines come back each time.
QStringList Witness::Lines() {
    output_ += process_.readAllStandardOutput();
    return QString::fromLatin1(output_).split('\n', Qt::SkipEmptyParts);
}

// Returns the text after the last "ready " line seen, or an empty string if none arrives before
// the timeout.
QString Witness::WaitReady(int timeoutMs) {
    QString id;
    (void)QTest::qWaitFor(
        [&] {
            for (const QString &line : Lines())
                if (line.startsWith(QLatin1String("ready ")))
                    id = line.mid(6);
            return !id.isEmpty();
        },
        timeoutMs);
    return id;
}

// Needs a whole line to match exactly, such as "press 1 100 200".
bool Witness::WaitForLine(const QString &line, int timeoutMs) {
    return QTest::qWaitFor([&] { return Lines().contains(line); }, timeoutMs);
}
