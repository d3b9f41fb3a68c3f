// Evaluations per second of typical formulas through the text-rewriting evaluator, beside
// the same formulas compiled as plain C++ expressions (the physical floor). A function graph
// of three formulas costs about 1,500 evaluations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/numtext.h"
#include "expressions/symbolic.h"

namespace {

// The second derivative of a typical formula, as the root finder evaluates it: 484 characters.
std::string derivedformula() {
    std::string f = expressions::normalizeformula("x^3*sin(x)/(1+x^2)-ln(x^2+1)*e^(-x/2)");
    return expressions::derive(expressions::derive(f, "X", 0), "X", 0);
}

// A long formula with the same shape, written out as plain C++ below: about 500 characters.
std::string longformula() {
    std::string term = "(2*x^(2-1)*sin(x)+x^2*cos(x))/(1+x^2)-2*x*(x^2*sin(x))/(1+x^2)^2";
    std::string s = term;
    while (s.size() < 480) s += "+" + term;
    return s;
}

const double pi15 = 3.14159265358979;
const double e15 = 2.71828182845905;

double longplain(double x) {
    double term = (2 * std::pow(x, 2 - 1) * std::sin(x) + x * x * std::cos(x)) / (1 + x * x) -
                  2 * x * (x * x * std::sin(x)) / std::pow(1 + x * x, 2);
    double s = term;
    for (int i = 1; i < 8; ++i) s += term;
    return s;
}

struct formulacase {
    const char* typed;
    double (*plain)(double);
};

const formulacase cases[] = {
    {"2x^3-4x^2+x-7", [](double x) { return 2 * x * x * x - 4 * x * x + x - 7; }},
    {"sin(x)*x^2", [](double x) { return std::sin(x) * x * x; }},
    {"1/sqr(2pi)*e^(-x^2/2)", [](double x) { return 1 / std::sqrt(2 * pi15) * std::pow(e15, -x * x / 2); }},
    {"normalpdf(x)", [](double x) { return 1 / 2.506628274631 * std::pow(e15, -0.5 * x * x); }},
    {nullptr, longplain},
    {nullptr, nullptr}, // the derived formula; compare with the plain long formula
};

void evaluatebench(benchmark::State& state) {
    const auto& c = cases[state.range(0)];
    std::string internal = c.typed ? expressions::normalizeformula(c.typed)
                                   : (c.plain ? expressions::normalizeformula(longformula()) : derivedformula());
    state.SetLabel(std::to_string(internal.size()) + " chars: " + internal.substr(0, 40));
    double x = -3;
    for (auto _ : state) {
        std::string r = expressions::evaluate(internal, expressions::plaindecimal(x), "0", 0);
        benchmark::DoNotOptimize(r);
        x += 0.004;
        if (x > 3) x = -3;
    }
    state.counters["evals/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void plainbench(benchmark::State& state) {
    const auto& c = cases[state.range(0)];
    double x = -3;
    for (auto _ : state) {
        double v = c.plain(x);
        benchmark::DoNotOptimize(v);
        x += 0.004;
        if (x > 3) x = -3;
    }
    state.counters["evals/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A graph of three formulas: 500 samples each.
void graphbench(benchmark::State& state) {
    std::string f[3] = {expressions::normalizeformula("2x^3-4x^2+x-7"), expressions::normalizeformula("sin(x)*x^2"),
                        expressions::normalizeformula("normalpdf(x)")};
    for (auto _ : state)
        for (const auto& formula : f)
            for (int i = 0; i < 500; ++i) {
                std::string r = expressions::evaluate(formula, expressions::plaindecimal(-3 + i * 0.012), "0", 0);
                benchmark::DoNotOptimize(r);
            }
}

} // namespace

BENCHMARK(evaluatebench)->DenseRange(0, 5);
BENCHMARK(plainbench)->DenseRange(0, 4);
BENCHMARK(graphbench)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
