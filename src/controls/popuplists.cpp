/*
 * Keeps popup lists and the choice made in each as marked text in two strings. liststore holds
 * sections made of a list mark, the id, an item end and then the items, each closed by an item
 * end; choicestore holds the same header followed by one value, with a list mark at its end.
 * Lookups are plain searches for a header, which works because control characters are refused
 * before an id, text or tag is stored. Adding to a list forgets its choice. The free functions at
 * the end pass their calls to the object fatpopup() returns.
 */
#include "controls/popuplists.h"

#include <algorithm>

#include "controls/popupwindow.h"
#include "services/numtext.h"
#include "services/sorting.h"
#include "services/textutil.h"

namespace controls {

namespace {

std::string valuetext(const services::value& v) {
    if (v.isnumber()) return services::numtotext(v.number());
    if (v.istext()) return v.text();
    return "";
}

// The mark in front and the end behind make a search match the whole id: looking for "a" does not
// find "ab".
std::string header(const std::string& id) { return std::string(1, popuplistmark) + id + popupitemend; }

// End of the section or entry that starts at p: the next character 0 after p, or the end.
std::size_t sectionend(const std::string& text, std::size_t p) {
    const std::size_t e = text.find(popuplistmark, p + 1);
    return e == std::string::npos ? text.size() : e;
}

} // namespace

bool hascontrolchars(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and count as
        // control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080..U+009F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
    }
    return false;
}

popupentry popupparse(std::string_view item) {
    popupentry e;
    const std::size_t t = item.find(popuptagmark);
    std::string_view text = item.substr(0, t);
    if (t != std::string_view::npos) {
        e.hastag = true;
        e.tag = std::string(item.substr(t + 1));
    }
    // The name mark, when there is one, stands last before the tag mark. It keeps a leading "-"
    // from making a separator: "-x" alone is one, "-x" with the mark is an ordinary entry.
    const bool name = !text.empty() && text.back() == popupnamemark;
    if (name) text.remove_suffix(1);
    e.text = std::string(text);
    e.separator = !name && !text.empty() && text.front() == '-';
    return e;
}

bool popupstore::section(const std::string& id, std::string& body) const {
    const std::string h = header(id);
    const std::size_t p = liststore.find(h);
    if (p == std::string::npos) return false;
    const std::size_t start = p + h.size();
    const std::size_t end = liststore.find(popuplistmark, start);
    body = liststore.substr(start, (end == std::string::npos ? liststore.size() : end) - start);
    return true;
}

void popupstore::forgetchoice(const std::string& id) {
    const std::size_t p = choicestore.find(header(id));
    // Cuts up to but not including the next list mark, which opens the following section. An empty
    // store then gets one mark, because setindex relies on a mark standing before the id it
    // appends.
    if (p != std::string::npos) choicestore.erase(p, sectionend(choicestore, p) - p);
    if (choicestore.empty()) choicestore = std::string(1, popuplistmark);
}

void popupstore::droplist(const std::string& id) {
    const std::size_t p = liststore.find(header(id));
    if (p != std::string::npos) liststore.erase(p, sectionend(liststore, p) - p);
}

bool popupstore::appenditem(const std::string& id, const std::string& item) {
    const std::string h = header(id);
    std::size_t p = liststore.find(h);
    if (p == std::string::npos) {
        p = liststore.size();
        liststore += h;
    }
    // The item goes in front of the next section's mark, or at the very end, so it becomes the
    // last of its own list.
    const std::size_t end = liststore.find(popuplistmark, p + h.size());
    liststore.insert(end == std::string::npos ? liststore.size() : end, item + popupitemend);
    return true;
}

bool popupstore::additem(const std::string& id, const std::string& text, const services::value& tag) {
    if (id.empty()) {
        liststore.clear();
        choicestore.clear();
        return true;
    }
    const std::string t = valuetext(tag);
    // Checked before anything changes, so a refused item leaves list and choice untouched.
    if (hascontrolchars(id) || hascontrolchars(text) || hascontrolchars(t)) return false;
    forgetchoice(id);
    if (text.empty()) {
        droplist(id);
        return true;
    }
    return appenditem(id, t.empty() ? text : text + popuptagmark + t);
}

bool popupstore::addname(const std::string& id, const std::string& name, const services::value& tag) {
    if (id.empty() || name.empty()) return false;
    if (name.front() != '-') return additem(id, name, tag);
    const std::string t = valuetext(tag);
    if (hascontrolchars(id) || hascontrolchars(name) || hascontrolchars(t)) return false;
    forgetchoice(id);
    std::string item = name + popupnamemark;
    if (!t.empty()) item += popuptagmark + t;
    return appenditem(id, item);
}

int popupstore::addnames(const std::string& id, const std::vector<std::pair<std::string, services::value>>& names) {
    if (id.empty() || hascontrolchars(id)) return 0;
    std::string items;
    int added = 0;
    for (const auto& [name, tag] : names) {
        if (name.empty()) continue;
        const std::string t = valuetext(tag);
        if (hascontrolchars(name) || hascontrolchars(t)) continue;
        // Ends go only between the names, as appenditem adds the last one. Skipped names are not
        // counted, and if none is left the list and its choice stay as they were.
        if (added > 0) items += popupitemend;
        items += name;
        if (name.front() == '-') items += popupnamemark;
        if (!t.empty()) items += popuptagmark + t;
        ++added;
    }
    if (added == 0) return 0;
    forgetchoice(id);
    appenditem(id, items);
    return added;
}

std::string popupstore::list(const std::string& id, int index) const {
    std::string body;
    if (!section(id, body)) return "";
    std::size_t p = 0;
    // Steps over index item ends, so items count from 0 and a negative index reads the first. Each
    // item has its own end, so a missing one means the index is past the list.
    for (int i = 0; i < index; ++i) {
        const std::size_t e = body.find(popupitemend, p);
        if (e == std::string::npos) return "";
        p = e + 1;
    }
    const std::size_t e = body.find(popupitemend, p);
    if (e == std::string::npos) return "";
    return popupparse(std::string_view(body).substr(p, e - p)).text;
}

int popupstore::listcount(const std::string& id) const {
    std::string body;
    if (!section(id, body)) return 0;
    // Texts and tags cannot contain the end character, so the ends count the items.
    return int(std::count(body.begin(), body.end(), popupitemend));
}

std::string popupstore::listindex(const std::string& id) const {
    const std::string h = header(id);
    const std::size_t p = choicestore.find(h);
    if (p == std::string::npos) return "-1";
    const std::size_t start = p + h.size();
    return choicestore.substr(start, sectionend(choicestore, p) - start);
}

void popupstore::setindex(const std::string& id, const services::value& v) {
    const std::string t = valuetext(v);
    if (id.empty() || hascontrolchars(id) || hascontrolchars(t)) return;
    forgetchoice(id);
    // The store already ends with a mark, which opens this entry; the mark added here closes the
    // value and will open the next one.
    choicestore += id + popupitemend + t + popuplistmark;
}

void popupstore::sortmenu(const std::string& id) {
    std::string body;
    if (!section(id, body)) return;
    // hascontrolchars keeps tabs out of texts and tags, so swapping the ends for tabs and back
    // mixes nothing up. The sorted list goes to the end of the store; its choice is not touched.
    body = services::replacetext(body, std::string(1, popupitemend), "\t");
    droplist(id);
    services::sortlist(body, 1);
    body = services::replacetext(body, "\t", std::string(1, popupitemend));
    liststore += header(id) + body;
}

bool popupadd(const std::string& id, const std::string& text, const services::value& tag) {
    return fatpopup().additem(id, text, tag);
}
bool popupaddname(const std::string& id, const std::string& name, const services::value& tag) {
    return fatpopup().addname(id, name, tag);
}
int popupaddnames(const std::string& id, const std::vector<std::pair<std::string, services::value>>& names) {
    return fatpopup().addnames(id, names);
}
std::string popupitem(const std::string& id, int index) { return fatpopup().list(id, index); }
int popupcount(const std::string& id) { return fatpopup().listcount(id); }
std::string popupindex(const std::string& id) { return fatpopup().listindex(id); }
void popupsetindex(const std::string& id, const services::value& v) { fatpopup().setindex(id, v); }
void popupsort(const std::string& id) { fatpopup().sortmenu(id); }
std::string showpopup(const std::string& id) { return fatpopup().showlist(id); }

} // namespace controls
