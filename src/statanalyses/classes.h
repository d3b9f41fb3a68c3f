// Classification of raw data (button 0): a class width of 1, 2 or 5 times a power of ten chosen
// from the asked number of classes, and a data text of class midpoints and frequencies.
#pragma once
#include <string>

#include "statanalyses/reportparts.h"

namespace statanalyses {

struct classification {
    int message = 0;   // 327 (classes outside 5..25) or 328 (cannot be classified), 0 on success
    int classes = 0;   // the number of classes read, written back into the field (0 after 327)
    double width = 0;  // the class width c
    double lowest = 0; // the lowest class boundary b, with b <= min < b + c
    std::string text;  // the new data text: quoted midpoint and counts, CRLF after each row
};

// klassen is the value read from the number-of-classes field.
classification classify(const datacolumns& data, double klassen);

} // namespace statanalyses
