// The input checks on the statistics window's fields.
#include <utility>

#include "platform/widgets.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "statanalyses/checks.h"
#include "statwindow/statform.h"

namespace statanalyses {

bool checksample(statwindow::statform& form, int side, bool needmu, bool needsigma, bool needs, bool needn,
                 bool quiet) {
    sdatatexts texts{};
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (form.sdata[i]) texts[i] = form.sdata[i]->text();
    const sdatatexts before = texts;
    const bool ok = checksample(texts, side, needmu, needsigma, needs, needn, quiet);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (form.sdata[i] && texts[i] != before[i]) statwindow::statform::setfield(form.sdata[i], texts[i]);
    return ok;
}

int checkgrouped(std::vector<std::vector<double>>& table, platform::TextBox* field, double& lowest, double& highest,
                 int side, bool quiet) {
    std::string text = field ? field->text() : std::string();
    const std::string before = text;
    // The classes are sorted and checked on a worker; its message waits for the window.
    checknote note;
    const int result = services::waitforwork([&] {
        const checkhold hold(note);
        return checkgrouped(table, text, lowest, highest, side, quiet);
    });
    note.show();
    if (field && text != before) statwindow::statform::setfield(field, text);
    return result;
}

void matrixtotext(statwindow::statform& form, int column) {
    services::showbusy(true);
    // Sorted on a worker as a copy of its own, made there: the data stay whole for whatever reads
    // them meanwhile, and the window's thread copies nothing big.
    statwindow::table sorted;
    std::string text = services::waitforwork([&sorted, &data = std::as_const(form.statmatrix), column] {
        sorted = data;
        sortmatrixrows(sorted, column);
        return matrixrowstext(sorted);
    });
    form.statmatrix = std::move(sorted);
    form.parsedata(std::move(text), false);
}

} // namespace statanalyses
