// The actions of the statistics window's buttons 0 and 21 to 53: panels, column modes,
// separators, examples and the removal of the newest boxplot (statbuttons.cpp), and the
// branches below, each in a file of its own.
#pragma once

namespace statwindow {
class statform;
}

namespace statanalyses {

// The action of button index; an index outside 0..53 does nothing.
void statbuttons(statwindow::statform& form, int index);

// The branches of statbuttons that are not about the window itself.
void classifydata(statwindow::statform& form);                  // 0
void twosampletest(statwindow::statform& form, int index);      // 21, 22, 23
void signtest(statwindow::statform& form);                      // 24
void wilcoxontest(statwindow::statform& form);                  // 27
void loaddatafile(statwindow::statform& form);                  // 38
void savedatafile(statwindow::statform& form);                  // 39
void deletedatafile(statwindow::statform& form);                // 40
void copychart(statwindow::statform& form);                     // 41, 42, 43
void association(statwindow::statform& form);                   // 44
void randomsample(statwindow::statform& form);                  // 51
void confidenceintervals(statwindow::statform& form, int side); // 52 (-1), 53 (+1)

} // namespace statanalyses
