// The _atom_site table of an mmCIF text's first data block: where it begins, and its numbers.
#include "input/cif_atom_site.hpp"

#include "text/failure.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// Walks the tokens of a first data block to the point where its _atom_site table can be read, and
// supplies the column check and number syntax for the table's values. The search and skip_loop
// share one token of lookahead: each leaves in it the first token it has not used, so the next
// step starts from there. Single items are collected on the way, and whether there are any decides
// the result when the block ends.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Any other loop: its tags, then its values, which must fill its rows.
void skip_loop(CifTokenizer& tokens, CifToken& token, const std::string& name) {
  // The caller has checked that the token is a tag, so this ends at 1 or more and the remainder
  // below never divides by zero.
  long columns = 0;
  while (token.kind == CifToken::Kind::tag) {
    ++columns;
    tokens.next(token);
  }
  long values = 0;
  long last_line = token.line;
  while (token.kind == CifToken::Kind::value) {
    ++values;
    last_line = token.line;
    // These values come through the callback and not through the token, so they are counted here
    // and their line is kept for the message.
    tokens.plain_values([&](std::string_view, long line) {
      ++values;
      last_line = line;
    });
    tokens.next(token);
  }
  // A loop without values passes, as 0 leaves no remainder; 7 values under 3 tags leave 1 over and
  // are refused.
  if (values % columns != 0) {
    fail_cif_syntax(name, last_line,
                    std::to_string(values) + " values do not fill rows of " +
                        std::to_string(columns) + " in a loop");
  }
}

}  // namespace

bool in_atom_site(std::string_view tag) {
  return starts_with_no_case(tag, "_atom_site.");
}

AtomSiteStart find_atom_site(CifTokenizer& tokens, CifToken& token, const std::string& name,
                             std::vector<CifItem>& items) {
  auto syntax_error = [&](const char* reason) { fail_cif_syntax(name, token.line, reason); };
  tokens.next(token);  // data_ of the first block
  tokens.next(token);
  bool in_save_frame = false;
  for (;;) {
    switch (token.kind) {
      case CifToken::Kind::end:
      case CifToken::Kind::data:  // the second data block ends the first
        return items.empty() ? AtomSiteStart::none : AtomSiteStart::items;
      case CifToken::Kind::save:
        // The bare word save_ has five characters and closes a frame; a longer text carries a name
        // and opens one.
        in_save_frame = token.text.size() > 5;
        tokens.next(token);
        break;
      case CifToken::Kind::global:
        syntax_error("A reserved word (global_ or stop_) in a data block");
        break;
      case CifToken::Kind::value:
        syntax_error("A value without a tag");
        break;
      case CifToken::Kind::tag: {
        // The single-row form: _atom_site items may stand anywhere in the block.
        const bool keep = !in_save_frame && in_atom_site(token.text);
        // The tag is copied before the next read, which puts the value into the same token.
        if (keep) items.push_back(CifItem{std::string(token.text), std::string(), false, 0});
        tokens.next(token);
        if (token.kind != CifToken::Kind::value) syntax_error("A tag without a value");
        if (keep && token.ended_by_input) fail_cut_value(name, token.line);
        if (keep) {
          CifItem& item = items.back();
          item.text.assign(token.text);
          item.quoted = token.quoted;
          item.line = token.line;
        }
        tokens.next(token);
        break;
      }
      case CifToken::Kind::loop:
        tokens.next(token);
        if (token.kind != CifToken::Kind::tag) syntax_error("A loop without tags");
        if (!in_save_frame && items.empty() && in_atom_site(token.text)) {
          return AtomSiteStart::loop;
        }
        skip_loop(tokens, token, name);
        break;
    }
  }
}

void check_atom_site_columns(const std::string& name, long line, bool x, bool y, bool z,
                             bool number) {
  const char* missing = !x        ? "No Cartn_x column"
                        : !y      ? "No Cartn_y column"
                        : !z      ? "No Cartn_z column"
                        : !number ? "No residue number column (auth_seq_id or label_seq_id)"
                                  : nullptr;
  if (missing != nullptr) fail_atom_site(name, line, missing);
}

void fail_cut_value(const std::string& name, long line) {
  fail_unreadable(name, line,
                  "The file ends inside the _atom_site table, in a value without a line end "
                  "after it: a file cut short");
}

std::string_view cif_number(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+" are
  // refused.
  size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::string_view();
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::string_view();
  }
  // Kept before the uncertainty is read: for "12.34(5)" this is 5 while i goes on to 8, and
  // "12.34" is returned.
  const size_t number_end = i;
  if (i < n && text[i] == '(') {
    ++i;
    size_t su_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++su_digits;
    if (su_digits == 0 || i >= n || text[i] != ')') return std::string_view();
    ++i;
  }
  // Leftover characters refuse the whole text, as in "1.5x". A number has at least one digit, so
  // an empty view can only mean failure.
  return i == n ? text.substr(0, number_end) : std::string_view();
}

}  // namespace cafit
