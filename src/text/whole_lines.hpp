// Whole lines of a text, each with the line end that follows it, for readers that keep every
// byte of a line or must know where the text stops.
#ifndef CAFIT_TEXT_WHOLE_LINES_HPP_
#define CAFIT_TEXT_WHOLE_LINES_HPP_

#include <cstddef>
#include <string>
#include <string_view>

#include "text/byte_source.hpp"

namespace cafit {

// One line: its bytes without the line end, and the line end ("\n", "\r\n", "\r", or empty
// for a last line that the text ends inside). Valid until the next line is read.
struct WholeLine {
  std::string_view text;
  std::string_view end;
};

// Reads the lines of `in` from in.pos one after another, counting them in in.line as
// read_line does (a line feed, a carriage return and line feed, or a carriage return alone
// ends one). A line that does not fit the buffer's block is gathered in memory of its own; a
// line longer than max_line_bytes throws cafit::Error, as a failing read does.
class WholeLines {
 public:
  explicit WholeLines(InputBuffer& in) : in_(in) {}
  // The next line; false at the end of the text.
  bool next(WholeLine& line);

 private:
  InputBuffer& in_;
  std::string long_;  // a line longer than the block
};

}  // namespace cafit

#endif  // CAFIT_TEXT_WHOLE_LINES_HPP_
