// The file side of the statistics data: the candidate lines of a random sample, the draw of
// the sample, and the existence test and deletion of a data file, all taking names literally.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace statanalyses {

// The data lines of a file's text: line breaks of any kind, blanks beside them and blank lines
// go, and a first line starting with "sep=" (any case) is dropped.
std::vector<std::string> samplelines(const std::string& text);

// n lines of the candidates drawn without repetition, in the order drawn, each followed by
// CRLF; draw gives values in [0, 1). n must not exceed the number of candidates.
std::string drawsample(const std::vector<std::string>& lines, std::size_t n, const std::function<double()>& draw);

// The part of a path after its last "/" or "\".
std::string filenameof(const std::string& path);

// Whether a regular file stands at the path, the name taken literally (no wildcards, dot names
// included). Errors other than "not there" are reported through failed.
bool datafileexists(const std::string& path, bool& failed);

// Deletes the file, the name taken literally, and then the folders it left empty, but only
// inside datafolder and never datafolder itself. False when the file could not be deleted.
bool removedatafile(const std::string& path, const std::string& datafolder);

} // namespace statanalyses
