// One comparison of two traces: pairs, fit, both RMSD values and the displacements.
#include <algorithm>
#include <cafit/compare.hpp>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/displacements.hpp"
#include "geometry/drmsd.hpp"
#include "geometry/drmsd_fixed.hpp"
#include "geometry/u3b.hpp"
#include "pairing/alignment.hpp"
#include "pairing/pairing.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

void check_options(const CompareOptions& options) {
  if (options.pairing != Pairing::number && options.pairing != Pairing::sequence) {
    throw std::invalid_argument("cafit: unknown pairing");
  }
  if (options.gap_open < -1000 || options.gap_open > 0 || options.gap_extend < -1000 ||
      options.gap_extend > 0) {
    throw std::invalid_argument("cafit: gap costs must lie from -1000 to 0");
  }
}

// Drops the pairs whose residues do not have the same one-letter code.
void keep_identical(const Trace& a, const Trace& b, std::vector<Pair>& pairs) {
  const auto differ = [&](const Pair& p) {
    return !same_residue(one_letter_code(a[static_cast<std::size_t>(p.index1)].name),
                         one_letter_code(b[static_cast<std::size_t>(p.index2)].name));
  };
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(), differ), pairs.end());
}

// The fit, both RMSD values and (when asked) the displacements of the pairs in c; with b's
// distances known, when the pairs take every residue of b in order, the distance RMSD from
// them.
void fit_pairs(const Trace& a, const Trace& b, Comparison& c, bool displacements = true,
               const std::vector<double>* b_distances = nullptr) {
  const int n = c.common();
  if (n == 0) {
    c.rmsd_double = c.distance_rmsd_double = std::numeric_limits<double>::quiet_NaN();
    c.rmsd_printed = c.distance_rmsd_printed = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  // r_1, r_2 and the weights (every one 1.0) in one block, each value written below before
  // it is read.
  const std::unique_ptr<double[]> block(new double[7 * static_cast<std::size_t>(n)]);
  double* r_1 = block.get();
  double* r_2 = r_1 + 3 * n;
  double* w = r_2 + 3 * n;
  copy_paired_coordinates(a, b, c.pairs, r_1, r_2);
  for (int k = 0; k < n; ++k) w[k] = 1.0;

  c.fit = fit_points(w, r_1, r_2, n);
  c.rmsd_double = std::sqrt(c.fit.residual / static_cast<double>(n));
  c.rmsd_printed = static_cast<float>(c.rmsd_double);
  const bool all_of_b_in_order =
      b_distances != nullptr && !b_distances->empty() && c.length2 == n &&
      std::all_of(c.pairs.begin(), c.pairs.end(),
                  [&](const Pair& p) { return p.index2 == &p - c.pairs.data(); });
  c.distance_rmsd_double =
      all_of_b_in_order ? drmsd_fixed(r_1, b_distances->data(), n) : drmsd(r_1, r_2, n);
  c.distance_rmsd_printed = static_cast<float>(c.distance_rmsd_double);
  if (displacements) c.displacements = compute_displacements(a, b, c.fit);
}

// The pairs of c whose residues have different names.
std::int32_t count_differing_names(const Trace& a, const Trace& b, const Comparison& c) {
  std::int32_t count = 0;
  for (const Pair& p : c.pairs) {
    const Residue& r1 = a[static_cast<std::size_t>(p.index1)];
    const Residue& r2 = b[static_cast<std::size_t>(p.index2)];
    if (r1.name == r2.name) continue;
    if (!same_residue(one_letter_code(r1.name), one_letter_code(r2.name))) ++count;
  }
  return count;
}

// The pairs of a and b as the options ask.
void pair_as_asked(const Trace& a, const Trace& b, const CompareOptions& options, Comparison& c) {
  c.length1 = static_cast<std::int32_t>(a.size());
  c.length2 = static_cast<std::int32_t>(b.size());
  if (options.pairing == Pairing::sequence) {
    c.alignment = align_sequences(a, b, options.gap_open, options.gap_extend, c.pairs);
  } else {
    pair_residues(a, b, c.pairs);
  }
  if (options.identical_only) keep_identical(a, b, c.pairs);
  c.differing_names = count_differing_names(a, b, c);
}

// Distances are kept for references up to this many residues.
constexpr std::size_t max_reference_distances = 1024;

}  // namespace

bool set_pairing(std::string_view word, CompareOptions& options) {
  if (word == "number") {
    options.pairing = Pairing::number;
    options.identical_only = false;
  } else if (word == "sequence" || word == "identical") {
    options.pairing = Pairing::sequence;
    options.identical_only = word == "identical";
  } else {
    return false;
  }
  return true;
}

Comparison compare(const Trace& model, const Trace& reference) {
  return compare(model, reference, CompareOptions{});
}

Comparison compare(const Trace& model, const Trace& reference, const CompareOptions& options) {
  check_options(options);
  const FpModeGuard fp_mode;
  Comparison c;
  pair_as_asked(model, reference, options, c);
  fit_pairs(model, reference, c, options.displacements);
  return c;
}

Reference::Reference(Trace trace) : trace_(std::move(trace)) {
  if (trace_.size() > max_reference_distances) return;
  const FpModeGuard fp_mode;
  std::vector<double> points(3 * trace_.size());
  for (std::size_t k = 0; k < trace_.size(); ++k) {
    points[3 * k] = static_cast<double>(trace_[k].x);
    points[3 * k + 1] = static_cast<double>(trace_[k].y);
    points[3 * k + 2] = static_cast<double>(trace_[k].z);
  }
  distances_ = pair_distances(points.data(), static_cast<int>(trace_.size()));
}

Comparison compare(const Trace& model, const Reference& reference, const CompareOptions& options) {
  check_options(options);
  const FpModeGuard fp_mode;
  Comparison c;
  pair_as_asked(model, reference.trace(), options, c);
  fit_pairs(model, reference.trace(), c, options.displacements, &reference.distances());
  return c;
}

}  // namespace cafit
