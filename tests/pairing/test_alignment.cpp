// Sequence pairing: residue codes, the alignment's edge cases, its tie-break, identical
// residues only, and the options compare() refuses.
#include <gtest/gtest.h>

#include <cafit/compare.hpp>
#include <cafit/read.hpp>
#include <cafit/report.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pairing/alignment.hpp"

namespace {

const char* name_of(char code) {
  static const std::pair<char, const char*> names[] = {
      {'A', "ALA"}, {'R', "ARG"}, {'N', "ASN"}, {'D', "ASP"}, {'C', "CYS"}, {'Q', "GLN"},
      {'E', "GLU"}, {'G', "GLY"}, {'H', "HIS"}, {'I', "ILE"}, {'L', "LEU"}, {'K', "LYS"},
      {'M', "MET"}, {'F', "PHE"}, {'P', "PRO"}, {'S', "SER"}, {'T', "THR"}, {'W', "TRP"},
      {'Y', "TYR"}, {'V', "VAL"}, {'B', "ASX"}, {'Z', "GLX"}, {'X', "UNK"}};
  for (const auto& n : names) {
    if (n.first == code) return n.second;
  }
  return "???";
}

// A chain of these one-letter codes, residues numbered from `first`, C-alpha atoms 3.8 A
// apart along x in a zigzag; a '/' in `codes` breaks the chain there (the next atom 10 A
// farther).
cafit::Trace chain(const std::string& codes, std::int32_t first = 1) {
  cafit::Trace t;
  float x = 0.0f;
  for (char c : codes) {
    if (c == '/') {
      x += 10.0f;
      continue;
    }
    const char* n = name_of(c);
    t.residues.push_back(
        cafit::Residue{first++, {{n[0], n[1], n[2]}}, ' ', x, (t.size() % 2) * 0.5f, 0.0f});
    x += 3.8f;
  }
  return t;
}

cafit::CompareOptions by_sequence(bool identical_only = false) {
  cafit::CompareOptions o;
  o.pairing = cafit::Pairing::sequence;
  o.identical_only = identical_only;
  return o;
}

TEST(Alignment, OneLetterCodes) {
  const std::pair<const char*, char> cases[] = {
      {"ALA", 'A'}, {"TRP", 'W'}, {"MSE", 'M'}, {"SEP", 'S'}, {"TPO", 'T'}, {"PTR", 'Y'},
      {"HYP", 'P'}, {"MLY", 'K'}, {"CSO", 'C'}, {"SEC", 'C'}, {"PYL", 'K'}, {"ASX", 'B'},
      {"GLX", 'Z'}, {"VAL", 'V'}, {"AGM", 'R'}, {"UNK", 'X'}, {"PCA", 'X'}, {"ala", 'X'},
      {" CA", 'X'}, {"HOH", 'X'}, {"   ", 'X'}, {"AL ", 'X'}, {"ZZZ", 'X'}, {"AAA", 'X'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(cafit::one_letter_code({{c.first[0], c.first[1], c.first[2]}}), c.second);
  }
}

// Alignments whose result is forced: empty and one-residue traces, unknown residues, and
// the tie-break. A '/' in a sequence is a chain break.
TEST(Alignment, EdgeCasesAndTies) {
  struct Case {
    const char* what;
    std::string a, b;
    std::string aligned1, aligned2;
    std::int32_t score, identical;
    std::int32_t gap_open = -10, gap_extend = -1;
  };
  const Case cases[] = {
      {"both empty", "", "", "", "", 0, 0},
      {"trace 1 empty", "", "MK", "--", "MK", -12, 0},
      {"trace 2 empty", "MKV", "", "MKV", "---", -13, 0},
      {"one residue each", "M", "M", "M", "M", 5, 1},
      {"one residue each, different", "W", "C", "W", "C", -2, 0},
      {"all unknown: pairs, none identical", "XXX", "XX", "XXX", "-XX", -13, 0},
      {"B and Z score, are never identical", "BZ", "BZ", "BZ", "BZ", 8, 0},
      // W-W scores 11: the two W pair, whatever the gaps.
      {"a gap inside", "WAW", "WW", "WAW", "W-W", 11, 2},
      // Two places for the gap, both inside trace 2's chain: as near the start as possible.
      {"gap as early as the score allows", "WAAW", "WAW", "WAAW", "W-AW", 15, 3},
      // ...unless trace 2's chain is broken at the other place.
      {"gap at trace 2's chain break", "WAAW", "WA/W", "WAAW", "WA-W", 15, 3},
      {"gap at trace 1's chain break", "WA/W", "WAAW", "WA-W", "WAAW", 15, 3},
      // A chain end beats a gap inside a chain: the last T is not pulled away from its
      // neighbours (VV--T would score the same).
      {"terminal gap rather than inside", "VVTLT", "VVT", "VVTLT", "VVT--", 1, 3},
      {"tag at the start", "MKV", "MHHHHMKV", "-----MKV", "MHHHHMKV", -1, 3},
      // Equal scores, no gap inside a chain: the last column a pair, both W pair last.
      {"two places at the ends", "WW", "W", "WW", "-W", 0, 1},
      {"two places at the ends, trace 2 longer", "W", "WW", "-W", "WW", 0, 1},
      // Equal scores and gaps inside: from the end back, a pair comes before a longer run of
      // one trace's residues alone, whichever trace it is.
      {"a pair before trace 1 alone", "LRPRDYSGGEFQWDYTSIYWGPVEALLTPYCGA", "DFKQKDCRM",
       "LRPRDYSGGEFQWDYTSIYWGPVEALLTPYCGA", "----DFKQKD--------------------CRM", -31, 2},
      {"a pair before trace 2 alone", "DFKQKDCRM", "LRPRDYSGGEFQWDYTSIYWGPVEALLTPYCGA",
       "----DFKQKD--------------------CRM", "LRPRDYSGGEFQWDYTSIYWGPVEALLTPYCGA", -31, 2},
      // Gaps free: C-W (-2) loses to two gaps; trace 1's residue alone is the last column.
      {"trace 1 alone before trace 2 alone", "C", "W", "-C", "W-", 0, 0, 0, 0},
      {"gap costs as given", "WAW", "WW", "WAW", "W-W", 19, 2, -2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cafit::CompareOptions o = by_sequence();
    o.gap_open = c.gap_open;
    o.gap_extend = c.gap_extend;
    const cafit::Trace a = chain(c.a);
    const cafit::Trace b = chain(c.b, 50);
    const cafit::Comparison r = cafit::compare(a, b, o);
    ASSERT_TRUE(r.alignment.has_value());
    EXPECT_EQ(r.alignment->sequence1, c.aligned1);
    EXPECT_EQ(r.alignment->sequence2, c.aligned2);
    EXPECT_EQ(r.alignment->score, c.score);
    EXPECT_EQ(r.alignment->identical, c.identical);
    // The pairs are the aligned columns, in order.
    std::vector<std::pair<std::int32_t, std::int32_t>> columns;
    std::int32_t i = 0, j = 0;
    for (std::size_t k = 0; k < c.aligned1.size(); ++k) {
      if (c.aligned1[k] != '-' && c.aligned2[k] != '-') columns.emplace_back(i, j);
      i += c.aligned1[k] != '-';
      j += c.aligned2[k] != '-';
    }
    ASSERT_EQ(r.pairs.size(), columns.size());
    EXPECT_EQ(r.alignment->aligned, r.common());
    for (std::size_t k = 0; k < columns.size(); ++k) {
      EXPECT_EQ(r.pairs[k].index1, columns[k].first);
      EXPECT_EQ(r.pairs[k].index2, columns[k].second);
    }
    EXPECT_EQ(r.length1, static_cast<std::int32_t>(a.size()));
    EXPECT_EQ(std::isnan(r.rmsd_double), columns.empty());
  }
}

TEST(Alignment, IdenticalResiduesOnly) {
  // Numbered differently (from 1 and from 50); K-R align but are not the same residue.
  const cafit::Trace a = chain("MKVWL");
  const cafit::Trace b = chain("MRVWL", 50);
  const cafit::Comparison all = cafit::compare(a, b, by_sequence());
  const cafit::Comparison same = cafit::compare(a, b, by_sequence(true));
  EXPECT_EQ(all.common(), 5);
  ASSERT_EQ(same.common(), 4);
  EXPECT_EQ(same.pairs[1].index1, 2);
  EXPECT_EQ(same.alignment->aligned, 5);
  EXPECT_EQ(same.alignment->identical, 4);
  EXPECT_EQ(same.alignment->identity(), 0.8);
  // The markers show which columns the fit used.
  const std::string report = cafit::format_report(same, "a", "b");
  EXPECT_EQ(report.substr(report.find("\n\nSequence") + 2),
            "Sequence alignment score=    26  aligned=   5  identical=   4  identity= 0.800\n"
            "MKVWL\n| |||\nMRVWL\n");
  const std::string all_report = cafit::format_report(all, "a", "b");
  EXPECT_EQ(all_report.substr(all_report.size() - 18), "MKVWL\n|.|||\nMRVWL\n");

  // By number, the same filter: residues 1-5 of both, K-R dropped.
  cafit::CompareOptions numbers;
  numbers.identical_only = true;
  const cafit::Comparison by_number = cafit::compare(a, chain("MRVWL"), numbers);
  EXPECT_FALSE(by_number.alignment.has_value());
  EXPECT_EQ(by_number.common(), 4);

  // Nothing identical: no pair, the no-common-residues message, the alignment still there.
  const cafit::Comparison none = cafit::compare(chain("WWW"), chain("CCC"), by_sequence(true));
  EXPECT_EQ(none.common(), 0);
  EXPECT_EQ(none.alignment->aligned, 3);
  EXPECT_TRUE(std::isnan(none.rmsd_double));
  EXPECT_EQ(cafit::format_report(none, "a", "b"),
            " There is no common residues in the input structures\n");
  const cafit::Comparison unknown = cafit::compare(chain("XX"), chain("XX"), by_sequence(true));
  EXPECT_EQ(unknown.common(), 0);
}

TEST(Alignment, DefaultOptionsAreNumberPairing) {
  const cafit::Trace a = cafit::read_trace(CAFIT_EXAMPLES "/1ubi.pdb");
  const cafit::Trace b = cafit::read_trace(CAFIT_EXAMPLES "/2k39_model2.pdb");
  const cafit::Comparison plain = cafit::compare(a, b);
  const cafit::Comparison with_options = cafit::compare(a, b, cafit::CompareOptions{});
  EXPECT_FALSE(with_options.alignment.has_value());
  EXPECT_EQ(cafit::format_report(with_options, "a", "b"), cafit::format_report(plain, "a", "b"));
  EXPECT_EQ(cafit::format_displacement_file(with_options), cafit::format_displacement_file(plain));
  EXPECT_EQ(with_options.rmsd_double, plain.rmsd_double);
  EXPECT_EQ(with_options.distance_rmsd_double, plain.distance_rmsd_double);
}

TEST(Alignment, OptionsOutsideTheirRangeAreRefused) {
  const cafit::Trace a = chain("MKV");
  cafit::CompareOptions o = by_sequence();
  o.gap_open = 1;
  EXPECT_THROW(cafit::compare(a, a, o), std::invalid_argument);
  o.gap_open = -1001;
  EXPECT_THROW(cafit::compare(a, a, o), std::invalid_argument);
  o.gap_open = -1000;
  o.gap_extend = -1000;
  EXPECT_EQ(cafit::compare(a, a, o).common(), 3);
  o.gap_extend = 1;
  EXPECT_THROW(cafit::compare(a, a, o), std::invalid_argument);
  o = cafit::CompareOptions{};
  o.pairing = static_cast<cafit::Pairing>(7);
  EXPECT_THROW(cafit::compare(a, a, o), std::invalid_argument);
}

// Two traces of the most residues a file may hold: one of them random, the other the same
// with 10 residues left out in the middle (a chain break there) and one changed near each end.
TEST(Alignment, LongestTraces) {
  std::mt19937 rng(20);
  const std::string amino = "ARNDCQEGHILKMFPSTWYV";
  std::string s(static_cast<std::size_t>(cafit::max_residues), 'A');
  for (char& c : s) c = amino[rng() % amino.size()];
  std::string t = s.substr(0, 1500) + s.substr(1510);
  t[5] = t[5] == 'W' ? 'C' : 'W';
  t[2980] = t[2980] == 'W' ? 'C' : 'W';
  const cafit::Comparison r =
      cafit::compare(chain(s), chain(t.substr(0, 1500) + "/" + t.substr(1500)), by_sequence());
  ASSERT_EQ(r.common(), cafit::max_residues - 10);
  std::int32_t score = -10 - 10;
  for (std::size_t k = 0; k < t.size(); ++k)
    score += cafit::blosum62(s[k < 1500 ? k : k + 10], t[k]);
  EXPECT_EQ(r.alignment->score, score);
  EXPECT_EQ(r.alignment->identical, cafit::max_residues - 12);
  EXPECT_EQ(r.pairs[1500].index1, 1510);
  EXPECT_EQ(r.pairs[1500].index2, 1500);
}

}  // namespace
