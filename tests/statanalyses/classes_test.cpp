// Classification of raw data into classes of width 1, 2 or 5 times a power of ten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decimal_reference.h"
#include "statanalyses/classes.h"

using namespace statanalyses;

namespace {

// The rows of a classification text as "midpoint:count,count...".
std::vector<std::string> rowsof(const std::string& text) {
    std::vector<std::string> rows;
    std::string row;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r') {
            rows.push_back(row);
            row.clear();
            ++i; // the LF
        } else if (ch != '"') {
            row += ch;
        }
    }
    EXPECT_TRUE(row.empty()) << "text ends without CRLF";
    return rows;
}

} // namespace

TEST(classes, classifiesintoroundwidths) {
    struct classcase {
        const char* name;
        datacolumns data;
        double k;
        int classes;
        double width, lowest;
        std::vector<std::string> rows; // all rows, or the first and last ones when marked below
        bool firstandlast;
        std::size_t count;
    };
    const std::vector<classcase> cases = {
        {"1 to 10 in 5", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, 5, 5, 1, 1, {"1.5,1", "10.5,1"}, true, 10},
        {"nine values",
         {{2.5, 3.1, 4.7, 4.9, 5, 6.2, 7.8, 8.4, 9.9}},
         5,
         5,
         1,
         2,
         {"2.5,1", "3.5,1", "4.5,2", "5.5,1", "6.5,1", "7.5,1", "8.5,1", "9.5,1"},
         false,
         8},
        {"0 and 100 in 10", {{0, 100}}, 10, 10, 5, 0, {"2.5,1", "102.5,1"}, true, 21},
        {"0 and 100 in 5", {{0, 100}}, 5, 5, 10, 0, {"5,1", "105,1"}, true, 11},
        {"negative values", {{-7.3, 0, 3, 12.1}}, 10, 10, 1, -8, {"-7.5,1", "12.5,1"}, true, 21},
        {"two columns with an empty cell",
         {{1, 2, 3}, {10, emptycell, 4}},
         5,
         5,
         1,
         1,
         {"1.5,1,0", "2.5,1,0", "3.5,1,0", "4.5,0,1", "5.5,0,0", "6.5,0,0", "7.5,0,0", "8.5,0,0", "9.5,0,0",
          "10.5,0,1"},
         false,
         10},
        {"25.5 reads as 25", {{0, 100}}, 25.5, 25, 2, 0, {"1,1", "101,1"}, true, 51},
        {"a negative number of classes", {{0, 100}}, -12, 12, 5, 0, {"2.5,1", "102.5,1"}, true, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const classification r = classify(c.data, c.k);
        ASSERT_EQ(r.message, 0);
        EXPECT_EQ(r.classes, c.classes);
        EXPECT_DOUBLE_EQ(r.width, c.width);
        EXPECT_DOUBLE_EQ(r.lowest, c.lowest);
        const auto rows = rowsof(r.text);
        ASSERT_EQ(rows.size(), c.count);
        if (c.firstandlast) {
            EXPECT_EQ(rows.front(), c.rows[0]);
            EXPECT_EQ(rows.back(), c.rows[1]);
        } else {
            EXPECT_EQ(rows, c.rows);
        }
    }
}

TEST(classes, refusesdatathatcannotbeclassified) {
    struct refusal {
        const char* name;
        datacolumns data;
        double k;
        int message;
    };
    const std::vector<refusal> cases = {
        {"4.9 classes", {{1, 2}}, 4.9, 327},
        {"26 classes", {{1, 2}}, 26, 327},
        {"no number", {{1, 2}}, 0, 327},
        {"all equal", {{3, 3, 3}}, 5, 328},
        {"a single value", {{3}}, 5, 328},
        {"empty cells only", {{emptycell}, {emptycell}}, 5, 328},
        // Beside numbers this large the class width is lost: no endless descent, no 11 rows alike.
        {"width lost, 25 classes", {{999999999999998.0, 999999999999999.0}}, 25, 328},
        {"midpoints alike, 5 classes", {{999999999999998.0, 999999999999999.0}}, 5, 328},
        {"beyond a data text", {{1e200, 2e200}}, 5, 328},
        {"range overflows", {{-1e308, 1e308}}, 5, 328},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const classification r = classify(c.data, c.k);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.text.empty());
    }
    EXPECT_EQ(classify({{3, 3}}, 7.9).classes, 7); // written back before the refusal
}

// Decimal values on class boundaries belong to the class above, whatever their binary form:
// body temperatures 36.5 to 38.5 give one value in each class of 0.1. Counts from exact
// fractions (make_decimal_reference.py).
TEST(classes, decimalvaluesonaboundarygoup) {
    for (const auto& c : decimalreference::classcases) {
        SCOPED_TRACE(c.name);
        const classification r = classify(c.data, c.k);
        ASSERT_EQ(r.message, 0);
        EXPECT_DOUBLE_EQ(r.width, c.width);
        EXPECT_NEAR(r.lowest, c.lowest, 1e-12);
        EXPECT_EQ(rowsof(r.text), c.rows);
    }
}
