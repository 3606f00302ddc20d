// Reading one line of an input file into a blank-padded text.
#ifndef CAFIT_TEXT_READ_LINE_HPP_
#define CAFIT_TEXT_READ_LINE_HPP_

#include <cstddef>

#include "text/byte_source.hpp"

namespace cafit {

// Structure files are read by their first 100 characters into texts of 500.
constexpr int line_read_width = 100;
constexpr int line_text_length = 500;

// No structure file has a line this long (64 MiB): a longer one stops the reading, so that a
// file of one endless line (/dev/zero) or a binary file read as text is not read forever.
constexpr std::size_t max_line_bytes = std::size_t{64} << 20;

// A line read into `text`, blank-filled to its full length. `used` marks how much of it may
// hold non-blanks, so a read only has to re-blank what the previous line wrote.
struct LineText {
  char text[line_text_length];
  int used = line_text_length;  // not yet blank-filled
  // The line is the input's last and the input ended it, not a line end: a file cut short
  // may end so inside a line, which then lacks its last columns.
  bool ended_by_input = false;
};

// Reads the next line: at most `width` bytes up to its end (LF, CR LF, or CR alone), the rest
// of a longer line passed over up to the next LF. Returns false at the end of the input,
// which is no failure; a failing read, or a line longer than max_line_bytes, throws
// cafit::Error. in.line counts the lines read. For a line shorter than `width`, line.used is
// its length.
bool read_line(InputBuffer& in, LineText& line, int width = line_read_width);

// Reads the rest of the input to its end, counting its lines in in.line (a line feed, a
// carriage return and line feed, or a carriage return alone ends one), only so that a failing
// read names its line: after the reading has ended, what a compressed file holds still has
// to be decompressed whole for its integrity checks. No line length is bounded here.
void read_to_end(InputBuffer& in);

}  // namespace cafit

#endif  // CAFIT_TEXT_READ_LINE_HPP_
