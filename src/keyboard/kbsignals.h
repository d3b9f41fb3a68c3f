// The signals that ask the keyboard program to end (SIGTERM, SIGHUP, SIGINT), brought to the
// window's thread. The handler does nothing but write the signal's number into a pipe; a
// socket notifier on the window's thread reads it and starts the program's orderly end. A
// second signal during that end ends the program at once, by the signal's own default action.
#pragma once
#include <csignal>
#include <iterator>
#include <functional>

#include <QObject>

class QSocketNotifier;

namespace keyboard {

class kbsignals : public QObject {
public:
    // The signals watched. SIGHUP and SIGINT that the program was started with ignored (as a
    // background job or under nohup) stay ignored; SIGTERM is always watched.
    static constexpr int watched[] = {SIGTERM, SIGHUP, SIGINT};

    // onend runs on the window's thread at the first signal. One watcher per process.
    explicit kbsignals(std::function<void()> onend);
    // Gives the signals back their earlier handling.
    ~kbsignals() override;
    // False when the pipe could not be made; the signals then keep their earlier handling.
    bool ok() const { return notifier != nullptr; }

private:
    std::function<void()> onend;
    int pipeends[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr;
    struct sigaction earlier[std::size(watched)] = {};
    bool installed[std::size(watched)] = {};
    bool ending = false;
    void take();
};

} // namespace keyboard
