// The links menu: the teacher's own links (a menu title with an internet address or a
// program), separator lines, the education-site entry in Dutch and the setup entry, built
// into the popup list "lnk"; and opening a chosen address.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace mainwindow {

// The name that resets the list.
inline const std::string resetlinks(1, '\0');

// One step of building the list "lnk": resetlinks clears it, "-" asks for a separator, an
// empty name ends the list with the setup entry, any other name adds a link.
void addlink(const std::string& name, const std::string& target);
// Rebuilds the list from the settings "linkname00"/"link00" on; `booksshown` ends it with
// the setup entry.
void loadlinks(bool booksshown);

// Starts a program with its arguments (never through a shell) without waiting for it; true
// when it started. Replaceable in tests, together with the opener below: the launcher is
// then given the opener's argv, "xdg-open" and the address, and answers for it at once.
inline std::function<bool(const std::vector<std::string>& argv)> launcher;
bool runprogram(const std::vector<std::string>& argv);
// Hands an address to the desktop's opener without waiting for it; `opened` runs later, in
// the event loop, when the opener reports that it opened the address, or when it is still
// running after `openerpatience` milliseconds (an opener may stay until its program ends).
inline int openerpatience = 3000;
bool runopener(const std::string& address, const std::function<void()>& opened);

// Opens a link of the links menu: a program given by its full path starts with the words
// after it as its arguments; an address with a scheme ("https:", "mailto:") or an existing
// file goes to the desktop's opener as it is; a bare host name gets "http://" in front.
// `opened` runs once the link is known to be open: at once for a program that started, when
// the opener reports success otherwise; the window is never held up meanwhile. False when
// nothing could be started.
bool openaddress(const std::string& address, const std::function<void()>& opened = {});

} // namespace mainwindow
