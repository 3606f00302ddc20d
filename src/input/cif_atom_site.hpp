// The _atom_site table of an mmCIF text's first data block: where it begins, and its numbers.
#ifndef CAFIT_INPUT_CIF_ATOM_SITE_HPP_
#define CAFIT_INPUT_CIF_ATOM_SITE_HPP_

#include <string>
#include <string_view>
#include <vector>

#include "input/cif_tokens.hpp"

namespace cafit {

// Whether a tag is an item of _atom_site (any case).
bool in_atom_site(std::string_view tag);

// One item of the single-row form: its tag and value.
struct CifItem {
  std::string tag;
  std::string text;
  bool quoted = false;
  long line = 0;
};

// How the first data block gives its _atom_site table.
enum class AtomSiteStart {
  loop,   // a loop: `token` is its first tag
  items,  // single items, anywhere in the block: `items` holds them, the block has ended
  none,   // neither: the block has ended
};

// Reads the tokens of the first data block from its data_ (the next token of `tokens`) up to
// its _atom_site loop, or to its end where it has none. Other loops are passed over, their
// values required to fill their rows; save frames and a loop after single _atom_site items
// are passed over too. Throws cafit::Error (naming `name`) for broken syntax: a reserved word
// in the block, a value without a tag, a tag without a value, a loop without tags, and an
// _atom_site item's value that the end of the file ends.
AtomSiteStart find_atom_site(CifTokenizer& tokens, CifToken& token, const std::string& name,
                             std::vector<CifItem>& items);

// The columns no reading of the table can do without: each coordinate and a residue number
// (auth_seq_id or label_seq_id). Throws cafit::Error ("bad _atom_site table") for the first
// that is missing, naming `line`, the line of the table's tags.
void check_atom_site_columns(const std::string& name, long line, bool x, bool y, bool z,
                             bool number);

// An _atom_site value that the end of the file ends, without a line end after it: the file
// may have been cut inside it ("-3.1" of "-3.131"). Throws cafit::Error ("cannot read").
[[noreturn]] void fail_cut_value(const std::string& name, long line);

// A CIF number: [+-] digits [. digits] or [+-] . digits, then an optional exponent, then an
// optional standard uncertainty "(digits)"; returns the number without the uncertainty, or
// an empty view when the text is not one.
std::string_view cif_number(std::string_view text);

}  // namespace cafit

#endif  // CAFIT_INPUT_CIF_ATOM_SITE_HPP_
