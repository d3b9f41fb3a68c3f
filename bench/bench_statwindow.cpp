// The statistics data text against its floor: reading a text of 20,000 rows x 18 cells (one
// decimal, 1 % "X") into the matrix and the aligned text, blank-separated and in the data file
// form, and writing the matrix as a data file text, beside std::from_chars over the same text
// in the same run, and the reading that also makes the data file form. Report the ratios of the
// parses and of the writing to the floor. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another.
#include <charconv>
#include <cstdlib>
#include <random>
#include <string>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "statwindow/statdata.h"

namespace {

const std::string& sampletext() {
    static const std::string text = [] {
        std::mt19937 random(2015);
        std::uniform_int_distribution<int> tenths(-70, 223), percent(0, 99);
        std::string t;
        for (int r = 0; r < 20000; ++r) {
            for (int c = 0; c < 18; ++c) {
                if (c) t += ' ';
                if (percent(random) == 0) {
                    t += 'X';
                    continue;
                }
                const int v = tenths(random);
                t += (v < 0 ? "-" : "") + std::to_string(std::abs(v) / 10) + "." + std::to_string(std::abs(v) % 10);
            }
            t += "\r\n";
        }
        return t;
    }();
    return text;
}

// The floor: every number of the text read by std::from_chars.
void floor_fromchars(benchmark::State& state) {
    const std::string& t = sampletext();
    for (auto _ : state) {
        double sum = 0;
        const char* p = t.data();
        const char* end = p + t.size();
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\r' || *p == '\n' || *p == 'X')) ++p;
            double v = 0;
            const auto r = std::from_chars(p, end, v);
            if (r.ec != std::errc()) {
                ++p;
                continue;
            }
            sum += v;
            p = r.ptr;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(floor_fromchars)->Unit(benchmark::kMillisecond);

void parse_matrixandalignedtext(benchmark::State& state) {
    const std::string& t = sampletext();
    for (auto _ : state) {
        statwindow::parsedtext p;
        benchmark::DoNotOptimize(statwindow::readdatatext(t, p));
    }
}
BENCHMARK(parse_matrixandalignedtext)->Unit(benchmark::kMillisecond);

// The same reading with the data file form made in the same pass, as every reading of data
// other than the last run's file makes it.
void parse_withfileform(benchmark::State& state) {
    const std::string& t = sampletext();
    for (auto _ : state) {
        statwindow::parsedtext p;
        benchmark::DoNotOptimize(statwindow::readdatatext(t, p, false));
    }
}
BENCHMARK(parse_withfileform)->Unit(benchmark::kMillisecond);

// The same data in the data file form ("sep=," and quoted cells), as the last data and saved
// files hold them.
void parse_datafileform(benchmark::State& state) {
    statwindow::parsedtext first;
    statwindow::readdatatext(sampletext(), first);
    const std::string t = statwindow::matrixtocsv(first.matrix, false);
    for (auto _ : state) {
        statwindow::parsedtext p;
        benchmark::DoNotOptimize(statwindow::readdatatext(t, p));
    }
}
BENCHMARK(parse_datafileform)->Unit(benchmark::kMillisecond);

void write_datafiletext(benchmark::State& state) {
    statwindow::parsedtext p;
    statwindow::readdatatext(sampletext(), p);
    for (auto _ : state) benchmark::DoNotOptimize(statwindow::matrixtocsv(p.matrix, false));
}
BENCHMARK(write_datafiletext)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
