// The input checks on the statistics window's fields.
#include "platform/widgets.h"
#include "services/lifecycle.h"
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
    const int result = checkgrouped(table, text, lowest, highest, side, quiet);
    if (field && text != before) statwindow::statform::setfield(field, text);
    return result;
}

void matrixtotext(statwindow::statform& form, int column) {
    services::showbusy(true);
    sortmatrixrows(form.statmatrix, column);
    form.parsedata(matrixrowstext(form.statmatrix), false);
}

} // namespace statanalyses
