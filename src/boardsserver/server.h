// The boards server: the teachers' uploads (the board program's form-encoded POSTs, every
// answer "<VIMRANO>" and the id for the next piece) and the pupils' pages and pictures, over
// libmicrohttpd's threads, with the boards in a boardstore.
#pragma once
#include <string>
#include <vector>

namespace boardsserver {

// The program: reads the options, opens the store and serves until SIGTERM or SIGINT (or runs
// --list or --delete). Its exit status.
int run(int argc, char** argv);

// The line a started server prints on stdout.
std::string listeningline(const std::string& address);

} // namespace boardsserver
