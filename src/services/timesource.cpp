#include "services/timesource.h"

namespace services {

QDateTime presenttime() { return timesource ? timesource() : QDateTime::currentDateTime(); }

} // namespace services
