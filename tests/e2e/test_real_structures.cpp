// Real ubiquitin structures (PDB 2K39 models 1 and 2, PDB 1UBI) compared byte for byte.
//
// The expected numbers were checked once, independently of cafit, with Biopython's
// SVDSuperimposer (its own SVD-based least-squares fit) and numpy, reading the same C-alpha
// atoms with a separate parser and pairing them by residue number:
//   2k39 model 1 onto model 2: RMSD 3.06703, distance RMSD 1.97322,
//     t = (1.8460, -2.4592, 2.2165), u rows (0.9940, -0.0950, 0.0538),
//     (0.0930, 0.9949, 0.0385), (-0.0572, -0.0333, 0.9978);
//   1ubi onto 2k39 model 1: RMSD 2.83212, distance RMSD 2.10982,
//     t = (-16.3605, 11.0741, 17.9805), u rows (0.6779, 0.4267, 0.5987),
//     (0.2419, 0.6395, -0.7297), (-0.6942, 0.6395, 0.3303).
// tests/crosscheck/ repeats that comparison on many more real pairs in every test run.
#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;

TEST(RealStructures, TwoNmrModels) {
  const auto r = run_cafit({"2k39_model1.pdb", "2k39_model2.pdb"}, CAFIT_EXAMPLES);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n"
            "Structure1: 2k39_model  Length=   76\n"
            "Structure2: 2k39_model  Length=   76\n"
            "Number of residues in common=   76\n"
            "RMSD of the common residues=    3.067\n"
            "Distant RMSD of the common residues=    1.973\n"
            "\n"
            "   1.846  -2.459   2.216\n"
            "   0.994  -0.095   0.054\n"
            "   0.093   0.995   0.039\n"
            "  -0.057  -0.033   0.998\n");
}

TEST(RealStructures, CrystalAgainstNmrWithDisplacementFile) {
  ScratchDir dir;
  const auto r =
      run_cafit({"1ubi.pdb", "2k39_model1.pdb", "-o", dir.file("d.pdb")}, CAFIT_EXAMPLES);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n"
            "Structure1: 1ubi.pdb    Length=   76\n"
            "Structure2: 2k39_model  Length=   76\n"
            "Number of residues in common=   76\n"
            "RMSD of the common residues=    2.832\n"
            "Distant RMSD of the common residues=    2.110\n"
            "\n"
            " -16.360  11.074  17.980\n"
            "   0.678   0.427   0.599\n"
            "   0.242   0.640  -0.730\n"
            "  -0.694   0.639   0.330\n");
  const std::string d = read_file(dir.file("d.pdb"));
  EXPECT_EQ(d.substr(0, 64), "ATOM      1  CA  MET     1      -0.418  -1.263   1.270#   1.839\n");
  EXPECT_EQ(d.size(), 76u * 64 + 4);
  // The flexible C-terminal glycine moves most.
  EXPECT_EQ(d.substr(d.size() - 68),
            "ATOM     76  CA  GLY    76     -13.010  -0.373   4.946#  13.923\nTER\n");
}

}  // namespace
