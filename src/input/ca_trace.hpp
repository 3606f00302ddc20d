// Reading the C-alpha trace of one structure file in PDB text format.
#pragma once

#include <cstdint>
#include <string_view>

namespace cafit {

// Residues a structure may have; a file with more C-alpha records before its first TER is
// refused rather than compared truncated.
constexpr int max_residues = 3000;

// A residue name: three characters as they stand in columns 18-20.
struct ResName {
  char text[3];
};

// Where one structure's trace goes: its count and tables of max_residues entries.
struct TraceSlot {
  int32_t* count;
  int32_t* resnum;
  ResName* resname;
  float* x;
  float* y;
  float* z;
};

// Reads every ATOM record of a C-alpha atom (alternate location blank or "A") before the
// first line beginning "TER" into `slot`: residue name, residue number, coordinates.
// The file is closed before this returns. Failures stop the run.
void read_ca_trace(std::string_view name_text, const TraceSlot& slot);

}  // namespace cafit
