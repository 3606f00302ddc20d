// Pairing the residues of two traces by a global alignment of their residue sequences.
#include "pairing/alignment.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace cafit {

namespace {

// BLOSUM62 (Henikoff & Henikoff, PNAS 89 (1992) 10915), in NCBI's order and with its rows
// for the ambiguous codes B (N or D), Z (Q or E) and X (unknown).
constexpr char alphabet[] = "ARNDCQEGHILKMFPSTWYVBZX";
constexpr int alphabet_size = 23;
constexpr int unknown = 22;  // X's index
// clang-format off
constexpr std::int8_t blosum62_table[alphabet_size][alphabet_size] = {  // rows in the same order
    // A   R   N   D   C   Q   E   G   H   I   L   K   M   F   P   S   T   W   Y   V   B   Z   X
    {  4, -1, -2, -2,  0, -1, -1,  0, -2, -1, -1, -1, -1, -2, -1,  1,  0, -3, -2,  0, -2, -1,  0},
    { -1,  5,  0, -2, -3,  1,  0, -2,  0, -3, -2,  2, -1, -3, -2, -1, -1, -3, -2, -3, -1,  0, -1},
    { -2,  0,  6,  1, -3,  0,  0,  0,  1, -3, -3,  0, -2, -3, -2,  1,  0, -4, -2, -3,  3,  0, -1},
    { -2, -2,  1,  6, -3,  0,  2, -1, -1, -3, -4, -1, -3, -3, -1,  0, -1, -4, -3, -3,  4,  1, -1},
    {  0, -3, -3, -3,  9, -3, -4, -3, -3, -1, -1, -3, -1, -2, -3, -1, -1, -2, -2, -1, -3, -3, -2},
    { -1,  1,  0,  0, -3,  5,  2, -2,  0, -3, -2,  1,  0, -3, -1,  0, -1, -2, -1, -2,  0,  3, -1},
    { -1,  0,  0,  2, -4,  2,  5, -2,  0, -3, -3,  1, -2, -3, -1,  0, -1, -3, -2, -2,  1,  4, -1},
    {  0, -2,  0, -1, -3, -2, -2,  6, -2, -4, -4, -2, -3, -3, -2,  0, -2, -2, -3, -3, -1, -2, -1},
    { -2,  0,  1, -1, -3,  0,  0, -2,  8, -3, -3, -1, -2, -1, -2, -1, -2, -2,  2, -3,  0,  0, -1},
    { -1, -3, -3, -3, -1, -3, -3, -4, -3,  4,  2, -3,  1,  0, -3, -2, -1, -3, -1,  3, -3, -3, -1},
    { -1, -2, -3, -4, -1, -2, -3, -4, -3,  2,  4, -2,  2,  0, -3, -2, -1, -2, -1,  1, -4, -3, -1},
    { -1,  2,  0, -1, -3,  1,  1, -2, -1, -3, -2,  5, -1, -3, -1,  0, -1, -3, -2, -2,  0,  1, -1},
    { -1, -1, -2, -3, -1,  0, -2, -3, -2,  1,  2, -1,  5,  0, -2, -1, -1, -1, -1,  1, -3, -1, -1},
    { -2, -3, -3, -3, -2, -3, -3, -3, -1,  0,  0, -3,  0,  6, -4, -2, -2,  1,  3, -1, -3, -3, -1},
    { -1, -2, -2, -1, -3, -1, -1, -2, -2, -3, -3, -1, -2, -4,  7, -1, -1, -4, -3, -2, -2, -1, -2},
    {  1, -1,  1,  0, -1,  0,  0,  0, -1, -2, -2,  0, -1, -2, -1,  4,  1, -3, -2, -2,  0,  0,  0},
    {  0, -1,  0, -1, -1, -1, -1, -2, -2, -1, -1, -1, -1, -2, -1,  1,  5, -2, -2,  0, -1, -1,  0},
    { -3, -3, -4, -4, -2, -2, -3, -2, -2, -3, -2, -3, -1,  1, -4, -3, -2, 11,  2, -3, -4, -3, -2},
    { -2, -2, -2, -3, -2, -1, -2, -3,  2, -1, -1, -2, -1,  3, -3, -2, -2,  2,  7, -1, -3, -2, -1},
    {  0, -3, -3, -3, -1, -2, -2, -3, -3,  3,  1, -2,  1, -1, -2, -2,  0, -3, -1,  4, -3, -2, -1},
    { -2, -1,  3,  4, -3,  0,  1, -1,  0, -3, -4,  0, -3, -3, -2,  0, -1, -4, -3, -3,  4,  1, -1},
    { -1,  0,  0,  1, -3,  3,  4, -2,  0, -3, -3,  1, -1, -3, -1,  0, -1, -3, -2, -2,  1,  4, -1},
    {  0, -1, -1, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2,  0,  0, -2, -1, -1, -1, -1, -1},
};
// clang-format on

// Residue names and their one-letter codes, sorted by name. Besides the 20 standard amino
// acids and the ambiguous ASX and GLX, the modified residues most often met in PDB entries,
// each with its parent's code: selenomethionine, phosphorylated, hydroxylated, methylated,
// acetylated and oxidised residues, and selenocysteine and pyrrolysine, which BLOSUM62 has
// no letter for. Pyroglutamate (PCA) is left out: it forms from glutamine or glutamate.
struct NamedCode {
  char name[4];
  char code;
};
// clang-format off
constexpr NamedCode residue_codes[] = {
    {"AGM", 'R'}, // 5-methylarginine
    {"ALA", 'A'},
    {"ALY", 'K'}, // N6-acetyllysine
    {"ARG", 'R'},
    {"ASN", 'N'},
    {"ASP", 'D'},
    {"ASX", 'B'}, // asparagine or aspartate
    {"CGU", 'E'}, // gamma-carboxyglutamate
    {"CME", 'C'}, // S,S-(2-hydroxyethyl)thiocysteine
    {"CSD", 'C'}, // 3-sulfinoalanine
    {"CSO", 'C'}, // S-hydroxycysteine
    {"CSS", 'C'}, // S-mercaptocysteine
    {"CSX", 'C'}, // S-oxycysteine
    {"CYS", 'C'},
    {"FME", 'M'}, // N-formylmethionine
    {"GLN", 'Q'},
    {"GLU", 'E'},
    {"GLX", 'Z'}, // glutamine or glutamate
    {"GLY", 'G'},
    {"HIC", 'H'}, // 4-methylhistidine
    {"HIS", 'H'},
    {"HYP", 'P'}, // 4-hydroxyproline
    {"ILE", 'I'},
    {"KCX", 'K'}, // lysine NZ-carboxylic acid
    {"LEU", 'L'},
    {"LLP", 'K'}, // lysine with pyridoxal phosphate
    {"LYS", 'K'},
    {"M3L", 'K'}, // N6-trimethyllysine
    {"MEN", 'N'}, // N4-methylasparagine
    {"MET", 'M'},
    {"MLY", 'K'}, // N6-dimethyllysine
    {"MLZ", 'K'}, // N6-methyllysine
    {"MSE", 'M'}, // selenomethionine
    {"NEP", 'H'}, // N1-phosphonohistidine
    {"NLE", 'L'}, // norleucine
    {"OCS", 'C'}, // cysteinesulfonic acid
    {"PHE", 'F'},
    {"PRO", 'P'},
    {"PTR", 'Y'}, // O-phosphotyrosine
    {"PYL", 'K'}, // pyrrolysine
    {"SEC", 'C'}, // selenocysteine
    {"SEP", 'S'}, // phosphoserine
    {"SER", 'S'},
    {"SMC", 'C'}, // S-methylcysteine
    {"THR", 'T'},
    {"TPO", 'T'}, // phosphothreonine
    {"TRP", 'W'},
    {"TYR", 'Y'},
    {"TYS", 'Y'}, // O-sulfotyrosine
    {"VAL", 'V'},
};
// clang-format on
constexpr std::size_t residue_code_count = sizeof(residue_codes) / sizeof(residue_codes[0]);

constexpr std::uint32_t name_key(char c0, char c1, char c2) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(c0)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c1)) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c2));
}

constexpr bool residue_codes_sorted() {
  for (std::size_t k = 1; k < residue_code_count; ++k) {
    const NamedCode& p = residue_codes[k - 1];
    const NamedCode& q = residue_codes[k];
    if (name_key(p.name[0], p.name[1], p.name[2]) >= name_key(q.name[0], q.name[1], q.name[2])) {
      return false;
    }
  }
  return true;
}
static_assert(residue_codes_sorted(), "the residue names are looked up by bisection");

// The index in `alphabet` of a one-letter code, X's for any other character.
int code_index(char code) {
  for (int k = 0; k < alphabet_size; ++k) {
    if (alphabet[k] == code) return k;
  }
  return unknown;
}

// The three states of the alignment of a's first i residues with b's first j, by its last
// column: a residue of both traces (M), of trace 1 alone (X), of trace 2 alone (Y).
constexpr std::uint8_t state_m = 0;
constexpr std::uint8_t state_x = 1;
constexpr std::uint8_t state_y = 2;
// A traceback cell, 4 bits: the state of the cell's best alignment (bits 0-1), and whether
// its best X and Y alignments extend a gap rather than open one after the best alignment of
// the cell before.
constexpr std::uint8_t x_extends = 4;
constexpr std::uint8_t y_extends = 8;

// Alignments are ranked by score, then by the fewest gaps inside a chain: each value is
// score * gap_weight - such gaps, exact in 64-bit integers; gap_weight exceeds any count of
// gaps (at most |a| + |b|).
constexpr std::size_t max_aligned_length = 100000;
constexpr std::int64_t gap_weight = std::int64_t{1} << 18;
static_assert(gap_weight > 2 * static_cast<std::int64_t>(max_aligned_length), "gaps fit");
// Below every value by far, and far from overflowing when a gap cost is added to it: every
// score lies within -(|a| + |b| + 2) * 1000 - 4 * min(|a|, |b|) and 11 * min(|a|, |b|).
constexpr std::int64_t minus_infinity = std::numeric_limits<std::int64_t>::min() / 4;

// Consecutive C-alpha atoms of a chain lie 3.8 A apart (2.9 A across a cis peptide); farther
// than this, residues are missing between them.
constexpr double chain_break = 4.2;

}  // namespace

std::vector<std::int64_t> chain_joins(const Trace& t) {
  std::vector<std::int64_t> inside(t.size() + 1, 0);
  for (std::size_t k = 1; k < t.size(); ++k) {
    const double dx = static_cast<double>(t[k].x) - static_cast<double>(t[k - 1].x);
    const double dy = static_cast<double>(t[k].y) - static_cast<double>(t[k - 1].y);
    const double dz = static_cast<double>(t[k].z) - static_cast<double>(t[k - 1].z);
    inside[k] = dx * dx + dy * dy + dz * dz <= chain_break * chain_break ? 1 : 0;
  }
  return inside;
}

char one_letter_code(const std::array<char, 3>& name) {
  const std::uint32_t key = name_key(name[0], name[1], name[2]);
  const NamedCode* end = residue_codes + residue_code_count;
  const NamedCode* found =
      std::lower_bound(residue_codes, end, key, [](const NamedCode& entry, std::uint32_t k) {
        return name_key(entry.name[0], entry.name[1], entry.name[2]) < k;
      });
  if (found != end && name_key(found->name[0], found->name[1], found->name[2]) == key) {
    return found->code;
  }
  return 'X';
}

std::int32_t blosum62(char code1, char code2) {
  return blosum62_table[code_index(code1)][code_index(code2)];
}

bool same_residue(char code1, char code2) {
  return code1 == code2 && code1 != 'X' && code1 != 'B' && code1 != 'Z';
}

SequenceAlignment align_sequences(const Trace& a, const Trace& b, std::int32_t gap_open,
                                  std::int32_t gap_extend, std::vector<Pair>& pairs) {
  if (a.size() > max_aligned_length || b.size() > max_aligned_length) {
    throw std::invalid_argument("cafit: sequence pairing takes traces of up to 100000 residues");
  }
  const auto n = static_cast<std::int32_t>(a.size());
  const auto m = static_cast<std::int32_t>(b.size());
  std::vector<char> letters1(a.size());
  std::vector<char> letters2(b.size());
  std::vector<std::uint8_t> codes2(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) letters1[i] = one_letter_code(a[i].name);
  for (std::size_t j = 0; j < b.size(); ++j) {
    letters2[j] = one_letter_code(b[j].name);
    codes2[j] = static_cast<std::uint8_t>(code_index(letters2[j]));
  }
  // A gap of a's residues alone after b's residue j (from 1) stands inside b's chain when
  // inside_b[j]; one of b's residues after a's residue i, when inside_a[i].
  const std::vector<std::int64_t> inside_a = chain_joins(a);
  const std::vector<std::int64_t> inside_b = chain_joins(b);
  const std::int64_t extend = gap_extend * gap_weight;
  const std::int64_t open_extend = (gap_open + gap_extend) * gap_weight;
  auto leading_gap = [&](std::int32_t k) { return (gap_open + k * gap_extend) * gap_weight; };

  // Cell (i, j) aligns a's first i residues with b's first j: H is its best value, X and Y
  // the best ending in a residue of a or of b alone; a pair adds to H of the cell before on
  // the diagonal. The table is filled row by row (a residue of a a row), keeping one row of H
  // and X; Y runs along the row. Row 0 and column 0 (the leading gaps, which stand at a
  // chain's end) are not stored: their state is Y along row 0 and X down column 0.
  const std::size_t stride = (b.size() + 1) / 2;  // two cells a byte
  std::unique_ptr<std::uint8_t[]> traceback(new std::uint8_t[a.size() * stride]);
  std::vector<std::int64_t> h(b.size() + 1);
  std::vector<std::int64_t> x(b.size() + 1, minus_infinity);
  // The row's traceback cells; until cell j is written, row[j] still holds the cell above
  // (state Y in row 0).
  std::vector<std::uint8_t> row(b.size() + 2, state_y);
  row[b.size() + 1] = 0;
  // What opening a gap of a's residues after b's residue j adds.
  std::vector<std::int64_t> x_opens(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) x_opens[j] = open_extend - inside_b[j];
  h[0] = 0;
  for (std::int32_t j = 1; j <= m; ++j) h[static_cast<std::size_t>(j)] = leading_gap(j);
  for (std::int32_t i = 1; i <= n; ++i) {
    std::int64_t substitution[alphabet_size];
    const int code1 = code_index(letters1[static_cast<std::size_t>(i - 1)]);
    for (int k = 0; k < alphabet_size; ++k) {
      substitution[k] = blosum62_table[code1][k] * gap_weight;
    }
    const std::int64_t y_open = open_extend - inside_a[static_cast<std::size_t>(i)];
    std::int64_t diagonal = h[0];  // H(i-1, j-1)
    h[0] = leading_gap(i);
    std::int64_t left = h[0];  // H(i, j-1)
    std::uint8_t left_state = state_x;
    std::int64_t y = minus_infinity;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::int64_t up = h[j];  // H(i-1, j)
      const std::int64_t mv = diagonal + substitution[codes2[j - 1]];
      // Ties follow the preference pair, then trace 1 alone, then trace 2 alone, for the
      // column before: X extends on a tie unless the cell above ends in a pair; Y opens on a
      // tie unless the cell to the left ends in a residue of trace 2 alone.
      const std::int64_t x_extend = x[j] + extend;
      const std::int64_t x_open = up + x_opens[j];
      const bool xe = x_extend > x_open || (x_extend == x_open && (row[j] & 3) != state_m);
      const std::int64_t xv = xe ? x_extend : x_open;
      const std::int64_t y_extend = y + extend;
      const std::int64_t y_opened = left + y_open;
      const bool ye = y_extend > y_opened || (y_extend == y_opened && left_state == state_y);
      const std::int64_t yv = ye ? y_extend : y_opened;
      std::int64_t best;
      std::uint8_t state;
      if (mv >= xv && mv >= yv) {
        best = mv;
        state = state_m;
      } else if (xv >= yv) {
        best = xv;
        state = state_x;
      } else {
        best = yv;
        state = state_y;
      }
      row[j] = static_cast<std::uint8_t>(state | (xe ? x_extends : 0) | (ye ? y_extends : 0));
      diagonal = up;
      h[j] = best;
      x[j] = xv;
      y = yv;
      left = best;
      left_state = state;
    }
    std::uint8_t* out = traceback.get() + static_cast<std::size_t>(i - 1) * stride;
    for (std::size_t k = 0; k < stride; ++k) {
      out[k] = static_cast<std::uint8_t>(row[2 * k + 1] | (row[2 * k + 2] << 4));
    }
  }

  auto cell = [&](std::int32_t i, std::int32_t j) -> std::uint8_t {
    const std::uint8_t two =
        traceback[static_cast<std::size_t>(i - 1) * stride + static_cast<std::size_t>(j - 1) / 2];
    return j % 2 == 1 ? (two & 15) : (two >> 4);
  };
  auto best_state = [&](std::int32_t i, std::int32_t j) -> std::uint8_t {
    if (j == 0) return i == 0 ? state_m : state_x;
    if (i == 0) return state_y;
    return cell(i, j) & 3;
  };

  SequenceAlignment result;
  if (n == 0 || m == 0) {
    result.score = n + m == 0 ? 0 : gap_open + (n + m) * gap_extend;
  } else {
    // H(n, m) = score * gap_weight - gaps, 0 <= gaps < gap_weight: the score rounds it up.
    const std::int64_t value = h[b.size()];
    result.score = static_cast<std::int32_t>(value >= 0 ? (value + gap_weight - 1) / gap_weight
                                                        : value / gap_weight);
  }
  pairs.clear();
  std::string& s1 = result.sequence1;
  std::string& s2 = result.sequence2;
  s1.reserve(a.size() + b.size());
  s2.reserve(a.size() + b.size());
  std::int32_t i = n;
  std::int32_t j = m;
  std::uint8_t state = best_state(n, m);
  while (i > 0 || j > 0) {
    if (state == state_m) {
      s1 += letters1[static_cast<std::size_t>(i - 1)];
      s2 += letters2[static_cast<std::size_t>(j - 1)];
      pairs.push_back(Pair{i - 1, j - 1});
      if (same_residue(s1.back(), s2.back())) ++result.identical;
      state = best_state(i - 1, j - 1);
      --i;
      --j;
    } else if (state == state_x) {
      s1 += letters1[static_cast<std::size_t>(i - 1)];
      s2 += '-';
      if (j > 0 && !(cell(i, j) & x_extends)) state = best_state(i - 1, j);
      --i;
    } else {
      s1 += '-';
      s2 += letters2[static_cast<std::size_t>(j - 1)];
      if (i > 0 && !(cell(i, j) & y_extends)) state = best_state(i, j - 1);
      --j;
    }
  }
  std::reverse(s1.begin(), s1.end());
  std::reverse(s2.begin(), s2.end());
  std::reverse(pairs.begin(), pairs.end());
  result.aligned = static_cast<std::int32_t>(pairs.size());
  return result;
}

}  // namespace cafit
