/*
 * Pins down how popupstore keeps its lists in one string, liststore, and the remembered choices in
 * another, choicestore. The tests build stores of their own, so they share no state and can run in
 * any order. Items go in through additem, addname or addnames and are read back by lookups or by
 * comparing the raw strings byte for byte, so a changed layout fails here even where lookups still
 * agree. The two strings are tied: an accepted item forgets its list's choice, while a refused one
 * leaves both untouched.
 */
#include <string>

#include <gtest/gtest.h>

#include "controls/popuplists.h"

using controls::popupstore;

namespace {
// Built by count and character because a string made from the literal "\0" would come out empty.
// c0 opens a section, c1 ends the id and each item, c2 sets a tag off from its text.
const std::string c0(1, '\0'), c1(1, '\1'), c2(1, '\2');
} // namespace

TEST(popupstore, listsaresectionsofonetext) {
    popupstore s;
    s.additem("pap", "A");
    s.additem("pap", "B", "x");
    s.additem("pa", "C");
    EXPECT_EQ(s.liststore, c0 + "pap" + c1 + "A" + c1 + "B" + c2 + "x" + c1 + c0 + "pa" + c1 + "C" + c1);
    struct {
        std::string id;
        int index;
        std::string item;
    } items[] = {
        {"pap", 1, "B"}, {"pap", 0, "A"}, {"pap", -3, "A"}, {"pap", 2, ""},
        {"pa", 0, "C"},  {"p", 0, ""},    {"papx", 0, ""},
    };
    // Index -3 reads as the first item, and 2, one past the end, as empty text. The ids "p" and
    // "papx" must miss "pap": an id matches whole, not by its beginning.
    for (const auto& c : items) EXPECT_EQ(s.list(c.id, c.index), c.item) << c.id << " " << c.index;
    EXPECT_EQ(s.listcount("pap"), 2);
    EXPECT_EQ(s.listcount("pa"), 1);
    EXPECT_EQ(s.listcount("ap"), 0);

    // Adding to the list at the front puts the item at the end of its own section.
    s.additem("pap", "D");
    EXPECT_EQ(s.list("pap", 2), "D");
    EXPECT_EQ(s.list("pa", 0), "C");
    // An empty text removes the list, an empty id everything.
    s.additem("pap", "");
    EXPECT_EQ(s.listcount("pap"), 0);
    EXPECT_EQ(s.list("pap", 0), "");
    EXPECT_EQ(s.list("pa", 0), "C");
    // Gives choicestore something to lose, so that the clearing below is seen to empty both
    // strings.
    s.setindex("pa", 0);
    s.additem("", "anything");
    EXPECT_EQ(s.liststore, "");
    EXPECT_EQ(s.choicestore, "");
    EXPECT_EQ(s.listindex("pa"), "-1");
}

TEST(popupstore, rememberedchoices) {
    popupstore s;
    EXPECT_EQ(s.listindex("drw"), "-1");
    s.setindex("drw", 0);
    EXPECT_EQ(s.listindex("drw"), "0");
    s.setindex("drw", 2);
    s.setindex("dr", "x");
    EXPECT_EQ(s.listindex("drw"), "2");
    EXPECT_EQ(s.listindex("dr"), "x");
    // The later "2" has replaced "0" instead of standing beside it. One c0 parts neighbouring
    // choices and another closes the string.
    EXPECT_EQ(s.choicestore, c0 + "drw" + c1 + "2" + c0 + "dr" + c1 + "x" + c0);
    // Adding to a list forgets its choice, only its own.
    s.additem("drw", "normal");
    EXPECT_EQ(s.listindex("drw"), "-1");
    EXPECT_EQ(s.listindex("dr"), "x");
    s.additem("dr", "");
    EXPECT_EQ(s.listindex("dr"), "-1");
    // Forgetting the last choice leaves the closing c0, unlike clearing everything, which leaves
    // an empty string.
    EXPECT_EQ(s.choicestore, c0);
    // Numbers are remembered as number text.
    s.setindex("@cl", 16763080.0);
    EXPECT_EQ(s.listindex("@cl"), "16763080");
}

TEST(popupstore, sortingkeepstagswithitemsandmovesthelisttotheend) {
    popupstore s;
    s.additem("fnt", "b");
    s.additem("fnt", "a", 1);
    s.additem("fnt", "C");
    s.additem("siz", "12");
    s.setindex("fnt", "1");
    s.sortmenu("fnt");
    // Order goes by byte value: "C" (67) comes before "a" (97). The tag 1 travels with "a", which
    // stands at index 1 before and after the sort.
    EXPECT_EQ(s.liststore, c0 + "siz" + c1 + "12" + c1 + c0 + "fnt" + c1 + "C" + c1 + "a" + c2 + "1" + c1 + "b" + c1);
    EXPECT_EQ(s.listindex("fnt"), "1");
    s.sortmenu("nothing");
    EXPECT_EQ(s.listcount("fnt"), 3);
}

TEST(popupstore, controlcharactersareneverstored) {
    struct {
        std::string id, text, tag;
    } refused[] = {
        {"filesel", "a\tb", ""},
        {"filesel", "line\nbreak", ""},
        {"filesel", "x", "tag\1"},
        {"file\2sel", "x", ""},
        {"filesel", "bell\a", ""},
        {"filesel", "del\x7f", ""},
        {"filesel",
         "c1\xc2\x85"
         "x",
         ""},
        {"filesel", "cr\r", ""},
    };
    for (const auto& c : refused) {
        popupstore s;
        s.additem("filesel", "keep");
        s.setindex("filesel", "0");
        // Both strings are filled beforehand, so a refusal that still dropped the choice would
        // show.
        const std::string before = s.liststore, choices = s.choicestore;
        EXPECT_FALSE(s.additem(c.id, c.text, c.tag)) << c.text;
        EXPECT_FALSE(s.addname(c.id, c.text, c.tag)) << c.text;
        EXPECT_EQ(s.liststore, before);
        EXPECT_EQ(s.choicestore, choices);
    }
    popupstore s;
    EXPECT_TRUE(s.additem("filesel", "caf\xc3\xa9 \xce\xb1.png")); // ordinary UTF-8 passes
    EXPECT_EQ(s.list("filesel", 0), "caf\xc3\xa9 \xce\xb1.png");
}

TEST(popupstore, namesfromoutsidethatbeginwithadashareentries) {
    popupstore s;
    s.additem("filesel", "-Folders");
    s.addname("filesel", "-old", "/data/-old");
    s.addname("filesel", "-");
    s.addname("filesel", "plain");
    s.additem("filesel", "-");
    EXPECT_EQ(s.listcount("filesel"), 5);
    struct {
        int index;
        std::string text;
        bool separator;
    } cases[] = {{0, "-Folders", true}, {1, "-old", false}, {2, "-", false}, {3, "plain", false}, {4, "-", true}};
    std::string body;
    ASSERT_TRUE(s.section("filesel", body));
    std::size_t p = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(s.list("filesel", c.index), c.text);
        // The section body starts at its first item, without the id, and each item ends in c1;
        // stepping to e + 1 lands on the next one.
        const std::size_t e = body.find('\1', p);
        const auto entry = controls::popupparse(std::string_view(body).substr(p, e - p));
        EXPECT_EQ(entry.text, c.text);
        EXPECT_EQ(entry.separator, c.separator) << c.index;
        p = e + 1;
    }
    // Cuts from the name's own dash to the item's end, so the tag is still found after c2.
    EXPECT_EQ(
        controls::popupparse(body.substr(body.find("-old"), body.find('\1', body.find("-old")) - body.find("-old")))
            .tag,
        "/data/-old");
    // A name sorts by its own text.
    s.additem("fnt", "b");
    s.addname("fnt", "-a");
    s.additem("fnt", "a");
    s.sortmenu("fnt");
    // The dash (45) sorts before "a" (97).
    EXPECT_EQ(s.list("fnt", 0), "-a");
    EXPECT_EQ(s.list("fnt", 1), "a");
}

// A batch of names is stored exactly as the same names added one at a time: the same items,
// tags, refusals and forgotten choice, whatever lists stand before and after it.
TEST(popupstore, abatchofnamesisstoredasnamesaddedoneatatime) {
    using batch = std::vector<std::pair<std::string, services::value>>;
    struct {
        std::string id;
        batch names;
        int added;
    } cases[] = {
        {"filesel", {{"a.txt", services::value("1a.txt")}, {"-old", services::value("1-old")}, {"b", services::value("")}}, 3},
        {"filesel", {{"", services::value("x")}, {"bad\nname", services::value("1bad")}, {"ok", services::value("tag\x01")}}, 0},
        {"filesel", {{"-", services::value("")}, {"x\x7fy", services::value("")}, {"caf\xc3\xa9", services::value(7)}}, 2},
        {"other", {{"one", services::value("")}}, 1},
        {"filesel", {}, 0},
    };
    for (const auto& c : cases) {
        popupstore one, many;
        // The target list stands between two others, so a batch that spills over its section would
        // damage a neighbour. The id "other" has no section yet and must get one.
        for (popupstore* s : {&one, &many}) {
            s->additem("first", "x");
            s->additem("filesel", "-Folders");
            s->setindex("filesel", "0");
            s->additem("last", "y");
        }
        for (const auto& [name, tag] : c.names) one.addname(c.id, name, tag);
        EXPECT_EQ(many.addnames(c.id, c.names), c.added) << c.id;
        EXPECT_EQ(many.liststore, one.liststore) << c.id << " " << c.names.size();
        EXPECT_EQ(many.choicestore, one.choicestore) << c.id;
    }
}
