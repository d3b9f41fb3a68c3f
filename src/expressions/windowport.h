// What the expressions ask of the program around them. One instance, set as a whole by the
// main window and cleared as a whole when it goes; empty in tests.
#pragma once
#include <functional>

namespace expressions {

struct windowport {
    // Handles pending window events, so that a long search does not make the program look hung.
    std::function<void()> keepresponsivehook;
};
inline windowport host;

} // namespace expressions
