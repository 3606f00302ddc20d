// The global alignment that pairs the residues of two chains of a complex.
#include "complex/residue_alignment.hpp"

#include <cafit/compare.hpp>
#include <cstddef>
#include <limits>
#include <vector>

#include "pairing/alignment.hpp"

namespace cafit {

namespace {

// Scores are kept in half units so the 0.5 of a longer gap stays an integer. A gap of three
// symbols costs 8 + 1 + 1 = 10 here, which is 5 whole units.
constexpr std::int32_t match = 10;  // half units
constexpr std::int32_t gap_open = -8;
constexpr std::int32_t gap_extend = -1;
// Far below any real score, yet some 1.6 billion above the smallest 32-bit value, so penalties can
// be added to it without wrapping round.
constexpr std::int32_t none = -(1 << 29);  // a state no alignment reaches

// The residues of a chain as the sequence alignment takes them: names, and the trace atoms
// that tell where the chain is broken (NaN for a residue without one: a break on both sides;
// with `breaks` false, every residue so).
Trace alignment_trace(const PolymerChain& chain, bool breaks = true) {
  Trace t;
  t.residues.resize(chain.size());
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const PolymerResidue& r = chain.residues[k];
    Residue& out = t.residues[k];
    out.number = r.number;
    out.name = r.name;
    // trace_atom is a position in the chain's x, y and z arrays, not in its residue list; a
    // negative value means the residue has no trace atom.
    if (breaks && r.trace_atom >= 0) {
      const auto a = static_cast<std::size_t>(r.trace_atom);
      out.x = chain.x[a];
      out.y = chain.y[a];
      out.z = chain.z[a];
    } else {
      out.x = out.y = out.z = std::numeric_limits<float>::quiet_NaN();
    }
  }
  return t;
}

// The values are stored in two bits each in the traceback table, so they must stay within 0 to 3.
enum State : unsigned char { pair_state = 0, a_alone = 1, b_alone = 2 };

// The first of the three best, in the order pair, a alone, b alone.
inline unsigned char best_of(std::int32_t m, std::int32_t x, std::int32_t y, std::int32_t& value) {
  value = m;
  unsigned char from = pair_state;
  // The strict comparison leaves a tie with the earlier state, which fixes which of several
  // equally good alignments comes out.
  if (x > value) {
    value = x;
    from = a_alone;
  }
  if (y > value) {
    value = y;
    from = b_alone;
  }
  return from;
}

}  // namespace

// Fills the table row by row with only two rows of scores in memory, while `from` keeps each
// cell's three predecessors for the walk back. For a = 1 2 3 and b = 1 3 the best is pair, a
// alone, pair: 10 - 8 + 10 = 12, with pairs (0, 0) and (2, 1).
ResidueAlignment align_residues(const std::vector<std::int32_t>& a,
                                const std::vector<std::int32_t>& b) {
  ResidueAlignment result;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // Also takes two empty sequences, which give no pairs and a score of 0.
  if (a == b) {
    result.pairs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      result.pairs.emplace_back(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i));
    }
    result.score = match * static_cast<std::int32_t>(n);
    return result;
  }
  const std::size_t width = m + 1;
  // Bits 0-1: the state before a pair column, 2-3 before an a-alone column, 4-5 before a
  // b-alone column.
  std::vector<unsigned char> from((n + 1) * width, 0);
  std::vector<std::int32_t> pm(width), px(width), py(width), cm(width), cx(width), cy(width);
  pm[0] = 0;
  px[0] = none;
  py[0] = none;
  // Row 0 has used nothing of a, so only the b-alone state is reachable: -8, -9, -10 and so on for
  // a leading gap.
  for (std::size_t j = 1; j <= m; ++j) {
    pm[j] = none;
    px[j] = none;
    std::int32_t v = 0;
    const unsigned char f =
        best_of(pm[j - 1] + gap_open, px[j - 1] + gap_open, py[j - 1] + gap_extend, v);
    py[j] = v;
    from[j] = static_cast<unsigned char>(f << 4);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    unsigned char* row = from.data() + i * width;
    // The swaps at the end of a row leave older scores in these cells, so column 0 is set anew in
    // each row.
    cm[0] = none;
    cy[0] = none;
    {
      std::int32_t v = 0;
      const unsigned char f = best_of(pm[0] + gap_open, px[0] + gap_extend, py[0] + gap_open, v);
      cx[0] = v;
      row[0] = static_cast<unsigned char>(f << 2);
    }
    const std::int32_t ai = a[i - 1];
    for (std::size_t j = 1; j <= m; ++j) {
      std::int32_t vm = 0;
      std::int32_t vx = 0;
      std::int32_t vy = 0;
      const unsigned char fm = best_of(pm[j - 1], px[j - 1], py[j - 1], vm);
      // The pair state reads the previous row one column back, so cm[j] must be computed from pm,
      // px and py before the swap.
      cm[j] = vm + (ai == b[j - 1] ? match : 0);
      const unsigned char fx = best_of(pm[j] + gap_open, px[j] + gap_extend, py[j] + gap_open, vx);
      cx[j] = vx;
      const unsigned char fy =
          best_of(cm[j - 1] + gap_open, cx[j - 1] + gap_open, cy[j - 1] + gap_extend, vy);
      cy[j] = vy;
      // For example, fm = 1, fx = 0 and fy = 2 pack to 1 + 0 + 32 = 33.
      row[j] = static_cast<unsigned char>(fm | (fx << 2) | (fy << 4));
    }
    pm.swap(cm);
    px.swap(cx);
    py.swap(cy);
  }
  std::int32_t score = 0;
  // After the last swap the p rows hold row n, or row 0 when a is empty.
  unsigned char state = best_of(pm[m], px[m], py[m], score);
  result.score = score;
  std::size_t i = n;
  std::size_t j = m;
  std::vector<std::pair<std::int32_t, std::int32_t>> reversed;
  while (i > 0 || j > 0) {
    // The bits must be read at (i, j) before either index moves, and they are decoded by the state
    // the walk is in now, not by the one it goes to.
    const unsigned char bits = from[i * width + j];
    if (state == pair_state) {
      if (a[i - 1] == b[j - 1]) {
        reversed.emplace_back(static_cast<std::int32_t>(i - 1), static_cast<std::int32_t>(j - 1));
      } else {
        // A column of different symbols scores 0 and is counted, but it yields no pair.
        ++result.mismatches;
      }
      state = bits & 3;
      --i;
      --j;
    } else if (state == a_alone) {
      state = (bits >> 2) & 3;
      --i;
    } else {
      state = (bits >> 4) & 3;
      --j;
    }
  }
  result.pairs.assign(reversed.rbegin(), reversed.rend());
  return result;
}

std::string alignment_codes(const PolymerChain& chain) {
  std::string codes;
  codes.reserve(chain.size());
  for (const PolymerResidue& r : chain.residues) codes += one_letter_code(r.name);
  return codes;
}

double sequence_identity(const PolymerChain& a, const PolymerChain& b) {
  const CompareOptions costs;
  // Required by the call; only the identity of the result is used.
  std::vector<Pair> columns;
  return align_sequences(alignment_trace(a, false), alignment_trace(b, false), costs.gap_open,
                         costs.gap_extend, columns)
      .identity();
}

std::vector<std::pair<std::int32_t, std::int32_t>> aligned_pairs(const PolymerChain& model,
                                                                 const PolymerChain& reference) {
  const CompareOptions costs;
  std::vector<Pair> columns;
  align_sequences(alignment_trace(model), alignment_trace(reference), costs.gap_open,
                  costs.gap_extend, columns);
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  pairs.reserve(columns.size());
  for (const Pair& c : columns) pairs.emplace_back(c.index1, c.index2);
  return pairs;
}

}  // namespace cafit
