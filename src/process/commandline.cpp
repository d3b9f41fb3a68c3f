/*
 * Scans a program's arguments for a help or version question and, when there is one, writes the
 * answer to standard output and hands back an exit status. answercommandline drives it: askedon
 * picks the question, then the text is either the help the caller passed in or a line from
 * versionline. Nothing is kept between calls. The two help texts are put together from shared
 * blocks, so an edit to a block shows in both programs.
 */
#include "process/commandline.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace process {

// Compares whole arguments from left to right and stops at the first match: "--version -h" gives
// version, while "--versions" matches nothing and is passed over.
commandquestion askedon(int argc, char** argv) {
    // Starts at 1 to skip the program's name; an argc of 0 or a null entry ends the scan with
    // none.
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return commandquestion::help;
        if (argument == "--version") return commandquestion::version;
    }
    return commandquestion::none;
}

std::string programversion() { return VIMRANO_VERSION; }

// The newline is part of the result, so the caller writes it as it stands: "kolvex" at version
// "1.0" gives "kolvex (Vimrano) 1.0" and a line end.
std::string versionline(std::string_view name) { return std::string(name) + " (Vimrano) " + programversion() + "\n"; }

namespace {

// What both programs read from the environment for their window and their buses.
constexpr const char* displayandbuses =
    "  DISPLAY            the X display to show on\n"
    "  XAUTHORITY         the display's key file (default ~/.Xauthority)\n"
    "  QT_QPA_PLATFORM    the toolkit's platform; unset: X11 (xcb)\n"
    "  QT_XCB_NO_MITSHM   set to 1 for a display over the network, unless it is set\n"
    "  XDG_RUNTIME_DIR    the folder of the sockets and locks, when it is the user's\n"
    "                     own and closed to others\n"
    "  TMPDIR             where they are kept otherwise: $TMPDIR/vimrano-UID\n"
    "                     (/tmp when unset)\n"
    "  DBUS_SESSION_BUS_ADDRESS\n"
    "                     the session bus (default: $XDG_RUNTIME_DIR/bus); one that\n"
    "                     does not answer within a second is left out of the run\n"
    "  AT_SPI_BUS_ADDRESS the accessibility bus, left out likewise\n"
    "  QT_LINUX_ACCESSIBILITY_ALWAYS_ON\n"
    "                     accessibility on, whatever the desktop says\n";

// Ends after its last entry without a blank line, because kolvexhelp adds its --lifeline entry
// straight below.
constexpr const char* options =
    "Options:\n"
    "  -h, --help         show this help and end\n"
    "      --version      show the version and end\n";

} // namespace

// The first piece has to be a std::string: two plain literals or char pointers cannot be joined
// with +. The HOME and NAME entries continue the table of displayandbuses, so their columns must
// line up with it.
std::string vimranohelp() {
    return std::string("Usage: vimrano [--help | --version]\n"
                       "\n"
                       "The mathematics board for classroom touch boards: a full-screen board to\n"
                       "write and draw on, with instruments, graphers, calculators and other tool\n"
                       "windows. It runs on an X display (XWayland in a Wayland session); a second\n"
                       "start brings the running copy to the front.\n"
                       "\n") +
           options +
           "\n"
           "Environment:\n" +
           displayandbuses +
           "  HOME               the home folder, which holds the data folder ~/Vimrano\n"
           "  NAME               any variable the school-wide file net names as %NAME%\n"
           "\n"
           "The data folder, the school-wide files /etc/vimrano/net and /etc/vimrano/boards:\n"
           "see vimrano(1). Exit status: 0 after a normal end, 1 when no display can be\n"
           "reached.\n";
}

std::string kolvexhelp() {
    return std::string("Usage: kolvex [--help | --version]\n"
                       "\n"
                       "The on-screen keyboard of Vimrano. The board starts it from its own program\n"
                       "folder and shows and configures it over a local socket; started by hand it\n"
                       "stays hidden. One keyboard runs for each user and display.\n"
                       "\n") +
           options +
           "      --lifeline=3   given by the board: the keyboard ends when the pipe at\n"
           "                     descriptor 3 is closed\n"
           "\n"
           "Environment:\n" +
           displayandbuses +
           "\n"
           "Exit status: 0 after a normal end, also when another keyboard was running;\n"
           "1 when no display can be reached or its socket cannot be opened.\n";
}

// An empty result and 0 differ: empty means go on running, 0 means end successfully, so the caller
// must test whether there is a value before using it.
std::optional<int> answercommandline(int argc, char** argv, std::string_view name, const std::string& help) {
    const commandquestion asked = askedon(argc, argv);
    if (asked == commandquestion::none) return std::nullopt;
    const std::string text = asked == commandquestion::help ? help : versionline(name);
    std::size_t written = 0;
    // One write may take only part of the text: if 100 of 250 bytes go out, the next call starts
    // at byte 100 with 150 left.
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        // Interrupted before anything was written: `written` is unchanged, so the same bytes are
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        // Another error, or no progress, gives up here; part of the text may already be out.
        if (n <= 0) return 1;
        written += std::size_t(n);
    }
    return 0;
}

} // namespace process
