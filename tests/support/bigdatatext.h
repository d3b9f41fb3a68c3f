// The text of a large statistics data set, as the tests of the window's long work write it to
// the data file: five numbers a row (a first column of the caller's, frequencies with one
// decimal, numbers to sort, pair and plot), CR LF line ends. Written number by number into one
// buffer: a string made and joined for each number takes seconds under the sanitizers.
#pragma once

#include <charconv>
#include <string>

template <typename First>
std::string bigdatatext(int rows, First first) {
    std::string text(std::size_t(rows) * 32, '\0');
    char* at = text.data();
    char* const end = at + text.size();
    auto put = [&](int value, char after) {
        at = std::to_chars(at, end, value).ptr;
        *at++ = after;
    };
    for (int r = 0; r < rows; ++r) {
        put(first(r), ' ');
        put(r % 113, '.');
        put(r % 10, ' ');
        put((r * 7) % 1009, ' ');
        put(r % 31, ' ');
        put(r % 5, '\r');
        *at++ = '\n';
    }
    text.resize(std::size_t(at - text.data()));
    return text;
}
