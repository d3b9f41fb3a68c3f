// The analyses behind buttons 1 to 20 and 46 of the statistics window: five-number and normal
// analyses, regressions, histograms and polygons, sorting, the table of frequencies, the
// sample summaries and the one-sample z and t tests.
#pragma once

namespace statwindow {
class statform;
}

namespace statanalyses {

// The action of button index; any index other than 1..20 and 46 does nothing. Every result
// is drawn on the chart picture or written into the fields; a failure shows one message and
// leaves the chart as it was (an arithmetic failure on extreme data shows "Unsuitable data.").
void analysisbuttons(statwindow::statform& form, int index);

} // namespace statanalyses
