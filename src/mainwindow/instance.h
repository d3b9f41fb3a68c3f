// One running copy per user and display: a second start asks the running copy to come
// forward and ends. The copies meet on a local socket in the user's runtime folder (or, when
// that folder is missing, not ours, or open to others' writing, a private folder of our own);
// the running copy answers only peers of the same user and a starting copy talks only to a
// running copy of the same user.
#pragma once
#include <functional>
#include <string>

class QLocalServer;

namespace mainwindow {

std::string instancesocketpath();
// True when a running copy was found and asked to come forward.
bool showprevinstance();
// Serves the socket; `comeforward` runs for every peer of the same user that asks.
QLocalServer* listenforinstances(const std::function<void()>& comeforward);

} // namespace mainwindow
