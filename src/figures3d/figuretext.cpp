#include "figures3d/figuretext.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "services/numtext.h"

namespace figures3d {

namespace {

// Splits at every separator; an empty text gives no part at all.
std::vector<std::string> splitat(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::string::size_type start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A number of a figure text: a part that is no number, or whose factorial has no value,
// reads 0; a value beyond the 32-bit range is held at its edge, so no point is infinite.
float figurenumber(const std::string& part) {
    const double v = services::readnumber(part);
    if (!std::isfinite(v)) return 0.0f;
    constexpr double limit = std::numeric_limits<float>::max();
    return float(v > limit ? limit : v < -limit ? -limit : v);
}

} // namespace

void parsefigure(const std::string& text, std::vector<face>& faces, int& lastface) {
    const auto segments = splitat(text, '|');
    faces.assign(segments.size(), face{});
    lastface = int(segments.size()) - 1;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const auto parts = splitat(segments[k], ';');
        face& f = faces[k];
        f.reserve(parts.size());
        for (const auto& part : parts) f.push_back(figurenumber(part));
    }
}

figureparts splitfigure(const std::string& figuretext) {
    figureparts result;
    std::string rest = figuretext;
    for (double& angle : result.angles) {
        const auto at = rest.find(';');
        const std::string head = at == std::string::npos ? rest : rest.substr(0, at);
        angle = figurenumber(head);
        rest = at == std::string::npos ? std::string() : rest.substr(at + 1);
    }
    result.facelist = rest;
    return result;
}

void cutface(std::string& figuretext, int k) {
    // The face part starts after the third ";".
    std::string::size_type start = 0;
    for (int i = 0; i < 3; ++i) {
        const auto at = figuretext.find(';', start);
        if (at == std::string::npos) return;
        start = at + 1;
    }
    auto segments = splitat(figuretext.substr(start), '|');
    if (k < 0 || k >= int(segments.size())) return;
    segments.erase(segments.begin() + k);
    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) joined += '|';
        joined += segments[i];
    }
    figuretext.replace(start, std::string::npos, joined);
}

std::string cachenumber(float x) {
    // Nine significant digits bring every 32-bit value back exactly, also through the
    // 64-bit reading of the number reader.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(x), std::chars_format::general, 9);
    return std::string(buffer, r.ptr);
}

} // namespace figures3d
