// The root finder of the graphers: one zero, extreme value or point of inflection of a
// formula on an interval, by bisection on a change of sign, accepted only where a check
// formula lies strictly inside a window.
#pragma once
#include <functional>
#include <string>

#include "expressions/windowport.h"

namespace expressions {

// mode 0 a zero of f, 1 a zero of its first derivative, any other a zero of the second; var
// "X" or "T" (both letters in f and g count as var); deg the angle mode; depth 0 from every
// caller. Returns the abscissa as plain decimal text, or "".
std::string findroot(const std::string& f, const std::string& g, const std::string& var, int mode, double lo, double hi,
                     double ymin, double ymax, int deg, int depth = 0);

} // namespace expressions
