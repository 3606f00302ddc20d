// The per-residue displacement listing of structure 1 after the fit.
#include "output/displacement_file.hpp"

#include <cmath>
#include <string_view>

#include "text/field_write.hpp"
#include "text/files.hpp"

namespace cafit {

void write_displacement_file(std::string_view name_text, const TraceView& trace1, const float* x2,
                             const float* y2, const float* z2, const double* u, const double* t,
                             const DisplacementStore& store) {
  OutputFile file;
  open_output_file(file, name_text);
  // u(i,j) is u[(i-1) + 3*(j-1)].
  for (int32_t i = 0; i < trace1.count; ++i) {
    const double px = static_cast<double>(trace1.x[i]);
    const double py = static_cast<double>(trace1.y[i]);
    const double pz = static_cast<double>(trace1.z[i]);
    const double qx = static_cast<double>(x2[i]);
    const double qy = static_cast<double>(y2[i]);
    const double qz = static_cast<double>(z2[i]);
    const double dx = (((qx - t[0]) - u[0] * px) - u[3] * py) - u[6] * pz;
    const double dy = (((qy - t[1]) - u[1] * px) - u[4] * py) - u[7] * pz;
    const double dz = (((qz - t[2]) - u[2] * px) - u[5] * py) - u[8] * pz;
    const auto fx = static_cast<float>(dx);
    const auto fy = static_cast<float>(dy);
    const auto fz = static_cast<float>(dz);
    store.dx[i] = fx;
    store.dy[i] = fy;
    store.dz[i] = fz;
    const float length = std::sqrt(fx * fx + fy * fy + fz * fz);

    // ('ATOM  ',i5,'  CA  ',A3,I6,4X,3F8.3,'#',F8.3)
    OutLine line;
    put_literal(line, "ATOM  ");
    put_int(line, trace1.resnum[i], 5);
    put_literal(line, "  CA  ");
    put_chars(line, std::string_view(trace1.resname[i].text, 3), 3);
    put_int(line, trace1.resnum[i], 6);
    put_blanks(line, 4);
    put_fixed(line, store.dx[i], 8, 3);
    put_fixed(line, store.dy[i], 8, 3);
    put_fixed(line, store.dz[i], 8, 3);
    put_literal(line, "#");
    put_fixed(line, length, 8, 3);
    write_line(file, line);
  }
  OutLine ter;
  put_literal(ter, "TER");
  write_line(file, ter);
  close_file(file);
}

}  // namespace cafit
