// A hint that two structures paired by residue number are numbered differently.
#ifndef CAFIT_NUMBERING_HPP_
#define CAFIT_NUMBERING_HPP_

#include <cafit/compare.hpp>
#include <cstdint>
#include <string>

namespace cafit {

// Pairing by number is right for structures numbered alike, whose paired residues are the
// same amino acid but for a few mutations, a tag or a modified residue. Two structures
// numbered differently (a prediction numbered from 1 against an entry numbered from its
// construct's start) still share most numbers, and by number they pair residues at random:
// two random residues have different names about 94 times in 100. Between those, a share of
// one pair in ten leaves room for a mutant's handful of changes, and ten pairs at least keep
// one mutation of a short peptide from raising it.
constexpr std::int32_t numbering_hint_min_pairs = 10;
// More than this share of the pairs (1/10) with different names raises the hint.
constexpr std::int32_t numbering_hint_share_denominator = 10;

struct NumberingHint {
  // Whether the pairs by number look like residues of two numberings: the comparison paired
  // by number (no alignment), has at least numbering_hint_min_pairs pairs, and more than
  // one in numbering_hint_share_denominator of them have different names.
  bool suspect = false;
  std::int32_t pairs = 0;      // the comparison's pairs
  std::int32_t differing = 0;  // of those, with different names (Comparison::differing_names)
  // With suspect, one line for a person (no line end): "names differ in 312 of 368 pairs by
  // residue number: the structures may be numbered differently; pair them by sequence";
  // empty otherwise.
  std::string text;
};

// The hint of a comparison; never throws but std::bad_alloc.
NumberingHint numbering_hint(const Comparison& comparison);

}  // namespace cafit

#endif  // CAFIT_NUMBERING_HPP_
