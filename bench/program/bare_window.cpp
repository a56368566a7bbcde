// The yardstick for the program's start and memory: the plainest Qt Widgets program that puts a
// strip-sized window at the top right of the screen. With --screen-image it also holds one
// RGB32 picture of the whole screen, as a screen-drawing program must at the least.
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QImage screenImage;
    if (app.arguments().contains("--screen-image")) {
        screenImage = QImage(app.primaryScreen()->size(), QImage::Format_RGB32);
        screenImage.fill(Qt::white); // touches every page, so all of it is resident
    }
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(QColor(212, 208, 200)));
    const QRect screen = app.primaryScreen()->geometry();
    window.setGeometry(screen.right() - 272, 1, 225, 22);
    window.show();
    return app.exec();
}
