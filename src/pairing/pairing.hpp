// Pairing the residues of two traces by residue number and insertion code.
#ifndef CAFIT_PAIRING_PAIRING_HPP_
#define CAFIT_PAIRING_PAIRING_HPP_

#include <cafit/pairing.hpp>
#include <cafit/trace.hpp>
#include <vector>

namespace cafit {

// Each residue of a, in order, pairs with the first residue of b that has the same residue
// number and insertion code, if any; `pairs` receives the pairs (positions from 0), replacing
// what it held. Residue numbers in -999 .. 9999 (all a PDB file can hold) are looked up in an
// index built for the call; any others fall back to the scan, with the same result.
void pair_residues(const Trace& a, const Trace& b, std::vector<Pair>& pairs);

// The same pairs found by the plain scan of b for every residue of a: the reference the
// indexed pairing is tested against.
void pair_residues_by_scan(const Trace& a, const Trace& b, std::vector<Pair>& pairs);

// The paired coordinates, widened exactly to double, point after point: r_1 from a and r_2
// from b, 3 values a pair each.
void copy_paired_coordinates(const Trace& a, const Trace& b, const std::vector<Pair>& pairs,
                             double* r_1, double* r_2);

}  // namespace cafit

#endif  // CAFIT_PAIRING_PAIRING_HPP_
