// QR Code encoding of a board address and of a long text, beside libqrencode encoding the same
// texts at the same level in 8-bit mode, so the figures compare as a ratio.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cmath>
#include <string>

#include "boardfiles/qrencode.h"

namespace {

// A board address as the share button shows it: 65 characters.
const std::string boardaddress = "http://boards.example.org/vimrano/board.asp?id=7f3a9c21e4b05d68a1";

// 2,000 characters of ordinary text; too long for byte mode at level Q, so both run at level M.
std::string longtext() {
    std::string s;
    const char* words[] = {"the ", "board ",  "shows ", "a ",      "graph ", "of ",      "sine, ",
                           "and ", "pupils ", "draw ",  "lines; ", "42 ",    "squares! "};
    for (int i = 0; s.size() < 2000; ++i) s += words[(i * 7) % 13];
    s.resize(2000);
    return s;
}

void ours(benchmark::State& state, const std::string& text, int level) {
    std::size_t side = 0;
    for (auto _ : state) {
        std::string symbol = boardfiles::qrencode(text, level);
        side = static_cast<std::size_t>(std::lround(std::sqrt(double(symbol.size()))));
        benchmark::DoNotOptimize(symbol.data());
    }
    state.counters["side"] = static_cast<double>(side);
}

void anchor(benchmark::State& state, const std::string& text, QRecLevel level) {
    int side = 0;
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, level);
        if (!code) {
            state.SkipWithError("libqrencode failed");
            break;
        }
        side = code->width;
        benchmark::DoNotOptimize(code->data);
        QRcode_free(code);
    }
    state.counters["side"] = side;
}

void BM_qrencode_address_Q(benchmark::State& s) { ours(s, boardaddress, 3); }
void BM_libqrencode_address_Q(benchmark::State& s) { anchor(s, boardaddress, QR_ECLEVEL_Q); }
void BM_qrencode_text2000_M(benchmark::State& s) { ours(s, longtext(), 0); }
void BM_libqrencode_text2000_M(benchmark::State& s) { anchor(s, longtext(), QR_ECLEVEL_M); }

BENCHMARK(BM_qrencode_address_Q);
BENCHMARK(BM_libqrencode_address_Q);
BENCHMARK(BM_qrencode_text2000_M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libqrencode_text2000_M)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
