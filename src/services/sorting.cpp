#include "services/sorting.h"

#include <utility>

#include "expressions/errors.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace services {

namespace {

// The program's iterative quicksort over rows 0..last. less(a, b) compares the keys of two
// rows, pivot(r) copies a key, swaprows exchanges two rows; after each partition the
// stack keeps the smaller part on top so it never grows beyond about log2 of the rows. `step`
// runs after each partition (a large table's sort is long work).
template <typename Key, typename KeyOf, typename Compare, typename Swap>
void quicksort(int last, KeyOf keyof, Compare compare, Swap swaprows, void (*step)() = nullptr) {
    if (last < 1) return;
    std::vector<std::pair<int, int>> stack{{0, last}};
    while (!stack.empty()) {
        auto [lo, hi] = stack.back();
        stack.pop_back();
        int i = lo, j = hi;
        const Key pivot = keyof((lo + hi) / 2);
        do {
            while (compare(keyof(i), pivot) < 0 && i < hi) ++i;
            while (compare(keyof(j), pivot) > 0 && j > lo) --j;
            if (i <= j) {
                if (i < j) swaprows(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - lo > hi - i) {
            if (j > lo) stack.emplace_back(lo, j);
            if (i < hi) stack.emplace_back(i, hi);
        } else {
            if (i < hi) stack.emplace_back(i, hi);
            if (j > lo) stack.emplace_back(lo, j);
        }
        if (step) step();
    }
}

template <typename Cell, typename Compare>
void sorttable(std::vector<std::vector<Cell>>& table, int column, int last, bool wholerows, Compare compare) {
    if (last < 0) return;
    if (column < 0 || std::size_t(column) >= table.size()) expressions::raise(expressions::errsubscript);
    for (const auto& col : table)
        if ((wholerows || &col == &table[std::size_t(column)]) && int(col.size()) <= last)
            expressions::raise(expressions::errsubscript);
    auto& key = table[std::size_t(column)];
    quicksort<Cell>(
        last, [&](int r) -> const Cell& { return key[std::size_t(r)]; }, compare,
        [&](int a, int b) {
            if (wholerows)
                for (auto& col : table) std::swap(col[std::size_t(a)], col[std::size_t(b)]);
            else
                std::swap(key[std::size_t(a)], key[std::size_t(b)]);
        },
        keepresponsive);
}

} // namespace

void sortarray(std::vector<std::vector<value>>& table, int column, int last, bool wholerows) {
    sorttable(table, column, last, wholerows, comparevalues);
}

void sortarray(std::vector<std::vector<double>>& table, int column, int last, bool wholerows) {
    sorttable(table, column, last, wholerows, [](double a, double b) { return a < b ? -1 : a > b ? 1 : 0; });
}

void sortlist(std::string& text, int field) {
    if (text.empty()) return;
    std::string body = text;
    std::string lead, tail;
    if (body.front() == '\t') {
        lead = "\t";
        body.erase(0, 1);
        if (!body.empty() && body.back() == '\t') {
            tail = "\t";
            body.pop_back();
        }
    } else if (body.back() == '\t') {
        tail = "\t";
        body.pop_back();
    }
    if (body.empty() && (!lead.empty() || !tail.empty())) return;
    std::vector<std::string> entries = splittext(body, "\t");
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& e : entries) {
        auto fields = splittext(e, "\n");
        if (e.empty() || field < 1 || std::size_t(field) > fields.size()) expressions::raise(expressions::errsubscript);
        keys.push_back(fields[std::size_t(field - 1)]);
    }
    quicksort<std::string>(
        int(entries.size()) - 1, [&](int r) -> const std::string& { return keys[std::size_t(r)]; },
        [](const std::string& a, const std::string& b) {
            const int c = a.compare(b);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        },
        [&](int a, int b) {
            std::swap(entries[std::size_t(a)], entries[std::size_t(b)]);
            std::swap(keys[std::size_t(a)], keys[std::size_t(b)]);
        });
    std::string out = lead;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += '\t';
        out += entries[i];
    }
    text = out + tail;
}

} // namespace services
