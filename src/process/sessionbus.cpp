#include "process/sessionbus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "process/endsignals.h"

namespace process {

namespace {

using clock = std::chrono::steady_clock;

// Milliseconds left until `end`, at least 0.
int left(clock::time_point end) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// What the child reports through its pipe: one verdict for the session bus, then one for the
// accessibility stack. A verdict that has not come by the bound is silence.
constexpr char answered = 'a', failed = 'f', notasked = 'u';

busanswer verdictof(char verdict) {
    switch (verdict) {
    case answered: return busanswer::answers;
    case failed: return busanswer::fails;
    case notasked: return busanswer::unasked;
    }
    return busanswer::fails; // a child that died without a word
}

// The part of `address` the look may ask: the entries before the first one that would start a
// bus of its own (autolaunch). Entries are separated by ';', which never stands unescaped in a
// value. Whether the address was cut there.
std::string askedpart(const std::string& address, bool& cut) {
    cut = false;
    for (std::size_t at = 0; at <= address.size();) {
        std::size_t end = address.find(';', at);
        if (end == std::string::npos) end = address.size();
        const std::string entry = address.substr(at, end - at);
        if (entry.substr(0, entry.find(':')) == "autolaunch") {
            cut = true;
            return address.substr(0, at > 0 ? at - 1 : 0);
        }
        at = end + 1;
    }
    return address;
}

// In the child: connects to the bus at `address` as the toolkit's bus library does (each entry
// in turn, the greeting, the Hello that registers it). The connection stays for the next
// questions; the process ends soon anyway. An address whose askable entries all fail would
// make the toolkit start a bus: that is not asked.
char join(const std::string& address, DBusConnection** joined = nullptr) {
    bool cut = false;
    const std::string asked = askedpart(address, cut);
    if (asked.empty()) return cut ? notasked : failed;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(asked.c_str(), &error);
    if (!connection) return cut ? notasked : failed;
    if (!dbus_bus_register(connection, &error)) return failed;
    if (joined) *joined = connection;
    return answered;
}

// A call on the bus, waited for as long as it takes; its reply, or null for an error.
DBusMessage* ask(DBusConnection* bus, const char* destination, const char* path, const char* interface,
                 const char* method, const char* first = nullptr, const char* second = nullptr) {
    DBusMessage* call = dbus_message_new_method_call(destination, path, interface, method);
    if (!call) return nullptr;
    if (first) dbus_message_append_args(call, DBUS_TYPE_STRING, &first, DBUS_TYPE_INVALID);
    if (second) dbus_message_append_args(call, DBUS_TYPE_STRING, &second, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, DBUS_TIMEOUT_INFINITE, &error);
    dbus_message_unref(call);
    return reply;
}

// The first argument of `reply`, when it is of `type`, possibly inside a variant.
template <typename value> bool firstof(DBusMessage* reply, int type, value& out) {
    if (!reply) return false;
    DBusMessageIter at, inner;
    bool found = false;
    if (dbus_message_iter_init(reply, &at)) {
        if (dbus_message_iter_get_arg_type(&at) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&at, &inner);
            at = inner;
        }
        if (dbus_message_iter_get_arg_type(&at) == type) {
            dbus_message_iter_get_basic(&at, &out);
            found = true;
        }
    }
    return found;
}

constexpr const char *a11yservice = "org.a11y.Bus", *a11ypath = "/org/a11y/bus";

// Whether the accessibility service has an owner on the session bus; an error is a no.
bool serviceowned(DBusConnection* session) {
    DBusMessage* reply =
        ask(session, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner", a11yservice);
    dbus_bool_t owned = false;
    const bool read = firstof(reply, DBUS_TYPE_BOOLEAN, owned);
    if (reply) dbus_message_unref(reply);
    return read && owned;
}

// The service's own questions, in the toolkit's order: its owner (the toolkit tracks it), its
// status unless accessibility is always on, and the accessibility bus's address when it is
// enabled (empty when it is not, or the service gives none). Whether it is enabled in `enabled`.
std::string serviceaddress(DBusConnection* session, bool alwayson, bool rootnamed, bool& enabled) {
    if (DBusMessage* owner =
            ask(session, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner", a11yservice))
        dbus_message_unref(owner);
    enabled = alwayson;
    for (const char* property : {"ScreenReaderEnabled", "IsEnabled"}) {
        if (enabled) break;
        DBusMessage* reply =
            ask(session, a11yservice, a11ypath, DBUS_INTERFACE_PROPERTIES, "Get", "org.a11y.Status", property);
        dbus_bool_t on = false;
        enabled = firstof(reply, DBUS_TYPE_BOOLEAN, on) && on;
        if (reply) dbus_message_unref(reply);
    }
    // The toolkit does not wait for the address when the root window names the bus: the
    // connection it makes from there is the one used.
    if (!enabled || rootnamed) return {};
    DBusMessage* reply = ask(session, a11yservice, a11ypath, a11yservice, "GetAddress");
    const char* address = nullptr;
    std::string result = firstof(reply, DBUS_TYPE_STRING, address) && address ? address : "";
    if (reply) dbus_message_unref(reply);
    return result;
}

// On the accessibility bus it has joined with the service's word that accessibility is on, the
// toolkit first asks the registry for the events listened to and the registry's owner, each
// waited for, and then embeds the application in the registry, waited for as well. The look
// asks the first two: both only read, and the first is answered by the same peer that takes the
// embedding. The embedding itself is not asked: it would show a screen reader an application
// that is not there. Errors count as answers: the toolkit has them at once as well.
void askregistry(DBusConnection* a11y) {
    constexpr const char* registry = "org.a11y.atspi.Registry";
    if (DBusMessage* events = ask(a11y, registry, "/org/a11y/atspi/registry", registry, "GetRegisteredEvents"))
        dbus_message_unref(events);
    if (DBusMessage* owner =
            ask(a11y, DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner", registry))
        dbus_message_unref(owner);
}

// The accessibility bus the X server's root window names (AT_SPI_BUS), as the toolkit reads it
// on the display it uses; empty when there is none.
std::string rootwindowaddress() {
    int screennumber = 0;
    xcb_connection_t* x = xcb_connect(nullptr, &screennumber);
    std::string result;
    if (!xcb_connection_has_error(x)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
        for (int i = 0; i < screennumber && screens.rem; ++i) xcb_screen_next(&screens);
        // Only an atom that exists can name a property: the look makes none on the server.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, true, 10, "AT_SPI_BUS"), nullptr);
        if (screens.rem && atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                x, xcb_get_property(x, false, screens.data->root, atom->atom, XCB_ATOM_STRING, 0, 128), nullptr);
            if (property) {
                result.assign(static_cast<const char*>(xcb_get_property_value(property)),
                              static_cast<std::size_t>(xcb_get_property_value_length(property)));
                std::free(property);
            }
        }
        std::free(atom);
    }
    xcb_disconnect(x);
    return result;
}

// The child: asks what the toolkit will ask and reports each verdict as it has it. It may wait
// for good; the parent ends it, with all it started, at the bound.
[[noreturn]] void lookinchild(const busplaces& places, int report, pid_t parent, const sigset_t& mask) {
    // A group of its own, ended as a whole: a program the bus library runs goes with it.
    setpgid(0, 0);
    // The end signals are the parent's: their handler would write into its pipe.
    for (int s : endsignals) signal(s, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    // Nobody left to end it if the parent dies first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    const auto say = [report](char verdict) { [[maybe_unused]] const ssize_t n = write(report, &verdict, 1); };

    DBusConnection* session = nullptr;
    const char sessionverdict = places.session.empty() ? notasked : join(places.session, &session);
    // Without a named accessibility bus the toolkit's first call to the session bus asks for the
    // service: a bus that answers Hello and nothing after it is as silent as one that never greets.
    const bool owned = session && places.accessibility.empty() && serviceowned(session);
    say(sessionverdict);

    char a11yverdict = answered;
    if (!places.accessibility.empty()) {
        a11yverdict = join(places.accessibility);
    } else if (session) {
        const std::string root = places.rootwindow ? rootwindowaddress() : std::string();
        bool enabled = false;
        const std::string address = owned ? serviceaddress(session, places.alwayson, !root.empty(), enabled) : "";
        // The root window's bus is joined whatever the service says; only the service's word
        // that accessibility is on makes the toolkit use it (or the one the service names).
        const std::string& bus = root.empty() ? address : root;
        DBusConnection* a11y = nullptr;
        if (!bus.empty()) a11yverdict = join(bus, &a11y);
        if (a11y && enabled) askregistry(a11y);
    } else if (sessionverdict == notasked) {
        a11yverdict = notasked; // the toolkit would ask a bus it started: nothing to know of it here
    }
    say(a11yverdict);
    _exit(0); // nothing of the parent's runs here: no exit handlers, no flushes
}

} // namespace

std::string sessionbusaddress(const char* address, const char* runtime) {
    if (address && *address) return address;
    if (!runtime || !*runtime) return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return {};
    std::string result = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return result;
}

buslook lookatbuses(const busplaces& places, std::chrono::milliseconds bound) {
    const clock::time_point end = clock::now() + bound;
    buslook look;
    if (places.session.empty() && places.accessibility.empty()) return look;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return look;
    // No end signal is handled between the fork and the child's own handling of them.
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    for (int s : endsignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        lookinchild(places, report[1], parent, mask);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return look;
    }
    // Set here as well: the group exists before the parent may end it, whoever runs first.
    setpgid(child, child);
    char verdicts[2] = {0, 0};
    std::size_t got = 0;
    pollfd p{report[0], POLLIN, 0};
    while (got < sizeof(verdicts)) {
        const int n = poll(&p, 1, left(end));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the bound
        const ssize_t r = read(report[0], verdicts + got, sizeof(verdicts) - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // The pipe closed by a child that died before its verdicts: what it had not
            // answered fails, as the toolkit would find out at once.
            for (std::size_t i = got; i < sizeof(verdicts); ++i) verdicts[i] = failed;
            got = sizeof(verdicts);
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    close(report[0]);
    look.session = got > 0 ? verdictof(verdicts[0]) : busanswer::silent;
    look.accessibility = got > 1 ? verdictof(verdicts[1]) : busanswer::silent;
    // Ended in every case, with all it started, so that the wait for it ends too; one that
    // reported is ending anyway. The child itself also if its group could not be made.
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    return look;
}

busanswer askbus(const std::string& address, std::chrono::milliseconds bound) {
    busplaces places;
    places.session = address;
    return lookatbuses(places, bound).session;
}

bool leaveoutsilentbuses(const char* program, std::chrono::milliseconds bound) {
    busplaces places;
    places.session = sessionbusaddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS")) places.accessibility = a;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    places.rootwindow = !platform || std::strncmp(platform, "xcb", 3) == 0;
    places.alwayson = std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != nullptr;
    const buslook look = lookatbuses(places, bound);
    const bool nosession = look.session == busanswer::silent;
    // With the session bus put aside the toolkit asks no service and reads no root window; only
    // a named accessibility bus is still asked.
    const bool noa11y = look.accessibility == busanswer::silent && (!nosession || !places.accessibility.empty());
    if (!nosession && !noa11y) return false;
    if (nosession) setenv("DBUS_SESSION_BUS_ADDRESS", busputaside, 1);
    if (noa11y) setenv("AT_SPI_BUS_ADDRESS", busputaside, 1);
    std::fprintf(stderr, "%s: %s; this run goes without %s\n", program,
                 nosession ? "the session bus does not answer" : "the accessibility service or its bus does not answer",
                 nosession ? (noa11y ? "it and without accessibility" : "it") : "accessibility");
    return true;
}

} // namespace process
