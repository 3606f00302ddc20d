// A user's program on the installed library: compares two files and prints cafit's report.
#include <cafit/cafit.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: FAILED: %s\n", what.c_str());
    ++failures;
  }
}

// Known answers that do not depend on the example files.
void check_known_answers() {
  // A quarter turn about z, then a shift by (1, 2, 3): superpose must find exactly that.
  const double x[] = {0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 1, 1, 1};
  double y[15];
  for (int k = 0; k < 5; ++k) {
    y[3 * k] = -x[3 * k + 1] + 1;
    y[3 * k + 1] = x[3 * k] + 2;
    y[3 * k + 2] = x[3 * k + 2] + 3;
  }
  const cafit::Fit fit = cafit::superpose(x, y, 5);
  const double want[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  expect(fit.status == cafit::FitStatus::unique,
         "superpose status " + std::to_string(static_cast<int>(fit.status)));
  expect(fit.residual >= 0 && fit.residual < 1e-12, "residual " + std::to_string(fit.residual));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      expect(std::fabs(fit.rotation[i][j] - want[i][j]) < 1e-12, "rotation");
    expect(std::fabs(fit.translation[i] - (i + 1)) < 1e-12, "translation");
  }
  // Distances 5 and 6: their difference, exactly.
  const double a[] = {0, 0, 0, 3, 4, 0};
  const double b[] = {0, 0, 0, 0, 0, 6};
  expect(cafit::distance_rmsd(a, b, 2) == 1.0, "distance RMSD of two points");

  try {
    cafit::read_trace("no-such-structure.pdb");
    expect(false, "a missing file was read");
  } catch (const cafit::Error& e) {
    expect(std::string(e.what()) ==
               "cafit: cannot open 'no-such-structure.pdb'\n"
               "cafit: error: No such file or directory",
           std::string("error text: ") + e.what());
    expect(e.brief() == "cannot open 'no-such-structure.pdb': No such file or directory",
           "error brief: " + e.brief());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer MODEL REFERENCE\n");
    return 2;
  }
  check_known_answers();
  if (failures != 0) return 1;
  try {
    // The whole comparison, as cafit MODEL REFERENCE prints it.
    const cafit::Trace model = cafit::read_trace(argv[1]);
    const cafit::Reference reference(cafit::read_trace(argv[2]));
    const cafit::Comparison c = cafit::compare(model, reference.trace());
    std::fputs(cafit::format_report(c, argv[1], argv[2]).c_str(), stdout);
    // The same model among many, against the prepared reference, on the library's threads.
    std::vector<cafit::ModelOutcome> outcomes;
    cafit::compare_many({{&model, ""}, {nullptr, argv[1]}}, reference, outcomes, {}, 2);
    for (const cafit::ModelOutcome& o : outcomes) {
      // The same bits (NaN with no residue in common).
      const double got = o.comparison.rmsd_double;
      expect(!o.error && std::memcmp(&got, &c.rmsd_double, sizeof got) == 0, "compare_many");
    }
  } catch (const cafit::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
