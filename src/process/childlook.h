// A look taken in a child process. At the start each program asks what the toolkit will wait
// on (its X display, its buses) the way the toolkit will ask it, in a child that can be ended
// when a question never comes back: a thread left waiting could hold a library's locks for
// good. The child runs in a process group of its own, with the end signals at their default
// actions; it ends with everything it started when the look ends, and also when this process
// dies first. What it finds comes back through a pipe, read here until the caller finds it
// whole, the child ends, the bound comes or, for a look that gives way to one, an end signal.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace process {

enum class lookend {
    whole,     // the report is whole, as the caller judged it
    childgone, // the child ended (by itself or killed) before its report was whole
    bound,     // the bound came first
    endsignal, // an end signal came (before or during the look) and the look gives way to one
    nochild,   // no pipe or no child process could be made: no look took place
};

struct childlook {
    lookend end = lookend::nochild;
    std::string report; // what the child wrote, up to the most the rules keep
    int status = 0;     // how the child ended, as waitpid tells it (killed at the look's end)
};

struct lookrules {
    // How long the report may take, from the look's start; none: as long as it takes.
    std::optional<std::chrono::milliseconds> bound;
    // An end signal ends the look at once (it stays for the caller to take). Otherwise one that
    // comes during the look waits for it, its handler run as it comes.
    bool givesway = false;
    // Bytes beyond this are read and dropped.
    std::size_t most = 64 * 1024;
    // The bound counts from the last bytes kept rather than from the look's start: a child that
    // tells each answer it gets as it gets it goes on while its peers answer, however slowly a
    // crowded machine lets them, and ends once they have kept silent for the bound. It tells a
    // finite number of answers, and bytes beyond `most` restart nothing, so the look still ends.
    bool restartswithbytes = false;
};

// Runs `look` in a child process, given the write end of the report's pipe; the child ends
// when it returns, without the parent's exit handlers. `whole` says of the report read so far
// whether it is all the caller waits for. The child is ended and reaped in every case before
// this returns. The end signals are handled here alone: blocked from the fork to the child's own
// setting of them, and in this process only ever let in while it waits. No other thread of the
// process may take the end signals meanwhile (at the start there is none).
childlook lookinchild(const std::function<void(int report)>& look, const std::function<bool(std::string_view)>& whole,
                      const lookrules& rules);

// Writes all of `bytes` to the report, as far as the pipe takes them; for the child.
void tellparent(int report, std::string_view bytes);

} // namespace process
