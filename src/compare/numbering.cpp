// A hint that two structures paired by residue number are numbered differently.
#include <cafit/numbering.hpp>
#include <string>

namespace cafit {

NumberingHint numbering_hint(const Comparison& comparison) {
  NumberingHint hint;
  hint.pairs = comparison.common();
  hint.differing = comparison.differing_names;
  // In 64 bits: the product of two counts of up to 2^31 pairs.
  hint.suspect =
      !comparison.alignment && hint.pairs >= numbering_hint_min_pairs &&
      std::int64_t{hint.differing} * numbering_hint_share_denominator > std::int64_t{hint.pairs};
  if (hint.suspect) {
    hint.text = "names differ in " + std::to_string(hint.differing) + " of " +
                std::to_string(hint.pairs) +
                " pairs by residue number: the structures may be numbered differently; pair "
                "them by sequence";
  }
  return hint;
}

}  // namespace cafit
