// Branches of the statistics buttons still to come: each does nothing until its own file
// replaces it here.
#include "statanalyses/statbuttons.h"

namespace statanalyses {} // namespace statanalyses
