// The run's shared tables, created zero-filled and kept to the end of the run.
#pragma once

#include <cstdint>

#include "input/ca_trace.hpp"
#include "input/pairing.hpp"
#include "run/command_line.hpp"

namespace cafit {

// Residue numbers of both structures, then their counts.
struct Nres {
  int32_t resnum1[max_residues];
  int32_t resnum2[max_residues];
  int32_t count1;
  int32_t count2;
};

// Displacement components of structure 1 (written with the displacement file), then the
// coordinates of structure 2.
struct Stru {
  float dx[max_residues];
  float dy[max_residues];
  float dz[max_residues];
  float x2[max_residues];
  float y2[max_residues];
  float z2[max_residues];
};

// Everything one run holds. A run touches only the pages it uses, so the tables cost
// nothing until written.
struct RunStores {
  RunRequest request;
  Nres nres;
  Stru stru;
  // Structure 1's coordinates and both residue-name tables, held by the driver.
  float x1[max_residues];
  float y1[max_residues];
  float z1[max_residues];
  ResName resname1[max_residues];
  ResName resname2[max_residues];
  Align align;
  double r_1[3 * max_residues];
  double r_2[3 * max_residues];
  double w[max_residues];
};

// The one set of stores of this process.
RunStores& run_stores();

}  // namespace cafit
