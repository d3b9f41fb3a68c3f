#include "boardfiles/boardnames.h"

#include <algorithm>
#include <cmath>
#include <climits>

#include "services/globals.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace boardfiles {

std::string boardstem(int slot) {
    const std::string digits = std::to_string(1000 + slot);
    return services::folders.boardsfolder + "board" + digits.substr(digits.size() - 3);
}

std::string custompapername(int kind, const std::string& paperlist) {
    if (kind <= 12) return "";
    std::string list = paperlist;
    while (kind > 13 && !list.empty()) {
        const std::size_t end = list.find('\0');
        list = end == std::string::npos ? "" : list.substr(end + 1);
        --kind;
    }
    return list.substr(0, list.find('\0'));
}

int paperindex(const std::string& name, const std::string& paperlist) {
    if (name.empty()) return -1;
    const std::string zero(1, '\0');
    const std::string list = zero + paperlist;
    const std::size_t at = list.find(zero + name + zero);
    if (at == std::string::npos) return -1;
    // The entries in front of the match: the code-0 characters of the list before it.
    return int(std::count(list.begin(), list.begin() + long(at), '\0'));
}

int sidekind(const std::string& line) {
    const double read = services::readnumber(line);
    if (!(read >= 0) || read > double(INT_MAX) || read != std::floor(read)) return 0;
    return int(read);
}

std::string currentsidetext(int kind, const std::string& paperlist) {
    std::string text = std::to_string(kind);
    const std::string name = custompapername(kind, paperlist);
    if (!name.empty()) text += "\r\n" + name;
    return text + "\r\n";
}

int currentkind(const std::vector<std::string>& lines, const std::string& paperlist) {
    int kind = sidekind(!lines.empty() ? lines[0] : "0");
    const std::string name = lines.size() > 1 ? lines[1] : "";
    if (!name.empty()) {
        const int index = paperindex(name, paperlist);
        if (index >= 0) kind = 13 + index;
    } else if (kind > 13) {
        kind = 0;
    }
    return kind;
}

std::string tidycaption(std::string caption) {
    for (std::size_t at; (at = caption.find("  ")) != std::string::npos;) caption.erase(at, 1);
    return services::trimblanks(caption);
}

} // namespace boardfiles
