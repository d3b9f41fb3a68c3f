// What the share button tells the teacher: the board's address with its QR code and the day the
// server removes it, or what went wrong, naming the server as the settings write it.
#pragma once
#include <string>

#include "boardfiles/serverexchange.h"

namespace mainwindow {

struct sharemessage {
    std::string text; // for the message window (its markup)
    std::string qr;   // the QR code's text ("" for none)
};

// The message for a share's result. `host` is the "site" as written; `boardsfile` the path of the
// school's file when the site came from it ("" otherwise).
sharemessage sharemessagefor(const boardfiles::shareresult& r, const std::string& host, const std::string& boardsfile);

// The text as the message window is to show it, character for character ("/" and "::" included).
std::string messageliteral(const std::string& text);

// The day `until` (seconds since 1970) in the long date form of the language of table `langindex`.
std::string removaldate(long long until, int langindex);

} // namespace mainwindow
