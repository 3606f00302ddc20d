// `--pair structure` end to end: the report and its alignment block, the scores asked for, both
// orders, --json, --scores and -o over the structural pairs, and the options' errors.
#include <gtest/gtest.h>

#include <cafit/compare.hpp>
#include <cafit/json.hpp>
#include <cafit/read.hpp>
#include <cafit/report.hpp>
#include <cafit/scores.hpp>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::run_cafit;
using cafit_test::ScratchDir;

const std::string examples = CAFIT_EXAMPLES;
const std::string fixtures = std::string(CAFIT_EXAMPLES) + "/../tests/align/fixtures";

std::string fit_lines(const cafit::Fit& fit) {
  std::string out;
  out += cafit::format_decimal(fit.translation[0]) + cafit::format_decimal(fit.translation[1]) +
         cafit::format_decimal(fit.translation[2]) + "\n";
  for (const auto& row : fit.rotation) {
    out += cafit::format_decimal(row[0]) + cafit::format_decimal(row[1]) +
           cafit::format_decimal(row[2]) + "\n";
  }
  return out;
}

// The block the report prints after its eleven lines, written out from the alignment's numbers.
std::string structure_block(const cafit::StructureAlignment& a) {
  const std::string count = std::to_string(a.aligned_length);
  std::string out = "\nStructural alignment  aligned=" + std::string(5 - count.size(), ' ') +
                    count + "  RMSD=" + cafit::format_decimal(a.rmsd) +
                    "  identity=" + cafit::format_decimal(a.sequence_identity, 6, 3) + "\n";
  out += a.sequence1 + "\n" + a.markers + "\n" + a.sequence2 + "\n";
  const auto score = [&out](const cafit::AlignedScore& s, const std::string& what) {
    out += "\nTM-score= " + cafit::format_decimal(s.tm_score, 8, 5) +
           "  d0=" + cafit::format_decimal(s.d0) + "  L=" + cafit::format_decimal(s.length, 8, 1) +
           "  " + what + "\n" + fit_lines(s.fit);
  };
  score(a.by_second, "by structure 2");
  score(a.by_first, "by structure 1");
  if (a.has_average) score(a.by_average, "by the average length");
  if (a.has_length) score(a.by_length, "by the given length");
  if (a.has_d0) score(a.by_d0, "with the given d0");
  return out;
}

// The text of a member of a JSON object whose value is an object: from its key to its closing
// brace (no string in it holds a brace).
std::string object_member(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\":{");
  if (at == std::string::npos) return std::string();
  int depth = 0;
  for (std::size_t k = json.find('{', at); k < json.size(); ++k) {
    depth += json[k] == '{' ? 1 : json[k] == '}' ? -1 : 0;
    if (depth == 0) return json.substr(at, k + 1 - at);
  }
  return std::string();
}

struct ZincFingers {
  cafit::Trace a = cafit::read_trace(fixtures + "/1zaa1.pdb");
  cafit::Trace b = cafit::read_trace(fixtures + "/2drp1.pdb");
};

TEST(StructurePairing, ReportIsTheStructuralPairsReportThenTheAlignmentBlock) {
  const ZincFingers z;
  struct Case {
    std::vector<std::string> options;
    bool average;
    double length;
    double d0;
  };
  // The options anywhere, before or after --pair and the names.
  const Case cases[] = {
      {{"--pair", "structure"}, false, 0.0, 0.0},
      {{"--tm-average", "--pair", "structure"}, true, 0.0, 0.0},
      {{"--pair", "structure", "--tm-length", "40", "--tm-d0", "2.5", "--tm-average"},
       true,
       40.0,
       2.5},
      {{"--tm-d0", "9", "--tm-d0", "4", "--pair", "structure"}, false, 0.0, 4.0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"1zaa1.pdb", "2drp1.pdb"};
    args.insert(args.begin() + 1, c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const auto r = run_cafit(args, fixtures);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    cafit::CompareOptions options;
    options.pairing = cafit::Pairing::structure;
    options.structure_scores.by_average = c.average;
    options.structure_scores.by_length = c.length;
    options.structure_scores.d0 = c.d0;
    const cafit::Comparison comparison = cafit::compare(z.a, z.b, options);
    ASSERT_TRUE(comparison.structure_alignment);
    const cafit::StructureAlignment& al = *comparison.structure_alignment;
    EXPECT_EQ(al.has_average, c.average);
    EXPECT_EQ(al.has_length, c.length > 0);
    EXPECT_EQ(al.has_d0, c.d0 > 0);
    // The eleven lines of the report over the structural pairs, then the block.
    cafit::Comparison report_only = comparison;
    report_only.structure_alignment.reset();
    EXPECT_EQ(r.out,
              cafit::format_report(report_only, "1zaa1.pdb", "2drp1.pdb") + structure_block(al));
    EXPECT_NE(r.out.find("Number of residues in common=   " + std::to_string(al.aligned_length)),
              std::string::npos);
  }
}

// Both orders: the same pairs swapped, the TM-scores swapped to the bit (the JSON's shortest
// decimal texts equal), the same RMSD, identity, distances and markers.
TEST(StructurePairing, BothOrdersGiveTheSamePairsAndScores) {
  const std::string ubi = examples + "/1ubi.pdb";
  const std::string nmr = examples + "/2k39_model1.pdb";
  const std::string zaa = fixtures + "/1zaa1.pdb";
  const std::string drp = fixtures + "/2drp1.pdb";
  const std::pair<std::string, std::string> files[] = {{zaa, drp}, {ubi, drp}, {nmr, ubi}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.first + " " + f.second);
    const auto ab = run_cafit(
        {f.first, f.second, "--pair", "structure", "--json", "--tm-average", "--tm-length", "50"});
    const auto ba = run_cafit(
        {f.second, f.first, "--pair", "structure", "--json", "--tm-average", "--tm-length", "50"});
    ASSERT_EQ(ab.status, 0) << ab.err;
    ASSERT_EQ(ba.status, 0) << ba.err;
    const cafit::Trace t1 = cafit::read_trace(f.first);
    const cafit::Trace t2 = cafit::read_trace(f.second);
    cafit::CompareOptions options;
    options.pairing = cafit::Pairing::structure;
    options.structure_scores.by_average = true;
    options.structure_scores.by_length = 50;
    const cafit::Comparison c = cafit::compare(t1, t2, options);
    const cafit::Comparison d = cafit::compare(t2, t1, options);
    const std::string whole = object_member(ab.out, "structure_alignment");
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(whole, object_member(cafit::format_json(c), "structure_alignment"));
    EXPECT_EQ(object_member(ba.out, "structure_alignment"),
              object_member(cafit::format_json(d), "structure_alignment"));
    const cafit::StructureAlignment& x = *c.structure_alignment;
    const cafit::StructureAlignment& y = *d.structure_alignment;
    EXPECT_EQ(x.first, y.second);
    EXPECT_EQ(x.second, y.first);
    EXPECT_EQ(x.by_first.tm_score, y.by_second.tm_score);
    EXPECT_EQ(x.by_second.tm_score, y.by_first.tm_score);
    EXPECT_EQ(x.by_average.tm_score, y.by_average.tm_score);
    EXPECT_EQ(x.by_length.tm_score, y.by_length.tm_score);
    EXPECT_EQ(x.rmsd, y.rmsd);
    EXPECT_EQ(x.sequence_identity, y.sequence_identity);
    EXPECT_EQ(x.distance, y.distance);
    EXPECT_EQ(x.markers.size(), y.markers.size());
    // The printed texts of the swapped scores, as the JSON holds them.
    const auto member = [](const std::string& json, const std::string& key) {
      const std::size_t at = json.find("\"" + key + "\":{\"tm_score\":");
      if (at == std::string::npos) return std::string();
      const std::size_t from = json.find(':', json.find(':', at) + 1) + 1;
      return json.substr(from, json.find(',', from) - from);
    };
    EXPECT_EQ(member(ab.out, "by_structure1"), member(ba.out, "by_structure2"));
    EXPECT_EQ(member(ab.out, "by_structure2"), member(ba.out, "by_structure1"));
    EXPECT_EQ(member(ab.out, "by_average"), member(ba.out, "by_average"));
    EXPECT_FALSE(member(ab.out, "by_structure1").empty());
  }
}

// --scores scores the structural pairs (after the alignment block), -o lists the displacements
// of the least-squares fit of those pairs, and --json holds the scores too.
TEST(StructurePairing, ScoresAndDisplacementsAreThoseOfTheStructuralPairs) {
  const ZincFingers z;
  ScratchDir dir;
  const std::string moved = dir.file("d.pdb");
  const auto r = run_cafit(
      {"1zaa1.pdb", "2drp1.pdb", "--scores", "--pair", "structure", "-o", moved}, fixtures);
  ASSERT_EQ(r.status, 0) << r.err;
  cafit::CompareOptions options;
  options.pairing = cafit::Pairing::structure;
  const cafit::Comparison c = cafit::compare(z.a, z.b, options);
  const cafit::Scores s = cafit::score(z.a, z.b, c);
  EXPECT_EQ(r.out, cafit::format_report(c, "1zaa1.pdb", "2drp1.pdb") + cafit::format_scores(s));
  EXPECT_EQ(cafit_test::read_file(moved), cafit::format_displacement_file(c));
  EXPECT_NEAR(s.tm_score, c.structure_alignment->by_second.tm_score, 0.01);
  const auto j =
      run_cafit({"1zaa1.pdb", "2drp1.pdb", "--scores", "--pair", "structure", "--json"}, fixtures);
  ASSERT_EQ(j.status, 0) << j.err;
  const std::string library = cafit::format_json(c, s);
  for (const char* key : {"structure_alignment", "scores"}) {
    EXPECT_FALSE(object_member(j.out, key).empty()) << key;
    EXPECT_EQ(object_member(j.out, key), object_member(library, key)) << key;
  }
  // Most of these pairs join different residues, as they should: no hint that the numbering
  // differs, the pairs being none by number.
  EXPECT_GT(c.differing_names, 10);
  EXPECT_NE(j.out.find("\"numbering_hint\":null"), std::string::npos);
  // The JSON's pairs are the structural pairs, in order.
  std::size_t pairs = 0;
  for (std::size_t at = j.out.find("\"residue1\""); at != std::string::npos;
       at = j.out.find("\"residue1\"", at + 1)) {
    ++pairs;
  }
  EXPECT_EQ(c.pairs.size(), pairs);
}

TEST(StructurePairing, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string needs =
      "cafit: error: the TM-scores by the average length, by a given length and with a given "
      "d0 are those of the alignment by structure\n";
  const std::string length = "cafit: error: --tm-length takes a length above 0 (residues)\n";
  const std::string d0 = "cafit: error: --tm-d0 takes a distance above 0 (A)\n";
  const Case cases[] = {
      {{"1zaa1.pdb", "2drp1.pdb", "--tm-average"},
       "cafit: --tm-average without --pair structure\n" + needs},
      {{"1zaa1.pdb", "2drp1.pdb", "--pair", "sequence", "--tm-length", "30"},
       "cafit: --tm-length without --pair structure\n" + needs},
      {{"--tm-d0", "3", "--pair", "structure", "--pair", "number", "1zaa1.pdb", "2drp1.pdb"},
       "cafit: --tm-d0 without --pair structure\n" + needs},
      {{"1zaa1.pdb", "2drp1.pdb", "--pair", "structure", "--tm-length"},
       "cafit: no value for --tm-length\n" + length},
      {{"1zaa1.pdb", "2drp1.pdb", "--pair", "structure", "--tm-length", "0"},
       "cafit: bad value '0' for --tm-length\n" + length},
      {{"1zaa1.pdb", "2drp1.pdb", "--pair", "structure", "--tm-length", "-5"},
       "cafit: bad value '-5' for --tm-length\n" + length},
      {{"1zaa1.pdb", "2drp1.pdb", "--pair", "structure", "--tm-d0", "1e99"},
       "cafit: bad value '1e99' for --tm-d0\n" + d0},
      {{"1zaa1.pdb", "2drp1.pdb", "--pair", "structure", "--tm-d0", "four"},
       "cafit: bad value 'four' for --tm-d0\n" + d0},
      {{"1zaa1.pdb", "2drp1.pdb", "--pair", "structure", "--tm-d0", "4 A"},
       "cafit: bad value '4 A' for --tm-d0\n" + d0},
      {{"1zaa1.pdb", "2drp1.pdb", "--tm-averag"},
       "cafit: unknown option '--tm-averag'\ncafit: error: did you mean --tm-average? (a file "
       "of that name goes after --)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = run_cafit(c.args, fixtures);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The values of the options are no file names: one name is the count message.
  const auto one = run_cafit({"1zaa1.pdb", "--pair", "structure", "--tm-length", "30"}, fixtures);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, " Error, please enter two PDB files\n");
}

}  // namespace
