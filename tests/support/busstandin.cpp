// Stand-ins for what a desktop's accessibility stack offers, each a process of its own so that
// no bus library thread ever runs inside a test process that forks:
//   busstandin service <screenreader> <enabled> <address> [late]
//       on the session bus of DBUS_SESSION_BUS_ADDRESS, owns org.a11y.Bus and answers the two
//       status properties (1 or 0) and the accessibility bus's address; "late" leaves the first
//       call it gets unanswered, as a service still starting up would keep it waiting;
//   busstandin mute [name]
//       owns org.a11y.Bus there, or `name` (as the accessibility registry on its own bus), and
//       answers nothing at all;
//   busstandin hello <folder>
//       a bus at <folder>/bus that completes the greeting, answers Hello with a unique name and
//       then answers nothing more;
//   busstandin rootbus <display> <address>
//       sets the root window's AT_SPI_BUS, where a desktop may name its accessibility bus, and
//       holds its connection, so that an X server that resets when its last client goes keeps it;
//   busstandin registered <display> <address>
//       registers <address> as the session bus of the display, as dbus-launch does for the bus it
//       starts (a window of its own owning the selection named after the user and the machine,
//       the address in a property of that window), for as long as it runs.
// Each prints one line on its output once it is ready (the hello bus: its address), so that a
// test waits for it without sleeping. It runs until it is ended or its session bus goes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dbus/dbus.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr const char* servicename = "org.a11y.Bus";
constexpr const char* statusinterface = "org.a11y.Status";
constexpr const char* propertiesinterface = "org.freedesktop.DBus.Properties";

struct answers {
    dbus_bool_t screenreader = false;
    dbus_bool_t enabled = false;
    std::string address;
    int leftunanswered = 0; // the first calls it leaves unanswered
};

void ready(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void appendboolvariant(DBusMessageIter* into, dbus_bool_t value) {
    DBusMessageIter variant;
    dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(into, &variant);
}

// The service's answer to a call, or null for a call it leaves unanswered.
DBusMessage* answer(DBusMessage* call, const answers& a) {
    const struct {
        const char* name;
        dbus_bool_t value;
    } properties[] = {{"ScreenReaderEnabled", a.screenreader}, {"IsEnabled", a.enabled}};
    if (dbus_message_is_method_call(call, "org.a11y.Bus", "GetAddress")) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* address = a.address.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
        return reply;
    }
    if (dbus_message_is_method_call(call, propertiesinterface, "Get")) {
        const char* interface = nullptr;
        const char* name = nullptr;
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                   DBUS_TYPE_INVALID) ||
            std::strcmp(interface, statusinterface) != 0)
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_INTERFACE, interface);
        for (const auto& p : properties)
            if (std::strcmp(name, p.name) == 0) {
                DBusMessage* reply = dbus_message_new_method_return(call);
                DBusMessageIter at;
                dbus_message_iter_init_append(reply, &at);
                appendboolvariant(&at, p.value);
                return reply;
            }
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, name);
    }
    if (dbus_message_is_method_call(call, propertiesinterface, "GetAll")) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter at, list;
        dbus_message_iter_init_append(reply, &at);
        dbus_message_iter_open_container(&at, DBUS_TYPE_ARRAY, "{sv}", &list);
        for (const auto& p : properties) {
            DBusMessageIter pair;
            dbus_message_iter_open_container(&list, DBUS_TYPE_DICT_ENTRY, nullptr, &pair);
            dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &p.name);
            appendboolvariant(&pair, p.value);
            dbus_message_iter_close_container(&list, &pair);
        }
        dbus_message_iter_close_container(&at, &list);
        return reply;
    }
    return nullptr;
}

DBusHandlerResult serve(DBusConnection* connection, DBusMessage* call, void* data) {
    if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if (data && static_cast<answers*>(data)->leftunanswered > 0 &&
        dbus_message_has_destination(call, servicename)) {
        --static_cast<answers*>(data)->leftunanswered;
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (DBusMessage* reply = data ? answer(call, *static_cast<const answers*>(data)) : nullptr) {
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
    }
    return DBUS_HANDLER_RESULT_HANDLED; // a call it does not know gets no error either: silence
}

// The accessibility service on the session bus; without answers it owns `name` and stays mute.
int service(const answers* a, const char* name = servicename) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        std::fprintf(stderr, "busstandin: no session bus: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(connection, false);
    if (dbus_bus_request_name(connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "busstandin: the name is taken\n");
        return 1;
    }
    dbus_connection_add_filter(connection, serve, const_cast<answers*>(a), nullptr);
    ready("ready");
    while (dbus_connection_read_write_dispatch(connection, -1)) {
    }
    return 0; // the session bus went
}

// The hello bus: a bus library server does the greeting; each connection gets its unique name
// for Hello and silence for everything after. One poll loop drives the server's and the
// connections' watches.
struct hellobus {
    std::vector<DBusWatch*> watches;
    std::vector<DBusConnection*> connections;
    int served = 0;

    static dbus_bool_t addwatch(DBusWatch* w, void* self) {
        static_cast<hellobus*>(self)->watches.push_back(w);
        return true;
    }
    static void removewatch(DBusWatch* w, void* self) {
        auto& v = static_cast<hellobus*>(self)->watches;
        v.erase(std::remove(v.begin(), v.end(), w), v.end());
    }
    static void togglewatch(DBusWatch*, void*) {} // enabled or not is read at each poll
    static dbus_bool_t addtimeout(DBusTimeout*, void*) { return true; } // no greeting is timed out
    static void removetimeout(DBusTimeout*, void*) {}

    static DBusHandlerResult hello(DBusConnection* connection, DBusMessage* call, void* self) {
        if (dbus_message_is_method_call(call, DBUS_INTERFACE_DBUS, "Hello")) {
            const std::string name = ":1." + std::to_string(++static_cast<hellobus*>(self)->served);
            const char* n = name.c_str();
            DBusMessage* reply = dbus_message_new_method_return(call);
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    static void connected(DBusServer*, DBusConnection* connection, void* self) {
        auto* bus = static_cast<hellobus*>(self);
        dbus_connection_ref(connection);
        bus->connections.push_back(connection);
        dbus_connection_set_watch_functions(connection, addwatch, removewatch, togglewatch, self, nullptr);
        dbus_connection_set_timeout_functions(connection, addtimeout, removetimeout, nullptr, self, nullptr);
        dbus_connection_add_filter(connection, hello, self, nullptr);
    }

    int run(const std::string& folder) {
        DBusError error;
        dbus_error_init(&error);
        char* escaped = dbus_address_escape_value((folder + "/bus").c_str());
        const std::string address = std::string("unix:path=") + escaped;
        dbus_free(escaped);
        DBusServer* server = dbus_server_listen(address.c_str(), &error);
        if (!server) {
            std::fprintf(stderr, "busstandin: cannot listen: %s\n", error.message);
            return 1;
        }
        dbus_server_set_new_connection_function(server, connected, this, nullptr);
        dbus_server_set_watch_functions(server, addwatch, removewatch, togglewatch, this, nullptr);
        dbus_server_set_timeout_functions(server, addtimeout, removetimeout, nullptr, this, nullptr);
        ready(address);
        for (;;) {
            std::vector<DBusWatch*> polled;
            std::vector<pollfd> fds;
            for (DBusWatch* w : watches) {
                if (!dbus_watch_get_enabled(w)) continue;
                const unsigned flags = dbus_watch_get_flags(w);
                short events = 0;
                if (flags & DBUS_WATCH_READABLE) events |= POLLIN;
                if (flags & DBUS_WATCH_WRITABLE) events |= POLLOUT;
                polled.push_back(w);
                fds.push_back({dbus_watch_get_unix_fd(w), events, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents ||
                    std::find(watches.begin(), watches.end(), polled[i]) == watches.end()) // gone meanwhile
                    continue;
                unsigned flags = 0;
                if (fds[i].revents & POLLIN) flags |= DBUS_WATCH_READABLE;
                if (fds[i].revents & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
                if (fds[i].revents & POLLHUP) flags |= DBUS_WATCH_HANGUP;
                if (fds[i].revents & POLLERR) flags |= DBUS_WATCH_ERROR;
                dbus_watch_handle(polled[i], flags);
            }
            std::vector<DBusConnection*> open;
            for (DBusConnection* c : connections) {
                while (dbus_connection_dispatch(c) == DBUS_DISPATCH_DATA_REMAINS) {
                }
                if (dbus_connection_get_is_connected(c)) {
                    open.push_back(c);
                } else {
                    dbus_connection_close(c);
                    dbus_connection_unref(c);
                }
            }
            connections = std::move(open);
        }
    }
};

int rootbus(const char* display, const std::string& address) {
    Display* x = XOpenDisplay(display);
    if (!x) {
        std::fprintf(stderr, "busstandin: cannot open the display %s\n", display);
        return 1;
    }
    XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "AT_SPI_BUS", False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(address.data()), int(address.size()));
    XSync(x, False);
    ready("ready");
    for (;;) pause(); // until it is ended
}

int registered(const char* display, const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    char* machine = dbus_try_get_local_machine_id(&error);
    const passwd* user = getpwuid(getuid());
    Display* x = XOpenDisplay(display);
    if (!machine || !user || !x) {
        std::fprintf(stderr, "busstandin: no machine id, user or display %s\n", display);
        return 1;
    }
    const std::string selection = std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + machine;
    dbus_free(machine);
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(x, window, XInternAtom(x, "_DBUS_SESSION_BUS_ADDRESS", False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(address.data()), int(address.size()));
    XSetSelectionOwner(x, XInternAtom(x, selection.c_str(), False), window, CurrentTime);
    XSync(x, False);
    ready("ready");
    for (;;) pause(); // until it is ended: the selection goes with its connection
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "service" && (argc == 5 || (argc == 6 && std::strcmp(argv[5], "late") == 0))) {
        static answers a{std::strcmp(argv[2], "1") == 0, std::strcmp(argv[3], "1") == 0, argv[4], argc == 6 ? 1 : 0};
        return service(&a);
    }
    if (mode == "mute" && argc == 2) return service(nullptr);
    if (mode == "mute" && argc == 3) return service(nullptr, argv[2]);
    if (mode == "hello" && argc == 3) return hellobus().run(argv[2]);
    if (mode == "rootbus" && argc == 4) return rootbus(argv[2], argv[3]);
    if (mode == "registered" && argc == 4) return registered(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: busstandin service <0|1> <0|1> <address> [late] | mute [name] | hello <folder> | rootbus <display> <address> | registered <display> <address>\n");
    return 2;
}
