// DockQ's own outputs for its example complexes (../shared/data/dockq): the cases, their
// options, and what DockQ printed for each, read from expected/.
#ifndef CAFIT_TESTS_COMPLEX_DOCKQ_EXPECTED_HPP_
#define CAFIT_TESTS_COMPLEX_DOCKQ_EXPECTED_HPP_

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dockq_expected {

// Parses the text DockQ printed into strings and a count, and lists the runs to compare with it.
// Each Case names a model, a native structure and an output file; read_expected parses such a file
// in either layout, and case_name derives the test's name from the same Case. Scores stay as
// printed text, so no rounding is added here. The cases hold bare file names, and dockq_data ends
// in a slash so that they can be appended to it.
inline const std::string dockq_data = std::string(CAFIT_SHARED_DATA) + "/dockq/";

// Chain names are joined without a separator and in printed order, so the first of reference
// corresponds to the first of model.
struct ExpectedInterface {
  std::string reference;  // "AB": the two native chains as printed
  std::string model;
  std::map<std::string, std::string> values;  // "DockQ" -> "0.994", ..., "clashes" -> "0"
};

// The first three fields come from the "Total" line and keep their defaults if there is none;
// faces fills separately, in file order.
struct Expected {
  int interfaces = 0;
  std::string total;
  std::string mapping;
  std::vector<ExpectedInterface> faces;
};

// Reads both layouts DockQ prints: a block per interface ("Native chains: A, B", then tab-indented
// "key: value" lines), or a line per interface ("DockQ 0.995 iRMSD ... mapping BC:AD ...").
inline Expected read_expected(const std::string& path) {
  std::ifstream in(path);
  // A failed expectation does not stop the function: an unreadable file gives an Expected with no
  // faces.
  EXPECT_TRUE(in.good()) << path;
  Expected e;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    // Extraction skips the leading tab of an indented line; on a blank line first stays empty and
    // no branch matches.
    words >> first;
    if (first == "Total") {
      const std::size_t over = line.find(" over ");
      const std::size_t colon = line.find(": ", over);
      // The 6 is the length of " over "; stoi stops at the first character after the digits.
      e.interfaces = std::stoi(line.substr(over + 6));
      std::istringstream rest(line.substr(colon + 2));
      std::string with;
      rest >> e.total >> with >> e.mapping;
    } else if (line.rfind("Native chains: ", 0) == 0) {
      ExpectedInterface face;
      const std::string chains = line.substr(line.find(": ") + 2);  // "A, B"
      // For "A, B" the comma is at 1, so this joins "A" with the text from 3, "B", into "AB".
      face.reference = chains.substr(0, chains.find(',')) + chains.substr(chains.find(", ") + 2);
      e.faces.push_back(face);
    } else if (line.size() > 1 && line[0] == '\t' && !e.faces.empty()) {
      const std::size_t colon = line.find(": ");
      // In "\tDockQ: 0.994" the colon is at 6: the key is the 5 characters after the tab, and the
      // value starts at 8.
      const std::string key = line.substr(1, colon - 1);
      const std::string value = line.substr(colon + 2);
      if (key == "Model chains") {
        e.faces.back().model =
            value.substr(0, value.find(',')) + value.substr(value.find(", ") + 2);
      } else {
        e.faces.back().values[key] = value;
      }
    } else if (first == "DockQ") {
      ExpectedInterface face;
      // The first word is already consumed, so it serves as the first key; after that, values and
      // keys alternate.
      std::string key = first;
      std::string value;
      while (words >> value) {
        if (key == "mapping") {
          // Here the model's chains come first: "BC:AD" gives model "BC" and reference "AD".
          face.model = value.substr(0, value.find(':'));
          face.reference = value.substr(value.find(':') + 1);
          break;
        }
        face.values[key] = value;
        words >> key;
      }
      e.faces.push_back(face);
    }
  }
  return e;
}

// The table below fills these fields by position, so their order must match its rows.
struct Case {
  const char* model;
  const char* native;
  const char* expected;
  const char* mapping;
  int allowed_mismatches;
  bool by_number;
  bool capri_peptide;
};

// The first two rows share an expected file and differ only in by_number, so both ways of pairing
// must give the same output.
inline const Case cases[] = {
    {"1A2K_r_l_b.model.pdb.gz", "1A2K_r_l_b.pdb.gz", "1A2K.dockq", "", 0, false, false},
    {"1A2K_r_l_b.model.pdb.gz", "1A2K_r_l_b.pdb.gz", "1A2K.dockq", "", 0, true, false},
    {"dimer_dimer.model.pdb.gz", "dimer_dimer.pdb.gz", "dimer_dimer.dockq", "", 0, false, false},
    {"model.pdb.gz", "native.pdb.gz", "model.dockq", "", 1, false, false},
    {"1EXB_r_l_b.model.pdb.gz", "1EXB_r_l_b.pdb.gz", "1EXB.dockq", "", 0, false, false},
    {"1EXB_r_l_b.model.pdb.gz", "1EXB_r_l_b.pdb.gz", "1EXB_AB.BA.dockq", "AB*:BA*", 0, false,
     false},
    {"1EXB_r_l_b.model.pdb.gz", "1EXB_r_l_b.pdb.gz", "1EXB_.ABC.dockq", ":ABC", 0, false, false},
    {"1EXB_r_l_b.model.pdb.gz", "1EXB_r_l_b.pdb.gz", "1EXB_ABCDEFGH.BADCFEHG.dockq",
     "ABCDEFGH:BADCFEHG", 0, false, false},
    {"1EXB_r_l_b.model.pdb.gz", "1EXB_r_l_b.pdb.gz", "1EXB_DH.AE.dockq", "DH:AE", 0, false, false},
    {"1EXB_r_l_b.model.pdb.gz", "1EXB.cif.gz", "1EXB_DH.AE_cif.dockq", "DH:AE", 0, false, false},
    {"6qwn-assembly1.cif.gz", "6qwn-assembly2.cif.gz", "6q2n_peptide.dockq", "", 0, false, true},
};

// A test's name for a case: its expected file's stem, "_by_number" when paired by number.
inline std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  std::string n = param.param.expected;
  // Cutting at ".dockq" and not at the first dot keeps "1EXB_AB.BA" and "1EXB_DH.AE" apart.
  n = n.substr(0, n.find(".dockq"));
  std::string out;
  // GoogleTest takes only letters, digits and underscores in these names, so "1EXB_.ABC" becomes
  // "1EXB__ABC". The cast is needed because isalnum is undefined for negative values.
  for (const char ch : n) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  if (param.param.by_number) out += "_by_number";
  return out;
}

}  // namespace dockq_expected

#endif  // CAFIT_TESTS_COMPLEX_DOCKQ_EXPECTED_HPP_
