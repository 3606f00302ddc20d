// Pairing the residues of two traces by residue number and insertion code.
#include "pairing/pairing.hpp"

#include <algorithm>
#include <cstdint>

namespace cafit {

namespace {

// Residue numbers come from a 4-column integer field: at most four digits without a sign,
// at most three after a "-". So the PDB reader only ever delivers -999 .. 9999, and an
// index over that range finds each number's first residue in b in one step, not a scan.
constexpr int32_t lowest_indexed = -999;
constexpr int32_t highest_indexed = 9999;
constexpr int32_t index_size = highest_indexed - lowest_indexed + 1;

bool indexed(int32_t number) {
  return number >= lowest_indexed && number <= highest_indexed;
}

// The first position j of b from `from` on with the residue number and insertion code of
// r, or -1: the plain scan. Out of line: the indexed pairing seldom needs it.
[[gnu::noinline]] int32_t scan(const Residue& r, const Trace& b, int32_t from = 0) {
  const auto count = static_cast<int32_t>(b.size());
  for (int32_t j = from; j < count; ++j) {
    if (same_residue_number(b.residues[static_cast<size_t>(j)], r)) return j;
  }
  return -1;
}

}  // namespace

void pair_residues_by_scan(const Trace& a, const Trace& b, std::vector<Pair>& pairs) {
  pairs.clear();
  const auto count1 = static_cast<int32_t>(a.size());
  for (int32_t i = 0; i < count1; ++i) {
    const int32_t j = scan(a.residues[static_cast<size_t>(i)], b);
    if (j >= 0) pairs.push_back(Pair{i, j});
  }
}

void pair_residues(const Trace& a, const Trace& b, std::vector<Pair>& pairs) {
  if (b.size() > static_cast<size_t>(max_residues)) {
    // Positions past the capacity would not fit the index; no trace read is that long.
    pair_residues_by_scan(a, b, pairs);
    return;
  }
  pairs.clear();
  pairs.reserve(a.size());
  // The index spans the numbers of b that fit it, lo .. hi; most traces number their
  // residues in a short run, so only that run is cleared. Built for this call only (at most
  // 22 KB), so calls in other threads never share it.
  const auto count2 = static_cast<int32_t>(b.size());
  int32_t lo = highest_indexed;
  int32_t hi = lowest_indexed;
  bool outside = false;  // some number of b lies outside the index
  for (int32_t j = 0; j < count2; ++j) {
    const int32_t r = b.residues[static_cast<size_t>(j)].number;
    if (!indexed(r)) {
      outside = true;
    } else {
      if (r < lo) lo = r;
      if (r > hi) hi = r;
    }
  }
  // first[r - lo]: 1 + the first position of b with residue number r (whatever its
  // insertion code), or 0.
  int16_t first[index_size];
  static_assert(max_residues <= INT16_MAX, "positions must fit the index");
  if (lo <= hi) std::fill_n(first, hi - lo + 1, int16_t{0});
  for (int32_t j = 0; j < count2; ++j) {
    const int32_t r = b.residues[static_cast<size_t>(j)].number;
    if (!indexed(r)) continue;
    // Later residues never replace an earlier one, so each slot keeps the first.
    int16_t& slot = first[r - lo];
    if (slot == 0) slot = static_cast<int16_t>(j + 1);
  }
  const auto count1 = static_cast<int32_t>(a.size());
  for (int32_t i = 0; i < count1; ++i) {
    const Residue& p = a.residues[static_cast<size_t>(i)];
    const int32_t r = p.number;
    int32_t j = -1;
    if (indexed(r)) {
      if (r >= lo && r <= hi) j = first[r - lo] - 1;
      // No residue of b before j has the number; the first with the insertion code too lies
      // at j or after it (52, 52A, 52B: most often at j itself).
      if (j >= 0 && b.residues[static_cast<size_t>(j)].insertion_code != p.insertion_code) {
        j = scan(p, b, j + 1);
      }
    } else if (outside) {
      // Only numbers outside the index can equal it; the scan finds the first of them.
      j = scan(p, b);
    }
    if (j >= 0) pairs.push_back(Pair{i, j});
  }
}

void copy_paired_coordinates(const Trace& a, const Trace& b, const std::vector<Pair>& pairs,
                             double* r_1, double* r_2) {
  for (size_t k = 0; k < pairs.size(); ++k) {
    const Residue& p = a.residues[static_cast<size_t>(pairs[k].index1)];
    const Residue& q = b.residues[static_cast<size_t>(pairs[k].index2)];
    r_1[3 * k] = static_cast<double>(p.x);
    r_1[3 * k + 1] = static_cast<double>(p.y);
    r_1[3 * k + 2] = static_cast<double>(p.z);
    r_2[3 * k] = static_cast<double>(q.x);
    r_2[3 * k + 1] = static_cast<double>(q.y);
    r_2[3 * k + 2] = static_cast<double>(q.z);
  }
}

}  // namespace cafit
