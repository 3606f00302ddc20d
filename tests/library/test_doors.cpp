// What the doors (the program, cafit-batch, Python, the page) take from the library: the
// pairing words, the brief of an Error, the alignment's marker line, the models table's cells
// and superpose's range.
#include <gtest/gtest.h>

#include <cafit/cafit.hpp>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

const std::string examples = CAFIT_EXAMPLES;

TEST(Doors, PairingWords) {
  struct Case {
    const char* word;
    bool taken;
    cafit::Pairing pairing;
    bool identical_only;
  };
  const Case cases[] = {
      {"number", true, cafit::Pairing::number, false},
      {"sequence", true, cafit::Pairing::sequence, false},
      {"identical", true, cafit::Pairing::sequence, true},
      // Every byte counts: no case folding, no blanks, no prefixes.
      {"Number", false, cafit::Pairing::sequence, true},
      {"sequence ", false, cafit::Pairing::sequence, true},
      {"ident", false, cafit::Pairing::sequence, true},
      {"", false, cafit::Pairing::sequence, true},
  };
  for (const Case& c : cases) {
    // Options that differ from every word's, so that a field set or left shows.
    cafit::CompareOptions options;
    options.pairing = cafit::Pairing::sequence;
    options.identical_only = true;
    options.gap_open = -3;
    EXPECT_EQ(cafit::set_pairing(c.word, options), c.taken) << c.word;
    EXPECT_EQ(options.pairing, c.pairing) << c.word;
    EXPECT_EQ(options.identical_only, c.identical_only) << c.word;
    EXPECT_EQ(options.gap_open, -3) << c.word;
  }
  EXPECT_EQ(cafit::pairing_words, "number, sequence or identical");
}

// The brief of each way a file can fail is the program's two lines in one, without their
// prefixes: what every door but the program shows.
TEST(Doors, TheBriefOfAnErrorIsTheProgramsTwoLines) {
  cafit_test::ScratchDir dir;
  const std::string bad = dir.file("bad.pdb");
  cafit_test::write_file(bad, "HEADER\nATOM      1  CA  ALA A   1       1.2.3   0.000   0.000\n");
  const std::string model = examples + "/1ubi.pdb";
  for (const std::string& broken : {bad, dir.file("missing.pdb"), dir.path}) {
    const cafit_test::RunResult run = cafit_test::run_cafit({broken, model});
    ASSERT_EQ(run.status, 2) << broken;
    try {
      cafit::read_trace(broken);
      ADD_FAILURE() << broken << " was read";
    } catch (const cafit::Error& e) {
      EXPECT_EQ("cafit: " + e.where() + "\ncafit: error: " + e.reason() + "\n", run.err);
      EXPECT_EQ(e.brief(), e.where() + ": " + e.reason());
    }
  }
  try {
    cafit::read_trace(bad);
  } catch (const cafit::Error& e) {
    EXPECT_EQ(e.brief(),
              "bad field in '" + bad + "', line 2: Bad value during floating point read");
  }
}

// The marker line of the report: one character a column, '|' for a pair of the same residue,
// '.' for a pair of different ones, a blank for a column without a pair.
TEST(Doors, AlignmentMarkers) {
  const cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  cafit::Trace other = ubi;
  other.residues.erase(other.residues.begin() + 20, other.residues.begin() + 25);  // a gap
  other.residues[40].name = {'T', 'R', 'P'};                                       // a mutation
  cafit::CompareOptions options;
  cafit::set_pairing("sequence", options);
  for (const bool identical : {false, true}) {
    options.identical_only = identical;
    const cafit::Comparison c = cafit::compare(ubi, other, options);
    const std::string markers = cafit::alignment_markers(c);
    ASSERT_TRUE(c.alignment);
    ASSERT_EQ(markers.size(), c.alignment->sequence1.size());
    // The report prints the same line between the two sequences.
    const std::string report = cafit::format_report(c, "a", "b");
    EXPECT_NE(
        report.find(c.alignment->sequence1 + "\n" + markers + "\n" + c.alignment->sequence2 + "\n"),
        std::string::npos);
    std::size_t bars = 0;
    std::size_t dots = 0;
    std::size_t blanks = 0;
    for (const char m : markers) {
      bars += m == '|';
      dots += m == '.';
      blanks += m == ' ';
    }
    EXPECT_EQ(bars + dots + blanks, markers.size());
    EXPECT_EQ(bars + dots, c.pairs.size());
    EXPECT_EQ(bars, static_cast<std::size_t>(c.alignment->identical));
    EXPECT_EQ(dots, identical ? 0u : 1u);  // the mutation pairs only without identical_only
    EXPECT_EQ(blanks, identical ? 6u : 5u);
  }
  EXPECT_EQ(cafit::alignment_markers(cafit::compare(ubi, other)), "");
}

// The cells of the models table after the model's own: the report's numbers as it prints
// them, the scores, the alignment, the status and the message.
TEST(Doors, TableCells) {
  const cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  const cafit::Trace m2 = cafit::read_trace(examples + "/2k39_model2.pdb");
  cafit::CompareOptions by_sequence;
  cafit::set_pairing("sequence", by_sequence);
  const cafit::Comparison c = cafit::compare(m2, m1, by_sequence);
  const cafit::Scores s = cafit::score(m2, m1, c);
  const cafit::TableColumns all{true, true, true};
  EXPECT_EQ(all.header(),
            "model\tmodel_number\tlength\treference_length\tcommon\trmsd\tdrmsd\ttm_score\tmaxsub\t"
            "gdt_ts\tgdt_ha\tlddt\taligned\tidentity\talignment1\talignment2\tstatus\tmessage\t"
            "numbering_hint\n");
  std::string row;
  EXPECT_EQ(cafit::append_compared_cells(row, all, c, &s), cafit::RowStatus::ok);
  const std::string seq = c.alignment->sequence1;
  EXPECT_EQ(row, "76\t76\t76\t3.067\t1.973\t0.8637\t0.8676\t0.9013\t0.7467\t0.8166\t76\t1.000\t" +
                     seq + "\t" + seq + "\tok\t\t\n");
  row.clear();
  EXPECT_EQ(cafit::append_compared_cells(row, cafit::TableColumns{}, c), cafit::RowStatus::ok);
  EXPECT_EQ(row, "76\t76\t76\t3.067\t1.973\tok\t\t\n");

  // Nothing in common: the no-common-residues row whatever the columns, the scores unread.
  cafit::Trace moved = m2;
  for (cafit::Residue& r : moved.residues) r.number += 1000;
  row.clear();
  EXPECT_EQ(cafit::append_compared_cells(row, all, cafit::compare(moved, m1)),
            cafit::RowStatus::no_common_residues);
  EXPECT_EQ(row, std::string(14, '\t') +
                     "no-common-residues\tThere is no common residues in the input structures\t\n");
  row.clear();
  cafit::append_failed_cells(row, cafit::TableColumns{true, false, false}, cafit::RowStatus::error,
                             "a\tb\rc\nd");
  EXPECT_EQ(row, "\t\t\t\t\terror\ta b c d\t\n");
  EXPECT_EQ(cafit::status_word(cafit::RowStatus::no_c_alpha), "no-c-alpha");
  EXPECT_EQ(cafit::no_c_alpha_message("x.pdb"), "no C-alpha atom in 'x.pdb'");
  EXPECT_EQ(cafit::no_c_alpha_message("x.pdb", 3), "no C-alpha atom in model 3 of 'x.pdb'");
}

// Point sets outside the range the superposition computes reliably are refused, for C++
// callers as for Python's; sets the superposition flags itself are left to it.
TEST(Doors, SuperposeRange) {
  // Ten points of a given spread S (the sum of squared distances from their centroid),
  // moved by an offset along x.
  auto points = [](double spread, double offset) {
    std::vector<double> p = {1, 2, 0, -1, 0,  3, 0,  -2, 1, 2, 1,  -1, -2, 0, -3,
                             0, 1, 2, 3,  -1, 0, -3, 0,  1, 1, -1, 1,  -1, 1, -2};
    double mean[3] = {0, 0, 0};
    for (std::size_t k = 0; k < p.size(); ++k) mean[k % 3] += p[k] / 10.0;
    double s = 0.0;
    for (std::size_t k = 0; k < p.size(); ++k) {
      p[k] -= mean[k % 3];
      s += p[k] * p[k];
    }
    for (std::size_t k = 0; k < p.size(); ++k) {
      p[k] *= std::sqrt(spread / s);
      if (k % 3 == 0) p[k] += offset;
    }
    return p;
  };
  const std::vector<double> unit = points(1.0, 0.0);
  struct Case {
    std::vector<double> x;
    std::vector<double> weights;
    const char* refused;  // the start of the reason, or nullptr
  };
  const std::vector<double> none;
  const Case cases[] = {
      {points(1e-27, 0.0), none, "x is outside the range superpose computes reliably: the"},
      {points(1e27, 0.0), none, "x is outside the range superpose computes reliably: the"},
      {points(0.9e-20, 0.0), none, "x is outside"},
      {points(1.0, 2e8 * std::sqrt(0.1)), none, "x is outside"},  // 2e8 times the RMS
      {unit, std::vector<double>(10, 1e-30), "x is outside"},     // the weights' scale
      {points(1.1e-20, 0.0), none, nullptr},
      {points(0.9e20, 0.0), none, nullptr},
      {points(1.0, 0.9e8 * std::sqrt(0.1)), none, nullptr},
      {std::vector<double>(30, 1e-30), none, nullptr},               // all at one place: not_unique
      {points(1e-27, 0.0), std::vector<double>(10, -1.0), nullptr},  // bad_weights
      {points(1e-27, 0.0), std::vector<double>(10, 0.0), nullptr},   // bad_weights
  };
  for (const Case& c : cases) {
    const double* w = c.weights.empty() ? nullptr : c.weights.data();
    if (c.refused != nullptr) {
      try {
        cafit::superpose(c.x.data(), unit.data(), 10, w);
        ADD_FAILURE() << c.refused << ": not refused";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.refused, 0), 0u) << e.what();
      }
      // The same set as y: named y.
      EXPECT_THROW(cafit::superpose(unit.data(), c.x.data(), 10, w), std::invalid_argument);
    } else {
      EXPECT_NO_THROW(cafit::superpose(c.x.data(), unit.data(), 10, w));
    }
  }
  EXPECT_EQ(cafit::superpose(std::vector<double>(30, 1e-30).data(), unit.data(), 10).status,
            cafit::FitStatus::not_unique);
  try {
    cafit::superpose(unit.data(), points(1e-27, 0.0).data(), 10);
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "y is outside the range superpose computes reliably: the weighted sum of squared "
              "distances of its points from their centroid is 1e-27, not within [1e-20, 1e+20] "
              "(scale the coordinates or the weights)");
  }
}

}  // namespace
