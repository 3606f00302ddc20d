// Tests of pairing residues by number and insertion code: the indexed lookup against the plain
// scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "pairing/pairing.hpp"
#include "support/random_geometry.hpp"

namespace {

// A residue number and its insertion code (a blank for none).
struct Id {
  int32_t number;
  char code;
  Id(int32_t n, char c = ' ') : number(n), code(c) {}  // NOLINT: {10, 11} lists numbers
  bool operator<(const Id& o) const {
    return number < o.number || (number == o.number && code < o.code);
  }
  bool operator>(const Id& o) const { return o < *this; }
};
using Numbers = std::vector<Id>;

// Pair count and the entry numbers (from 1) of both sides, pair by pair.
struct Pairs {
  int32_t n;
  std::vector<int32_t> index1;
  std::vector<int32_t> index2;
};

Pairs pairs_of(const std::vector<cafit::Pair>& pairs) {
  Pairs p{static_cast<int32_t>(pairs.size()), {}, {}};
  for (const cafit::Pair& pair : pairs) {
    p.index1.push_back(pair.index1 + 1);
    p.index2.push_back(pair.index2 + 1);
  }
  return p;
}

cafit::Trace trace_of(const Numbers& numbers) {
  cafit::Trace t;
  for (const Id& r : numbers) {
    t.residues.push_back(cafit::Residue{r.number, {{'A', 'L', 'A'}}, r.code, 0, 0, 0});
  }
  return t;
}

Pairs indexed(const Numbers& a, const Numbers& b) {
  // Stale pairs in the list must not matter: the call replaces them.
  std::vector<cafit::Pair> pairs(3, cafit::Pair{-7, -7});
  cafit::pair_residues(trace_of(a), trace_of(b), pairs);
  return pairs_of(pairs);
}

Pairs scanned(const Numbers& a, const Numbers& b) {
  std::vector<cafit::Pair> pairs(3, cafit::Pair{-7, -7});
  cafit::pair_residues_by_scan(trace_of(a), trace_of(b), pairs);
  return pairs_of(pairs);
}

void expect_same_pairs(const Pairs& want, const Pairs& got) {
  ASSERT_EQ(want.n, got.n);
  for (int32_t k = 0; k < want.n; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(want.index1[static_cast<size_t>(k)], got.index1[static_cast<size_t>(k)]);
    ASSERT_EQ(want.index2[static_cast<size_t>(k)], got.index2[static_cast<size_t>(k)]);
  }
}

Numbers range(int32_t first, int32_t last, int32_t step = 1) {
  Numbers v;
  for (int32_t r = first; step > 0 ? r <= last : r >= last; r += step) v.push_back(r);
  return v;
}

// The listed behaviours, with the expected pairs written out (entry numbers from 1).
TEST(Pairing, ListedCases) {
  struct Case {
    const char* name;
    Numbers a;
    Numbers b;
    std::vector<int32_t> index1;
    std::vector<int32_t> index2;
  };
  const Case cases[] = {
      {"same numbers, same order", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {"5..15 against 1..10", range(5, 15), range(1, 10), {1, 2, 3, 4, 5, 6}, {5, 6, 7, 8, 9, 10}},
      {"structure 1 decreasing", {3, 2, 1}, {1, 2, 3}, {1, 2, 3}, {3, 2, 1}},
      {"number twice in structure 2: first only", {10}, {9, 10, 10}, {1}, {2}},
      {"number twice in structure 1: both pair", {10, 10}, {10}, {1, 2}, {1, 1}},
      {"no common number", {1, 2}, {3, 4}, {}, {}},
      {"structure 1 empty", {}, {1, 2}, {}, {}},
      {"structure 2 empty", {1, 2}, {}, {}, {}},
      {"negatives and the field limits",
       {-999, 9999, -1, 0},
       {0, -1, 9999, -999},
       {1, 2, 3, 4},
       {4, 3, 2, 1}},
      {"outside the field range",
       {10000, -1000, INT32_MIN, INT32_MAX, 5},
       {5, INT32_MAX, -1000, 10000, INT32_MIN, 10000},
       {1, 2, 3, 4, 5},
       {4, 3, 5, 2, 1}},
      {"insertion codes (Kabat 52, 52A, 52B): each with its own",
       {52, {52, 'A'}, {52, 'B'}, 53},
       {{52, 'B'}, 52, 53, {52, 'A'}},
       {1, 2, 3, 4},
       {2, 4, 1, 3}},
      {"a code never pairs with the number alone, nor the number with a code",
       {{10, 'A'}, 11},
       {10, {11, 'A'}},
       {},
       {}},
      {"the first with the code, after the number's first",
       {{7, 'B'}},
       {7, {7, 'A'}, {7, 'B'}, {7, 'B'}},
       {1},
       {3}},
      {"codes outside the field range",
       {{10000, 'A'}, 10000},
       {10000, {10000, 'A'}},
       {1, 2},
       {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pairs want{static_cast<int32_t>(c.index1.size()), c.index1, c.index2};
    expect_same_pairs(want, indexed(c.a, c.b));
    expect_same_pairs(want, scanned(c.a, c.b));
  }
}

// Random traces with many repeats and numbers inside and outside the index, in increasing,
// decreasing and shuffled order; each call must also leave nothing behind for the next.
TEST(Pairing, IndexGivesTheSamePairsAsTheScan) {
  cafit_test::Rng rng(424242);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const int kind = trial % 5;
    auto number = [&]() -> Id {
      // An insertion code now and then, few enough that numbers still repeat without one.
      const char code = rng.integer(0, 3) == 0 ? "AAB"[rng.integer(0, 2)] : ' ';
      switch (kind) {
        case 0:  // dense, many repeats
          return {rng.integer(-5, 20), code};
        case 1:  // the whole field range
          return {rng.integer(-999, 9999), code};
        case 2:  // at and just past both ends
          return {rng.integer(0, 1) ? rng.integer(-1002, -996) : rng.integer(9996, 10002), code};
        case 3:  // far outside, mixed with ordinary numbers
          return {rng.integer(0, 3) == 0 ? rng.integer(INT32_MIN, INT32_MAX) : rng.integer(1, 50),
                  code};
        default:  // wide spread
          return {rng.integer(-100000, 100000), code};
      }
    };
    const int count1 = rng.integer(0, trial < 390 ? 300 : cafit::max_residues);
    const int count2 = rng.integer(0, trial < 390 ? 300 : cafit::max_residues);
    Numbers a;
    Numbers b;
    for (int k = 0; k < count1; ++k) a.push_back(number());
    for (int k = 0; k < count2; ++k) b.push_back(number());
    if (trial % 3 == 1) {
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end(), std::greater<Id>());
    } else if (trial % 3 == 2) {
      std::sort(a.begin(), a.end(), std::greater<Id>());
      std::sort(b.begin(), b.end());
    }
    expect_same_pairs(scanned(a, b), indexed(a, b));
  }
}

TEST(Pairing, FullCapacityInBothOrders) {
  const Numbers up = range(1, cafit::max_residues);
  const Numbers down = range(cafit::max_residues, 1, -1);
  for (const auto& [a, b] : {std::pair{up, up}, std::pair{up, down}, std::pair{down, up}}) {
    const Pairs got = indexed(a, b);
    ASSERT_EQ(cafit::max_residues, got.n);
    expect_same_pairs(scanned(a, b), got);
  }
  // 3000 copies of one number: all pair with the first entry of structure 2.
  const Numbers same(static_cast<size_t>(cafit::max_residues), Id(42));
  const Pairs got = indexed(same, same);
  ASSERT_EQ(cafit::max_residues, got.n);
  EXPECT_TRUE(std::all_of(got.index2.begin(), got.index2.end(), [](int32_t j) { return j == 1; }));
}

}  // namespace
