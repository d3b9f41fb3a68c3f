// The checks of the test fields, of class data, and the text form of the data matrix.
#include "statanalyses/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/langtext.h"
#include "services/lifecycle.h"
#include "support/freshstate.h"

using namespace statanalyses;

namespace {

// Both suites below, checksample_test and checkgrouped_test, are aliases of this fixture. Messages
// land in shown instead of on the screen, so a test can tell a loud refusal from a quiet one by
// looking at the list.
struct checksfixture : ::testing::Test {
    std::vector<std::string> shown;
    void SetUp() override {
        freshstate();
        services::config.langindex = 1; // English
        services::resetlangtext();
        // The expectations inside the hook hold for every message of every test here: kind 0 and
        // an empty third argument. The hook captures this, so TearDown has to remove it before the
        // fixture object is destroyed.
        services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string& qr) {
            EXPECT_EQ(kind, 0);
            EXPECT_EQ(qr, "");
            shown.push_back(text);
            return false;
        };
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        freshstate();
    }
    // The one message shown, or "" when none.
    std::string onlymessage() {
        // EXPECT_LE records a failure but does not stop, so with two messages the test fails and
        // still compares the last one.
        EXPECT_LE(shown.size(), 1u);
        return shown.empty() ? "" : shown.back();
    }
    // Expected messages come from the same language table the checks use. The tests therefore pin
    // the message number and the inserted sample name, not the wording.
    static std::string text(int n, const std::string& a = "") { return services::langtext(n, a); }
};

// Sample 1 fields, all usable for a z or a t test.
sdatatexts goodsample1() {
    // Indices 2, 3, 8, 9 and 10 hold the same values for sample 2 and stay empty here, so a check
    // of sample 1 that read them would fail.
    sdatatexts s{};
    s[0] = "100"; // mu
    s[1] = "15";  // sigma
    s[4] = "5";   // alpha
    s[5] = "12";  // S
    s[6] = "104"; // mean
    s[7] = "36";  // n
    return s;
}

} // namespace

using checksample_test = checksfixture;

// The flags after the side ask in turn for mu, sigma, S and n; the last one silences the messages.
TEST_F(checksample_test, SignificanceLevelRange) {
    struct row {
        const char* alpha;
        int message; // 0: passes
        const char* rewritten;
    };
    // Both limits are excluded: 49.9 passes, 0 and 50 do not. A blank field has its own message,
    // 255, and spaces alone count as blank. A decimal comma comes back as a point, and surrounding
    // spaces are dropped.
    const row rows[] = {
        {"5", 0, "5"},         {"49.9", 0, "49.9"},  {"2,5", 0, "2.5"},     {" 12 ", 0, "12"},
        {"0", 256, nullptr},   {"50", 256, nullptr}, {"-5", 256, nullptr},  {"75", 256, nullptr},
        {"abc", 256, nullptr}, {"", 255, nullptr},   {"   ", 255, nullptr}, {"1E200", 256, nullptr},
        {"-3!", 256, nullptr},
    };
    // The sample fields are good in each row, so a refusal can come from alpha alone.
    for (const row& r : rows) {
        shown.clear();
        sdatatexts s = goodsample1();
        s[4] = r.alpha;
        const bool ok = checksample(s, -1, true, true, false, true, false);
        SCOPED_TRACE(r.alpha);
        EXPECT_EQ(ok, r.message == 0);
        if (r.message == 0) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(s[4], r.rewritten);
        } else {
            // No sample name is inserted, unlike in the messages about sample fields, since alpha
            // belongs to both samples.
            EXPECT_EQ(onlymessage(), text(r.message));
            // No sample field is touched when alpha fails.
            EXPECT_EQ(s[7], "36");
            EXPECT_EQ(s[4], r.alpha);
        }
    }
}

// One field of an otherwise good sample is replaced per row, which ties the message to that field.
TEST_F(checksample_test, SampleSizeAndMeansAndSpreads) {
    // field number of sample 1, typed text, what the z test (mu, sigma, n) or the t test
    // (mu, S, n) then says, and the rewritten field.
    struct row {
        int field;
        const char* typed;
        bool ttest;
        int message;
        const char* rewritten;
    };
    // For n, the test for a usable whole number comes before the lower limit of 2: -1E200 gives
    // 261, while -3 gives 262. A mean of 1E99 passes and 1E100 is treated like a missing one. The
    // spreads must be above zero, yet 1E-120 is refused as well. Text that is no number becomes 0
    // in the mean field, and a factorial is worked out, 3! giving 6.
    const row rows[] = {
        {7, "10.0", false, 0, "10"},
        {7, "10.5", false, 261, nullptr},
        {7, "1", false, 262, nullptr},
        {7, "-3", false, 262, nullptr},
        {7, "", false, 260, nullptr},
        {7, "1E200", false, 261, nullptr},
        {7, "-1E200", false, 261, nullptr},
        {7, "3!", false, 0, "6"},
        {6, "", false, 263, nullptr},
        {6, "abc", false, 0, "0"},
        {6, "5,50", false, 0, "5.5"},
        {6, "1E100", false, 263, nullptr},
        {6, "-2E150", true, 263, nullptr},
        {6, "1E99", false, 0, nullptr},
        {0, "", false, 264, nullptr},
        {0, "1E120", true, 264, nullptr},
        {0, "-7", true, 0, "-7"},
        {1, "", false, 265, nullptr},
        {1, "0", false, 266, nullptr},
        {1, "-1", false, 266, nullptr},
        {1, "0.0001", false, 0, "0.0001"},
        {1, "1E-120", false, 266, nullptr},
        {1, "1E100", false, 266, nullptr},
        {5, "", true, 267, nullptr},
        {5, "0", true, 268, nullptr},
        {5, "1E-150", true, 268, nullptr},
        {5, "1E300", true, 268, nullptr},
        {5, "0,25", true, 0, "0.25"},
        // The z test never reads S, the t test never reads sigma.
        {5, "", false, 0, ""},
        {1, "", true, 0, ""},
    };
    for (const row& r : rows) {
        shown.clear();
        sdatatexts s = goodsample1();
        s[std::size_t(r.field)] = r.typed;
        SCOPED_TRACE(std::to_string(r.field) + " " + r.typed);
        // The ttest column switches between sigma and S, so exactly one of the two spreads is
        // required in each row.
        const bool ok = checksample(s, -1, true, !r.ttest, r.ttest, true, false);
        EXPECT_EQ(ok, r.message == 0);
        if (r.message == 0) {
            EXPECT_TRUE(shown.empty());
            // A null rewritten text on a passing row, as for 1E99, leaves the spelling of the
            // number open.
            if (r.rewritten) {
                EXPECT_EQ(s[std::size_t(r.field)], r.rewritten);
            }
        } else {
            EXPECT_EQ(onlymessage(), text(r.message, text(258)));
            EXPECT_EQ(s[std::size_t(r.field)], r.typed); // the failing field keeps its text
        }
    }
}

// Side 1 selects sample 2. With n empty the first call must stop at message 260; the second call,
// with n filled in, also asks for S and must accept both spreads, 4 and 3.
TEST_F(checksample_test, SecondSampleFieldsAndNames) {
    sdatatexts s{};
    s[4] = "10";
    s[2] = "50";
    s[3] = "4";
    s[8] = "3";
    s[9] = "51,5";
    s[10] = "";
    EXPECT_FALSE(checksample(s, 1, true, true, false, true, false));
    EXPECT_EQ(onlymessage(), text(260, text(259)));
    // The right-hand sample's message ends with its name on a line of its own.
    EXPECT_NE(shown.back().find("/(right hand sample)."), std::string::npos);
    shown.clear();
    s[10] = "25.0";
    EXPECT_TRUE(checksample(s, 1, true, true, true, true, false));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(s[10], "25");
    EXPECT_EQ(s[9], "51.5");
    // Sample 1's fields are not looked at.
    EXPECT_EQ(s[0], "");
}

// The empty mu fails last, after alpha, n and the mean have already been rewritten. A caller must
// expect normalised fields even when the answer is false.
TEST_F(checksample_test, FieldsBeforeTheFailureAreRewrittenAndQuietShowsNothing) {
    sdatatexts s = goodsample1();
    s[4] = "5,0";
    s[7] = "36.0";
    s[6] = "104,0";
    s[0] = "";
    EXPECT_FALSE(checksample(s, -1, true, true, false, true, true));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(s[4], "5");
    EXPECT_EQ(s[7], "36");
    EXPECT_EQ(s[6], "104");
    EXPECT_EQ(s[0], "");
    // Without needmu, needn (the measures of association) an empty mu and n pass.
    s[7] = "";
    EXPECT_TRUE(checksample(s, -1, false, false, true, false, true));
}

using checkgrouped_test = checksfixture;

namespace {
// Builds the table as checkgrouped takes it: column 0 holds the midpoints, column 1 the
// frequencies.
std::vector<std::vector<double>> classes(std::vector<double> mids, std::vector<double> freqs) {
    return {std::move(mids), std::move(freqs)};
}
} // namespace

// The result is the index of the last class kept, so three classes give 2, and -1 is left for
// refusals.
TEST_F(checkgrouped_test, BoundariesAndTrimming) {
    struct row {
        std::vector<double> mids, freqs;
        const char* field;
        int result;
        double lowest, highest;
        const char* fieldafter;
        std::vector<double> keptmids;
    };
    // Equal spacing sets the lowest boundary itself and overwrites the field, as "7" becomes "0".
    // Otherwise the field starts a chain: midpoints 5, 15, 30 from 2 give the classes 2 to 8, 8 to
    // 22 and 22 to 38. Empty classes at both ends are cut off, which moves the lowest boundary to
    // 20 while the field still shows the 0 from before the cut.
    const row rows[] = {
        {{5, 15, 25}, {2, 3, 4}, "", 2, 0, 30, "0", {5, 15, 25}},
        {{25, 5, 15}, {4, 2, 3}, "7", 2, 0, 30, "0", {5, 15, 25}},
        {{5, 15, 30}, {1, 1, 1}, "0", 2, 0, 40, "0", {5, 15, 30}},
        {{5, 15, 30}, {1, 1, 1}, " 2 ", 2, 2, 38, "2", {5, 15, 30}},
        {{5, 15, 25.0005}, {1, 1, 1}, "", 2, 0, 30.001, "0", {5, 15, 25.0005}},
        {{5, 15, 35, 45, 25}, {0, 0, 4, 0, 3}, "", 1, 20, 40, "0", {25, 35}},
        {{0, 10}, {1, 1}, "", 1, -5, 15, "-5", {0, 10}},
        // A single class needs the field, as unequally spaced midpoints do.
        {{10}, {3}, "4", 0, 4, 16, "4", {10}},
        {{10}, {3}, "4,5", 0, 4.5, 15.5, "4.5", {10}},
    };
    for (const row& r : rows) {
        shown.clear();
        auto t = classes(r.mids, r.freqs);
        std::string field = r.field;
        // No row expects -1, so a boundary that is not written shows up as a failure.
        double lo = -1, hi = -1;
        SCOPED_TRACE(::testing::PrintToString(r.mids));
        EXPECT_EQ(checkgrouped(t, field, lo, hi, 0, false), r.result);
        EXPECT_TRUE(shown.empty());
        EXPECT_DOUBLE_EQ(lo, r.lowest);
        EXPECT_NEAR(hi, r.highest, 1e-9);
        EXPECT_EQ(field, r.fieldafter);
        EXPECT_EQ(t[0], r.keptmids);
        EXPECT_EQ(t[1].size(), r.keptmids.size());
    }
}

// A third column, as for two samples on common classes, must move along with its row when the
// midpoints are sorted.
TEST_F(checkgrouped_test, SortingKeepsFrequenciesWithTheirMidpoints) {
    auto t = std::vector<std::vector<double>>{{25, 5, 15}, {4, 2, 3}, {40, 20, 30}};
    std::string field;
    double lo = 0, hi = 0;
    EXPECT_EQ(checkgrouped(t, field, lo, hi, 0, false), 2);
    EXPECT_EQ(t[1], (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(t[2], (std::vector<double>{20, 30, 40}));
}

TEST_F(checkgrouped_test, Refusals) {
    struct row {
        std::vector<double> mids, freqs;
        const char* field;
        int side;
        int message;
        const char* fieldafter;
    };
    // From 0, midpoint 5 gives a class up to 10, which already lies above the next midpoint 6,
    // hence 270. Equal midpoints have spacing 0 and so classes without width. Frequencies are
    // judged after the boundaries, which is why the field reads "0" in the rows with 271 and 324.
    // A spacing off by 0.002 counts as unequal, whereas 0.0005 passes in the test above.
    const row rows[] = {
        {{5, 15, 30}, {1, 1, 1}, "", 0, 269, ""},
        {{5, 15, 25.002}, {1, 1, 1}, "  ", 0, 269, "  "},
        {{10}, {3}, "", 0, 269, ""},
        {{5, 6, 30}, {1, 1, 1}, "0", 0, 270, "0"},
        {{5, 5, 5}, {1, 1, 1}, "", 0, 270, "5"},
        {{5, 15, 25}, {1, -1, 1}, "9", -1, 271, "0"},
        {{5, 15, 25}, {0, 0, 0}, "", 1, 324, "0"},
        {{5, 15, 30}, {1, 1, 1}, "1E200", 0, 270, "1E200"},
        {{5, 15, 30}, {1, 1, 1}, "", -1, 269, ""},
        {{5, 15, 30}, {1, 1, 1}, "", 1, 269, ""},
    };
    for (const row& r : rows) {
        shown.clear();
        auto t = classes(r.mids, r.freqs);
        std::string field = r.field;
        double lo = 0, hi = 0;
        SCOPED_TRACE(::testing::PrintToString(r.mids) + " " + r.field);
        EXPECT_EQ(checkgrouped(t, field, lo, hi, r.side, false), -1);
        // Message 324 takes no name, side 0 just closes the sentence, and a named side follows a
        // slash.
        const std::string name = r.message == 324 ? "" : r.side == 0 ? "." : "/" + text(r.side < 0 ? 258 : 259) + ".";
        EXPECT_EQ(onlymessage(), text(r.message, name));
        EXPECT_EQ(field, r.fieldafter);
        // Quiet: the same answer, no message.
        shown.clear();
        // The first call may have sorted the table and rewritten the field, so both are set up
        // again before the quiet call.
        t = classes(r.mids, r.freqs);
        field = r.field;
        EXPECT_EQ(checkgrouped(t, field, lo, hi, r.side, true), -1);
        EXPECT_TRUE(shown.empty());
    }
}

TEST_F(checkgrouped_test, SampleNameStandsOnItsOwnLine) {
    auto t = classes({5, 15, 30}, {1, 1, 1});
    std::string field;
    double lo = 0, hi = 0;
    checkgrouped(t, field, lo, hi, -1, false);
    ASSERT_EQ(shown.size(), 1u);
    // The ending is spelled out here rather than fetched through text(), so this test does pin the
    // English wording.
    const std::string& m = shown[0];
    EXPECT_EQ(m.substr(m.size() - std::string("/(left hand sample).").size()), "/(left hand sample).");
}

// The outer vector holds columns while the text runs row by row, so the second value of each
// column makes up the line "1 -0.25". Cells of 1e99 and above print as X.
TEST(matrixtext_test, RowsCellsAndEmptyCells) {
    std::vector<std::vector<double>> m{{2.5, 1, 3}, {1e99, -0.25, 1e300}};
    EXPECT_EQ(matrixrowstext(m), "2.5 X \r\n1 -0.25 \r\n3 X \r\n");
    sortmatrixrows(m, 1);
    // Rows with an empty cell in the sort column go last; each row keeps its cells.
    EXPECT_EQ(m[1][0], -0.25);
    EXPECT_EQ(m[0][0], 1);
    EXPECT_GE(m[1][1], 1e99);
    EXPECT_GE(m[1][2], 1e99);
    // The order among rows whose sort cell is empty is left open; sorting by column 0 afterwards
    // gives a definite order again.
    EXPECT_TRUE((m[0][1] == 2.5 && m[0][2] == 3) || (m[0][1] == 3 && m[0][2] == 2.5));
    sortmatrixrows(m, 0);
    EXPECT_EQ(m[0], (std::vector<double>{1, 2.5, 3}));
    EXPECT_EQ(matrixrowstext({}), "");
}
