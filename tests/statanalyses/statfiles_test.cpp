// Candidate lines and draw of a random sample, and data files taken by their literal names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "expressions/evaluator.h"
#include "statanalyses/statfiles.h"
#include "support/tempfolder.h"

using namespace statanalyses;
namespace fs = std::filesystem;

TEST(statfiles, samplelinesdropbreaksblanksandtheseparatorline) {
    struct linecase {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<linecase> cases = {
        {"1 2\r\n3 4\r\n", {"1 2", "3 4"}},
        {"SEP=;\r\n1;2\r\n\r\n\r\n3;4", {"1;2", "3;4"}},
        {"sep=,\n\"1\",\"2\"", {"\"1\",\"2\""}},
        {"sep=,", {}},
        {"", {}},
        {"\r\n\n  \r\n", {}},
        {"a  \r\n   \r\n  b\rc", {"a", "b", "c"}},
        // Blanks that begin the text touch no break: a first line " sep=," stays a row.
        {"  sep=,\n5", {"  sep=,", "5"}},
        {"x \n", {"x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(samplelines(c.text), c.lines) << c.text;
}

TEST(statfiles, samplesdrawwithoutrepetitionandevenly) {
    expressions::randomize(20261213);
    const std::vector<std::string> lines = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // All lines: each exactly once.
    std::string all = drawsample(lines, lines.size(), expressions::randomdouble);
    std::vector<std::string> got;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find("\r\n", at);
        got.push_back(all.substr(at, end - at));
        at = end + 2;
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, lines);
    // 4,000 one-row samples: chi-square with 7 degrees of freedom below SciPy's
    // chi2.ppf(0.999, 7) = 24.321886347856854.
    std::map<std::string, int> counts;
    for (int i = 0; i < 4000; ++i) counts[drawsample(lines, 1, expressions::randomdouble)]++;
    double chi = 0;
    for (const auto& l : lines) {
        const double o = counts[l + "\r\n"];
        chi += (o - 500) * (o - 500) / 500;
    }
    EXPECT_LT(chi, 24.321886347856854);
    // A draw of a double reaches lines far beyond a single-precision draw's 16,777,216 steps.
    EXPECT_EQ(drawsample({"only"}, 1, [] { return 0.999999999; }), "only\r\n");
}

TEST(statfiles, filenamesforquestions) {
    EXPECT_EQ(filenameof("/home/t/Data/Sub/Temps.CSV"), "Temps.CSV");
    EXPECT_EQ(filenameof("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(filenameof("plain.txt"), "plain.txt");
}

TEST(statfiles, namesaretakenliterally) {
    tempfolder dir;
    const std::string root = dir.str();
    std::ofstream(root + "/ab.csv") << "1";
    std::ofstream(root + "/.hidden.csv") << "1";
    bool failed = true;
    EXPECT_FALSE(datafileexists(root + "/a?.csv", failed));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(datafileexists(root + "/.hidden.csv", failed));
    EXPECT_TRUE(datafileexists(root + "/ab.csv", failed));
    fs::create_directory(root + "/x.csv");
    EXPECT_FALSE(datafileexists(root + "/x.csv", failed));
    // Deleting "a?.csv" removes no "ab.csv".
    EXPECT_FALSE(removedatafile(root + "/a?.csv", root));
    EXPECT_TRUE(fs::exists(root + "/ab.csv"));
    EXPECT_FALSE(removedatafile(root + "/x.csv", root)); // a folder is no data file
    EXPECT_TRUE(fs::exists(root + "/x.csv"));
}

TEST(statfiles, deletingremovesemptiedfoldersonlyinsidethedatafolder) {
    tempfolder dir;
    const std::string data = dir.str() + "/data";
    fs::create_directories(data + "/sub/deeper");
    std::ofstream(data + "/sub/deeper/new.csv") << "1";
    EXPECT_TRUE(removedatafile(data + "/sub/deeper/new.csv", data));
    EXPECT_FALSE(fs::exists(data + "/sub"));
    EXPECT_TRUE(fs::exists(data)); // the data folder itself stays, empty as it is
    // Outside the data folder only the file goes.
    fs::create_directories(dir.str() + "/elsewhere/inner");
    std::ofstream(dir.str() + "/elsewhere/inner/f.txt") << "1";
    EXPECT_TRUE(removedatafile(dir.str() + "/elsewhere/inner/f.txt", data));
    EXPECT_FALSE(fs::exists(dir.str() + "/elsewhere/inner/f.txt"));
    EXPECT_TRUE(fs::exists(dir.str() + "/elsewhere/inner"));
    // A folder beside the data folder whose name starts alike is outside it.
    fs::create_directories(data + "x/sub");
    std::ofstream(data + "x/sub/f.txt") << "1";
    EXPECT_TRUE(removedatafile(data + "x/sub/f.txt", data));
    EXPECT_TRUE(fs::exists(data + "x/sub"));
    EXPECT_FALSE(removedatafile(data + "/gone.csv", data));
}
