/*
 * Turns the command line and an optional settings file into one options value, or into a reason
 * handed back as text. Both sources are first gathered as key and value pairs, then applied in one
 * pass, the file's before the command line's, so a later pair overrides an earlier one. A table
 * from option name to setter decides which keys exist for both sources, and each setter checks a
 * value before it stores it. Nothing is printed here: the help text and the errors go back to the
 * caller.
 */
#include "boardsserver/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include <arpa/inet.h>

#include "boardsserver/ratelimit.h"

namespace boardsserver {

std::string programversion() { return VIMRANO_BOARDS_VERSION; }

// The defaults and limits stand here as plain words, except the version, which is put in at run
// time. A change to settable() or to a default needs the same change in this text.
std::string helptext() {
    return "Usage: vimrano-boards [OPTION]...\n"
           "The boards server: takes in the boards Vimrano's share button sends and shows them to\n"
           "pupils at http://HOST/?ID until they are removed.\n"
           "\n"
           "  --listen ADDRESS:PORT        where to take connections (default 0.0.0.0:80;\n"
           "                               [IPv6]:PORT; port 0 takes a free one)\n"
           "  --store DIR                  keep the boards in a SQLite database in DIR\n"
           "                               (default /var/lib/vimrano-boards)\n"
           "  --database URL               keep them in PostgreSQL instead (postgresql://...),\n"
           "                               shared by every server given the same URL\n"
           "  --script NAME                the upload path the board program posts to, its\n"
           "                               setting \"aspapp\" (default vimrano.asp)\n"
           "  --keep-days D                remove a board D days after it came (default 93;\n"
           "                               decimals allowed)\n"
           "  --newest-version TEXT        the version the board programs are told is the newest\n"
           "                               (default " + programversion() + ")\n"
           "  --max-board-bytes N          refuse a board larger than N bytes (default 16777216)\n"
           "  --max-store-bytes N          the boards and uploads together take at most N bytes;\n"
           "                               then uploads are refused (no board is removed before\n"
           "                               its days are over) (default: half the free space of\n"
           "                               DIR's file system at start-up beside what the store\n"
           "                               holds; 20 GiB in a database)\n"
           "  --upload-bytes-per-address N one address uploads at most N bytes a day\n"
           "                               (default 1073741824)\n"
           "  --title TEXT                 the school's name, shown on the pupils' pages\n"
           "  --max-connections N          connections at once (default 20000, or fewer when\n"
           "                               the system allows the process fewer open files)\n"
           "  --max-connections-per-address N\n"
           "                               connections at once from one address, an IPv6\n"
           "                               address counted by its /64 (default 512)\n"
           "  --trusted-proxy ADDRESS...   the front servers (such as nginx or Caddy for TLS)\n"
           "                               whose X-Forwarded-For names the client, for the\n"
           "                               limits per address: addresses or ADDRESS/BITS,\n"
           "                               separated by commas or spaces, or the option given\n"
           "                               again (default none: the header is ignored)\n"
           "  --config FILE                read the settings from FILE (default\n"
           "                               /etc/vimrano-boards.conf, when it exists); each line\n"
           "                               \"key = value\" with a key of the options above, such\n"
           "                               as \"keep-days = 30\"; \"#\" begins a comment. The\n"
           "                               command line wins.\n"
           "  --list                       list the boards (id, bytes, removal date) and end\n"
           "  --delete ID                  remove the board ID and end\n"
           "  --help                       show this text and end\n"
           "\n"
           "A started server prints \"vimrano-boards: listening on http://ADDRESS:PORT/\".\n"
           "Under systemd it also takes its listening socket from socket activation.\n"
           "Exit status: 0 when ended by SIGTERM or SIGINT, 1 on a failure, 2 on a wrong option.\n";
}

namespace {

// Reads the whole text as a decimal number within lowest..highest. `out` is written only on
// success, so a setter can pass the option's own field and a refused value leaves it as it was.
bool number(const std::string& text, long long lowest, long long highest, long long& out) {
    // The largest long long, 9223372036854775807, has 19 digits, so anything longer cannot fit.
    if (text.empty() || text.size() > 19) return false;
    // strtoll alone would accept leading spaces and a sign and stop quietly at a letter; with
    // digits only, "12k", "+5" and "-1" are all refused.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // strtoll sets errno on overflow but never clears it, so an old error would refuse a good
    // number. Overflow is still possible here: 9999999999999999999 has 19 digits and passes the
    // length test.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno || v < lowest || v > highest) return false;
    out = v;
    return true;
}

// Takes numeric addresses only, no host names: inet_pton looks nothing up. An IPv6 address needs
// its brackets, as its own colons would hide where the port begins.
bool validlisten(const std::string& text) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        // In "[::]:8080" the "]" is at 3, so the host is the 2 letters from 1, "::", and the port
        // starts at 5.
        const auto close = text.find("]:");
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        in6_addr a6{};
        if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
    } else {
        // An IPv6 address without brackets, such as "::1:80", is split at its last colon into
        // "::1" and "80" and then fails as IPv4. An empty host, as in ":80", fails too.
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        in_addr a4{};
        if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return false;
    }
    // The port's value is dropped; only its form and range count here. An empty port is refused by
    // number(), and 0 passes because it asks for a free port.
    long long p = 0;
    return number(port, 0, 65535, p);
}

// A relative path without a slash at either end. The letters let through need no escaping in a
// URL; "%", "?", "#" and spaces are refused.
bool validscript(const std::string& text) {
    if (text.empty() || text.size() > 200 || text[0] == '/' || text.back() == '/') return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '~' || c == '/'))
            return false;
    // No empty, "." or ".." part.
    std::string part;
    // Runs one step past the last letter so that the final part is checked like those before a
    // slash. "a//b" fails at the second slash, where the part is empty.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            if (part.empty() || part == "." || part == "..") return false;
            part.clear();
        } else {
            part += text[i];
        }
    }
    return true;
}

// An empty text is refused, so no setting can leave the version empty; readoptions relies on this
// when it fills in the program's own.
bool validversion(const std::string& text) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    return true;
}

// Valid UTF-8 without control characters.
bool validtitle(const std::string& text) {
    // The limit counts bytes, not letters, so a title of two-byte letters may have 100 of them. An
    // empty title passes.
    if (text.size() > 200) return false;
    for (std::size_t i = 0; i < text.size();) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and have them
        // taken for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        int more = 0;
        if (c < 0x20 || c == 0x7F) return false;
        // The first byte tells how many bytes follow. C0 and C1 could only begin an overlong form
        // of a one-byte letter, and those above F4 would lie beyond U+10FFFF.
        if (c < 0x80) more = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) more = 3;
        else return false;
        // The letter's last byte must lie inside the text: a lone C3 at the end of the text
        // expects one more byte and is refused before the loop below reads it.
        if (more && i + std::size_t(more) >= text.size()) return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + std::size_t(k)]) & 0xC0) != 0x80) return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

// Sets one option from its text; false with the reason when the value is wrong.
using setter = std::function<bool(options&, const std::string&, std::string&)>;

// Keys are the option names without "--". An entry added here is at once accepted both on the
// command line and in the configuration file. The table is built at the first call, so it does not
// depend on the order in which globals are set up.
const std::map<std::string, setter>& settable() {
    static const std::map<std::string, setter> table = {
        {"listen",
         [](options& o, const std::string& v, std::string& why) {
             // The comma sets the reason first and then returns false; the other setters and the
             // readers below use the same form.
             if (!validlisten(v)) return why = "not ADDRESS:PORT (such as 0.0.0.0:80 or [::]:8080)", false;
             o.listen = v;
             return true;
         }},
        {"store",
         [](options& o, const std::string& v, std::string& why) {
             if (v.empty()) return why = "an empty folder name", false;
             o.store = v;
             return true;
         }},
        {"database",
         [](options& o, const std::string& v, std::string& why) {
             // rfind from position 0 can match only at the very start, so this tests for a prefix.
             if (v.rfind("postgresql://", 0) != 0 && v.rfind("postgres://", 0) != 0)
                 return why = "not a postgresql:// address", false;
             o.database = v;
             return true;
         }},
        {"script",
         [](options& o, const std::string& v, std::string& why) {
             if (!validscript(v)) return why = "not a path of letters, digits, \".\", \"_\", \"-\", \"~\" and \"/\"", false;
             o.script = v;
             return true;
         }},
        {"keep-days",
         [](options& o, const std::string& v, std::string& why) {
             char* end = nullptr;
             errno = 0;
             const double d = v.empty() ? 0 : std::strtod(v.c_str(), &end);
             // `end` is still null for an empty value, so the empty test must come before `*end`.
             // strtod also reads "1e3", "0x10", "inf" and signs, which the last test refuses;
             // "1.2.3" fails because strtod stops at the second dot.
             if (v.empty() || errno || *end || !std::isfinite(d) || d <= 0 || d > 36500 ||
                 v.find_first_not_of("0123456789.") != std::string::npos)
                 return why = "not a number of days above 0 (such as 93 or 0.5)", false;
             o.keepdays = d;
             return true;
         }},
        {"newest-version",
         [](options& o, const std::string& v, std::string& why) {
             if (!validversion(v)) return why = "not a version of digits and dots (at most 20)", false;
             o.newestversion = v;
             return true;
         }},
        {"max-board-bytes",
         [](options& o, const std::string& v, std::string& why) {
             if (!number(v, 64, 1LL << 40, o.maxboardbytes)) return why = "not a number of bytes from 64", false;
             return true;
         }},
        {"max-store-bytes",
         [](options& o, const std::string& v, std::string& why) {
             if (!number(v, 1024, 1LL << 60, o.maxstorebytes)) return why = "not a number of bytes from 1024", false;
             return true;
         }},
        {"upload-bytes-per-address",
         [](options& o, const std::string& v, std::string& why) {
             if (!number(v, 1024, 1LL << 60, o.dailyuploadbytes)) return why = "not a number of bytes from 1024", false;
             return true;
         }},
        {"title",
         [](options& o, const std::string& v, std::string& why) {
             if (!validtitle(v)) return why = "not a line of text (UTF-8, at most 200 bytes)", false;
             o.title = v;
             return true;
         }},
        {"max-connections",
         [](options& o, const std::string& v, std::string& why) {
             long long n = 0;
             if (!number(v, 1, 1000000, n)) return why = "not a number from 1 to 1000000", false;
             // The range check above keeps the number within an int, so nothing is lost here.
             o.maxconnections = int(n);
             return true;
         }},
        {"max-connections-per-address",
         [](options& o, const std::string& v, std::string& why) {
             long long n = 0;
             if (!number(v, 1, 1000000, n)) return why = "not a number from 1 to 1000000", false;
             o.maxperaddress = int(n);
             return true;
         }},
        {"trusted-proxy",
         [](options& o, const std::string& v, std::string& why) {
             std::string list = v;
             for (char& c : list)
                 if (c == ',' || c == '\t') c = ' ';
             std::size_t at = 0, taken = 0;
             while ((at = list.find_first_not_of(' ', at)) != std::string::npos) {
                 const std::size_t end = std::min(list.find(' ', at), list.size());
                 const std::string one = list.substr(at, end - at);
                 if (!parserange(one)) return why = "not an address or ADDRESS/BITS: " + one, false;
                 // Adds to the list instead of replacing it, so the option may be given several
                 // times. If a later address is wrong, the earlier ones stay in `o`, which
                 // readoptions then gives up as a whole.
                 o.trustedproxies.push_back(one);
                 ++taken;
                 at = end;
             }
             // A value of nothing but separators, such as " , ", is refused like an empty one.
             if (!taken) return why = "no address", false;
             return true;
         }},
    };
    return table;
}

// "\r" is among the blanks so that a file with Windows line ends reads the same.
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The settings of the configuration file, in order; false with the line to say.
bool readconfig(const std::string& path, std::vector<std::pair<std::string, std::string>>& out, std::string& error) {
    std::ifstream in(path);
    if (!in) return error = "cannot read the configuration file " + path, false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so an error names the line an editor
        // shows.
        ++number;
        const std::string text = trim(line);
        // "#" begins a comment only as a line's first letter after blanks: "title = Room #3" keeps
        // its "#3".
        if (text.empty() || text[0] == '#') continue;
        // The first "=" divides the line, so a value may hold more of them, as a database URL's
        // parameters do.
        const auto eq = text.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (eq == std::string::npos) return error = where + "not \"key = value\"", false;
        const std::string key = trim(text.substr(0, eq));
        // "config", "delete", "list" and "help" are not in the table, so a file can neither name
        // another file nor ask for one of those actions.
        if (!settable().count(key)) return error = where + "no setting \"" + key + "\"", false;
        // The value is not checked yet: its setter does that in readoptions, whose error names the
        // option and not this line.
        out.emplace_back(key, trim(text.substr(eq + 1)));
        if (line.size() > 4096 || number > 10000) return error = where + "too long", false;
    }
    return true;
}

// A value as an error line quotes it: on one line, control characters written out, not long.
std::string shown(const std::string& v) {
    std::string out;
    // Unsigned, so that the bytes of UTF-8 letters are not taken for control characters and pass
    // unchanged. A newline comes out as the four letters \x0a.
    for (unsigned char c : v.substr(0, 100)) {
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += char(c);
        }
    }
    return v.size() > 100 ? out + "..." : out;
}

} // namespace

// `args` must not hold the program's name, since its first entry is already read as an option.
// When nothing is returned, `error` says why.
std::optional<options> readoptions(const std::vector<std::string>& args, std::string& error) {
    options o;
    std::vector<std::pair<std::string, std::string>> given;
    bool configgiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], v;
        bool hasvalue = false;
        if (arg.rfind("--", 0) != 0 || arg == "--") return error = "not an option: " + arg, std::nullopt;
        arg = arg.substr(2);
        // Both "--key=value" and "--key value" are taken. Only the first "=" divides, so the value
        // may contain others.
        const auto eq = arg.find('=');
        if (eq != std::string::npos) {
            v = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasvalue = true;
        }
        if (arg == "help" || arg == "list") {
            if (hasvalue) return error = "--" + arg + " takes no value", std::nullopt;
            (arg == "help" ? o.help : o.list) = true;
            continue;
        }
        if (arg != "config" && arg != "delete" && !settable().count(arg))
            return error = "no option --" + arg + " (see --help)", std::nullopt;
        if (!hasvalue) {
            if (i + 1 >= args.size()) return error = "--" + arg + " needs a value", std::nullopt;
            // The next argument is taken whatever it looks like: "--title --list" sets the title
            // to "--list" and lists nothing.
            v = args[++i];
        }
        if (arg == "config") {
            if (v.empty()) return error = "--config: an empty file name", std::nullopt;
            o.config = v;
            configgiven = true;
        } else if (arg == "delete") {
            if (v.empty()) return error = "--delete: an empty board id", std::nullopt;
            // Only emptiness is checked here, not whether the text has the form of a board id.
            o.remove = v;
        } else {
            // Held back, not applied: the file's settings must go in first, and --config may still
            // follow.
            given.emplace_back(arg, v);
        }
    }
    // Before the file is read, so a broken configuration file cannot keep the help from being
    // shown. A wrong option on the command line still can.
    if (o.help) return o;
    // The configuration file first, then the command line over it. The installed file is read
    // when it is there; a file named on the command line must be.
    std::vector<std::pair<std::string, std::string>> settings;
    std::ifstream probe(o.config);
    if (configgiven || probe.good()) {
        if (!readconfig(o.config, settings, error)) return std::nullopt;
    }
    // A list given on the command line takes the file's place, as any other setting does.
    if (std::any_of(given.begin(), given.end(), [](const auto& g) { return g.first == "trusted-proxy"; }))
        settings.erase(std::remove_if(settings.begin(), settings.end(),
                                      [](const auto& s) { return s.first == "trusted-proxy"; }),
                       settings.end());
    // With "keep-days = 30" in the file and --keep-days 7, both setters run in that order and 7
    // stays. The file's value must still be valid, even though it is overridden.
    settings.insert(settings.end(), given.begin(), given.end());
    for (const auto& [key, v] : settings) {
        std::string why;
        // at() finds its key each time, because both sources checked theirs against the same
        // table.
        if (!settable().at(key)(o, v, why)) return error = "--" + key + ": " + why + ": " + shown(v), std::nullopt;
    }
    // Filled in after all settings, so it applies only when neither the file nor the command line
    // gave a version.
    if (o.newestversion.empty()) o.newestversion = programversion();
    return o;
}

} // namespace boardsserver
