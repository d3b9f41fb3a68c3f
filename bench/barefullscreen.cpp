// The floor of the start-up figure: a bare Qt window shown full screen, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.showFullScreen();
    return app.exec();
}
