// Every case DockQ's own outputs are kept for (../shared/data/dockq): the same mapping, the same
// interfaces, and every printed value equal to its 3 decimals.
#include <gtest/gtest.h>

#include <cafit/complex.hpp>
#include <cafit/structure.hpp>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "complex/dockq_expected.hpp"

namespace {

std::string three(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

using dockq_expected::Case;
using dockq_expected::cases;
using dockq_expected::dockq_data;
using dockq_expected::Expected;
using dockq_expected::ExpectedInterface;
using dockq_expected::read_expected;

class DockqCase : public ::testing::TestWithParam<Case> {};

TEST_P(DockqCase, SameMappingAndEveryValue) {
  const Case& c = GetParam();
  const Expected e = read_expected(dockq_data + "expected/" + c.expected);
  // With no expected interfaces the loop below would check nothing, so an empty list stops the
  // test here, as does one whose length differs from the interface count read with it.
  ASSERT_GT(e.faces.size(), 0u);
  ASSERT_EQ(e.faces.size(), static_cast<std::size_t>(e.interfaces));
  const cafit::Structure model = cafit::read_structure(dockq_data + "examples/" + c.model);
  const cafit::Structure native = cafit::read_structure(dockq_data + "examples/" + c.native);
  cafit::ComplexOptions options;
  options.mapping = c.mapping;
  options.allowed_mismatches = c.allowed_mismatches;
  options.pair_by_number = c.by_number;
  options.capri_peptide = c.capri_peptide;
  const cafit::ComplexComparison r =
      cafit::compare_complexes(model.models.front(), native.models.front(), options);
  EXPECT_EQ(cafit::mapping_text(r), e.mapping);
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(r.dockq.has_value());
  EXPECT_EQ(three(*r.dockq), e.total);
  // Also fatal: the loop indexes both lists with the same k.
  ASSERT_EQ(r.interfaces.size(), e.faces.size());
  // Chain indices in the scores refer to the first model of each structure, the ones passed to the
  // comparison.
  auto name = [](const cafit::StructureModel& m, std::size_t k) { return m.chains[k].name; };
  for (std::size_t k = 0; k < r.interfaces.size(); ++k) {
    const cafit::InterfaceScores& s = r.interfaces[k];
    const ExpectedInterface& x = e.faces[k];  // the interfaces in DockQ's order
    SCOPED_TRACE("interface " + x.reference);
    // The joined names keep the order of the pair: chains A and B give "AB", which does not match
    // "BA".
    EXPECT_EQ(name(native.models.front(), s.reference_chain1) +
                  name(native.models.front(), s.reference_chain2),
              x.reference);
    EXPECT_EQ(
        name(model.models.front(), s.model_chain1) + name(model.models.front(), s.model_chain2),
        x.model);
    // A missing key makes at() throw, which fails the test instead of comparing with an empty
    // string.
    EXPECT_EQ(three(s.dockq), x.values.at("DockQ"));
    EXPECT_EQ(three(s.irmsd), x.values.at("iRMSD"));
    EXPECT_EQ(three(s.lrmsd), x.values.at("LRMSD"));
    EXPECT_EQ(three(s.fnat), x.values.at("fnat"));
    EXPECT_EQ(three(s.fnonnat), x.values.at("fnonnat"));
    EXPECT_EQ(three(s.f1), x.values.at("F1"));
    EXPECT_EQ(std::to_string(s.clashes), x.values.at("clashes"));
  }
}

// Each case runs as a separate test named by case_name; GoogleTest needs these names unique.
INSTANTIATE_TEST_SUITE_P(Expected, DockqCase, ::testing::ValuesIn(cases),
                         dockq_expected::case_name);

}  // namespace
