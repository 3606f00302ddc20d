// The per-residue displacement listing of structure 1 after the fit.
#include "output/displacement_file.hpp"

#include <cafit/report.hpp>
#include <cmath>
#include <string_view>

#include "run/fp_mode.hpp"
#include "text/field_write.hpp"
#include "text/files.hpp"

namespace cafit {

// Turns a fit into one difference vector per residue of the first trace and prints the vectors as
// fixed-width text. The numbers are computed once, when the comparison is made, and stored in it;
// the formatting functions only read them back. A comparison without pairs gives an empty text and
// no file, while any other listing ends with its TER line.
std::vector<Displacement> compute_displacements(const Trace& a, const Trace& b, const Fit& fit) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  std::vector<Displacement> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const Residue& p = a.residues[i];
    const Residue origin;
    // Pairing plays no part here: atoms are matched by index alone. If a has 5 residues and b has
    // 3, indexes 3 and 4 are measured from the origin.
    const Residue& q = i < b.size() ? b.residues[i] : origin;
    const double px = static_cast<double>(p.x);
    const double py = static_cast<double>(p.y);
    const double pz = static_cast<double>(p.z);
    const double qx = static_cast<double>(q.x);
    const double qy = static_cast<double>(q.y);
    const double qz = static_cast<double>(q.z);
    // The terms are subtracted strictly from left to right; regrouping them could change the last
    // bits of the result. With an identity rotation, t[0] = 1, px = 2 and qx = 5, dx is 5 - 1 - 2
    // = 2.
    const double dx = (((qx - t[0]) - u[0][0] * px) - u[0][1] * py) - u[0][2] * pz;
    const double dy = (((qy - t[1]) - u[1][0] * px) - u[1][1] * py) - u[1][2] * pz;
    const double dz = (((qz - t[2]) - u[2][0] * px) - u[2][1] * py) - u[2][2] * pz;
    Displacement& d = out[i];
    d.number = p.number;
    d.name = p.name;
    d.dx = static_cast<float>(dx);
    d.dy = static_cast<float>(dy);
    d.dz = static_cast<float>(dz);
    // The length comes from the components already rounded to float, so it agrees with the stored
    // values, not with the double ones.
    d.length = std::sqrt(d.dx * d.dx + d.dy * d.dy + d.dz * d.dz);
  }
  return out;
}

void append_displacement_lines(std::string& out, const std::vector<Displacement>& displacements) {
  // The field widths below add up to 63 characters, which leaves one of the 64 for a line end; the
  // extra 1 in the count makes room for the TER line.
  out.reserve(out.size() + 64 * (displacements.size() + 1));
  for (const Displacement& d : displacements) {
    // ('ATOM  ',i5,'  CA  ',A3,I6,4X,3F8.3,'#',F8.3)
    OutLine line;
    put_literal(line, "ATOM  ");
    put_int(line, d.number, 5);
    put_literal(line, "  CA  ");
    // The view is given its length of 3 explicitly, so the name needs no terminating NUL.
    put_chars(line, std::string_view(d.name.data(), 3), 3);
    put_int(line, d.number, 6);
    put_blanks(line, 4);
    put_fixed(line, d.dx, 8, 3);
    put_fixed(line, d.dy, 8, 3);
    put_fixed(line, d.dz, 8, 3);
    put_literal(line, "#");
    put_fixed(line, d.length, 8, 3);
    append_line(out, line);
  }
  OutLine ter;
  put_literal(ter, "TER");
  append_line(out, ter);
}

std::string format_displacement_file(const Comparison& comparison) {
  std::string out;
  if (comparison.pairs.empty()) return out;
  const FpModeGuard fp_mode;
  append_displacement_lines(out, comparison.displacements);
  return out;
}

void write_displacement_file(const std::string& path, const Comparison& comparison) {
  if (comparison.pairs.empty()) return;  // no fit, no listing: cafit writes no file then
  OutputFile file(path);
  file.write(format_displacement_file(comparison));
  file.close();
}

}  // namespace cafit
