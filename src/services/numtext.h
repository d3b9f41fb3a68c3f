// Number text independent of the system locale: "." on output, "," or "." on input.
#pragma once
#include <string>

namespace services {

// Reads the leading number of a text; a trailing "!" is cut off the caller's text and the
// factorial applied (its arithmetic errors reach the caller as expressions::apperror).
double texttonum(std::string& x);
double texttonum(const std::string& x);
double texttonum(const char* x);
double texttonum(double x); // rounded to 15 significant digits
// Reads the leading number of a text that comes from outside the program (a text box, a file,
// the settings, another program): where the trailing "!" asks a factorial that has no value
// ("-3!") or lies beyond the double range ("200!"), the text reads 0, as any other text without
// a usable number does. Never raises.
double readnumber(const std::string& x);

std::string numtotext(double x);
std::string numtotext(std::string& x);
std::string plaindecimal(double x); // raises error 1 for magnitudes of 1e100 and more
std::string plaindecimal(std::string& x);
std::string scinotation(double x, int n);
std::string tofraction(double x);
double normalspread(double p);

} // namespace services
