// The statistics buttons that classify the data and run the tests and measures on the
// window's fields and data: classification (0), the two-sample tests (21, 22, 23), the sign
// and signed-rank tests (24, 27), the measures of association (44) and the confidence
// intervals (52, 53). The computations and report texts are in their own files; here they
// meet the window.
#include <climits>
#include <cmath>
#include <string>
#include <utility>

#include "platform/widgets.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/numtext.h"
#include "statanalyses/association.h"
#include "statanalyses/checks.h"
#include "statanalyses/classes.h"
#include "statanalyses/intervals.h"
#include "statanalyses/signtests.h"
#include "statanalyses/statbuttons.h"
#include "statanalyses/twosample.h"
#include "statwindow/statcharts.h"
#include "statwindow/statform.h"

namespace statanalyses {

namespace {

using statwindow::statform;

std::string field(const platform::TextBox* box) { return statform::fieldtext(box); }
double number(const platform::TextBox* box) { return services::readnumber(field(box)); }

void testmessage(int n, const std::string& a1 = "", const std::string& a2 = "") { services::showmessage(0, tx(n, a1, a2)); }

// A report in its frame on the chart picture, or its message.
void showreport(statform& form, const reportoutcome& out) {
    if (out.message) return testmessage(out.message);
    form.clearchart();
    form.printreport("<init>");
    form.printreport(out.text);
    form.printreport("<finish>");
}

// The shared significance level of the pair tests: more than 0 and at most 50.
bool pairalpha(statform& form, double& alpha) {
    const std::string text = field(form.sdata[4]);
    if (text.empty()) {
        testmessage(255);
        return false;
    }
    alpha = services::readnumber(text);
    std::string plain;
    if (alpha > 0 && alpha <= 50) plain = services::plaindecimal(alpha);
    if (plain.empty() || services::readnumber(plain) <= 0) {
        testmessage(256);
        return false;
    }
    statform::setfield(form.sdata[4], plain);
    alpha = services::readnumber(plain);
    return true;
}

// The column a left-hand column field of the pair tests names, rewritten as a whole number;
// -1 after message 301.
int paircolumn(statform& form, int fieldindex, int side) {
    const int c = columnof(number(form.kolom[std::size_t(fieldindex)]), int(form.statmatrix.size()));
    if (c < 0) {
        testmessage(301, tx(302), tx(side));
        return -1;
    }
    statform::setfield(form.kolom[std::size_t(fieldindex)], services::numtotext(c + 1));
    return c;
}

void pairtest(statform& form, bool wilcoxon) {
    double alpha = 0;
    if (!pairalpha(form, alpha)) return;
    if (!(field(form.kolom[3]) + field(form.kolom[5])).empty()) return testmessage(257);
    const int c1 = paircolumn(form, 2, 304);
    if (c1 < 0) return;
    const int c2 = paircolumn(form, 4, 305);
    if (c2 < 0) return;
    services::showbusy(true);
    // The ranks and counts on a worker; the columns stay as they are while it reads them.
    const std::vector<double>& left = form.statmatrix[std::size_t(c1)];
    const std::vector<double>& right = form.statmatrix[std::size_t(c2)];
    const reportoutcome out =
        services::waitforwork([&left, &right, wilcoxon, alpha] { return pairtestreport(wilcoxon, alpha, left, right); });
    showreport(form, out);
}

} // namespace

void classifydata(statform& form) {
    const double wanted = number(form.klassen);
    classification c = services::waitforwork([&form, wanted] { return classify(form.statmatrix, wanted); });
    if (c.message == 327) return testmessage(327);
    statform::setfield(form.klassen, services::numtotext(c.classes));
    if (c.message) return testmessage(c.message);
    form.parsedata(std::move(c.text), true);
}

void twosampletest(statform& form, int index) {
    const bool z = index == 21;
    if (!checksample(form, -1, false, z, !z, true, false)) return;
    if (!checksample(form, 1, false, z, !z, true, false)) return;
    const auto v = [&form](int i) { return number(form.sdata[std::size_t(i)]); };
    const twosamplevalues values{v(4), v(6), v(9), z ? v(1) : v(5), z ? v(3) : v(8), v(7), v(10)};
    showreport(form, twosamplereport(index, values));
}

void signtest(statform& form) { pairtest(form, false); }
void wilcoxontest(statform& form) { pairtest(form, true); }

void association(statform& form) {
    effectvalues effect;
    const bool first = checksample(form, -1, false, false, true, false, true);
    const bool second = checksample(form, 1, false, false, true, false, true);
    effect.usable = first && second;
    effect.mean1 = number(form.sdata[6]);
    effect.mean2 = number(form.sdata[9]);
    effect.s1 = number(form.sdata[5]);
    effect.s2 = number(form.sdata[8]);
    const bool hasdata = form.parsedata(std::nullopt, false);
    associationfields f{form.kolom[2]->text(), form.kolom[3]->text(),  form.kolom[4]->text(),
                        form.kolom[5]->text(), form.sdata[11]->text(), form.sdata[12]->text()};
    const associationfields before = f;
    const groupedcheck grouped = [](std::vector<std::vector<double>>& t, std::string& box, double& lo, double& hi) {
        return checkgrouped(t, box, lo, hi, 0, true);
    };
    const associationreportdata r = associationreport(effect, hasdata ? &form.statmatrix : nullptr, f, grouped);
    const std::pair<std::string*, platform::TextBox*> fields[] = {
        {&f.kolom2, form.kolom[2]}, {&f.kolom3, form.kolom[3]}, {&f.kolom4, form.kolom[4]},
        {&f.kolom5, form.kolom[5]}, {&f.low1, form.sdata[11]},  {&f.low2, form.sdata[12]}};
    const std::string* old[] = {&before.kolom2, &before.kolom3, &before.kolom4,
                                &before.kolom5, &before.low1,   &before.low2};
    for (std::size_t i = 0; i < 6; ++i)
        if (*fields[i].first != *old[i]) statform::setfield(fields[i].second, *fields[i].first);
    if (r.text.empty()) return testmessage(422);
    drawassociation(form, r.text, r.boxplots ? &r.box1 : nullptr, r.boxplots ? &r.box2 : nullptr);
}

void drawassociation(statform& form, const std::string& text, const fivenums* box1, const fivenums* box2) {
    platform::Surface& pic = form.statana->surface;
    const int h = pic.height(), w = pic.width();
    // The report shrinks line by line until 194 pixels stay free below it; a pass that no
    // longer raises its bottom edge ends the fitting, the report then at its narrowest.
    std::string r = text;
    int previous = INT_MAX;
    for (int pass = 0; pass < 200; ++pass) {
        form.clearchart();
        form.printreport("<init>");
        form.printreport(r);
        const int y = form.printreport("<top>").value_or(0);
        if (y < h - 194 || y >= previous) break;
        previous = y;
        r = "<narrow>" + r;
    }
    if (box1 && box2) {
        pic.box(20, h - 185, w - 20, h - 20, 16777207, true);
        const double smin = std::min(box1->min, box2->min), smax = std::max(box1->max, box2->max);
        statwindow::drawboxplot(pic, 30, h - 180, w - 30, h - 115, smin, smax, box1->min, box1->q1, box1->median,
                                box1->q3, box1->max);
        statwindow::drawboxplot(pic, 30, h - 90, w - 30, h - 25, smin, smax, box2->min, box2->q1, box2->median,
                                box2->q3, box2->max);
        pic.drawwidth = 1;
        pic.box(20, h - 185, w - 20, h - 20, 0, false);
    }
    form.statana->refresh();
}

void confidenceintervals(statform& form, int side) {
    const bool right = side > 0;
    intervalinput in;
    in.right = right;
    const platform::TextBox* meanbox = form.sdata[right ? 9 : 6];
    in.meanfilled = !field(meanbox).empty();
    in.mean = number(meanbox);
    in.s = number(form.sdata[right ? 8 : 5]);
    in.n = number(form.sdata[right ? 10 : 7]);
    // A right-hand column field that holds a column number marks grouped data: no frequencies.
    const double v2 = number(form.kolom[right ? 5 : 3]);
    if (!(std::fabs(v2) >= 1) && form.parsedata(std::nullopt, false)) {
        const int c1 = columnof(number(form.kolom[right ? 4 : 2]), int(form.statmatrix.size()));
        if (c1 >= 0) {
            in.frequencies = true;
            in.cells = collectcolumns(form.statmatrix, {c1}, true)[0];
        }
    }
    const std::string r = intervalreport(in);
    if (r.empty()) return testmessage(430);
    showreport(form, {0, r});
}

} // namespace statanalyses
