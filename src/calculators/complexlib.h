// Complex numbers for the complex-number calculator: every number is held in rectangular and
// polar form at once, and every result is tidied (14 significant digits, negligible parts set
// to exactly 0, exact arguments on the axes), so that i*i comes out as exactly -1 with
// argument pi. Standard library only. An operation that cannot be carried out throws
// complexerror; no operation changes its operands.
#pragma once
#include <stdexcept>
#include <string>

namespace calculators {

struct complexnumber {
    double re = 0;
    double im = 0;
    double mod = 0;     // 0 or more
    double arg = 0;     // radians, above -pi and at most pi
    bool valid = false; // the number holds a value; set only by the window, never here
};

// The error numbers of the calculator's arithmetic.
enum : int {
    complexinvalid = 5,  // negative modulus, 0^0, logarithm of 0
    complexoverflow = 6, // a result beyond the range of doubles, or no number at all
    complexdivzero = 11, // division by a zero modulus
};

struct complexerror : std::runtime_error {
    int number;
    explicit complexerror(int n) : std::runtime_error("complex error " + std::to_string(n)), number(n) {}
};

// The library's constants, each the double nearest to its decimal text.
struct complexconstants {
    double pi = std::stod("3.141592653589793238462643");
    double halfpi = std::stod("1.570796326794896619231322");
    double twopi = std::stod("6.283185307179586476925287");
    double e = std::stod("2.718281828459045235360287");
    double ln10 = std::stod("2.302585092994045684017991");
};
inline const complexconstants cconst;

complexnumber fromrect(double re, double im);
complexnumber frompolar(double mod, double arg);

complexnumber complexadd(const complexnumber& a, const complexnumber& b);
complexnumber complexsub(const complexnumber& a, const complexnumber& b);
complexnumber complexmul(const complexnumber& a, const complexnumber& b);
complexnumber complexdiv(const complexnumber& a, const complexnumber& b);
complexnumber complexpow(const complexnumber& a, const complexnumber& b); // a to the power b
complexnumber complexlog(const complexnumber& a, const complexnumber& b); // log of b to base a
complexnumber complexsin(const complexnumber& z);
complexnumber complexcos(const complexnumber& z);
complexnumber complextan(const complexnumber& z);
complexnumber complexarcsin(const complexnumber& z);
complexnumber complexarccos(const complexnumber& z);
complexnumber complexarctan(const complexnumber& z);

// The calculator's operation number 0..11 on c1 (a, z) and c2 (b).
complexnumber complexoperation(int op, const complexnumber& c1, const complexnumber& c2);
inline bool binaryoperation(int op) { return op >= 0 && op <= 5; }

// x rounded to n significant digits, halves to the even neighbour.
double roundsig(double x, int n);
// Common logarithm; x at or below 0 throws complexinvalid.
double log10(double x);

// The building blocks of the tidying, open for tests.
complexnumber topolar(complexnumber c);
complexnumber torect(complexnumber c);
double normangle(double x, double period, double low, bool keeplow);
void negligible(double& a, double& b);
double sinsnap(double x);
double cossnap(double x);
complexnumber tidycomplex(const complexnumber& c);

} // namespace calculators
