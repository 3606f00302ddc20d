// A user's program on the installed library: reads, pairs, fits and prints as the report does.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "geometry/drmsd.hpp"
#include "geometry/superpose.hpp"
#include "input/ca_trace.hpp"
#include "input/pairing.hpp"
#include "run/fp_mode.hpp"
#include "text/field_write.hpp"
#include "text/files.hpp"
#include "text/stop.hpp"

namespace {

struct Trace {
  int32_t count = 0;
  std::vector<int32_t> resnum = std::vector<int32_t>(cafit::max_residues);
  std::vector<cafit::ResName> resname = std::vector<cafit::ResName>(cafit::max_residues);
  std::vector<float> x = std::vector<float>(cafit::max_residues);
  std::vector<float> y = std::vector<float>(cafit::max_residues);
  std::vector<float> z = std::vector<float>(cafit::max_residues);
};

void read_trace(const char* name, Trace& trace) {
  const cafit::TraceSlot slot{&trace.count,   trace.resnum.data(), trace.resname.data(),
                              trace.x.data(), trace.y.data(),      trace.z.data()};
  cafit::read_ca_trace(name, slot);
}

void print(const cafit::OutLine& line) {
  std::printf("%.*s\n", line.length, line.text);
}

// The report's lines 4 to 6 and 8 to 11 for the two files, through the library alone.
int compare_files(const char* model, const char* reference) {
  Trace t1;
  Trace t2;
  try {
    read_trace(model, t1);
    read_trace(reference, t2);
  } catch (const cafit::RunStopped& stop) {
    std::fprintf(stderr, "consumer: %s: %s\n", stop.place.c_str(), stop.message.c_str());
    return 1;
  }
  auto align = std::make_unique<cafit::Align>();
  cafit::pair_residues(t1.resnum.data(), t1.count, t2.resnum.data(), t2.count, *align);
  const int n = align->n;
  if (n == 0) {
    std::fprintf(stderr, "consumer: no residues in common\n");
    return 1;
  }
  std::vector<double> r1(3 * static_cast<size_t>(n));
  std::vector<double> r2(3 * static_cast<size_t>(n));
  cafit::copy_paired_coordinates(*align, t1.x.data(), t1.y.data(), t1.z.data(), t2.x.data(),
                                 t2.y.data(), t2.z.data(), r1.data(), r2.data());
  const std::vector<double> w(static_cast<size_t>(n), 1.0);
  double rms = 0;
  double u[9];
  double t[3];
  int ier = 0;
  cafit::u3b(w.data(), r1.data(), r2.data(), n, 1, rms, u, t, ier);
  const float rmsd = static_cast<float>(std::sqrt(rms / static_cast<double>(n)));
  const float distance_rmsd = static_cast<float>(cafit::drmsd(r1.data(), r2.data(), n));

  cafit::OutLine line;
  cafit::put_literal(line, "Number of residues in common= ");
  cafit::put_int(line, n, 4);
  print(line);
  line = {};
  cafit::put_literal(line, "RMSD of the common residues= ");
  cafit::put_fixed(line, rmsd, 8, 3);
  print(line);
  line = {};
  cafit::put_literal(line, "Distant RMSD of the common residues= ");
  cafit::put_fixed(line, distance_rmsd, 8, 3);
  print(line);
  line = {};
  for (double v : t) cafit::put_fixed(line, v, 8, 3);
  print(line);
  for (int i = 0; i < 3; ++i) {
    line = {};
    for (int j = 0; j < 3; ++j) cafit::put_fixed(line, u[i + 3 * j], 8, 3);
    print(line);
  }
  return 0;
}

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: FAILED: %s\n", what.c_str());
    ++failures;
  }
}

// Known answers that do not depend on the example files.
void check_known_answers() {
  // A quarter turn about z, then a shift by (1, 2, 3): u3b must find exactly that motion.
  const double x[] = {0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 1, 1, 1};
  double y[15];
  for (int k = 0; k < 5; ++k) {
    y[3 * k] = -x[3 * k + 1] + 1;
    y[3 * k + 1] = x[3 * k] + 2;
    y[3 * k + 2] = x[3 * k + 2] + 3;
  }
  const double w[] = {1, 1, 1, 1, 1};
  double rms = -1;
  double u[9];
  double t[3];
  int ier = 99;
  cafit::u3b(w, x, y, 5, 1, rms, u, t, ier);
  const double want_u[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // column by column
  const double want_t[3] = {1, 2, 3};
  expect(ier == 0, "u3b status " + std::to_string(ier));
  expect(rms >= 0 && rms < 1e-12, "u3b residual " + std::to_string(rms));
  for (int i = 0; i < 9; ++i) {
    expect(std::fabs(u[i] - want_u[i]) < 1e-12, "u3b u[" + std::to_string(i) + "]");
  }
  for (int i = 0; i < 3; ++i) {
    expect(std::fabs(t[i] - want_t[i]) < 1e-12, "u3b t[" + std::to_string(i) + "]");
  }

  // Distances 5 and 6: their difference, exactly.
  const double a[] = {0, 0, 0, 3, 4, 0};
  const double b[] = {0, 0, 0, 0, 0, 6};
  expect(cafit::drmsd(a, b, 2) == 1.0, "drmsd of two points");

  // A reader failure reaches the caller through the stop handler instead of ending it.
  Trace trace;
  std::string message;
  try {
    read_trace("no-such-structure.pdb", trace);
  } catch (const cafit::RunStopped& stop) {
    message = stop.message;
    cafit::reset_files();  // whatever the stopped reader held is dropped
  }
  expect(message == "No such file or directory", "reader failure: '" + message + "'");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer MODEL REFERENCE\n");
    return 2;
  }
  // The program's arithmetic mode and its failures as exceptions, as a library user wants them.
  cafit::set_fp_mode();
  cafit::set_stop_handler(cafit::throw_run_stopped);
  check_known_answers();
  if (failures != 0) return 1;
  return compare_files(argv[1], argv[2]);
}
