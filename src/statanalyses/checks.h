// The input checks of the statistics analyses: the test fields of a sample before a z or t
// test, class data (midpoints with frequencies) before a class-data analysis, and the text
// form of the data matrix that the sort buttons write back.
//
// The checks work on the fields' texts, so that every caller (the analyse and tests panels,
// the two-sample tests, the measures of association) can hand them its own fields; each
// field that passes is rewritten in place, and the caller puts the texts back into its text
// boxes. Messages go to the program's message window unless the caller asks for quiet.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace platform {
class TextBox;
}
namespace statwindow {
class statform;
}

namespace statanalyses {

// The entry fields sdata(0) .. sdata(13) of the tests panel, by their numbers.
inline constexpr int sdatacount = 14;
using sdatatexts = std::array<std::string, sdatacount>;

// Field numbers of each sample: sample 1 (side -1) and sample 2 (side +1); the significance
// level sdata(4) is shared.
struct samplefieldnumbers {
    int mu, sigma, s, mean, n, lowestboundary;
};
inline constexpr int alphafield = 4;
inline constexpr samplefieldnumbers samplefields(int side) {
    return side < 0 ? samplefieldnumbers{0, 1, 5, 6, 7, 11} : samplefieldnumbers{2, 3, 8, 9, 10, 12};
}

// Shows language text n with "%1" = argument in the message window (one OK button), unless
// quiet.
void checkmessage(int textnumber, const std::string& argument, bool quiet);

// True when the sample's test fields are usable. Checks, in order: alpha (255 empty, 256
// not above 0 or not below 50), n when needn (260 empty, 261 not whole, 262 below 2), the
// mean (263), mu when needmu (264), sigma when needsigma (265 empty, 266 not above 0), S
// when needs (267 empty, 268 not above 0); the first failure shows its message (naming the
// sample by text 258 or 259, except for alpha) and the result is false. Every field that
// passes before that is rewritten in its plain decimal form. A value too large for that form
// (1e100 or more) fails its field as out of range, and a spread whose plain form is 0 fails
// as 0 does.
bool checksample(sdatatexts& sdata, int side, bool needmu, bool needsigma, bool needs, bool needn, bool quiet);

// Class data: table[0] the class midpoints, table[1..m] the frequencies, one row a class
// (every column as long as the first). Sorts the classes by midpoint, settles the lowest
// class boundary (half a spacing below the first midpoint when the midpoints are equally
// spaced, else the number in field, which a single class needs too), writes it into field,
// checks the classes and the frequencies, drops the classes without frequency at both ends
// and returns the index of the last class left, with lowest and highest the outer class
// boundaries. -1 after a message: 269 (no boundary), 270 (midpoints that give no classes),
// 271 (a negative frequency), 324 (no frequency at all). side names the sample in 269 to
// 271: 0 none, -1 sample 1, +1 sample 2.
int checkgrouped(std::vector<std::vector<double>>& table, std::string& field, double& lowest, double& highest, int side,
                 bool quiet);

// A check's message held while the check runs on a worker, shown afterwards on the window's
// thread: while a checkhold lives on a thread, the checks there put their message into its
// note instead of showing it.
struct checknote {
    int text = 0; // 0: none
    std::string argument;
    void show() const;
};
class checkhold {
public:
    explicit checkhold(checknote& note);
    ~checkhold();
    checkhold(const checkhold&) = delete;
    checkhold& operator=(const checkhold&) = delete;

private:
    checknote* previous;
};

// The data text of a matrix (matrix[column][row], 1e99 or more an empty cell): one line a
// row ending in CR LF, each cell its plain decimal text and a blank, "X " when empty.
std::string matrixrowstext(const std::vector<std::vector<double>>& matrix);

// Sorts the rows of the matrix by the column, whole rows moving, empty cells last.
void sortmatrixrows(std::vector<std::vector<double>>& matrix, int column);

// The same checks on the statistics window's own fields (checksform.cpp): its sdata fields,
// a boundary field such as lgrens, sdata(11) or sdata(12); the fields rewritten in place.
bool checksample(statwindow::statform& form, int side, bool needmu, bool needsigma, bool needs, bool needn, bool quiet);
int checkgrouped(std::vector<std::vector<double>>& table, platform::TextBox* field, double& lowest, double& highest,
                 int side, bool quiet);
// Sorts the window's data rows by the column (0-based, already checked by the caller) and
// hands the new text to parsedata as the same data set, which aligns it and marks both
// samples out of date.
void matrixtotext(statwindow::statform& form, int column);

} // namespace statanalyses
