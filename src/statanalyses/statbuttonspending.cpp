// Branches of the statistics buttons still to come: each does nothing until its own file
// replaces it here.
#include "statanalyses/statbuttons.h"

namespace statanalyses {

void classifydata(statwindow::statform&) {}
void twosampletest(statwindow::statform&, int) {}
void signtest(statwindow::statform&) {}
void wilcoxontest(statwindow::statform&) {}
void loaddatafile(statwindow::statform&) {}
void savedatafile(statwindow::statform&) {}
void deletedatafile(statwindow::statform&) {}
void copychart(statwindow::statform&) {}
void association(statwindow::statform&) {}
void randomsample(statwindow::statform&) {}
void confidenceintervals(statwindow::statform&, int) {}

} // namespace statanalyses
