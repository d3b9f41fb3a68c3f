/*
 * Checks the typed fields of a sample and tables of grouped data before an analysis uses them, and
 * turns a data matrix into text. Both checks stop at the first failure, and fields accepted before
 * it stay rewritten. Their messages go through checkmessage, which drops them when quiet, stores
 * them in a note while a checkhold exists on the same thread, and shows them otherwise. A worker
 * therefore makes its checkhold before the checks, and the note is shown later on the window's
 * thread.
 */
#include "statanalyses/checks.h"

#include <cmath>

#include "expressions/errors.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/sorting.h"
#include "services/textutil.h"

namespace statanalyses {

namespace {

// Magnitudes the plain decimal form cannot write.
constexpr double unwritable = 1e100;

// The outcome of reading one field: empty, or its value.
struct fieldvalue {
    bool empty = true;
    double v = 0;
};

// An empty field is kept apart from one that holds 0, because the two give different messages.
fieldvalue readfield(const std::string& text) {
    const std::string t = services::trimblanks(text);
    if (t.empty()) return {};
    return {false, services::readnumber(t)};
}

std::string samplename(int side) { return services::langtext(side < 0 ? 258 : 259); }

std::string groupedname(int side) {
    if (side == 0) return ".";
    return "/" + services::langtext(side < 0 ? 258 : 259) + ".";
}

} // namespace

namespace {
// Where the checks running on a worker keep their message for the window's thread.
thread_local checknote* heldnote = nullptr;
} // namespace

// Remembers the note that was active before, so holds can be nested and must end in reverse order.
// Only a pointer is kept, so the note must outlive the hold.
checkhold::checkhold(checknote& note) : previous(heldnote) { heldnote = &note; }
checkhold::~checkhold() { heldnote = previous; }

void checknote::show() const {
    if (text) services::showmessage(0, services::langtext(text, argument));
}

// A quiet check leaves a held note untouched; a second message replaces the first in it.
void checkmessage(int textnumber, const std::string& argument, bool quiet) {
    if (quiet) return;
    if (heldnote) {
        heldnote->text = textnumber;
        heldnote->argument = argument;
        return;
    }
    services::showmessage(0, services::langtext(textnumber, argument));
}

bool checksample(sdatatexts& sdata, int side, bool needmu, bool needsigma, bool needs, bool needn, bool quiet) {
    // Significance level, shared by both samples; its messages name no sample.
    {
        const fieldvalue a = readfield(sdata[alphafield]);
        if (a.empty) {
            checkmessage(255, "", quiet);
            return false;
        }
        // Written as a negated range so that a value that is not a number fails too.
        if (!(a.v > 0 && a.v < 50)) {
            checkmessage(256, "", quiet);
            return false;
        }
        sdata[alphafield] = services::plaindecimal(a.v);
    }
    const std::string name = samplename(side);
    const samplefieldnumbers f = samplefields(side);

    if (needn) {
        const fieldvalue n = readfield(sdata[std::size_t(f.n)]);
        if (n.empty) {
            checkmessage(260, name, quiet);
            return false;
        }
        // Tested before the lower limit, so 1.5 is reported as not whole (261) and -3 as too small
        // (262).
        if (n.v != std::floor(n.v) || std::fabs(n.v) >= unwritable) {
            checkmessage(261, name, quiet);
            return false;
        }
        if (n.v < 2) {
            checkmessage(262, name, quiet);
            return false;
        }
        sdata[std::size_t(f.n)] = services::plaindecimal(n.v);
    }

    // A mean (of the sample or of the population): any number the plain form can write.
    auto checkmean = [&](int field, int message) {
        const fieldvalue m = readfield(sdata[std::size_t(field)]);
        if (m.empty || std::fabs(m.v) >= unwritable) {
            checkmessage(message, name, quiet);
            return false;
        }
        sdata[std::size_t(field)] = services::plaindecimal(m.v);
        return true;
    };
    // A spread: above 0 as written, and writable.
    auto checkspread = [&](int field, int emptymessage, int rangemessage) {
        const fieldvalue s = readfield(sdata[std::size_t(field)]);
        if (s.empty) {
            checkmessage(emptymessage, name, quiet);
            return false;
        }
        // The written form is tested as well, because a tiny spread that is written as "0" would
        // be read back as 0 and later divide by zero.
        if (!(s.v > 0) || s.v >= unwritable || services::plaindecimal(s.v) == "0") {
            checkmessage(rangemessage, name, quiet);
            return false;
        }
        sdata[std::size_t(field)] = services::plaindecimal(s.v);
        return true;
    };

    if (!checkmean(f.mean, 263)) return false;
    if (needmu && !checkmean(f.mu, 264)) return false;
    if (needsigma && !checkspread(f.sigma, 265, 266)) return false;
    if (needs && !checkspread(f.s, 267, 268)) return false;
    return true;
}

int checkgrouped(std::vector<std::vector<double>>& table, std::string& field, double& lowest, double& highest, int side,
                 bool quiet) {
    const std::string name = groupedname(side);
    int n = table.empty() ? -1 : int(table[0].size()) - 1;
    if (n < 0) {
        checkmessage(324, "", quiet);
        return -1;
    }
    const std::size_t m = table.size() - 1;
    // Frequency columns are cut or filled with 0 to the number of midpoints, so the loops below
    // can index every column alike.
    for (auto& column : table) column.resize(std::size_t(n) + 1, 0.0);
    auto& mid = table[0];

    services::sortarray(table, 0, n, true);

    // Equally spaced midpoints give the lowest boundary; otherwise (a single class too) the
    // field must hold it.
    bool equal = n >= 1;
    double d = 0;
    if (equal) {
        // Spacings may differ from the first by a ten-thousandth of it. Equal midpoints pass here
        // with d = 0, but then fail the boundary walk below.
        d = mid[1] - mid[0];
        for (int i = 1; i < n; ++i)
            if (std::fabs((mid[std::size_t(i) + 1] - mid[std::size_t(i)]) - d) > d / 10000) {
                equal = false;
                break;
            }
    }
    double low = 0;
    if (equal) {
        // Midpoints 5, 15, 25 have spacing 10, so the lowest boundary is 5 - 5 = 0 and the typed
        // one is not used.
        low = mid[0] - d / 2;
    } else {
        const std::string t = services::trimblanks(field);
        if (t.empty()) {
            checkmessage(269, name, quiet);
            return -1;
        }
        low = services::readnumber(t);
    }
    if (!std::isfinite(low) || std::fabs(low) >= unwritable) {
        // A boundary that has no written form gives no classes either.
        checkmessage(270, name, quiet);
        return -1;
    }
    // The field gets the boundary before empty classes are dropped, so it can lie below the
    // returned lowest.
    field = services::plaindecimal(low);

    double u = low;
    for (int i = 0; i <= n; ++i) {
        // Each upper boundary mirrors the lower one about the midpoint and must lie above it. From
        // 0, midpoints 5 and 20 give 10 and 30; midpoints 5 and 8 give 10 and then 6, which is
        // refused.
        const double next = 2 * mid[std::size_t(i)] - u;
        if (!(next > u) || !std::isfinite(next)) {
            checkmessage(270, name, quiet);
            return -1;
        }
        u = next;
    }

    // Done before the trimming, which would otherwise take a negative frequency at either end for
    // an empty class.
    for (std::size_t c = 1; c <= m; ++c)
        for (int i = 0; i <= n; ++i)
            if (table[c][std::size_t(i)] < 0) {
                checkmessage(271, name, quiet);
                return -1;
            }

    // One positive column is enough to keep a class, so samples sharing a table keep common
    // classes. A table with midpoints only has no frequency and ends in message 324.
    auto hasfrequency = [&](int row) {
        for (std::size_t c = 1; c <= m; ++c)
            if (table[c][std::size_t(row)] > 0) return true;
        return false;
    };
    int s = 0;
    while (s <= n && !hasfrequency(s)) {
        // Dropping a class at the start moves the lowest boundary to that class's upper one: with
        // midpoints 5, 15, 25 and frequencies 0, 3, 2 it goes from 0 to 10.
        low = 2 * mid[std::size_t(s)] - low;
        ++s;
    }
    if (s > n) {
        n = -1;
    } else {
        if (s > 0) {
            for (auto& column : table) column.erase(column.begin(), column.begin() + s);
            n -= s;
        }
        while (n > 0 && !hasfrequency(n)) --n;
        for (auto& column : table) column.resize(std::size_t(n) + 1);
    }
    if (n < 0) {
        checkmessage(324, "", quiet);
        return -1;
    }
    double high = low;
    // Walks the classes that are left; in that example 10, 20, 30, so highest is 30.
    for (int i = 0; i <= n; ++i) high = 2 * table[0][std::size_t(i)] - high;
    lowest = low;
    highest = high;
    return n;
}

std::string matrixrowstext(const std::vector<std::vector<double>>& matrix) {
    std::string text;
    const std::size_t rows = matrix.empty() ? 0 : matrix[0].size();
    for (std::size_t r = 0; r < rows; ++r) {
        for (const auto& column : matrix) {
            // The first column sets the number of rows; a shorter column counts as empty below its
            // end. A row of 3 and an empty cell becomes "3 X " and CR LF.
            const double v = r < column.size() ? column[r] : 1e99;
            text += v >= 1e99 ? std::string("X ") : services::plaindecimal(v) + " ";
        }
        text += "\r\n";
    }
    return text;
}

void sortmatrixrows(std::vector<std::vector<double>>& matrix, int column) {
    if (matrix.empty() || column < 0 || std::size_t(column) >= matrix.size()) return;
    const std::size_t rows = matrix[0].size();
    // The columns must be equally long for whole rows to move. The filler 1e99 is the mark of an
    // empty cell and, being large, sorts to the end.
    for (auto& c : matrix) c.resize(rows, 1e99);
    services::sortarray(matrix, column, int(rows) - 1, true);
}

} // namespace statanalyses
