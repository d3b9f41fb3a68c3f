#include "process/sessionbus.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <csignal>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <strings.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "process/childlook.h"
#include "process/endsignals.h"

namespace process {

// An end signal that comes during the first look waits for it: the look ends well within the
// bound after which an end nobody takes ends the program, so such an end still runs in order.
// The look asked again gives way to one at once.
static_assert(busbound * 2 <= endbound);

namespace {

// In the child: one connection to the X server for all the child asks there, made at the first
// question (on the display the toolkit and dbus-launch use); null when there is none.
xcb_connection_t* xserver(int* screen = nullptr) {
    static xcb_connection_t* x = nullptr;
    static int number = 0;
    static bool tried = false;
    if (!tried) {
        tried = true;
        x = xcb_connect(nullptr, &number);
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            x = nullptr;
        }
    }
    if (screen) *screen = number;
    return x;
}

// An atom that exists on the server, else none: the look makes none there.
xcb_atom_t existingatom(xcb_connection_t* x, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, true, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// A window's property asked for as a string, its first `units` times 4 bytes, read as the bus
// library's helper and the toolkit read it: the bytes of its value whatever the format it was
// stored in (none when it is not a string), its type, format and how many bytes it has beyond
// those read. Nothing when the server gave no answer or the name does not exist.
struct xproperty {
    xcb_atom_t type = XCB_ATOM_NONE; // none: the window has no such property
    uint8_t format = 0;
    uint32_t after = 0;
    std::string value;
};

std::optional<xproperty> readproperty(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name, uint32_t units) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(x, xcb_get_property(x, false, window, name, XCB_ATOM_STRING, 0, units), nullptr);
    if (!reply) return std::nullopt;
    xproperty property;
    property.type = reply->type;
    property.format = reply->format;
    property.after = reply->bytes_after;
    // The length in bytes, whatever the size of the units it was stored in.
    const int length = xcb_get_property_value_length(reply);
    if (length > 0) property.value.assign(static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(length));
    std::free(reply);
    return property;
}

// Where the bus library's autolaunch leads. It runs dbus-launch only with a display named, from
// its own folder, knowing the machine's id, and not in a process that gained rights at its start;
// dbus-launch gives the runtime folder's bus when there is one, else the bus registered for the
// display: the owner of the selection named after the user and the machine, holding the bus's
// address in a property. Only when none is registered does it start a bus.
enum class autolaunch { fails, starts, found };

autolaunch autolaunched(std::string& address) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || getauxval(AT_SECURE) || access("/usr/bin/dbus-launch", X_OK) != 0)
        return autolaunch::fails;
    DBusError error;
    dbus_error_init(&error);
    char* machine = dbus_try_get_local_machine_id(&error);
    if (!machine) {
        dbus_error_free(&error);
        return autolaunch::fails;
    }
    const std::string id = machine;
    dbus_free(machine);
    address = sessionbusaddress(nullptr, std::getenv("XDG_RUNTIME_DIR"));
    if (!address.empty()) return autolaunch::found;
    const passwd* user = getpwuid(getuid());
    xcb_connection_t* x = xserver();
    if (!user || !x) return autolaunch::fails;
    const xcb_atom_t selection =
        existingatom(x, "_DBUS_SESSION_BUS_SELECTION_" + std::string(user->pw_name) + "_" + id);
    if (selection == XCB_ATOM_NONE) return autolaunch::starts;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection), nullptr);
    const xcb_window_t window = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(owner);
    if (window == XCB_WINDOW_NONE) return autolaunch::starts;
    // dbus-launch reads 4096 bytes and gives up on an owner whose property is missing, longer,
    // of another type or not of bytes.
    const std::optional<xproperty> named = readproperty(x, window, existingatom(x, "_DBUS_SESSION_BUS_ADDRESS"), 1024);
    if (!named || named->type == XCB_ATOM_NONE || named->format != 8 || named->after != 0) return autolaunch::fails;
    address = registeredaddress(named->value);
    return autolaunch::found;
}

// An address's entries as the bus library reads them: the whole list first (nothing when it
// cannot be read: the library's connection fails at once), then each entry as it stands between
// the semicolons, tried in turn, and whether its method is exactly "autolaunch" (whatever its
// keys; the library knows no other spelling).
struct addressentry {
    std::string text;
    bool autolaunch = false;
};

std::optional<std::vector<addressentry>> entriesof(const std::string& text) {
    const std::string address = text.c_str(); // as far as the library reads it
    DBusError error;
    dbus_error_init(&error);
    DBusAddressEntry** parsed = nullptr;
    int count = 0;
    if (!dbus_parse_address(address.c_str(), &parsed, &count, &error)) {
        dbus_error_free(&error);
        return std::nullopt;
    }
    std::vector<addressentry> entries;
    // Entries the library read stand between semicolons, none of them empty but for one after
    // a last semicolon, which it does not count.
    for (std::size_t at = 0; at < address.size() && int(entries.size()) < count;) {
        const std::size_t end = std::min(address.find(';', at), address.size());
        entries.push_back({address.substr(at, end - at),
                           std::strcmp(dbus_address_entry_get_method(parsed[entries.size()]), "autolaunch") == 0});
        at = end + 1;
    }
    dbus_address_entries_free(parsed);
    if (int(entries.size()) != count) return std::nullopt;
    return entries;
}

// Whether the bus library would run dbus-launch for some entry of `address`.
bool namesautolaunch(const std::string& address) {
    const auto entries = entriesof(address);
    return entries && std::any_of(entries->begin(), entries->end(), [](const addressentry& e) { return e.autolaunch; });
}

// In the look's child: the report's pipe, where each answer a bus gives is told as it comes.
int answersto = -1;

void answered() {
    if (answersto >= 0) tellparent(answersto, std::string_view(&answermark, 1));
}

// One entry, connected to as the bus library connects: nothing when the connection cannot be
// made (the library goes on to the next entry), else whether the bus took the Hello that
// registers it. The connection stays for the next questions; the process ends soon anyway.
std::optional<busanswer> connect(const std::string& entry, DBusConnection** joined) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(entry.c_str(), &error);
    if (!connection) {
        dbus_error_free(&error);
        return std::nullopt;
    }
    answered(); // the greeting
    const bool registered = dbus_bus_register(connection, &error);
    answered();
    if (!registered) {
        dbus_error_free(&error);
        return busanswer::fails;
    }
    if (joined) *joined = connection;
    return busanswer::answers;
}

// In the child: connects to the bus at `address` as the toolkit's bus library does (each entry
// in turn, the greeting, the Hello that registers it). An autolaunch entry stands for the bus it
// leads to (autolaunched), whose address's entries are tried in turn in its place; one that would
// start a bus is not asked. Where that address has an autolaunch entry of its own before any
// entry that answered, the library would run dbus-launch again for it, without end: `endless`.
// The entry an autolaunch entry reached, alone, goes to `found` when it answered.
busanswer join(const std::string& address, DBusConnection** joined = nullptr, std::string* found = nullptr) {
    const auto entries = entriesof(address);
    if (!entries) return busanswer::fails;
    for (const addressentry& entry : *entries) {
        if (!entry.autolaunch) {
            if (const auto answer = connect(entry.text, joined)) return *answer;
            continue;
        }
        std::string led;
        const autolaunch way = autolaunched(led);
        if (way == autolaunch::starts) return busanswer::starts;
        if (way == autolaunch::fails) continue;
        // An address the library cannot read fails at once, and it goes on to the next entry.
        const auto ledentries = entriesof(led);
        if (!ledentries) continue;
        for (const addressentry& reached : *ledentries) {
            if (reached.autolaunch) return busanswer::endless;
            if (const auto answer = connect(reached.text, joined)) {
                if (found && *answer == busanswer::answers) *found = reached.text;
                return *answer;
            }
        }
    }
    return busanswer::fails;
}

// An accessibility bus at `address`, joined as the toolkit joins it; one whose address has an
// autolaunch entry anywhere is not asked: handed on, it could make the library run dbus-launch
// over and over, and the toolkit does not bound that.
busanswer joinaccessibility(const std::string& address, DBusConnection** joined = nullptr) {
    if (namesautolaunch(address)) return busanswer::endless;
    return join(address, joined);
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
    answered();
    dbus_message_unref(call);
    dbus_error_free(&error);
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
std::string rootwindowaddress(const busplaces& places) {
    if (places.rootread) return rootbusaddress(*places.rootread);
    int screennumber = 0;
    xcb_connection_t* x = xserver(&screennumber);
    if (!x) return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < screennumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return {};
    // The toolkit reads its first 512 bytes, in any format.
    const std::optional<xproperty> named = readproperty(x, screens.data->root, existingatom(x, "AT_SPI_BUS"), 128);
    return named && named->type == XCB_ATOM_STRING ? rootbusaddress(named->value) : std::string();
}

// The child: asks what the toolkit will ask and reports each verdict as it has it. It may wait
// for good; the parent ends it, with all it started, at the bound.
void askinchild(const busplaces& places, int report) {
    const auto say = [report](const std::string& words) { tellparent(report, words); };
    answersto = report;

    DBusConnection* session = nullptr;
    std::string found;
    const busanswer sessionverdict =
        places.session.empty() ? busanswer::unasked : join(places.session, &session, &found);
    // Without a named accessibility bus the toolkit's first call to the session bus asks for the
    // service: a bus that answers Hello and nothing after it is as silent as one that never greets.
    const bool owned = session && places.accessibility.empty() && serviceowned(session);
    say(sessionreport(sessionverdict, found));

    busanswer a11yverdict = busanswer::answers;
    if (!places.accessibility.empty()) {
        a11yverdict = joinaccessibility(places.accessibility);
    } else if (session) {
        const std::string root = places.rootwindow ? rootwindowaddress(places) : std::string();
        bool enabled = false;
        const std::string address = owned ? serviceaddress(session, places.alwayson, !root.empty(), enabled) : "";
        // The root window's bus is joined whatever the service says; only the service's word
        // that accessibility is on makes the toolkit use it (or the one the service names).
        const std::string& bus = root.empty() ? address : root;
        DBusConnection* a11y = nullptr;
        if (!bus.empty()) a11yverdict = joinaccessibility(bus, &a11y);
        if (a11y && enabled) askregistry(a11y);
    } else if (sessionverdict == busanswer::starts) {
        // The toolkit connects to a bus started for it, where no service has a name yet:
        // of what it asks then, only the root window's bus can be known here.
        const std::string root = places.rootwindow ? rootwindowaddress(places) : std::string();
        if (!root.empty()) a11yverdict = joinaccessibility(root);
    }
    say(a11yreport(a11yverdict));
}

} // namespace

bool mayendonx(const char* platform) {
    if (!platform || !*platform) return true;
    const std::string list = platform;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(at, std::min(list.find(':', at), end) - at);
        if (strcasecmp(name.c_str(), "xcb") == 0) return true;
        at = end + 1;
    }
    return false;
}

std::string sessionbusaddress(const char* address, const char* runtime) {
    if (address && *address) return address;
    if (!runtime || !*runtime) return {};
    const std::string socket = std::string(runtime) + "/bus";
    // As the bus library takes it: the socket itself (not where a link leads), the user's own.
    struct stat st {};
    if (lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return {};
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return {};
    std::string result = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return result;
}

namespace {

// A verdict in the child's report, and back.
constexpr struct {
    busanswer answer;
    char said;
} verdicts[] = {
    {busanswer::answers, 'a'}, {busanswer::fails, 'f'},   {busanswer::silent, 's'},
    {busanswer::endless, 'e'}, {busanswer::starts, 'l'},  {busanswer::unasked, 'u'},
};

char said(busanswer answer) {
    for (const auto& v : verdicts)
        if (v.answer == answer) return v.said;
    return '?';
}

std::optional<busanswer> verdictof(char said) {
    for (const auto& v : verdicts)
        if (v.said == said) return v.answer;
    return std::nullopt;
}

constexpr std::size_t lengthbytes = 4;

} // namespace

std::string sessionreport(busanswer session, std::string_view reached) {
    std::string report(1, said(session));
    // A longer one is not sent: its length alone makes the report unreadable.
    const std::size_t length = std::min(reached.size(), longestreported + 1);
    for (std::size_t i = lengthbytes; i-- > 0;) report += static_cast<char>((length >> (8 * i)) & 0xff);
    if (length <= longestreported) report.append(reached);
    return report;
}

std::string a11yreport(busanswer accessibility) { return std::string(1, said(accessibility)); }

heardreport readreport(std::string_view report) {
    heardreport heard;
    heardreport unreadable;
    unreadable.unreadable = true;
    report.remove_prefix(std::min(report.find_first_not_of(answermark), report.size()));
    if (report.empty()) return heard;
    const std::optional<busanswer> session = verdictof(report[0]);
    if (!session) return unreadable;
    if (report.size() < 1 + lengthbytes) return heard;
    std::size_t length = 0;
    for (std::size_t i = 1; i <= lengthbytes; ++i) length = length << 8 | static_cast<unsigned char>(report[i]);
    if (length > longestreported) return unreadable;
    const std::size_t after = 1 + lengthbytes + length;
    if (report.size() < after) return heard;
    heard.look.session = *session;
    heard.look.reached = report.substr(1 + lengthbytes, length);
    heard.verdicts = 1;
    const std::size_t second = std::min(report.find_first_not_of(answermark, after), report.size());
    if (report.size() == second) return heard;
    const std::optional<busanswer> a11y = verdictof(report[second]);
    if (!a11y || report.size() > second + 1) return unreadable;
    heard.look.accessibility = *a11y;
    heard.verdicts = 2;
    return heard;
}

std::string registeredaddress(std::string_view value) { return std::string(value.substr(0, value.find('\0'))); }

std::string rootbusaddress(std::string_view value) {
    std::string address;
    for (const char c : value.substr(0, value.find('\0'))) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            address += c;
        } else {
            address += static_cast<char>(0xc0 | byte >> 6);
            address += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return address;
}

int crowding() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "re")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    return std::clamp(int(load / double(cores)), 1, mostcrowding);
}

buslook lookatbuses(const busplaces& places, std::chrono::milliseconds bound) {
    buslook look;
    if (places.session.empty() && places.accessibility.empty()) return look;
    heardreport got;
    const auto lookonce = [&places, &got](std::chrono::milliseconds within, bool givesway) {
        got = heardreport{};
        lookrules rules;
        rules.bound = within;
        rules.restartswithbytes = true;
        rules.givesway = givesway;
        // The verdicts, and a mark for each answer: a few for each question the child asks.
        rules.most = 1 + 4 + longestreported + 2 + 64;
        return lookinchild([&places](int report) { askinchild(places, report); },
                           [&got](std::string_view heard) {
                               got = readreport(heard);
                               return got.verdicts == 2 || got.unreadable;
                           },
                           rules);
    };
    // An end signal waits for the first look, well within its bound.
    childlook found = lookonce(bound, false);
    // A look that met its bound before both verdicts is taken once more, within the longer bound,
    // unless an end signal came meanwhile: on a busy machine, or where the system starts a service
    // at its first question, a healthy bus and service answer all of it the second time. This one
    // gives way to an end signal at once (what it has not heard then is silent: the end needs no
    // bus). A child that died or a report that cannot be read is not asked again.
    if (found.end == lookend::bound && !got.unreadable && got.verdicts < 2 && !endsignalcame())
        found = lookonce(bound * busboundagain * crowding(), true);
    // No look took place: the toolkit meets the buses as it would without one.
    if (found.end == lookend::nochild) return look;
    // Only the child's own verdict is taken. What it had not reported whole when the bound came,
    // when it died (killed, or any end before its verdict) or when its report could not be read
    // is silent: the toolkit would find no more than the look did.
    if (!got.unreadable) look = got.look;
    if (got.unreadable || got.verdicts < 1) look.session = busanswer::silent;
    if (got.unreadable || got.verdicts < 2) look.accessibility = busanswer::silent;
    if (look.session != busanswer::answers) look.reached.clear();
    return look;
}

busanswer askbus(const std::string& address, std::chrono::milliseconds bound) {
    busplaces places;
    places.session = address;
    return lookatbuses(places, bound).session;
}

namespace {

// In the child, up to its exec: the bus daemon with the address's pipe at descriptor 3 and
// nothing else of this process's open, its standard channels on /dev/null, the signals at their
// defaults and none blocked.
[[noreturn]] void execbus(int address, pid_t parent) {
    // The parent's end signals (one of them ends the bus with it) at their defaults, which an
    // exec keeps where the parent ignored one.
    for (int s : endsignals) signal(s, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // Before the parent is looked at, so that a parent that dies at any moment is caught by one
    // or the other; an exec keeps it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    setsid();
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // Above the standard channels first: one of them may be closed, and the pipe on its number.
    const int kept = fcntl(address, F_DUPFD, 3);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (kept < 0 || null < 0) _exit(127);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    if (kept != 3 && dup2(kept, 3) != 3) _exit(127);
    fcntl(3, F_SETFD, 0);
    if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
        for (int fd = 4; fd < 65536; ++fd) close(fd);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
           static_cast<char*>(nullptr));
    _exit(127);
}

} // namespace

std::string ownsessionbus(std::chrono::milliseconds bound) {
    using clock = std::chrono::steady_clock;
    const clock::time_point end = clock::now() + bound;
    int told[2];
    if (pipe2(told, O_CLOEXEC) != 0) return {};
    // The end signals' handlers write into this process's pipe: none runs in the child.
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    for (int s : endsignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    const pid_t parent = getpid();
    const pid_t bus = fork();
    if (bus == 0) {
        close(told[0]);
        execbus(told[1], parent);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    close(told[1]);
    if (bus < 0) {
        close(told[0]);
        return {};
    }
    // The daemon writes its address and a line's end once it listens; its end, an exec that
    // failed among them, closes the pipe.
    std::string address;
    bool whole = false;
    pollfd p{told[0], POLLIN, 0};
    while (!whole && address.size() < longestreported) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0) break;
        const int n = poll(&p, 1, int(std::min<long long>(left, 60'000)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) continue;
            break;
        }
        char buffer[512];
        const ssize_t r = read(told[0], buffer, sizeof(buffer));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        address.append(buffer, std::size_t(r));
        whole = address.find('\n') != std::string::npos;
    }
    close(told[0]);
    if (whole) address.resize(address.find('\n'));
    if (!whole || address.empty()) {
        kill(bus, SIGKILL);
        while (waitpid(bus, nullptr, 0) < 0 && errno == EINTR) {
        }
        return {};
    }
    return address;
}

namespace {
// What the display's look read, and on which display.
std::optional<std::string> rootbusasread;
std::string rootbusdisplay;
} // namespace

void rootbusread(std::optional<std::string> value) {
    rootbusasread = std::move(value);
    const char* display = std::getenv("DISPLAY");
    rootbusdisplay = display ? display : "";
}

bool leaveoutsilentbuses(const char* program, std::chrono::milliseconds bound) {
    busplaces places;
    // Taken once, and only on the display it was read on.
    const char* display = std::getenv("DISPLAY");
    if (rootbusasread && display && rootbusdisplay == display) places.rootread = rootbusasread;
    rootbusasread.reset();
    places.session = sessionbusaddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    // Without either, the bus library's own default.
    if (places.session.empty()) places.session = "autolaunch:";
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS")) places.accessibility = a;
    places.rootwindow = mayendonx(std::getenv("QT_QPA_PLATFORM"));
    places.alwayson = std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != nullptr;
    const buslook look = lookatbuses(places, bound);
    // The bus that autolaunch reached and that answered is the one the toolkit and every
    // program started from here use: none of them looks for it again, nor finds another.
    if (!look.reached.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", look.reached.c_str(), 1);
    // Where autolaunch would start a bus that stays with the display, the run has one of its own
    // that ends with it; the programs started from here use it too. Without it, none is started.
    bool nobus = false;
    if (look.session == busanswer::starts) {
        const std::string own = ownsessionbus(busbound * busboundagain * crowding());
        nobus = own.empty();
        if (!nobus) setenv("DBUS_SESSION_BUS_ADDRESS", own.c_str(), 1);
    }
    // An address that could make the toolkit's bus library run dbus-launch without end is left
    // out as a silent bus is.
    const auto out = [](busanswer a) { return a == busanswer::silent || a == busanswer::endless; };
    const bool nosession = out(look.session) || nobus;
    // With the session bus put aside the toolkit asks no service and reads no root window; only
    // a named accessibility bus is still asked.
    const bool noa11y = out(look.accessibility) && (!nosession || !places.accessibility.empty());
    if (!nosession && !noa11y) return false;
    if (nosession) setenv("DBUS_SESSION_BUS_ADDRESS", busputaside, 1);
    if (noa11y) setenv("AT_SPI_BUS_ADDRESS", busputaside, 1);
    const char* why =
        nosession ? (nobus                                ? "no session bus could be started for the program"
                     : look.session == busanswer::endless ? "the session bus registered for the display names autolaunch"
                                                          : "the session bus does not answer")
                  : (look.accessibility == busanswer::endless ? "the accessibility bus's address names autolaunch"
                                                              : "the accessibility service or its bus does not answer");
    std::fprintf(stderr, "%s: %s; this run goes without %s\n", program, why,
                 nosession ? (noa11y ? "it and without accessibility" : "it") : "accessibility");
    return true;
}

} // namespace process
