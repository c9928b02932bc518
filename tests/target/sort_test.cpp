// Sorting and searching: qsort on the inputs that break quicksorts (sorted, reversed,
// equal, organ pipe, few distinct values) and on element sizes that are not whole
// words, each result checked for order and for being the same elements, and its
// comparisons bounded; bsearch at every position and between them.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"

namespace {

uint32_t g_comparisons;

int compare_ints(const void *a, const void *b) {
    ++g_comparisons;
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return x < y ? -1 : x > y;
}

uint32_t g_random = 12345;
int next_random() {
    g_random = g_random * 1103515245u + 12345u;
    return static_cast<int>(g_random >> 8);
}

constexpr int kCount = 2000;
int g_values[kCount];

using Fill = int (*)(int i, int n);
struct Input {
    const char *name;
    Fill fill;
};
const Input kInputs[] = {
    {"random", [](int, int) { return next_random(); }},
    {"sorted", [](int i, int) { return i; }},
    {"reversed", [](int i, int n) { return n - i; }},
    {"equal", [](int, int) { return 7; }},
    {"organ pipe", [](int i, int n) { return i < n / 2 ? i : n - i; }},
    {"few values", [](int, int) { return next_random() % 3; }},
    {"negative and positive", [](int, int) { return next_random() - (1 << 23); }},
};

void label(bool ok, const char *what, int n) {
    if (ok) return;
    check::put("  in case: ");
    check::put(what);
    check::put(", ");
    check::put_unsigned(static_cast<uint32_t>(n));
    check::put(" elements\n");
}

void test_ints() {
    const int counts[] = {0, 1, 2, 3, 8, 9, 17, 100, kCount};
    for (const Input &input : kInputs) {
        for (int n : counts) {
            // The sum and the sum of squares together tell a lost or doubled element.
            uint64_t sums[2] = {0, 0};
            for (int i = 0; i < n; ++i) {
                g_values[i] = input.fill(i, n);
                sums[0] += static_cast<uint64_t>(static_cast<int64_t>(g_values[i]));
                sums[1] += static_cast<uint64_t>(int64_t{g_values[i]} * g_values[i]);
            }
            g_comparisons = 0;
            qsort(g_values, static_cast<size_t>(n), sizeof(int), compare_ints);
            bool ordered = true;
            uint64_t sorted[2] = {0, 0};
            for (int i = 0; i < n; ++i) {
                sorted[0] += static_cast<uint64_t>(static_cast<int64_t>(g_values[i]));
                sorted[1] += static_cast<uint64_t>(int64_t{g_values[i]} * g_values[i]);
                if (i > 0 && g_values[i - 1] > g_values[i]) ordered = false;
            }
            const bool same = sorted[0] == sums[0] && sorted[1] == sums[1];
            // 3 n log2 n is far above a sound sort and far below a quadratic one.
            uint32_t log2 = 1;
            while ((1 << log2) < n) ++log2;
            const bool bounded = g_comparisons <= 3u * static_cast<uint32_t>(n) * log2;
            CHECK(ordered);
            CHECK(same);
            CHECK(bounded);
            label(ordered && same && bounded, input.name, n);
        }
    }
}

// An adversary that decides each value only when it is first compared, always so
// that the pivot candidate is the least: it drives any quicksort to n^2 / 2
// comparisons, so only the heapsort fallback keeps the sort within n log n.
void test_adversary() {
    constexpr int n = kCount;
    // gas[x] == n: x's value is still open; a decided value is its rank.
    static int gas[n], ranks[n];
    static int next_rank;
    static int candidate;
    next_rank = 0;
    candidate = -1;
    for (int i = 0; i < n; ++i) {
        gas[i] = n;  // "gas": not yet frozen
        ranks[i] = i;
    }
    struct Adversary {
        static int compare(const void *a, const void *b) {
            ++g_comparisons;
            const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
            if (gas[x] == kCount && gas[y] == kCount) {
                if (x == candidate)
                    gas[x] = next_rank++;
                else
                    gas[y] = next_rank++;
            }
            if (gas[x] == kCount)
                candidate = x;
            else if (gas[y] == kCount)
                candidate = y;
            return gas[x] < gas[y] ? -1 : gas[x] > gas[y];
        }
    };
    g_comparisons = 0;
    qsort(ranks, n, sizeof(int), Adversary::compare);
    uint32_t log2 = 1;
    while ((1 << log2) < n) ++log2;
    CHECK(g_comparisons <= 6u * n * log2);
    bool ordered = true;
    for (int i = 1; i < n; ++i)
        if (gas[ranks[i - 1]] > gas[ranks[i]]) ordered = false;
    CHECK(ordered);
}

// Records of 3 and 12 bytes, and whole words at an address that is not a word's.
struct Triple {
    char key, a, b;
};
int compare_triples(const void *x, const void *y) {
    return static_cast<const Triple *>(x)->key - static_cast<const Triple *>(y)->key;
}
struct Record {
    int key;
    char name[8];
};
int compare_records(const void *x, const void *y) {
    return strcmp(static_cast<const Record *>(x)->name, static_cast<const Record *>(y)->name);
}

void test_element_sizes() {
    Triple triples[40];
    for (int i = 0; i < 40; ++i)
        triples[i] = {static_cast<char>((i * 17) % 40), static_cast<char>(i), 'x'};
    qsort(triples, 40, sizeof(Triple), compare_triples);
    bool whole = true;
    for (int i = 0; i < 40; ++i)
        whole =
            whole && triples[i].key == i && (triples[i].a * 17) % 40 == i && triples[i].b == 'x';
    CHECK(whole);

    Record records[] = {{3, "pear"}, {1, "apple"}, {4, "quince"}, {2, "fig"}, {0, "banana"}};
    qsort(records, 5, sizeof(Record), compare_records);
    const char *const names[] = {"apple", "banana", "fig", "pear", "quince"};
    const int keys[] = {1, 0, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        CHECK_STR(records[i].name, names[i]);
        CHECK_EQ(records[i].key, keys[i]);
    }

    alignas(4) unsigned char bytes[4 * 30 + 2];
    bytes[0] = bytes[4 * 30 + 1] = 0x5a;
    unsigned char *odd = bytes + 1;
    for (int i = 0; i < 30; ++i) {
        const int v = 29 - i;
        memcpy(odd + 4 * i, &v, 4);
    }
    qsort(odd, 30, 4, compare_ints);
    bool ordered = true;
    for (int i = 0; i < 30; ++i) {
        int v;
        memcpy(&v, odd + 4 * i, 4);
        ordered = ordered && v == i;
    }
    CHECK(ordered);
    CHECK_EQ(bytes[0], 0x5a);
    CHECK_EQ(bytes[4 * 30 + 1], 0x5a);
}

void test_refusals() {
    int two[] = {2, 1};
    qsort(nullptr, 2, sizeof(int), compare_ints);
    qsort(two, 2, 0, compare_ints);
    qsort(two, 2, sizeof(int), nullptr);
    qsort(two, 0x40000001u, 16, compare_ints);  // larger than the address space
    CHECK_EQ(two[0], 2);
    CHECK_EQ(two[1], 1);
}

void test_bsearch() {
    const int values[] = {1, 3, 3, 5, 7, 9, 11};
    const size_t n = 7;
    for (int key = 0; key <= 12; ++key) {
        const int *found =
            static_cast<const int *>(bsearch(&key, values, n, sizeof(int), compare_ints));
        const bool present = key % 2 == 1;
        if (present) {
            CHECK(found != nullptr && *found == key);
        } else {
            CHECK_EQ(found, nullptr);
        }
    }
    const int key = 5;
    CHECK_EQ(bsearch(&key, values, 0, sizeof(int), compare_ints), nullptr);
    CHECK_EQ(bsearch(&key, values, 1, sizeof(int), compare_ints), nullptr);
    CHECK_EQ(bsearch(&values[0], values, 1, sizeof(int), compare_ints), &values[0]);
    CHECK_EQ(bsearch(nullptr, values, n, sizeof(int), compare_ints), nullptr);
    CHECK_EQ(bsearch(&key, nullptr, n, sizeof(int), compare_ints), nullptr);
    CHECK_EQ(bsearch(&key, values, n, 0, compare_ints), nullptr);
    CHECK_EQ(bsearch(&key, values, n, sizeof(int), nullptr), nullptr);

    // The array sorted by qsort is searchable by bsearch, every element found.
    for (int i = 0; i < kCount; ++i) g_values[i] = next_random();
    qsort(g_values, kCount, sizeof(int), compare_ints);
    bool all = true;
    for (int i = 0; i < kCount; ++i) {
        const int *found = static_cast<const int *>(
            bsearch(&g_values[i], g_values, kCount, sizeof(int), compare_ints));
        all = all && found != nullptr && *found == g_values[i];
    }
    CHECK(all);
}

}  // namespace

int main() {
    test_ints();
    test_adversary();
    test_element_sizes();
    test_refusals();
    test_bsearch();
    return check::finish();
}
