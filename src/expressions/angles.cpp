/*
 * Computes sines, cosines, tangents and their inverses so that common angles give exact results
 * such as 0.5 instead of a near miss. The functions work in radians: degrees go through torad
 * first, and inverse results through fromrad afterwards.
 */
#include "expressions/angles.h"

#include <cmath>

#include "expressions/errors.h"
#include "expressions/evaluator.h"

namespace expressions {

namespace {
// The 15-digit values the whole program uses, not the fully precise multiples of pi.
constexpr double pi = 3.14159265358979;
constexpr double angletwopi = 6.28318530717959;
constexpr double halfpi = 1.5707963267949;
constexpr double threehalfpi = 4.71238898038469;
constexpr double pi3 = 1.0471975511966;
constexpr double twopi3 = 2.0943951023932;
constexpr double fourpi3 = 4.18879020478639;
constexpr double fivepi3 = 5.23598775598299;
constexpr double pi4 = 0.785398163397448;
constexpr double threepi4 = 2.35619449019234;
constexpr double pi6 = 0.523598775598299;
constexpr double fivepi6 = 2.61799387799149;
constexpr double sevenpi6 = 3.66519142918809;
constexpr double elevenpi6 = 5.75958653158129;

// A difference counts as zero when it vanishes at 14 significant digits of the argument.
bool nearzero(double y, double x) { return roundsignificant(y, 14, x, 0) == 0; }
} // namespace

double torad(double x, int anglemode) { return anglemode == 1 ? checked(x / 180 * pi) : x; }
double fromrad(double x, int anglemode) { return anglemode == 1 ? checked(x * 180 / pi) : x; }

double exactsin(double x) {
    double v = checked(std::sin(x));
    // Brings x into one turn, negative angles too: -30 degrees becomes 330 and matches elevenpi6.
    // Rounding can leave a whole turn just under angletwopi, so both ends are tested for 0.
    double d = x - std::floor(x / angletwopi) * angletwopi;
    if (nearzero(d, x) || nearzero(d - pi, x) || nearzero(d - angletwopi, x)) return 0;
    if (nearzero(d - pi6, x) || nearzero(d - fivepi6, x)) return 0.5;
    if (nearzero(d - sevenpi6, x) || nearzero(d - elevenpi6, x)) return -0.5;
    return v;
}

double exactcos(double x) {
    double v = checked(std::cos(x));
    double d = x - std::floor(x / angletwopi) * angletwopi;
    if (nearzero(d - halfpi, x) || nearzero(d - threehalfpi, x)) return 0;
    if (nearzero(d - pi3, x) || nearzero(d - fivepi3, x)) return 0.5;
    if (nearzero(d - twopi3, x) || nearzero(d - fourpi3, x)) return -0.5;
    return v;
}

double exacttan(double x) {
    double v = checked(std::tan(x));
    double d = x - std::floor(x / pi) * pi;
    // The pole must be caught here, since std::tan gives a huge finite number near it. Reduced by
    // pi, 270 degrees lands on halfpi as well.
    if (nearzero(d - halfpi, x)) raise(errbadinput);
    if (nearzero(d, x) || nearzero(d - pi, x)) return 0;
    if (nearzero(d - pi4, x)) return 1;
    if (nearzero(d - threepi4, x)) return -1;
    return v;
}

double arcsin(double x) {
    // At 1 and -1 the root below is 0 and the quotient has no value, so both ends are answered
    // directly.
    if (x == 1) return halfpi;
    if (x == -1) return -halfpi;
    return std::atan(cdiv(x, csqrt(1 - x * x)));
}

double arccos(double x) {
    if (x == 1) return 0;
    if (x == -1) return pi;
    // Adding halfpi moves the arctangent's range to 0 to pi: x = 0.5 gives -0.5236 + 1.5708 =
    // 1.0472, which is 60 degrees.
    return std::atan(cdiv(-x, csqrt(1 - x * x))) + halfpi;
}

} // namespace expressions
