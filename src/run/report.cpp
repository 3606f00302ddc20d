// The fit of the pairs and the eleven-line summary report.
#include "run/report.hpp"

#include <cmath>

#include "geometry/drmsd.hpp"
#include "geometry/superpose.hpp"
#include "text/field_write.hpp"
#include "text/files.hpp"

namespace cafit {

namespace {

void structure_line(std::string_view label, std::string_view name, int32_t count) {
  // (label,A10,'  Length= ',I4)
  OutLine line;
  put_literal(line, label);
  put_chars(line, name, 10);
  put_literal(line, "  Length= ");
  put_int(line, count, 4);
  write_line(standard_output(), line);
}

void three_fixed_line(double a, double b, double c) {
  // (3F8.3)
  OutLine line;
  put_fixed(line, a, 8, 3);
  put_fixed(line, b, 8, 3);
  put_fixed(line, c, 8, 3);
  write_line(standard_output(), line);
}

}  // namespace

FitResult fit_and_report(const ReportInput& input) {
  FitResult fit{};
  u3b(input.w, input.r_1, input.r_2, input.n, 1, fit.rms, fit.u, fit.t, fit.ier);
  fit.rmsd = static_cast<float>(std::sqrt(fit.rms / static_cast<double>(input.n)));
  fit.distance_rmsd = static_cast<float>(drmsd(input.r_1, input.r_2, input.n));

  OutputFile& out = standard_output();
  empty_message_line();
  structure_line("Structure1: ", input.name1, input.count1);
  structure_line("Structure2: ", input.name2, input.count2);
  {
    OutLine line;
    put_literal(line, "Number of residues in common= ");
    put_int(line, input.n, 4);
    write_line(out, line);
  }
  {
    OutLine line;
    put_literal(line, "RMSD of the common residues= ");
    put_fixed(line, fit.rmsd, 8, 3);
    write_line(out, line);
  }
  {
    OutLine line;
    put_literal(line, "Distant RMSD of the common residues= ");
    put_fixed(line, fit.distance_rmsd, 8, 3);
    write_line(out, line);
  }
  empty_message_line();
  three_fixed_line(fit.t[0], fit.t[1], fit.t[2]);
  for (int i = 0; i < 3; ++i) three_fixed_line(fit.u[i], fit.u[i + 3], fit.u[i + 6]);
  return fit;
}

}  // namespace cafit
