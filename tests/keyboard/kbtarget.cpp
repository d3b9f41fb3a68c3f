// The window that the x11 test types into: a small window whose text field has the focus.
// It reports on standard output, one line each: "W <window id>" once it is shown, "T <text
// in hexadecimal UTF-8> <monotonic ns>" at every change of the field, and "R <monotonic ns>"
// when Return is pressed in it, "K <X server time> <text in hexadecimal UTF-8>" for every key
// press that reaches the field. Lines on standard input: "C" clears the field, "S <path>"
// saves a picture of the whole screen. An argument gives the window the shape of one of the
// main program's windows: "screen" (frameless and as large as the screen, as the e-book
// viewer), "maximised" (a frameless window maximised by the window manager) or "fullscreen"
// (as the board).
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

long long monotonicns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Each key press of the field with its own time, on the X server's clock.
struct keytimes : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            say("K " + QByteArray::number(qulonglong(k->timestamp())) + " " +
                (k->text().isEmpty() ? QByteArray("-") : k->text().toUtf8().toHex()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("kbtarget");
    auto* field = new QLineEdit(&window);
    keytimes presses;
    field->installEventFilter(&presses);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    const QString shape = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!shape.isEmpty()) window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (shape == "screen")
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    else
        window.setGeometry(40, 40, 420, 80);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) {
        say("T " + (text.isEmpty() ? QByteArray("-") : text.toUtf8().toHex()) + " " +
            QByteArray::number(monotonicns()));
    });
    QObject::connect(field, &QLineEdit::returnPressed, [] { say("R " + QByteArray::number(monotonicns())); });
    if (shape == "maximised")
        window.showMaximized();
    else if (shape == "fullscreen")
        window.showFullScreen();
    else
        window.show();
    window.activateWindow();
    field->setFocus();
    QTimer::singleShot(200, [&] { say("W " + QByteArray::number(qulonglong(window.winId()))); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "C") {
                field->clear();
                say("T - " + QByteArray::number(monotonicns()));
            } else if (line.startsWith("S ")) {
                QScreen* screen = QGuiApplication::primaryScreen();
                screen->grabWindow(0).save(QString::fromUtf8(line.mid(2)));
                say("S");
            }
        }
    });
    return app.exec();
}
