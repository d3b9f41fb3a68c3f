// The statistics data text: what typed and loaded texts read as, the aligned text box form, the
// data file form, and the column operations at a click.
#include "statwindow/statdata.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expressions/numtext.h"
#include "services/numtext.h"

using statwindow::emptycell;
using statwindow::parsedtext;
using statwindow::readdatatext;

namespace {

constexpr double E = emptycell;

// The matrix row by row, as a test writes it.
std::vector<std::vector<double>> rowsof(const parsedtext& p) {
    std::vector<std::vector<double>> rows(std::size_t(p.rows), std::vector<double>(std::size_t(p.columns)));
    for (int c = 0; c < p.columns; ++c)
        for (int r = 0; r < p.rows; ++r)
            rows[std::size_t(r)][std::size_t(c)] = p.matrix[std::size_t(c)][std::size_t(r)];
    return rows;
}

struct readcase {
    const char* name;
    std::string text;
    std::vector<std::vector<double>> rows;
};

TEST(statdata, readsthetextsitaccepts) {
    const readcase cases[] = {
        {"blanks", "1 2 3\r\n4 5 6", {{1, 2, 3}, {4, 5, 6}}},
        {"tabs and LF", "1\t2\n3\t4\n", {{1, 2}, {3, 4}}},
        {"CR only", "1 2\r3 4", {{1, 2}, {3, 4}}},
        {"data file form", "sep=,\r\n\"1.5\",\"\"\r\n\"2\",\"3\"\r\n", {{1.5, E}, {2, 3}}},
        {"sep=; with decimal commas", "sep=;\r\n1,5;2,25\r\n", {{1.5, 2.25}}},
        {"quoted decimal commas", "\"1,5\",\"2\"", {{1.5, 2}}},
        {"quoted blank and empty quotes", "\"1\",\" \",\"\",\"4\"", {{1, E, E, 4}}},
        {"two commas", "1,,2", {{1, E, 2}}},
        {"three commas", "1,,,2", {{1, E, E, 2}}},
        {"comma blank comma", "1, ,2", {{1, E, 2}}},
        {"few semicolons keep commas as separators",
         "1,5;2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25",
         {{1, 5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}}},
        {"short rows padded", "1 2 3\r\n4", {{1, 2, 3}, {4, E, E}}},
        {"X either case", "x 2 X5", {{E, 2, E}}},
        {"exponents", "1E5 2e-3", {{100000, 0.002}}},
        // An exponent with a plus sign is one number, not two cells that shift the row.
        {"exponent with plus", "1E+5 1.5E+05 7", {{100000, 150000, 7}}},
        {"minus and point alone", "1-2 - .", {{1, 0, 0}}},
        // A header word is an empty cell, not the value 0 of its letters E.
        {"header words", "Year Temperature\r\n1706 9.7", {{E, E}, {1706, 9.7}}},
        {"1E99 is an empty cell", "1E99 5", {{E, 5}}},
        {"just below 1E100 stays", "9.9E99 5", {{9.9e99, 5}}},
        {"tiny magnitudes read as 0", "1E-120 5", {{0, 5}}},
        {"fifteen digits kept", "9999999999999980 9999999999999990", {{9999999999999980.0, 9999999999999990.0}}},
        // The separator line goes up to its own line end, whatever comes later in the text.
        {"sep line LF then a CR later", "sep=,\n1,2\n3,4\r\n5,6", {{1, 2}, {3, 4}, {5, 6}}},
    };
    for (const readcase& c : cases) {
        parsedtext p;
        ASSERT_TRUE(readdatatext(c.text, p)) << c.name;
        EXPECT_EQ(rowsof(p), c.rows) << c.name;
    }
}

TEST(statdata, textswithoutdataread_false) {
    for (const std::string t : {"", "   ", "sep=,", "sep=;1,5;2", "\r\n\r\n", "+ ; :", "Year Temperature", "X x"}) {
        parsedtext p;
        EXPECT_FALSE(readdatatext(t, p)) << t;
        EXPECT_TRUE(p.matrix.empty());
    }
}

TEST(statdata, valuesof1e100ormorearerefusedcellbycell) {
    parsedtext p;
    ASSERT_TRUE(readdatatext("1 1E100 3\r\n4 -2E300 6\r\n7 1E400 9", p));
    EXPECT_EQ(rowsof(p), (std::vector<std::vector<double>>{{1, E, 3}, {4, E, 6}, {7, E, 9}}));
    EXPECT_EQ(p.refused, 3);
}

TEST(statdata, alignedformmatchesthedecimalpoints) {
    parsedtext p;
    ASSERT_TRUE(readdatatext("1.5 2\r\n-10 X\r\n3.25 4", p));
    EXPECT_EQ(p.aligned, "  1.50  2 \r\n-10.00  X \r\n  3.25  4 \r\n");
    // The aligned text reads as the same matrix and the same text.
    parsedtext again;
    ASSERT_TRUE(readdatatext(p.aligned, again));
    EXPECT_EQ(again.matrix, p.matrix);
    EXPECT_EQ(again.aligned, p.aligned);
}

TEST(statdata, datafileformandbackwithpointsandcommas) {
    const statwindow::table m = {{1.5, 2}, {E, 3}};
    EXPECT_EQ(statwindow::matrixtocsv(m, false), "sep=,\r\n\"1.5\",\"\"\r\n\"2\",\"3\"\r\n");
    EXPECT_EQ(statwindow::matrixtocsv(m, true), "sep=,\r\n\"1,5\",\"\"\r\n\"2\",\"3\"\r\n");
    for (const bool comma : {false, true}) {
        parsedtext p;
        ASSERT_TRUE(readdatatext(statwindow::matrixtocsv(m, comma), p));
        EXPECT_EQ(p.matrix, m) << comma;
    }
    EXPECT_EQ(statwindow::matrixtocsv({}, false), "");
    // Values from 1e99 up to 1e100 are written; exactly 1e99 is an empty cell.
    EXPECT_EQ(statwindow::matrixtocsv({{5e99}}, false).substr(0, 9), "sep=,\r\n\"5");
}

// Texts that span more than the window holds are refused whole, in memory that follows the text
// rather than the table it spans: one wide line followed by many one-value lines once made a
// full columns x rows table (3,000 x 300,000 cells from a 906 KB file) and ended the program.
struct limitcase {
    const char* name;
    std::string text;
    bool toobig;
    int columns, rows;
};

std::string line(int cells, const std::string& value) {
    std::string t;
    for (int c = 0; c < cells; ++c) t += (c ? " " : "") + value;
    return t + "\r\n";
}
std::string lines(int count, const std::string& value) {
    std::string t;
    for (int r = 0; r < count; ++r) t += value + "\n";
    return t;
}

TEST(statdata, dataspanningmorethanthelimitsarerefusedwhole) {
    using statwindow::maxdatacells;
    using statwindow::maxdatacolumns;
    const int wide = 1000;
    const int tall = int(maxdatacells / wide); // wide x tall cells: the limit
    const limitcase cases[] = {
        {"one wide line then one-value lines", line(wide, "1") + lines(99, "2"), false, wide, 100},
        {"one wide line then one-value lines past the limit", line(wide, "1") + lines(tall, "2"), true, 0, 0},
        {"the one-value lines first", lines(tall, "2") + line(wide, "1"), true, 0, 0},
        {"a spreadsheet's width", line(maxdatacolumns, "7"), false, maxdatacolumns, 1},
        {"one column more on one line", line(maxdatacolumns + 1, "7"), true, 0, 0},
        // 16,384 cells of a hundred characters each, over 41 rows: a text box form past 64 MiB.
        {"a text box form beyond its bound", line(maxdatacolumns, "1E-98") + lines(40, "1"), true, 0, 0},
        {"the same with two rows", line(maxdatacolumns, "1E-98") + lines(1, "1"), false, maxdatacolumns, 2},
    };
    for (const limitcase& c : cases) {
        parsedtext p;
        EXPECT_EQ(readdatatext(c.text, p), !c.toobig) << c.name;
        EXPECT_EQ(p.toobig, c.toobig) << c.name;
        EXPECT_EQ(p.columns, c.columns) << c.name;
        EXPECT_EQ(p.rows, c.rows) << c.name;
        if (c.toobig) {
            EXPECT_TRUE(p.matrix.empty()) << c.name;
            EXPECT_TRUE(p.aligned.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(p.matrix.size(), std::size_t(c.columns)) << c.name;
        for (const auto& column : p.matrix) {
            ASSERT_EQ(column.size(), std::size_t(c.rows)) << c.name;
        }
        // The short lines are padded with empty cells; the aligned form has every row whole.
        if (c.rows > 1) {
            EXPECT_EQ(p.matrix[1][1], E) << c.name;
        }
        EXPECT_EQ(std::count(p.aligned.begin(), p.aligned.end(), '\n'), c.rows) << c.name;
    }
}

// The reading peeks at the message queue by the work done, so one long line is no different
// from many short ones (it once peeked every 1,024 rows only: a 10 MB line froze the window).
TEST(statdata, peeksbytheworkdonewhatevertheshape) {
    const std::string oneline = line(statwindow::maxdatacolumns, "-1234567.1234567"); // 270 KB on one line
    const std::string manylines = lines(statwindow::maxdatacolumns, "-1234567.1234567");
    for (const std::string* t : {&oneline, &manylines}) {
        parsedtext p;
        ASSERT_TRUE(readdatatext(*t, p));
        // Read and written: at least one peek per 64 KiB of each.
        EXPECT_GE(p.pauses, int((t->size() + p.aligned.size()) >> 16)) << t->size();
    }
}

// Cells of plain decimal form take a quicker road than the general number reader; both give
// the cell text of the plain decimal writer and the value that text reads back as.
TEST(statdata, plaindecimalcellsreadasthegeneralreaderreadsthem) {
    std::mt19937 random(104);
    auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += char('0' + random() % 10);
        return d;
    };
    std::vector<std::string> fields = {"0",
                                       "-0",
                                       "000.000",
                                       "5.",
                                       ".5",
                                       "-.5",
                                       "-0.0",
                                       "007",
                                       "0.000000000000001",
                                       "999999999999999",
                                       "9999999999999999",
                                       "123456789012345.6",
                                       "0.1234567890123456",
                                       "100000000000000000000",
                                       "-1.10",
                                       "1.000000000000000000001"};
    for (int i = 0; i < 3000; ++i) {
        std::string f = random() % 4 == 0 ? "-" : "";
        f += std::string(random() % 3 == 0 ? random() % 4 : 0, '0') + digits(int(random() % 17));
        if (random() % 3 != 0) f += "." + digits(int(random() % 20)) + std::string(random() % 3, '0');
        if (f == "-" || f == "." || f == "-." || f.empty()) f += "1";
        fields.push_back(f);
    }
    for (const std::string& f : fields) {
        // The general road: the leading number read, its plain decimal text, that text read.
        const std::string text = services::plaindecimal(expressions::texttonum(f));
        const double value = expressions::texttonum(text);
        parsedtext p;
        ASSERT_TRUE(readdatatext(f, p)) << f;
        ASSERT_EQ(p.matrix.size(), 1u) << f;
        EXPECT_EQ(p.matrix[0][0], value) << f;
        EXPECT_FALSE(std::signbit(p.matrix[0][0]) && value == 0) << f;
        EXPECT_EQ(p.aligned, text + " \r\n") << f;
    }
}

struct clickcase {
    const char* name;
    std::string text;
    int position;
    int insertat, deletecolumn;
};

TEST(statdata, columnattheclick) {
    const clickcase cases[] = {
        {"right after the 1", "1 2 3", 1, 2, 1},         {"between two blanks after the 2", "1  2  3", 5, 3, 0},
        {"start of a line", "1 2 3", 0, 1, 1},           {"inside a number", "12 3", 1, 0, 1},
        {"empty line after the rows", "1 2\n", 4, 1, 0}, {"leading blanks", "   1 2", 1, 1, 0},
        {"second line", "1 2\n3 4 5", 8, 3, 3},          {"end of the text", "1 2", 3, 3, 2},
    };
    for (const clickcase& c : cases) {
        const auto r = statwindow::columnat(c.text, c.position);
        EXPECT_EQ(r.insertat, c.insertat) << c.name;
        EXPECT_EQ(r.deletecolumn, c.deletecolumn) << c.name;
    }
}

TEST(statdata, columninsertanddeletetexts) {
    const statwindow::table m = {{1, 4}, {2, E}, {3, 6}};
    EXPECT_EQ(statwindow::insertcolumntext(m, 2), "\"1\",\"\",\"2\",\"3\"\r\n\"4\",\"\",\"\",\"6\"\r\n");
    EXPECT_EQ(statwindow::insertcolumntext(m, 4), "\"1\",\"2\",\"3\",\"\"\r\n\"4\",\"\",\"6\",\"\"\r\n");
    // Past the last column + 1: empty columns up to it, nothing read outside the matrix.
    EXPECT_EQ(statwindow::insertcolumntext(m, 6),
              "\"1\",\"2\",\"3\",\"\",\"\",\"\"\r\n\"4\",\"\",\"6\",\"\",\"\",\"\"\r\n");
    // No row ends in a comma after a delete, whichever column went.
    for (int j = 1; j <= 3; ++j) {
        const std::string t = statwindow::deletecolumntext(m, j);
        EXPECT_EQ(t.find(",\r"), std::string::npos) << j;
        parsedtext p;
        ASSERT_TRUE(readdatatext(t, p));
        EXPECT_EQ(p.columns, 2) << j;
    }
    parsedtext p;
    ASSERT_TRUE(readdatatext(statwindow::insertcolumntext({{1}, {2}, {3}}, 2), p));
    EXPECT_EQ(p.aligned, "1  X  2  3 \r\n");
}

} // namespace

// The data file form made in the reading pass is the one the matrix read gives, with either
// decimal sign, for texts of every kind the window takes.
TEST(statdata, filetextofthereadingpassisthematrixsfileform) {
    std::vector<std::string> texts = {
        "1 2 3\r\n4 5 6",
        "sep=,\r\n\"1.5\",\"\"\r\n\"2\",\"3\"\r\n",
        "sep=;\r\n1,5;2,25\r\n",
        "1 2 3\r\n4",
        "x 2 X5\r\n1E5 2e-3 1E+5",
        "Year Temperature\r\n1706 9.7\r\n1707 -0.25",
        "1E99 5 9.9E99\r\n1E100 1E-120 007.500",
        "9999999999999980 0.000000000000123456789012345 -0",
        "1-2 - .",
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> digits(0, 9), kind(0, 5);
    std::string many;
    for (int r = 0; r < 300; ++r) {
        for (int c = 0; c < 4; ++c) {
            switch (kind(random)) {
            case 0: many += "X"; break;
            case 1: many += std::to_string(digits(random)) + "." + std::to_string(digits(random) * 7) + "0"; break;
            case 2: many += "-" + std::to_string(digits(random) * 1234567); break;
            case 3: many += std::to_string(digits(random)) + "E" + std::to_string(digits(random) - 5); break;
            default: many += "0." + std::string(std::size_t(digits(random)), '0') + std::to_string(digits(random) + 1);
            }
            many += c < 3 ? "\t" : "\r\n";
        }
    }
    texts.push_back(many);
    for (const std::string& text : texts) {
        for (const bool comma : {false, true}) {
            parsedtext p;
            ASSERT_TRUE(readdatatext(text, p, comma)) << text;
            ASSERT_TRUE(p.filetext.has_value());
            EXPECT_EQ(*p.filetext, statwindow::matrixtocsv(p.matrix, comma)) << text << (comma ? " (commas)" : "");
        }
        parsedtext plain;
        ASSERT_TRUE(readdatatext(text, plain));
        EXPECT_FALSE(plain.filetext.has_value()) << "made without being asked for";
    }
}
