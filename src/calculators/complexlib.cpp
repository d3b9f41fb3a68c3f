/*
 * Carries out complex arithmetic in two layers. The raw functions compute a result, fill in both
 * its rectangular and its polar form and throw complexerror when a value is not finite; the public
 * operations pass a raw result through tidycomplex. The sine, the cosine and the inverse functions
 * chain raw functions, so rounding to 14 digits comes after their last step and not in between.
 * Results are built in new records, so their valid flag stays false until a caller sets it.
 */
#include "calculators/complexlib.h"

#include <cmath>

namespace calculators {

namespace {

// Doubles do not trap: an infinity or a NaN is the arithmetic error.
double finite(double v) {
    if (!std::isfinite(v)) throw complexerror(complexoverflow);
    return v;
}

complexnumber checkedrecord(const complexnumber& c) {
    finite(c.re);
    finite(c.im);
    finite(c.mod);
    finite(c.arg);
    return c;
}

// A NaN passes the test x <= 0 and is then reported by finite as complexoverflow; log10 below
// turns it away with complexinvalid instead.
double naturallog(double x) {
    if (x <= 0) throw complexerror(complexinvalid);
    return finite(std::log(x));
}

// The raw operations: without tidying, as the formulas of the unary operations use them.
complexnumber rawrect(double re, double im) {
    complexnumber c;
    c.re = finite(re);
    c.im = finite(im);
    return checkedrecord(topolar(c));
}

// Brings the argument into its range before the parts are computed: 3*pi/2 becomes -pi/2, and
// exactly -pi becomes pi. A zero modulus takes argument 0, so that zero has a single polar form.
complexnumber rawpolar(double mod, double arg) {
    finite(mod);
    finite(arg);
    if (mod < 0) throw complexerror(complexinvalid);
    if (mod == 0) arg = 0;
    complexnumber c;
    c.mod = mod;
    c.arg = normangle(arg, cconst.twopi, -cconst.pi, false);
    return checkedrecord(torect(c));
}

complexnumber rawadd(const complexnumber& a, const complexnumber& b) { return rawrect(a.re + b.re, a.im + b.im); }
complexnumber rawsub(const complexnumber& a, const complexnumber& b) { return rawrect(a.re - b.re, a.im - b.im); }
// Products and quotients in rectangular parts: through the polar form the cosine and sine of
// the argument would spoil exact parts ((3+4i)(1-2i) would come out 11-2.0000000000001i).
complexnumber rawmul(const complexnumber& a, const complexnumber& b) {
    return rawrect(finite(a.re * b.re) - finite(a.im * b.im), finite(a.re * b.im) + finite(a.im * b.re));
}

// The quotient scaled by the larger part of the divisor, so that no square of a part can
// overflow or vanish on the way.
complexnumber rawdiv(const complexnumber& a, const complexnumber& b) {
    if (b.mod == 0) throw complexerror(complexdivzero);
    // Dividing by the larger part keeps r between -1 and 1. For (1+2i)/(3+4i) the lower branch has
    // r = 0.75 and d = 6.25, giving 2.75/6.25 = 0.44 and 0.5/6.25 = 0.08.
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        const double r = b.im / b.re;
        const double d = finite(b.re + b.im * r);
        return rawrect(finite(a.re + a.im * r) / d, finite(a.im - a.re * r) / d);
    }
    const double r = b.re / b.im;
    const double d = finite(b.re * r + b.im);
    return rawrect(finite(a.re * r + a.im) / d, finite(a.im * r - a.re) / d);
}

// Works out e^(b*ln a) by parts, with cb and sb the cosine and sine of b's argument. For i^i, cb =
// 0, sb = 1 and l = 0, so base is e^(-pi/2), about 0.2079, and the argument is 0. A zero a is
// settled first, since naturallog would refuse it.
complexnumber rawpow(const complexnumber& a, const complexnumber& b) {
    if (a.mod == 0) {
        if (b.mod == 0) throw complexerror(complexinvalid);
        return rawpolar(0, 0);
    }
    const double cb = cossnap(b.arg);
    const double sb = sinsnap(b.arg);
    const double l = naturallog(a.mod);
    const double base = finite(std::pow(a.mod, cb)) / finite(std::pow(cconst.e, sb * a.arg));
    const double mod = finite(std::pow(finite(base), b.mod));
    const double arg = finite(b.mod * (cb * a.arg + sb * l));
    return rawpolar(mod, arg);
}

// Divides two natural logarithms, each ln(mod) + i*arg. Base 1 has logarithm 0, so rawdiv throws
// complexdivzero.
complexnumber rawlog(const complexnumber& a, const complexnumber& b) {
    const complexnumber num = rawrect(naturallog(b.mod), b.arg);
    const complexnumber den = rawrect(naturallog(a.mod), a.arg);
    return rawdiv(num, den);
}

// The constants of the unary operations, built with the raw constructor.
struct unaryconstants {
    complexnumber e, i, minusi, one, two, half, twoi, halfi;
};
// Built once, at the first call. rawpolar goes through cossnap, which gives i a real part of
// exactly 0.
const unaryconstants& uc() {
    static const unaryconstants c{
        rawpolar(cconst.e, 0), rawpolar(1, cconst.halfpi), rawpolar(1, -cconst.halfpi), rawpolar(1, 0),
        rawpolar(2, 0),        rawpolar(0.5, 0),           rawpolar(2, cconst.halfpi),  rawpolar(0.5, cconst.halfpi)};
    return c;
}

complexnumber rawln(const complexnumber& w) { return rawlog(uc().e, w); }

// Uses (e^(iz) - e^(-iz)) / 2i. One of the two powers grows with the size of the imaginary part,
// so beyond about 709 it leaves the range of doubles and complexoverflow is thrown; the same holds
// for rawcos.
complexnumber rawsin(const complexnumber& z) {
    const auto& k = uc();
    const complexnumber p = rawpow(k.e, rawmul(k.i, z));
    const complexnumber q = rawpow(k.e, rawmul(k.minusi, z));
    return rawdiv(rawsub(p, q), k.twoi);
}

complexnumber rawcos(const complexnumber& z) {
    const auto& k = uc();
    const complexnumber p = rawpow(k.e, rawmul(k.i, z));
    const complexnumber q = rawpow(k.e, rawmul(k.minusi, z));
    return rawdiv(rawadd(p, q), k.two);
}

} // namespace

double log10(double x) {
    if (!(x > 0)) throw complexerror(complexinvalid);
    return finite(std::log(x) / cconst.ln10);
}

// Splits x into m times 10^p and rounds m. With x = 0.012345 and n = 3, p is -2 and m is 1.2345,
// which rounds to 1.23 and returns 0.0123. Zero returns early because log10 refuses it.
double roundsig(double x, int n) {
    finite(x);
    if (x == 0) return 0;
    int p = static_cast<int>(std::floor(log10(std::fabs(x))));
    double m = std::fabs(x) / std::pow(10.0, p);
    // The logarithm is a rounded quotient and may reach a whole number for an x just below a power
    // of ten; p is then one too high and m just under 1.
    if (m < 1) {
        m *= 10;
        p -= 1;
    }
    const double scale = std::pow(10.0, n - 1);
    m = std::nearbyint(m * scale) / scale; // the default rounding mode takes halves to even
    const double sign = x < 0 ? -1 : 1;
    return sign * m * std::pow(10.0, p);
}

// Sets a part to 0 when adding it does not change the other at 14 digits: beside 1, 1e-15 vanishes
// and 1e-13 stays. The surviving value is left unrounded.
void negligible(double& a, double& b) {
    const double ra = roundsig(a, 14);
    const double rb = roundsig(b, 14);
    const double s = roundsig(ra + rb, 14);
    if (s == ra)
        b = 0;
    else if (s == rb)
        a = 0;
}

// The sine of the double pi is about 1.2e-16, negligible beside pi, so it comes out as exactly 0.
double sinsnap(double x) {
    double s = std::sin(x);
    double copy = x;
    negligible(copy, s);
    return s;
}

double cossnap(double x) {
    double c = std::cos(x);
    double copy = x;
    negligible(copy, c);
    return c;
}

// std::atan covers only the right half plane, so a negative re moves the angle by pi: -1-i gives
// pi/4 - pi = -3*pi/4. An im of 0 counts as the upper side, which gives -1 the argument pi.
complexnumber topolar(complexnumber c) {
    c.mod = finite(std::sqrt(finite(c.re * c.re) + finite(c.im * c.im)));
    if (c.re == 0) {
        c.arg = c.im > 0 ? cconst.halfpi : (c.im < 0 ? -cconst.halfpi : 0);
    } else {
        c.arg = std::atan(c.im / c.re);
        if (c.re < 0) c.arg += c.im < 0 ? -cconst.pi : cconst.pi;
    }
    return c;
}

complexnumber torect(complexnumber c) {
    c.re = c.mod * cossnap(c.arg);
    c.im = c.mod * sinsnap(c.arg);
    return c;
}

// Takes off whole periods counted from low. keeplow decides which end belongs to the range: true
// keeps low itself, false moves it to low + period.
double normangle(double x, double period, double low, bool keeplow) {
    double y = low + (x - low) - period * std::floor((x - low) / period);
    if (!keeplow && y == low) y = low + period;
    return y;
}

complexnumber tidycomplex(const complexnumber& in) {
    complexnumber c = checkedrecord(in);
    // Rounding comes first because the axis tests below compare the parts with ==.
    c.re = roundsig(c.re, 14);
    c.im = roundsig(c.im, 14);
    c.arg = roundsig(c.arg, 14);
    c.mod = roundsig(c.mod, 14);
    double pi = cconst.pi;
    negligible(pi, c.arg);
    negligible(c.re, c.im);
    negligible(c.re, c.mod);
    negligible(c.im, c.mod);
    // Without this early return a zero number would pass all four axis tests and end with argument
    // -halfpi.
    if (c.mod == 0) {
        c.arg = 0;
        return c;
    }
    if (c.im == 0 && c.re > 0) c.arg = 0;
    if (c.arg == 0) c.im = 0;
    // On an axis the modulus equals a part or its negative. The argument is then set from the
    // constant, since 14 digits turn pi into 3.1415926535898, slightly above pi.
    if (c.mod == c.re) {
        c.arg = 0;
        c.im = 0;
    }
    if (c.mod == -c.re) {
        c.arg = cconst.pi;
        c.im = 0;
    }
    if (c.mod == c.im) {
        c.arg = cconst.halfpi;
        c.re = 0;
    }
    if (c.mod == -c.im) {
        c.arg = -cconst.halfpi;
        c.re = 0;
    }
    return c;
}

complexnumber fromrect(double re, double im) { return tidycomplex(rawrect(re, im)); }
complexnumber frompolar(double mod, double arg) { return tidycomplex(rawpolar(mod, arg)); }
complexnumber complexadd(const complexnumber& a, const complexnumber& b) { return tidycomplex(rawadd(a, b)); }
complexnumber complexsub(const complexnumber& a, const complexnumber& b) { return tidycomplex(rawsub(a, b)); }
complexnumber complexmul(const complexnumber& a, const complexnumber& b) { return tidycomplex(rawmul(a, b)); }
complexnumber complexdiv(const complexnumber& a, const complexnumber& b) { return tidycomplex(rawdiv(a, b)); }
complexnumber complexpow(const complexnumber& a, const complexnumber& b) { return tidycomplex(rawpow(a, b)); }
complexnumber complexlog(const complexnumber& a, const complexnumber& b) { return tidycomplex(rawlog(a, b)); }
complexnumber complexsin(const complexnumber& z) { return tidycomplex(rawsin(z)); }
complexnumber complexcos(const complexnumber& z) { return tidycomplex(rawcos(z)); }

// Where the raw cosine is 0, as at pi/2, rawdiv throws complexdivzero.
complexnumber complextan(const complexnumber& z) { return tidycomplex(rawdiv(complexsin(z), rawcos(z))); }

// Uses -i*ln(iz + sqrt(1 - z^2)). For z = 1 the root is 0, ln(i) is i*pi/2, and the result is
// pi/2.
complexnumber complexarcsin(const complexnumber& z) {
    const auto& k = uc();
    const complexnumber root = rawpow(rawsub(k.one, rawpow(z, k.two)), k.half);
    return tidycomplex(rawmul(k.minusi, rawln(rawadd(rawmul(k.i, z), root))));
}

complexnumber complexarccos(const complexnumber& z) {
    const auto& k = uc();
    const complexnumber root = rawpow(rawsub(rawpow(z, k.two), k.one), k.half);
    return tidycomplex(rawmul(k.minusi, rawln(rawadd(z, root))));
}

// Uses i/2 * (ln(1 - iz) - ln(1 + iz)). At z = i or z = -i one of the logarithms is taken of 0, so
// complexinvalid is thrown.
complexnumber complexarctan(const complexnumber& z) {
    const auto& k = uc();
    const complexnumber iz = rawmul(k.i, z);
    const complexnumber left = rawln(rawsub(k.one, iz));
    const complexnumber right = rawln(rawadd(k.one, iz));
    return tidycomplex(rawmul(k.halfi, rawsub(left, right)));
}

// The numbering is shared with opcaptions and binaryoperation, and the model's tests for complexop
// < 6 rely on the two-operand operations coming first.
complexnumber complexoperation(int op, const complexnumber& c1, const complexnumber& c2) {
    switch (op) {
    case 0: return complexadd(c1, c2);
    case 1: return complexsub(c1, c2);
    case 2: return complexmul(c1, c2);
    case 3: return complexdiv(c1, c2);
    case 4: return complexpow(c1, c2);
    case 5: return complexlog(c1, c2);
    case 6: return complexsin(c1);
    case 7: return complexcos(c1);
    case 8: return complextan(c1);
    case 9: return complexarcsin(c1);
    case 10: return complexarccos(c1);
    case 11: return complexarctan(c1);
    default: throw complexerror(complexinvalid);
    }
}

} // namespace calculators
