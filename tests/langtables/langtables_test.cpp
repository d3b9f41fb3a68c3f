// The built-in language tables, checked against the English one: every table holds the texts
// 0 to 489 in order, keeps the marks that the text painters interpret (placeholders, tags,
// line breaks and literal slashes, Greek letters) and leaves no text in English unless it
// stands on that language's allow-list with its reason.
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int textcount = 490;

struct allowed {
    int n;
    const char* reason;
};

struct tableinfo {
    const char* file; // resources/lang/<file>.txt
    std::vector<allowed> sameasenglish;
};

// Texts that stay as in English in every language.
const std::vector<allowed> commonallowed = {
    {0, "empty in every table"},
    {390, "range-box name Xmin, also quoted in messages"},
    {391, "range-box name Xmax, also quoted in messages"},
    {393, "range-box name Ymin, also quoted in messages"},
    {394, "range-box name Ymax, also quoted in messages"},
    {396, "range-box name Tmin, also quoted in messages"},
    {397, "range-box name Tmax, also quoted in messages"},
    {441, "name of the Mandelbrot set"},
    {442, "name of the Julia set"},
};

// The eight translated tables, in the order of their language index; every one is required.
const std::vector<std::string> translatedtables = {
    "dutch", "german", "french", "spanish", "croatian", "italian", "portuguese-pt", "portuguese-br",
};

// Allow-lists: the texts of a table that are the same word in its language as in English.
// Dutch, German, French and Spanish.
const std::vector<tableinfo> allowlists = {
    {"dutch",
     {
         {114, "\"pixels\" is the Dutch plural too"},
         {170, "\"labels\" is the Dutch plural too"},
         {187, "\"Thai\" is the Dutch name of the script"},
         {250, "\"abs\" abbreviates \"absoluut\""},
         {251, "\"rel(%)\" abbreviates \"relatief\""},
         {378, "\"contrast\" is the Dutch word"},
         {398, "\"vert\" abbreviates \"verticaal\""},
         {417, "\"Boxplots\" is the Dutch term"},
     }},
    {"german",
     {
         {73, "\"normal\" is the German word"},
         {171, "\"orthogonal\" is the German word"},
         {250, "\"abs\" abbreviates \"absolut\""},
         {251, "\"rel(%)\" abbreviates \"relativ\""},
         {283, "\"Test\" is the German word"},
         {392, "range-box name as on graphing calculators"},
         {395, "range-box name as on graphing calculators"},
         {398, "\"vert\" abbreviates \"vertikal\""},
         {417, "\"Boxplots\" is the German term"},
     }},
    {"french",
     {
         {26, "\"Page\" is the French word"},
         {73, "\"normal\" is the French word"},
         {112, "\"version\" is the French word"},
         {114, "\"pixels\" is the French plural too"},
         {153, "\"Rectangle\" is the French word"},
         {241, "\"tests\" is the French plural too"},
         {250, "\"abs\" abbreviates \"absolu\""},
         {251, "\"rel(%)\" abbreviates \"relatif\""},
         {283, "\"Test\" is the French word"},
         {319, "\"point\" is the French word for the decimal point"},
         {381, "\"perspective\" is the French word"},
         {454, "\"Description\" is the French word"},
     }},
    {"spanish",
     {
         {73, "\"normal\" is the Spanish word"},
         {90, "\"No\" is the Spanish word"},
         {250, "\"abs\" abbreviates \"absoluta\""},
         {251, "\"rel(%)\" abbreviates \"relativa\""},
         {398, "\"vert\" abbreviates \"vertical\""},
     }},
};

// ---- Croatian, Italian, Portuguese (Portugal) and Portuguese (Brazil) ----
// Allow-lists of these four tables, kept by their translator. A table without an entry here
// or above has no text allowed to stay English but those of the common list.
const std::vector<tableinfo> otherallowlists = {
    {"croatian",
     {
         {235, "\"z-test\" is the Croatian term"},
         {236, "\"t-test\" is the Croatian term"},
         {251, "\"rel(%)\" abbreviates \"relativna\""},
         {371, "\"font\" is the Croatian word"},
         {398, "\"vert\" abbreviates \"vertikalne\""},
     }},
    {"italian",
     {
         {90, "\"No\" is the Italian word"},
         {251, "\"rel(%)\" abbreviates \"relativa\""},
         {283, "\"Test\" is the Italian word"},
         {398, "\"vert\" abbreviates \"verticali\""},
     }},
    {"portuguese-pt",
     {
         {73, "\"normal\" is the Portuguese word"},
         {103, "\"normal\" is the Portuguese word"},
         {250, "\"abs\" abbreviates \"absoluta\""},
         {251, "\"rel(%)\" abbreviates \"relativa\""},
         {398, "\"vert\" abbreviates \"verticais\""},
     }},
    {"portuguese-br",
     {
         {73, "\"normal\" is the Portuguese word"},
         {103, "\"normal\" is the Portuguese word"},
         {114, "\"pixels\" is the Brazilian Portuguese plural"},
         {250, "\"abs\" abbreviates \"absoluta\""},
         {251, "\"rel(%)\" abbreviates \"relativa\""},
         {398, "\"vert\" abbreviates \"verticais\""},
     }},
};
// ---- end of the Croatian, Italian and Portuguese section ----

const std::vector<allowed>* allowlistof(const std::string& file) {
    for (const auto* lists : {&allowlists, &otherallowlists})
        for (const auto& info : *lists)
            if (file == info.file) return &info.sameasenglish;
    return nullptr;
}

struct texttable {
    bool found = false;
    std::string error;              // first fault of the file's form, empty when none
    std::vector<std::string> texts; // text n, the part after "n:"
};

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool decodeutf8(const std::string& s, std::vector<char32_t>& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size()) return false;
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

texttable loadtable(const std::string& file) {
    texttable t;
    QFile f(QString::fromStdString(":/lang/" + file + ".txt"));
    if (!f.open(QIODevice::ReadOnly)) return t;
    t.found = true;
    const QByteArray raw = f.readAll();
    std::string all(raw.constData(), static_cast<size_t>(raw.size()));
    // One line end after the last text is harmless to the reader; any other empty line is not.
    if (all.size() >= 2 && all.compare(all.size() - 2, 2, "\r\n") == 0) all.resize(all.size() - 2);
    std::vector<char32_t> codes;
    if (!decodeutf8(all, codes)) {
        t.error = "not valid UTF-8";
        return t;
    }
    size_t start = 0;
    std::vector<std::string> lines;
    while (true) {
        const size_t end = all.find("\r\n", start);
        lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string prefix = std::to_string(n) + ":";
        if (lines[n].compare(0, prefix.size(), prefix) != 0) {
            t.error = "line " + std::to_string(n) + " does not begin with \"" + prefix + "\"";
            return t;
        }
        t.texts.push_back(lines[n].substr(prefix.size()));
    }
    return t;
}

const texttable& table(const std::string& file) {
    static std::map<std::string, texttable> cache;
    auto it = cache.find(file);
    if (it == cache.end()) it = cache.emplace(file, loadtable(file)).first;
    return it->second;
}

size_t countof(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// Tags as the painters see them: "<", a lower-case name (with "/" in front for a closing
// tag), ">". Arrows such as "<->" are text, not tags.
std::multiset<std::string> tagsof(const std::string& text) {
    std::multiset<std::string> tags;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t k = at + 1;
        if (k < text.size() && text[k] == '/') ++k;
        const size_t namestart = k;
        while (k < text.size() && ((text[k] >= 'a' && text[k] <= 'z') || (text[k] >= '0' && text[k] <= '9'))) ++k;
        if (k > namestart && k < text.size() && text[k] == '>') tags.insert(text.substr(at, k - at + 1));
    }
    return tags;
}

std::multiset<std::string> placeholdersof(const std::string& text) {
    std::multiset<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1))
        if (at + 1 < text.size() && (text[at + 1] == '1' || text[at + 1] == '2')) found.insert(text.substr(at, 2));
    return found;
}

// The letters written in the Greek character set, in order.
std::vector<std::string> greekof(const std::string& text) {
    std::vector<std::string> letters;
    for (size_t at = text.find("<greek>"); at != std::string::npos; at = text.find("<greek>", at + 1)) {
        const size_t end = text.find("<normal>", at);
        letters.push_back(text.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7));
    }
    return letters;
}

// Line breaks: single "/" marks, the "//" literal slashes of button captions taken out.
size_t linebreaksof(std::string text) {
    for (size_t at = text.find("//"); at != std::string::npos; at = text.find("//", at)) text.erase(at, 2);
    return countof(text, "/");
}

std::vector<std::string> tablefiles() { return translatedtables; }

TEST(langtables, everytableholdsthetexts0to489inorder) {
    std::vector<std::string> files = tablefiles();
    files.insert(files.begin(), "english");
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const texttable& t = table(file);
        ASSERT_TRUE(t.found) << ":/lang/" << file << ".txt is not among the resources";
        EXPECT_EQ(t.error, "");
        EXPECT_EQ(t.texts.size(), static_cast<size_t>(textcount));
        for (size_t n = 0; n < t.texts.size(); ++n) {
            std::vector<char32_t> codes;
            ASSERT_TRUE(decodeutf8(t.texts[n], codes));
            for (char32_t c : codes)
                EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0))
                    << "text " << n << " holds the control character " << static_cast<unsigned>(c);
        }
    }
}

TEST(langtables, everytextkeepsthemarksoftheenglishtext) {
    const texttable& english = table("english");
    ASSERT_EQ(english.texts.size(), static_cast<size_t>(textcount));
    for (const auto& file : tablefiles()) {
        const texttable& t = table(file);
        ASSERT_EQ(t.texts.size(), static_cast<size_t>(textcount)) << file;
        for (int n = 0; n < textcount; ++n) {
            const std::string& en = english.texts[n];
            const std::string& tr = t.texts[n];
            SCOPED_TRACE(file + " text " + std::to_string(n) + ": " + tr);
            EXPECT_EQ(placeholdersof(tr), placeholdersof(en));
            // A lone "%" is a placeholder too (the board address of the upload message).
            EXPECT_EQ(countof(tr, "%"), countof(en, "%"));
            EXPECT_EQ(tagsof(tr), tagsof(en));
            EXPECT_EQ(greekof(tr), greekof(en));
            EXPECT_EQ(countof(tr, "::"), countof(en, "::"));
            EXPECT_EQ(countof(tr, "//"), countof(en, "//"));
            // A caption or a name list keeps its lines; a longer message may be broken once
            // more or less.
            const size_t enbreaks = linebreaksof(en), trbreaks = linebreaksof(tr);
            if (enbreaks <= 1)
                EXPECT_EQ(trbreaks, enbreaks);
            else
                EXPECT_LE(std::max(trbreaks, enbreaks) - std::min(trbreaks, enbreaks), 1u);
        }
    }
}

TEST(langtables, notextstaysenglishunlessallowed) {
    const texttable& english = table("english");
    ASSERT_EQ(english.texts.size(), static_cast<size_t>(textcount));
    // Every allow-list belongs to one of the tables.
    for (const auto* lists : {&allowlists, &otherallowlists})
        for (const auto& info : *lists)
            EXPECT_NE(std::find(translatedtables.begin(), translatedtables.end(), info.file), translatedtables.end())
                << info.file;
    for (const auto& file : translatedtables) {
        const texttable& t = table(file);
        ASSERT_EQ(t.texts.size(), static_cast<size_t>(textcount)) << file;
        std::map<int, std::string> allow;
        for (const auto& a : commonallowed) allow[a.n] = a.reason;
        if (const auto* own = allowlistof(file))
            for (const auto& a : *own) {
                EXPECT_FALSE(allow.count(a.n)) << file << ": text " << a.n << " is listed twice";
                EXPECT_NE(std::string(a.reason), "") << file << ": text " << a.n << " needs a reason";
                allow[a.n] = a.reason;
            }
        for (int n = 0; n < textcount; ++n) {
            const bool same = t.texts[n] == english.texts[n];
            if (allow.count(n))
                EXPECT_TRUE(same) << file << ": text " << n << " is translated (\"" << t.texts[n]
                                  << "\"); take it off the allow-list";
            else
                EXPECT_FALSE(same) << file << ": text " << n << " is still English: \"" << t.texts[n] << "\"";
        }
    }
}

TEST(langtables, textswithafixedrolekeepit) {
    for (const auto& file : tablefiles()) {
        const texttable& t = table(file);
        ASSERT_EQ(t.texts.size(), static_cast<size_t>(textcount)) << file;
        SCOPED_TRACE(file);
        // The compass rose draws one letter of text 4 for each of north, east, south and west.
        std::vector<char32_t> compass;
        ASSERT_TRUE(decodeutf8(t.texts[4], compass));
        EXPECT_EQ(compass.size(), 4u) << t.texts[4];
        EXPECT_EQ(std::count(compass.begin(), compass.end(), U' '), 0) << t.texts[4];
        // The keyboard program receives these texts quoted in its configuration string, where
        // ";", ":" and a double quote would cut or change them.
        for (int n : {83, 195, 205, 206})
            EXPECT_EQ(t.texts[n].find_first_of(";:\""), std::string::npos) << "text " << n << ": " << t.texts[n];
        // Every translation names its translator on the start screen.
        EXPECT_NE(t.texts[53], "");
        // The language list of the setup window shows these names side by side.
        std::set<std::string> names;
        for (int n : {85, 86, 64, 14, 52, 399, 400, 438, 439}) names.insert(t.texts[n]);
        EXPECT_EQ(names.size(), 9u);
    }
}

// Texts shown on controls of a fixed size whose font is the form's own, with the most
// characters a line of them may hold there (a line ends at "/"; markup takes no room).
struct fixedwidth {
    std::vector<int> texts;
    size_t maxchars;
    const char* control;
};

const std::vector<fixedwidth> fixedwidths = {
    {{79, 80, 81, 113, 119}, 24, "right-aligned labels of the setup window, 137 pixels"},
    {{82, 84, 116}, 12, "push buttons of the setup window, 69 and 73 pixels"},
    {{365}, 10, "pencil switch of the setup window, 93 pixels"},
    {{364, 411, 468}, 20, "switches and book button of the setup window, 129 to 141 pixels"},
    {{357}, 24, "start-screen switch of the setup window, 161 pixels"},
    {{390, 391, 392, 393, 394, 395, 396, 397, 398}, 7, "captions of the range boxes, 49 pixels with \"=\""},
};

// Length of the longest shown line, in characters: tags take no room, "//" shows as one "/".
size_t longestline(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t end = text.find('>', i);
        if (text[i] == '<' && end != std::string::npos && !tagsof(text.substr(i, end - i + 1)).empty()) {
            i = end;
            continue;
        }
        if (text.compare(i, 2, "//") == 0) {
            plain += '|';
            ++i;
            continue;
        }
        plain += text[i];
    }
    size_t longest = 0, start = 0;
    while (true) {
        const size_t end = plain.find('/', start);
        std::vector<char32_t> codes;
        decodeutf8(plain.substr(start, end == std::string::npos ? std::string::npos : end - start), codes);
        longest = std::max(longest, codes.size());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return longest;
}

TEST(langtables, textsonfixedcontrolsfit) {
    std::vector<std::string> files = tablefiles();
    files.insert(files.begin(), "english");
    for (const auto& file : files) {
        const texttable& t = table(file);
        ASSERT_EQ(t.texts.size(), static_cast<size_t>(textcount)) << file;
        for (const auto& c : fixedwidths)
            for (int n : c.texts)
                EXPECT_LE(longestline(t.texts[n]), c.maxchars)
                    << file << " text " << n << " \"" << t.texts[n] << "\" is too long for the " << c.control;
    }
}

// Labels of the statistics window, whose font and size are fixed: "Arial" 9.75 point (13
// pixels), the small ones 8.25 point (11 pixels). A label wraps its text at word boundaries
// within its width; what runs past its height is cut off.
struct labelbox {
    int n;
    int width, height, pixels;
    bool underlined;
    const char* control;
};

const std::vector<labelbox> statisticslabels = {
    {212, 77, 21, 13, true, "heading \"column 1\""},
    {213, 77, 21, 13, true, "heading \"column 2\""},
    {216, 77, 21, 13, true, "heading \"sample 1\""},
    {219, 81, 21, 13, true, "heading \"sample 2\""},
    {218, 157, 21, 13, true, "heading \"test against\""},
    {220, 157, 21, 13, true, "heading \"derived from samples\""},
    {321, 157, 21, 13, false, "label of the number of classes"},
    {345, 157, 21, 13, false, "label of the data files"},
    {215, 157, 16, 11, false, "label of the lowest class boundary"},
    {214, 157, 57, 11, false, "yellow hint of the analyse panel"},
    {217, 157, 57, 11, false, "yellow hint of the tests panel"},
    {322, 157, 57, 11, false, "yellow hint of the classification"},
    {323, 157, 85, 11, false, "yellow hint of the decimal separator"},
};

TEST(langtables, statisticslabelsholdtheirtexts) {
    QFont probe("Arial");
    probe.setPixelSize(13);
    const QString family = QFontInfo(probe).family();
    ASSERT_TRUE(family == "Arial" || family == "Liberation Sans")
        << "\"Arial\" maps to " << family.toStdString() << ", not to a font of its measures";
    const texttable& english = table("english");
    ASSERT_EQ(english.texts.size(), static_cast<size_t>(textcount));
    auto needed = [](const labelbox& box, const std::string& text) {
        QFont font("Arial");
        font.setPixelSize(box.pixels);
        font.setUnderline(box.underlined);
        return QFontMetrics(font).boundingRect(QRect(0, 0, box.width, 10000), Qt::AlignHCenter | Qt::TextWordWrap,
                                               QString::fromStdString(text));
    };
    for (const auto& file : tablefiles()) {
        const texttable& t = table(file);
        ASSERT_EQ(t.texts.size(), static_cast<size_t>(textcount)) << file;
        for (const auto& box : statisticslabels) {
            // Where the English text already runs over, a translation may do so as far.
            const int height = std::max(box.height, needed(box, english.texts[box.n]).height());
            const QRect need = needed(box, t.texts[box.n]);
            EXPECT_TRUE(need.width() <= box.width && need.height() <= height)
                << file << " text " << box.n << " \"" << t.texts[box.n] << "\" needs " << need.width() << " x "
                << need.height() << " pixels; the " << box.control << " has " << box.width << " x " << height;
        }
    }
}

} // namespace
