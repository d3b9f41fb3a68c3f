// The file buttons of the statistics window: load (38), save (39) and delete (40) a data
// file, copy the chart picture (41, 42, 43) and draw a random sample from a data file (51).
#include <cmath>
#include <exception>
#include <string>

#include <sys/stat.h>

#include "controls/filechooser.h"
#include "expressions/evaluator.h"
#include "platform/system.h"
#include "platform/widgets.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "statanalyses/reportparts.h"
#include "statanalyses/statbuttons.h"
#include "statanalyses/statfiles.h"
#include "statwindow/statform.h"

namespace statanalyses {

namespace {

using statwindow::statform;

void message(int n) { services::showmessage(0, tx(n)); }
bool ask(const std::string& text) { return services::showmessage(1, text); }

// The window steps aside for the chooser: invisible, its fade stopped, the keyboard hidden
// and set up afresh at the next press of the keyboard button; afterwards it fades in again,
// whatever the user chose.
std::string choosedatafile(statform& form, int mode) {
    form.transtimer->setenabled(false);
    form.setalpha(0);
    form.kbfirst = true;
    services::kbsend(services::kbhide);
    const std::string path = controls::choosefile(mode, "txt|csv", "s");
    form.startfade();
    return path;
}

// The question before data are replaced, asked only when the data text holds data.
bool mayreplacedata(statform& form, const std::string& path) {
    if (!form.parsedata(std::nullopt, false)) return true;
    return ask(tx(329, filenameof(path)) + "/" + tx(356));
}

// The whole file, or false after an error other than a missing file.
bool readdatafile(const std::string& path, std::string& text) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false; // a folder is no data file
    int error = 0;
    text = services::readfileexact(path, true, &error);
    return error == 0 || error == services::errnofile;
}

} // namespace

void loaddatafile(statform& form) {
    const std::string path = choosedatafile(form, 0);
    if (path.empty() || !mayreplacedata(form, path)) return;
    try {
        std::string text;
        if (!readdatafile(path, text)) return message(330);
        form.parsedata(std::move(text), true);
    } catch (const std::exception&) {
        message(330);
    }
}

void savedatafile(statform& form) {
    const std::string path = choosedatafile(form, 1);
    if (path.empty()) return;
    bool failed = false;
    const bool exists = datafileexists(path, failed);
    if (failed) return message(331);
    if (exists && !ask(tx(338, filenameof(path)))) return;
    int error = 0;
    try {
        services::showbusy(true);
        services::writefileexact(path, form.datatocsv(), true, &error);
    } catch (const std::exception&) {
        error = -1;
    }
    message(error ? 331 : 332);
}

void deletedatafile(statform& form) {
    const std::string path = choosedatafile(form, 2);
    if (path.empty() || !ask(tx(335, filenameof(path)))) return;
    message(removedatafile(path, services::folders.datafolder) ? 334 : 333);
}

void copychart(statform& form) {
    // The chart picture alone: the legend box is a window of its own inside it.
    platform::os.setclipboardimage(form.statana->surface.snapshot());
}

void randomsample(statform& form) {
    const double v = std::floor(std::fabs(services::readnumber(statform::fieldtext(form.sdata[13]))));
    if (!(v >= 1)) return message(359);
    const std::string path = choosedatafile(form, 0);
    if (path.empty() || !mayreplacedata(form, path)) return;
    std::string text;
    try {
        services::showbusy(true);
        if (!readdatafile(path, text)) return message(330);
    } catch (const std::exception&) {
        return message(330);
    }
    const std::vector<std::string> lines = samplelines(text);
    if (double(lines.size()) < v) return message(360);
    const std::size_t n = std::size_t(v);
    statform::setfield(form.sdata[13], services::numtotext(v));
    services::showbusy(true);
    form.parsedata(drawsample(lines, n, expressions::randomdouble), false);
}

} // namespace statanalyses
