// The wire of the keyboard link as the main program names it: the frame format, socket path
// and peer check live in the small library kbwire, which the keyboard program links too, so
// the two ends cannot drift apart. These are its names in this module.
#pragma once
#include "kbwire/kbwire.h"

namespace services {

using kbwire::kbframe;
using kbwire::kbframelimit;
using kbwire::kbframestate;
using kbwire::kbreadreport;
using kbwire::kbreport;
using kbwire::kbsamepeeruser;
using kbwire::kbsocketname;
using kbwire::kbsocketpath;
using kbwire::kbtakeframe;

} // namespace services
