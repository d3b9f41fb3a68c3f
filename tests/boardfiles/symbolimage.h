// Test helpers: a symbol text drawn as a grey PNG with a quiet zone, and the outside decoder.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace symbolimage {

// Writes the side x side module text ("1" dark) as an 8-bit grey PNG, scale pixels per module,
// with quiet modules of light around it. False when the file cannot be written.
bool writesymbolpng(const std::string& path, const std::string& modules, int quiet, int scale);

// Decodes the QR symbol in an image with zbarimg and returns its data as zbarimg prints it
// (without the line end it adds): the bytes as they are when binary, else converted by zbarimg's
// charset guess. Nothing when no symbol was found.
std::optional<std::string> zbardecode(const std::string& path, bool binary);

// Decodes many images of one folder with a single zbarimg run, which saves its start-up per
// image: for each file name (plain names inside folder), the data as zbardecode gives it.
// separator names an image in the folder holding one symbol of separatortext, a text that
// holds no line end and is none of the data.
std::vector<std::optional<std::string>> zbardecodemany(const std::string& folder, const std::vector<std::string>& names,
                                                       const std::string& separator, const std::string& separatortext,
                                                       bool binary);

bool zbaravailable();

} // namespace symbolimage
