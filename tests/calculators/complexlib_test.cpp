/*
 * Checks complex-number arithmetic, powers, functions and rounding against known values. Numbers
 * are built from rectangular or polar parts, and each constructor fills in the other form, so a
 * test can enter by one and check the other. Exact comparisons mark results that must be snapped
 * clean, such as a zero part on an axis; the near ones allow for rounding. Failures arrive as
 * exceptions, which a small helper turns into numbers to compare.
 */
#include "calculators/complexlib.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace calculators;

namespace {
// The doubles nearest to pi and its half; the exact comparisons of angles below rely on these very
// values.
const double pi = 3.141592653589793;
const double halfpi = 1.5707963267948966;

complexnumber i_() { return fromrect(0, 1); }

// Returns 0 when nothing was thrown, so a test for "not 0" accepts whichever complexerror comes.
// Other exceptions pass through and fail the test.
int errorof(const std::function<void()>& f) {
    try {
        f();
    } catch (const complexerror& e) {
        return e.number;
    }
    return 0;
}
} // namespace

TEST(complexlib, constructorsgivetheprincipalargument) {
    const complexnumber minusone = fromrect(-1, 0);
    EXPECT_EQ(minusone.mod, 1);
    // The argument lies above -pi and up to pi itself: -1 has pi, and a polar angle of -pi is
    // turned into pi below.
    EXPECT_EQ(minusone.arg, pi);
    EXPECT_FALSE(minusone.valid);
    EXPECT_EQ(fromrect(0, -2).arg, -halfpi);
    const complexnumber zero = fromrect(0, 0);
    EXPECT_EQ(zero.mod, 0);
    EXPECT_EQ(zero.arg, 0);

    const complexnumber p = frompolar(1, pi);
    EXPECT_EQ(p.re, -1);
    // In doubles the sine of pi is about 1.2e-16, so a plain product would leave a small imaginary
    // part.
    EXPECT_EQ(p.im, 0); // exactly
    EXPECT_EQ(frompolar(1, -pi).arg, pi);
    EXPECT_NEAR(frompolar(2, 7).arg, 7 - 2 * pi, 1e-13); // tidied to 14 significant digits
    EXPECT_EQ(frompolar(0, 5).arg, 0);
    EXPECT_EQ(errorof([] { frompolar(-1, 0); }), complexinvalid);
}

TEST(complexlib, multiplicationonaxesisexact) {
    const complexnumber m = complexmul(i_(), i_());
    EXPECT_EQ(m.re, -1);
    EXPECT_EQ(m.im, 0);
    EXPECT_EQ(m.mod, 1);
    EXPECT_EQ(m.arg, pi);
    // (3+4i)/(2i) = (4-3i)/2 = 2-1.5i.
    const complexnumber q = complexdiv(fromrect(3, 4), fromrect(0, 2));
    EXPECT_DOUBLE_EQ(q.re, 2);
    EXPECT_DOUBLE_EQ(q.im, -1.5);
    EXPECT_EQ(errorof([] { complexdiv(fromrect(1, 1), fromrect(0, 0)); }), complexdivzero);
}

TEST(complexlib, powers) {
    EXPECT_EQ(errorof([] { complexpow(fromrect(0, 0), fromrect(0, 0)); }), complexinvalid);
    EXPECT_EQ(complexpow(fromrect(0, 0), fromrect(2, 0)).mod, 0);
    // Zero to a negative power gives 0 here and no division error; only 0 to the power 0 is
    // refused above.
    EXPECT_EQ(complexpow(fromrect(0, 0), fromrect(-1, 0)).mod, 0);
    // The principal root: the argument pi is halved to pi/2, which gives i and not -i.
    const complexnumber r = complexpow(fromrect(-1, 0), fromrect(0.5, 0));
    EXPECT_EQ(r.re, 0);
    EXPECT_EQ(r.im, 1);
    EXPECT_EQ(r.arg, halfpi);
    const complexnumber sq = complexpow(fromrect(1, 1), fromrect(2, 0));
    EXPECT_EQ(sq.re, 0);
    EXPECT_DOUBLE_EQ(sq.im, 2);
    // A power beyond the range of doubles is the arithmetic error, never an infinity.
    EXPECT_EQ(errorof([] { complexpow(fromrect(10, 0), fromrect(400, 0)); }), complexoverflow);
}

TEST(complexlib, functionsandtheirfailures) {
    const complexnumber s = complexsin(fromrect(pi, 0));
    EXPECT_EQ(s.re, 0);
    EXPECT_EQ(s.im, 0);
    EXPECT_EQ(s.mod, 0);
    const complexnumber c = complexcos(fromrect(0, 0));
    EXPECT_EQ(c.re, 1);
    EXPECT_EQ(c.im, 0);
    EXPECT_NE(errorof([] { complextan(fromrect(halfpi, 0)); }), 0);
    // The base comes first. Base 1 fails because its logarithm is 0.
    EXPECT_NE(errorof([] { complexlog(fromrect(1, 0), fromrect(5, 0)); }), 0);
    EXPECT_NE(errorof([] { complexarctan(i_()); }), 0);
    // sin(1+i) = 1.2984575814160 + 0.63496391478474 i (reference values).
    const complexnumber si = complexsin(fromrect(1, 1));
    EXPECT_NEAR(si.re, 1.2984575814159773, 1e-12);
    EXPECT_NEAR(si.im, 0.6349639147847361, 1e-12);
    // log of 8 to base 2 is 3; arcsin(0.5) is pi/6; arccos(2) = i*ln(2+sqrt 3) on the principal branch.
    EXPECT_NEAR(complexlog(fromrect(2, 0), fromrect(8, 0)).re, 3, 1e-12);
    EXPECT_NEAR(complexarcsin(fromrect(0.5, 0)).re, pi / 6, 1e-12);
    const complexnumber ac = complexarccos(fromrect(2, 0));
    // Only the size is compared, so the test leaves the sign of the imaginary part open.
    EXPECT_NEAR(std::fabs(ac.im), 1.3169578969248166, 1e-12);
    const complexnumber at = complexarctan(fromrect(1, 0));
    EXPECT_NEAR(at.re, pi / 4, 1e-12);
    EXPECT_EQ(at.im, 0);
}

TEST(complexlib, roundsigtable) {
    struct row {
        double x;
        int n;
        double want;
    };
    // Ties go to the even digit: 2.5 gives 2 but 3.5 gives 4. In the last row rounding carries
    // into a new digit, 9.99999 to 10. The tolerance is relative, so the row for 0 must match
    // exactly.
    for (const row& r : {row{12345, 3, 12300}, row{-0.0456, 2, -0.046}, row{2.5, 1, 2}, row{3.5, 1, 4}, row{0, 5, 0},
                         row{0.3, 14, 0.3}, row{9.99999, 3, 10}})
        EXPECT_NEAR(roundsig(r.x, r.n), r.want, std::fabs(r.want) * 1e-15) << r.x << " " << r.n;
    // Named in full to keep it apart from the log10 of cmath, which returns minus infinity for 0
    // instead of throwing.
    EXPECT_EQ(errorof([] { calculators::log10(0); }), complexinvalid);
    EXPECT_DOUBLE_EQ(calculators::log10(1000), 3);
}

TEST(complexlib, tidyingsnapsnegligibleparts) {
    // Filled in by hand, so that the negligible real part and the slightly rounded argument reach
    // tidycomplex as they are.
    complexnumber c;
    c.re = 1e-17;
    c.im = 1;
    c.mod = 1;
    c.arg = 1.5707963267949;
    c.valid = true;
    const complexnumber t = tidycomplex(c);
    EXPECT_EQ(t.re, 0);
    EXPECT_EQ(t.arg, halfpi);
    EXPECT_TRUE(t.valid); // kept from the input
    EXPECT_EQ(sinsnap(pi), 0);
    EXPECT_EQ(cossnap(halfpi), 0);
    EXPECT_NE(sinsnap(0.001), 0);
    // The range starts at -pi and is 2*pi wide, so both its ends are the same angle; the last
    // argument chooses whether the lower end is kept or moved to the upper.
    EXPECT_EQ(normangle(-pi, 2 * pi, -pi, false), pi);
    EXPECT_EQ(normangle(-pi, 2 * pi, -pi, true), -pi);
}

TEST(complexlib, operationnumbers) {
    const complexnumber a = fromrect(1, 2), b = fromrect(3, -1);
    EXPECT_DOUBLE_EQ(complexoperation(0, a, b).re, 4);
    // Operation 1 subtracts: 2 - (-1) = 3.
    EXPECT_DOUBLE_EQ(complexoperation(1, a, b).im, 3);
    // 5 and 6 stand on either side of the border between operations on two numbers and those on
    // one.
    EXPECT_TRUE(binaryoperation(5));
    EXPECT_FALSE(binaryoperation(6));
    EXPECT_NE(errorof([&] { complexoperation(12, a, b); }), 0);
}
