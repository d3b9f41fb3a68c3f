// The store behind the large-print popup lists: every list of the program, each named by a
// short id, held in one text, with the last choice of each list remembered. The store lives in
// the one popup list window; callers reach it through the wrappers at the end of this header.
//
// liststore: for each list, character 0 + id + character 1, then its items in the order they
// were added, each followed by character 1. An item is its text, optionally followed by
// character 2 and a tag.
// choicestore: character 0, then entries id + character 1 + value + character 0.
//
// Items: a text beginning with "-" is a separator ("-" alone a plain rule, "-" and a text a rule
// with a heading) and cannot be chosen, unless the item was added as a name taken from outside
// (popupaddname), which is always an entry. A choice returns the item's tag, or, without a tag,
// its position among the entries (separators not counted). A list whose id begins with "*" is
// a pen-width list, one whose id begins with "@" a colour list (items beginning with a digit
// are colour numbers shown as colour bars).
#pragma once
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "services/helpers.h"

namespace controls {

// Separator characters of the store.
inline constexpr char popuplistmark = '\0';
inline constexpr char popupitemend = '\1';
inline constexpr char popuptagmark = '\2';
// Ends the text of an item that is a name taken from outside: such an item is an entry even
// when it begins with "-". Never shown, never returned.
inline constexpr char popupnamemark = '\3';

// True when a text holds a control character (C0, DEL or C1): such texts are never stored,
// since they could break the separators of the store.
bool hascontrolchars(std::string_view text);

// One item's parts, as the window and the callers read them.
struct popupentry {
    std::string text; // display text, without the name mark
    std::string tag;  // "" when the item has none
    bool hastag = false;
    bool separator = false;
};
// Splits a stored item (without its character 1).
popupentry popupparse(std::string_view item);

class popupstore {
public:
    std::string liststore;
    std::string choicestore;

    // Adds an item; an empty id removes every list and every choice, an empty text removes the
    // list. Adding always forgets the list's remembered choice. False (nothing changes) when
    // the id, text or tag holds a control character.
    bool additem(const std::string& id, const std::string& text, const services::value& tag = services::value(""));
    // The same for a name taken from outside (a file, folder, font or book): shown and chosen
    // as an entry even when it begins with "-".
    bool addname(const std::string& id, const std::string& name, const services::value& tag = services::value(""));
    // Adds many names at once, as addname does for each in turn (a name it refuses is left
    // out), with one search of the store for the whole batch: a folder of thousands of files
    // is listed in time linear in its names. Returns how many were added.
    int addnames(const std::string& id, const std::vector<std::pair<std::string, services::value>>& names);
    // The item's text without tag; "" when the list or the item does not exist. Positions
    // count every item, separators included; a position of 0 or less gives the first item.
    std::string list(const std::string& id, int index) const;
    // Number of items; 0 when the list does not exist.
    int listcount(const std::string& id) const;
    // The remembered value; "-1" when none.
    std::string listindex(const std::string& id) const;
    void setindex(const std::string& id, const services::value& v);
    // Sorts the list's items (with their tags) by character codes; it moves to the end.
    void sortmenu(const std::string& id);

    // The section body of a list (its items, each ended by character 1), and whether it exists.
    bool section(const std::string& id, std::string& body) const;
    void forgetchoice(const std::string& id);
    void droplist(const std::string& id);

private:
    bool appenditem(const std::string& id, const std::string& item);
};

// Wrappers of the one popup list window (made on first use).
bool popupadd(const std::string& id, const std::string& text, const services::value& tag = services::value(""));
bool popupaddname(const std::string& id, const std::string& name, const services::value& tag = services::value(""));
int popupaddnames(const std::string& id, const std::vector<std::pair<std::string, services::value>>& names);
std::string popupitem(const std::string& id, int index);
int popupcount(const std::string& id);
std::string popupindex(const std::string& id);
void popupsetindex(const std::string& id, const services::value& v);
void popupsort(const std::string& id);
// Shows list id at the pointer and returns the choice: the item's tag, or its position among
// the entries as number text; "-1" when dismissed or when the list does not exist.
std::string showpopup(const std::string& id);

} // namespace controls
