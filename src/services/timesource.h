// The present date and time as the clock and the school bell read them. Tests put a source
// of their own here, so they can set any moment and step the timers without waiting.
#pragma once
#include <functional>

#include <QDateTime>

namespace services {

inline std::function<QDateTime()> timesource;

// The present local date and time: from the source when one is set.
QDateTime presenttime();

} // namespace services
