// Every case DockQ's own outputs are kept for, through the program as a user runs it:
// `cafit --complex MODEL NATIVE` with the case's options gives DockQ's mapping, its interfaces
// in its order, and every value DockQ prints to its 3 decimals. (Beside the library's test of
// the same cases, not among tests/e2e: the valgrind step would run these 11 whole complexes
// under memcheck for minutes; the e2e suite of complexes runs smaller ones there.)
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "complex/dockq_expected.hpp"
#include "support/run_binary.hpp"

namespace {

using dockq_expected::Case;

std::vector<std::string> arguments(const Case& c) {
  std::vector<std::string> args = {"--complex", dockq_expected::dockq_data + "examples/" + c.model,
                                   dockq_expected::dockq_data + "examples/" + c.native};
  if (*c.mapping != '\0') args.insert(args.end(), {"--mapping", c.mapping});
  if (c.allowed_mismatches > 0) {
    args.insert(args.end(), {"--allowed-mismatches", std::to_string(c.allowed_mismatches)});
  }
  if (c.by_number) args.insert(args.end(), {"--pair", "number"});
  if (c.capri_peptide) args.push_back("--capri-peptide");
  return args;
}

class DockqProgram : public ::testing::TestWithParam<Case> {};

TEST_P(DockqProgram, SameMappingAndEveryPrintedValue) {
  const Case& c = GetParam();
  const dockq_expected::Expected e =
      dockq_expected::read_expected(dockq_expected::dockq_data + "expected/" + c.expected);
  ASSERT_GT(e.faces.size(), 0u);
  const cafit_test::RunResult run = cafit_test::run_cafit(arguments(c));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  std::string line;
  std::string mapping;
  std::string total;
  std::string interfaces;
  std::vector<std::vector<std::string>> faces;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "Chain" && w.size() == 3 && w[1] == "mapping=") mapping = w[2];
    if (w[0] == "Interface") faces.push_back(w);
    if (w[0] == "DockQ=") {
      total = w[1];
      interfaces = w[5];
    }
  }
  EXPECT_EQ(mapping, e.mapping);
  EXPECT_EQ(total, e.total);
  EXPECT_EQ(interfaces, std::to_string(e.interfaces));
  ASSERT_EQ(faces.size(), e.faces.size()) << run.out;
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const std::vector<std::string>& f = faces[k];
    const dockq_expected::ExpectedInterface& x = e.faces[k];
    SCOPED_TRACE("interface " + x.reference);
    ASSERT_EQ(f.size(), 10u);
    const std::string& chains = f[9];  // model:reference, one character a chain
    EXPECT_EQ(chains, x.model + ":" + x.reference);
    const char* keys[] = {"DockQ", "iRMSD", "LRMSD", "fnat", "fnonnat", "F1", "clashes"};
    for (std::size_t j = 0; j < 7; ++j) EXPECT_EQ(f[1 + j], x.values.at(keys[j])) << keys[j];
  }
}

INSTANTIATE_TEST_SUITE_P(Expected, DockqProgram, ::testing::ValuesIn(dockq_expected::cases),
                         dockq_expected::case_name);

}  // namespace
