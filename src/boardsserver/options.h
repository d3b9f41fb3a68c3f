// The server's settings: the command line over the configuration file over the defaults.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace boardsserver {

struct options {
    std::string listen = "0.0.0.0:80";
    std::string store = "/var/lib/vimrano-boards";
    std::string database;           // postgresql://...; empty: SQLite in `store`
    std::string script = "vimrano.asp";
    double keepdays = 93;
    std::string newestversion;      // the board program's own version unless set
    long long maxboardbytes = 16LL << 20;
    long long maxstorebytes = -1;   // -1: from the store's file system (or 20 GiB of a database)
    long long dailyuploadbytes = 1LL << 30; // what one address may upload in a day
    std::string title;
    int maxconnections = 20000;     // at most what the files the process may open allow
    int maxperaddress = 512;
    std::vector<std::string> trustedproxies; // ADDRESS or ADDRESS/BITS, each checked
    std::string config = "/etc/vimrano-boards.conf";
    bool help = false;
    bool list = false;
    std::string remove;             // --delete ID
};

// The settings of these arguments (argv[0] left out). A wrong option or value gives the one
// line to say, in `error`.
std::optional<options> readoptions(const std::vector<std::string>& args, std::string& error);

// The text --help prints.
std::string helptext();
// The version text the server names by default.
std::string programversion();

} // namespace boardsserver
