/*
 * Turns a button number of the statistics window into one finished analysis. The dispatcher at the
 * end picks a handler, which reads column numbers from the form's fields, copies those columns
 * into local tables, has most numbers worked out inside services::waitforwork, and then draws
 * inside drawguarded or fills fields. The work reaches the local tables and records by reference,
 * so they must outlive it. The chart is not cleared until the numbers have been accepted; a
 * refusal ends the handler early with the old chart still there.
 */
#include "statanalyses/analysisbuttons.h"

#include <algorithm>
#include <exception>
#include <initializer_list>

#include "platform/surface.h"
#include "platform/widgets.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/numtext.h"
#include "services/sorting.h"
#include "statanalyses/analysiscore.h"
#include "statanalyses/analysisdraw.h"
#include "statanalyses/checks.h"
#include "statwindow/statform.h"

namespace statanalyses {

using statwindow::statform;

void tailmessage(int textnumber) { services::showmessage(0, services::langtext(textnumber)); }

namespace {

// An empty matrix gives -1, so every column index fails the test against it.
int lastcolumn(const statform& form) { return int(form.statmatrix.size()) - 1; }
// The row count is taken from the first column and stands for the whole matrix.
int lastrow(const statform& form) { return form.statmatrix.empty() ? -1 : int(form.statmatrix[0].size()) - 1; }

// The column fields kolom(k) of the case: all read, tested in order (245 naming the field),
// and written back as the columns used when every one is valid.
bool columnfields(statform& form, std::initializer_list<int> fields, std::array<int, 2>& columns) {
    // The field number k is also the slot in columns, so a caller that asks for field 1 alone
    // finds its answer in columns[1], and slot 0 keeps its old value.
    for (int k : fields) columns[std::size_t(k)] = columnindex(statform::fieldtext(form.kolom[std::size_t(k)]));
    for (int k : fields) {
        const int c = columns[std::size_t(k)];
        // A field reading 0 arrives as -1 and a huge number as INT_MAX, so both fail here. The
        // message counts fields from 1.
        if (c < 0 || c > lastcolumn(form)) {
            services::showmessage(0, services::langtext(245, std::to_string(k + 1)));
            return false;
        }
    }
    // Runs after every field has passed, so a refusal leaves the texts as typed. A field with -3.7
    // becomes index 2 and is rewritten as 3, the column really used.
    for (int k : fields)
        statform::setfield(form.kolom[std::size_t(k)], services::numtotext(double(columns[std::size_t(k)] + 1)));
    return true;
}

// The filled cells of the columns, cut to the rows copied; the index of the last row.
int takecolumns(statform& form, table& values, int c1, std::optional<int> c2, bool anymode) {
    // A result of -1 means no rows and leaves the columns empty; callers that need two values
    // therefore test for less than 1.
    const int last = form.getcolumns(values, c1, c2, std::nullopt, anymode);
    for (auto& column : values) column.resize(std::size_t(std::max(last + 1, 0)), 0.0);
    return last;
}

// Class data of the two column fields, checked: the index of the last class (two classes or
// more), or -1 after a message.
int classdata(statform& form, table& classes, double& lowest, double& highest) {
    std::array<int, 2> c{};
    if (!columnfields(form, {0, 1}, c)) return -1;
    classes.assign(2, {});
    // The returned row index is not needed, because checkgrouped judges the classes and gives the
    // index of the last one.
    takecolumns(form, classes, c[0], c[1], true);
    const int last = checkgrouped(classes, form.lgrens, lowest, highest, 0, false);
    if (last < 0) return -1;
    // An index of 0 is a single class, which is refused here so that callers need only test for a
    // negative result.
    if (last == 0) {
        tailmessage(243);
        return -1;
    }
    return last;
}

void sortrows(statform& form, int index) {
    // Button 10 sorts by the column in field 0, button 11 by the one in field 1.
    const int k = index - 10;
    // Fewer than two rows leave nothing to sort; this is tested before the field is read or
    // rewritten.
    if (lastrow(form) < 1) {
        tailmessage(243);
        return;
    }
    std::array<int, 2> c{};
    if (!columnfields(form, {k}, c)) return;
    matrixtotext(form, c[std::size_t(k)]);
}

// Both buttons share this path; with quartile set, the pairs are first thinned by quartilearea,
// and the line and the chart then use the remaining pairs alone.
void regressionanalysis(statform& form, bool quartile) {
    std::array<int, 2> c{};
    if (!columnfields(form, {0, 1}, c)) return;
    table pairs(2);
    if (takecolumns(form, pairs, c[0], c[1], false) < 1) {
        tailmessage(243);
        return;
    }
    if (quartile) services::showbusy(true);
    // The numbers on a worker, the window answering meanwhile; the message after it.
    statwindow::regressionstats stats;
    // The work shows no message itself: it returns 0 for success or the text number to show, 243
    // for too few pairs left and 246 when regression refuses the data.
    const int refused = services::waitforwork([&pairs, &stats, quartile] {
        if (quartile) {
            pairs = quartilearea(pairs);
            if (pairs.empty()) return 243;
        }
        return regression(pairs, stats) ? 0 : 246;
    });
    if (refused) {
        tailmessage(refused);
        return;
    }
    drawguarded(form, [&] {
        form.clearchart();
        form.regressionchart(pairs, stats);
    });
}

void normalanalysis(statform& form, int index) {
    statwindow::normalstats record;
    if (index != 7) {
        // Whole division maps button 2 to field 0 and button 4 to field 1; button 7 takes both
        // fields as class data further down.
        const int k = index / 3;
        std::array<int, 2> c{};
        if (!columnfields(form, {k}, c)) return;
        table values(1);
        const int last = takecolumns(form, values, c[std::size_t(k)], std::nullopt, true);
        if (last < 1) {
            tailmessage(243);
            return;
        }
        table cum;
        const bool spread = services::waitforwork([&values, &record, &cum, last] {
            statwindow::normalitytest(values, record, 0);
            services::sortarray(values, 0, last, false);
            // Once sorted, equal ends mean that all values are equal. rawcumtable would then get a
            // class width of 0, so the work stops before calling it.
            if (values[0].front() == values[0].back()) return false;
            cum = rawcumtable(values[0]);
            return true;
        });
        if (!spread) {
            tailmessage(246);
            return;
        }
        drawguarded(form, [&] {
            form.clearchart();
            form.normalchart(cum, record);
        });
        return;
    }
    table classes;
    double lowest = 0, highest = 0;
    // classdata has already shown its message, so a plain return is enough.
    if (classdata(form, classes, lowest, highest) < 0) return;
    // The order matters: normalitytest needs the midpoints and frequencies and fills record.n,
    // while classcumtable divides by that n and overwrites both columns in place.
    services::waitforwork([&classes, &record, lowest] {
        statwindow::normalitytest(classes, record, lowest);
        classcumtable(classes, lowest, record.n);
    });
    drawguarded(form, [&] {
        form.clearchart();
        form.normalchart(classes, record);
    });
}

void fivenumberanalysis(statform& form, int index) {
    statwindow::fivenumbers record;
    if (index != 6) {
        const int k = index == 1 ? 0 : 1;
        std::array<int, 2> c{};
        if (!columnfields(form, {k}, c)) return;
        table values(1);
        const int last = takecolumns(form, values, c[std::size_t(k)], std::nullopt, true);
        if (last < 1) {
            tailmessage(243);
            return;
        }
        // fivenumbersofsorted picks values by position, so the sort must come first; the test
        // above gives it the two values it needs at least.
        record = services::waitforwork([&values, last] {
            services::sortarray(values, 0, last, false);
            return fivenumbersofsorted(values[0]);
        });
    } else {
        table classes;
        double lowest = 0, highest = 0;
        if (classdata(form, classes, lowest, highest) < 0) return;
        record = services::waitforwork([&classes, lowest] { return fivenumbersofclasses(classes, lowest); });
    }
    // Values all equal have no boxplot; an empty record would take the newest one away.
    if (record.empty()) {
        tailmessage(246);
        return;
    }
    drawguarded(form, [&] { form.fivenumberchart(record); });
}

void histogramanalysis(statform& form, int index) {
    table classes;
    double lowest = 0, highest = 0;
    if (classdata(form, classes, lowest, highest) < 0) return;
    // Buttons 8 and 12 show percentages, 9 and 13 plain frequencies; 12 and 13 are the cumulative
    // pair. Buttons 10 and 11 never get here, so the test above 9 is enough.
    const bool relative = index == 8 || index == 12, cumulative = index > 9;
    statwindow::normalstats record;
    // The frequencies in classes are replaced by the heights to draw, while record gets the mean,
    // deviation and count of the frequencies as entered. False means that they add up to 0.
    if (!services::waitforwork([&classes, &record, relative, cumulative] {
            return histogramvalues(classes, relative, cumulative, record.mean, record.samplesd, record.n);
        })) {
        tailmessage(243);
        return;
    }
    drawguarded(form, [&] {
        form.clearchart();
        form.drawchart(classes, lowest, highest, cumulative, relative, record);
    });
}

void frequencytableanalysis(statform& form) {
    table classes;
    double lowest = 0, highest = 0;
    if (classdata(form, classes, lowest, highest) < 0) return;
    // The headings are fetched before the work starts: the class heading, the two group headings
    // and the two headings that repeat under each group.
    const std::array<std::string, 5> heads{services::langtext(247), services::langtext(248), services::langtext(249),
                                           services::langtext(250), services::langtext(251)};
    const frequencytable t = services::waitforwork([&classes, &heads, lowest] {
        return frequencytabletext(classes, lowest, heads);
    });
    // The size is chosen before the chart is cleared, so a result of 0 ends in a message with the
    // old chart still there.
    const int size = tablefontsize(t.text, form.statana->surface.width(), form.statana->surface.height());
    if (size == 0) {
        tailmessage(252);
        return;
    }
    drawguarded(form, [&] {
        form.clearchart();
        // This table is drawn straight onto the surface and not by a chart method of the form,
        // hence the refresh after it.
        drawfrequencytable(form.statana->surface, t, size);
        form.statana->refresh();
    });
}

// Button 15 fills the fields of side -1 from kolom 2 and 3, button 16 those of side 1 from kolom 4
// and 5. The results go into fields, not onto the chart.
void samplesummary(statform& form, int index) {
    const int side = index == 15 ? -1 : 1;
    const samplefieldnumbers fields = samplefields(side);
    platform::TextBox* left = form.kolom[side < 0 ? 2 : 4];
    platform::TextBox* right = form.kolom[side < 0 ? 3 : 5];
    auto sidename = [&] { return services::langtext(side < 0 ? 304 : 305); };
    (side < 0 ? form.sample1stale : form.sample2stale) = false;
    form.setcalcbuttons();

    const int c = columnindex(statform::fieldtext(left));
    // The old results are emptied before any check, so a refused column cannot leave the figures
    // of an earlier one standing.
    for (int field : {fields.s, fields.mean, fields.n}) statform::setfield(form.sdata[std::size_t(field)], "");
    if (c < 0 || c > lastcolumn(form)) {
        services::showmessage(0, services::langtext(301, services::langtext(302), sidename()));
        return;
    }
    statform::setfield(left, services::numtotext(double(c + 1)));
    // An empty right field means that the left column holds single values; a filled one makes the
    // two columns midpoints and frequencies.
    const bool classes = !statform::fieldtext(right).empty();
    int f = -1;
    if (classes) {
        f = columnindex(statform::fieldtext(right));
        if (f < 0 || f > lastcolumn(form)) {
            services::showmessage(0, services::langtext(301, services::langtext(303), sidename()));
            return;
        }
        statform::setfield(right, services::numtotext(double(f + 1)));
    }
    table values(classes ? 2 : 1);
    // Fewer than two rows are refused, for single values and classes alike.
    if (takecolumns(form, values, c, classes ? std::optional<int>(f) : std::nullopt, true) < 1) {
        services::showmessage(0, services::langtext(254, sidename()));
        return;
    }
    double lowest = 0, highest = 0;
    // Single values skip this check and go on with lowest at 0.
    if (classes &&
        checkgrouped(values, form.sdata[std::size_t(fields.lowestboundary)], lowest, highest, side, false) < 0)
        return;
    statwindow::normalstats record;
    services::waitforwork([&values, &record, lowest] { statwindow::normalitytest(values, record, lowest); });
    // Every text first, so that a value with no written form changes nothing.
    const std::string s = record.samplesd > -1 ? services::plaindecimal(record.samplesd) : std::string();
    const std::string mean = services::plaindecimal(record.mean);
    const std::string n = services::plaindecimal(record.n);
    // A deviation of -1 marks one that does not exist, and its field then stays empty. A deviation
    // of 0 is a real result and is written.
    if (!s.empty()) statform::setfield(form.sdata[std::size_t(fields.s)], s);
    statform::setfield(form.sdata[std::size_t(fields.mean)], mean);
    statform::setfield(form.sdata[std::size_t(fields.n)], n);
    (side < 0 ? form.sample1stale : form.sample2stale) = false;
    form.setcalcbuttons();
}

void onesampletest(statform& form, int index) {
    // Buttons 17 and 18 run the z test and 19 and 20 the t test; the odd number of each pair takes
    // side -1, the even one side 1.
    const bool ttest = index >= 19;
    const int side = index % 2 == 1 ? -1 : 1;
    if (!checksample(form, side, true, !ttest, ttest, true, false)) return;
    const samplefieldnumbers f = samplefields(side);
    auto field = [&](int i) { return statform::fieldtext(form.sdata[std::size_t(i)]); };
    // The second member, spread, is the field s for the t test and the field sigma for the z test;
    // onesamplereport labels it accordingly.
    const onesamplefields fields{field(f.mu), field(ttest ? f.s : f.sigma), field(alphafield), field(f.mean),
                                 field(f.n)};
    // The whole report is built before the chart is cleared, so an error raised halfway leaves no
    // partial report.
    const auto calls = onesamplereport(ttest, side, fields, [](double x) { return statwindow::fmt6(x); });
    drawguarded(form, [&] {
        form.clearchart();
        for (const std::string& call : calls) form.printreport(call);
    });
}

} // namespace

void analysisbuttons(statform& form, int index) {
    // Covers every handler, so an exception leaving any of them ends in one message; the handlers
    // themselves catch nothing.
    try {
        switch (index) {
        case 1:
        case 3:
        case 6: fivenumberanalysis(form, index); break;
        case 2:
        case 4:
        case 7: normalanalysis(form, index); break;
        case 5: regressionanalysis(form, false); break;
        case 46: regressionanalysis(form, true); break;
        case 8:
        case 9:
        case 12:
        case 13: histogramanalysis(form, index); break;
        case 10:
        case 11: sortrows(form, index); break;
        case 14: frequencytableanalysis(form); break;
        case 15:
        case 16: samplesummary(form, index); break;
        case 17:
        case 18:
        case 19:
        case 20: onesampletest(form, index); break;
        default: break;
        }
    } catch (const std::exception&) {
        // Extreme data beyond what the arithmetic can hold: the chart is as it was before.
        tailmessage(246);
    }
}

} // namespace statanalyses
