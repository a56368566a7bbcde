/*
 * A bare window draws a test-supplied picture, asking for a fresh picture at its own size on every
 * paint. ShowPatternWindow sizes the window to the primary screen, shows it, lowers it beneath the
 * other windows and runs the event loop.
 */
#include "pattern_window.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class PatternWindow : public QWidget {
public:
    // Qt::X11BypassWindowManagerHint makes the window override-redirect, so no window manager
    // frames or moves it.
    explicit PatternWindow(QImage (*picture)(QSize))
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          picture_(picture) {
        // The picture covers the whole widget, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.drawImage(0, 0, picture_(size()));
    }

private:
    QImage (*picture_)(QSize);
};

} // namespace

int ShowPatternWindow(int argc, char *argv[], QImage (*picture)(QSize)) {
    QApplication app(argc, argv);
    PatternWindow window(picture);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    // Unmanaged, so the window manager would leave it above the program's windows otherwise.
    window.lower();
    return app.exec();
}
