// Names of the board files and the paper named in their side files. A board is its ink as a
// picture plus a side file (".pst") of CR LF lines that names its paper kind; kinds of 13 and
// more are the pictures of the paper list and are also written by file name, so that they
// are found again when the list has changed.
#pragma once
#include <string>
#include <vector>

namespace boardfiles {

inline constexpr int slotcount = 1000;

// The boards folder path + "board" + the slot number in three digits (slot 7: ".../board007").
std::string boardstem(int slot);
// The stems of the last boards a start set aside ("currentboard.old", ".old.2" and on, beside
// the boards), in the order they were set aside; at most `most`.
std::vector<std::string> asidestems(std::size_t most);

// The paper list's file name for a custom paper kind: kind - 13 entries skipped while the list
// lasts; "" for the built-in kinds and for a kind beyond the list.
std::string custompapername(int kind, const std::string& paperlist);

// The index of the file name in the paper list (exact match), or -1.
int paperindex(const std::string& name, const std::string& paperlist);

// The paper kind a side file's line holds: a whole number from 0 to the largest int; any
// other text (negative, fractional, too large, no number) reads 0.
int sidekind(const std::string& line);

// Side text of the current board: the kind, and the custom paper's name when there is one;
// each line ended by CR LF.
std::string currentsidetext(int kind, const std::string& paperlist);
// The paper kind of the current board from its side file's lines: found by name when a name
// is given and still listed; without a name, kinds above 13 read 0.
int currentkind(const std::vector<std::string>& lines, const std::string& paperlist);

// Runs of blanks made one and the ends trimmed: how a caption is stored.
std::string tidycaption(std::string caption);

} // namespace boardfiles
