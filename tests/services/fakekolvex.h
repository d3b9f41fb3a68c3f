// A stand-in for the keyboard program's end of the link, for the tests of the main program's
// end: it serves the socket in a thread of its own, answers as the keyboard program does
// ("A" after an execute, "D" + its size step to "Rsiz", a report of its state to "W"), drops
// peers of another user and records every request it received. What the link has under way is
// let through before the requests are read (received()).
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QThread;
class QObject;

class fakekolvex {
public:
    // path: the socket to serve; sizetext: the answer to "Rsiz" after its "D".
    explicit fakekolvex(std::string path, std::string sizetext = "3");
    ~fakekolvex();
    fakekolvex(const fakekolvex&) = delete;
    fakekolvex& operator=(const fakekolvex&) = delete;

    // Starts serving after delayms; with a marker, only once that file exists (written by a
    // stand-in program that the link starts) and delayms after that.
    void serve(int delayms = 0, const std::string& marker = "");

    // Runs in the server's thread for every execute, before it is answered.
    void onexecute(std::function<void(const std::string&)> handler);

    // Tells the peers that asked ("W") a new state, as the keyboard program does when the teacher
    // uses its own buttons.
    void tell(bool visible, const std::string& sizetext);

    // The requests received, in order: "E" + text or "Rsiz".
    std::vector<std::string> received() const;
    // The same as they stand at this moment, without letting the link's work through first.
    std::vector<std::string> receivedsofar() const;
    int refusedpeers() const;
    // How often a peer asked to be told the keyboard's state ("W", not among received()).
    int watches() const;
    // Answers that found their peer gone (it had closed the connection before the answer).
    int answersafterpeerwent() const;
    bool listening() const;

    struct state; // shared with the server's thread

private:
    std::shared_ptr<state> shared;
    QThread* thread = nullptr;
    QObject* worker = nullptr;
};
