// Whole lines of a text, each with the line end that follows it, for readers that keep every
// byte of a line or must know where the text stops.
#ifndef CAFIT_TEXT_WHOLE_LINES_HPP_
#define CAFIT_TEXT_WHOLE_LINES_HPP_

#include <cstddef>
#include <string>
#include <string_view>

#include "text/byte_source.hpp"
#include "text/line_ends.hpp"

namespace cafit {

// One line: its bytes without the line end, and the line end ("\n", "\r\n", "\r", or empty
// for a last line that the text ends inside). Valid until the next line is read. `in_block`:
// the line and its end stand together in the reading's block, in.pos just after them (a line
// gathered across blocks does not).
struct WholeLine {
  std::string_view text;
  std::string_view end;
  bool in_block = true;
};

// Reads the lines of `in` from in.pos one after another, counting them in in.line as
// read_line does (a line feed, a carriage return and line feed, or a carriage return alone
// ends one). A line that does not fit the buffer's block is gathered in memory of its own; a
// line longer than max_line_bytes throws cafit::Error, as a failing read does. The line ends
// of a block are found 64 bytes at a time, each line then taken where it stands: nothing else
// may move in.pos or replace the block while the lines are read.
class WholeLines {
 public:
  explicit WholeLines(InputBuffer& in) : in_(in) {}
  // The next line; false at the end of the text.
  bool next(WholeLine& line) {
    if (scanning_ && in_.pos == resume_) {
      const char* const e = ends_.next(scan_end_);
      if (e != nullptr) {
        // A line and its end inside the block, with a byte after the end to tell CR LF.
        ++in_.line;
        line.text = std::string_view(in_.pos, static_cast<std::size_t>(e - in_.pos));
        std::size_t n = 1;
        if (*e == '\r' && e[1] == '\n') {
          n = 2;
          scanning_ = ends_.next(scan_end_) != nullptr;  // hands out the line feed of the pair
        }
        line.end = std::string_view(e, n);
        line.in_block = true;
        in_.pos = resume_ = e + n;
        return true;
      }
    }
    return next_gathered(line);
  }

 private:
  // A line found byte by byte: across the block's end, or where no scan is under way. A scan
  // begins again after it.
  bool next_gathered(WholeLine& line);
  bool next_found(WholeLine& line);

  InputBuffer& in_;
  std::string long_;  // a line longer than the block
  LineEnds ends_;
  bool scanning_ = false;
  const char* resume_ = nullptr;    // where the scan's next line begins
  const char* scan_end_ = nullptr;  // the last byte of the block, never handed out
};

}  // namespace cafit

#endif  // CAFIT_TEXT_WHOLE_LINES_HPP_
