// The input filters in front of the program's windows, under the names the program calls
// them by; they belong to the system layer (platform/inputfilter.h).
#pragma once
#include "platform/inputfilter.h"

namespace services {

using enum platform::hookkind;
using enum platform::hookop;
using platform::hookedcount;
using platform::hookform;
using platform::hookkind;
using platform::hookop;
using platform::hookwindow;
using platform::markermove;
using platform::secondtouch;

} // namespace services
