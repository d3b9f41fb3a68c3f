/*
 * Turns slot numbers and paper kinds into names and back. A custom kind is 13 plus its place in a
 * list of names each ended by a code-0 character; custompapername and paperindex convert in
 * opposite directions, and the side text carries both number and name so that currentkind can
 * prefer the name.
 */
#include "boardfiles/boardnames.h"

#include <algorithm>
#include <cmath>
#include <climits>

#include "services/files.h"
#include "services/globals.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace boardfiles {

std::string boardstem(int slot) {
    // Adding 1000 supplies the leading zeros: slot 7 becomes "1007" and then "007". Slots must
    // stay within 0 to 999, as 1000 would give "000" again.
    const std::string digits = std::to_string(1000 + slot);
    return services::folders.boardsfolder + "board" + digits.substr(digits.size() - 3);
}

std::vector<std::string> asidestems(std::size_t most) {
    const std::string folder = services::folders.boardsfolder;
    std::vector<std::pair<int, std::string>> found;
    for (const services::folderentry& e : services::listapart(folder + "currentboard.old*.png").entries) {
        // 16 is the length of "currentboard.old" and 4 that of ".png": "currentboard.old.12.png"
        // leaves ".12", so n is 12. At most four digits are accepted, which keeps stoi in range.
        if (e.folder) continue;
        // "currentboard.old.png" is the first, "currentboard.old.N.png" the Nth; a thumbnail
        // ("...tmb.png") is no board.
        const std::string middle = e.name.substr(16, e.name.size() - 16 - 4);
        int n = 0;
        if (middle.empty())
            n = 1;
        else if (middle.size() <= 5 && middle[0] == '.' && middle.find_first_not_of("0123456789", 1) == std::string::npos &&
                 middle.size() > 1)
            n = std::stoi(middle.substr(1));
        if (n > 0) found.emplace_back(n, folder + e.name.substr(0, e.name.size() - 4));
    }
    // Sorted by number, so 2 comes before 10, and before the cut, so the lowest numbers are kept.
    std::sort(found.begin(), found.end());
    std::vector<std::string> stems;
    for (const auto& f : found)
        if (stems.size() < most) stems.push_back(f.second);
    return stems;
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
    // The added zero lets the first entry match like the others, and the zeros around the name
    // rule out partial matches. For entries "a" and "b", "b" matches at 2 with one zero before it:
    // index 1.
    const std::string list = zero + paperlist;
    const std::size_t at = list.find(zero + name + zero);
    if (at == std::string::npos) return -1;
    // The entries in front of the match: the code-0 characters of the list before it.
    return int(std::count(list.begin(), list.begin() + long(at), '\0'));
}

int sidekind(const std::string& line) {
    const double read = services::readnumber(line);
    // Written as a negation so that a NaN is refused too; the range is checked before the cast,
    // which would be undefined beyond int.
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
        // The name outranks the number: a first line of 14 with a name now at index 3 gives 16. A
        // name no longer listed leaves the number standing.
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
