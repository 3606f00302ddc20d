// The fit of the pairs and the eleven-line summary report.
#pragma once

#include <cstdint>
#include <string_view>

namespace cafit {

struct FitResult {
  double rms;
  double u[9];  // column-major: u[i + 3*j] is row i, column j
  double t[3];
  int32_t ier;
  float rmsd;
  float distance_rmsd;
};

struct ReportInput {
  std::string_view name1;  // file-name texts as given on the command line
  std::string_view name2;
  int32_t count1;
  int32_t count2;
  int32_t n;  // pairs
  const double* r_1;
  const double* r_2;
  const double* w;
};

// Fits r_1 onto r_2 (all weights in w), derives both RMSD values and prints the report.
FitResult fit_and_report(const ReportInput& input);

}  // namespace cafit
