// Writes a PNG of the whole X screen: screengrab <file.png>. Tests that run the real program
// under Xvfb use it to show a reviewer what a teacher sees, and read pixels from it. The file is
// written whole or not at all: a grab stopped halfway leaves no part of a picture under its name.
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    if (!screen->grabWindow(0).save(&file, "PNG")) return 1;
    return file.commit() ? 0 : 1;
}
