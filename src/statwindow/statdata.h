// The statistics data text: what a typed, pasted or loaded text reads as (a matrix of numbers,
// indexed [column][row], with emptycell marking an empty cell), the tidy column-aligned form the
// data text box shows, and the data file form ("sep=," and quoted cells).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace statwindow {

// An empty cell of the data matrix; every value of emptycell or more counts as empty.
inline constexpr double emptycell = 1e99;
// A table of doubles indexed [column or slot][row].
using table = std::vector<std::vector<double>>;

// The largest data set the window takes, so that a text of any shape is read in bounded memory
// and time: at most a spreadsheet's width in columns, at most maxdatacells cells in the whole
// table (columns x rows, the empty cells that pad short lines included), and a text box form of
// at most maxalignedbytes.
inline constexpr int maxdatacolumns = 16384;
inline constexpr std::size_t maxdatacells = 4000000;
inline constexpr std::size_t maxalignedbytes = std::size_t(64) << 20;

// What a data text reads as.
struct parsedtext {
    table matrix;        // [column][row]
    std::string aligned; // the text box form: aligned columns, CR LF after every row
    int rows = 0, columns = 0;
    int refused = 0;     // values of 1e100 or more, read as empty cells
    bool toobig = false; // the text holds more than the limits above allow
    int pauses = 0;      // message-queue peeks made while reading (one per 64 KiB of work at least)
    // The data file form of the data read (as matrixtocsv gives it for the matrix), when asked.
    std::optional<std::string> filetext;
};

// Reads a data text (data file form, blank-, tab-, comma- or semicolon-separated, an optional
// "sep=" first line). False when it holds no data line, or more data than the limits allow
// (toobig); out then holds no data. With a file form asked for (decimal commas or points),
// out.filetext is made in the same pass from the cell texts read.
bool readdatatext(const std::string& text, parsedtext& out, std::optional<bool> fileform = std::nullopt);

// The cell text of a value: plain decimal, "" for an empty cell (exactly emptycell).
std::string celltext(double v);

// The data file form of a matrix: "sep=," then one line of quoted cells per row, CR LF line
// ends; with decimalcomma every "." becomes ",". An empty matrix gives "".
std::string matrixtocsv(const table& matrix, bool decimalcomma);

// The column operation at a click in a data text: the new column (insert) or the column to
// remove (delete), 1-based, or 0 when the click allows none.
struct columnclick {
    int insertat = 0;
    int deletecolumn = 0;
};
columnclick columnat(const std::string& text, int position);

// A matrix rebuilt as quoted data text with an empty column inserted at j (1-based; columns
// past the end are added empty) or column j removed.
std::string insertcolumntext(const table& matrix, int j);
std::string deletecolumntext(const table& matrix, int j);

} // namespace statwindow
