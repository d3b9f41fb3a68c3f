// The start's look at the display alone, as both programs take it: the end signals caught, then
// the look at DISPLAY. Says "reached" on the error channel when the start would go on.
#include <cstdio>

#include "process/displayreach.h"
#include "process/endsignals.h"

int main() {
    process::catchendsignals();
    process::endwithoutdisplay("Check");
    std::fputs("reached\n", stderr);
    return 0;
}
