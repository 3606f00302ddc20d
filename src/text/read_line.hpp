// Reading one line of an input file into a blank-padded text.
#ifndef CAFIT_TEXT_READ_LINE_HPP_
#define CAFIT_TEXT_READ_LINE_HPP_

#include "text/byte_source.hpp"

namespace cafit {

// Structure files are read by their first 100 characters into texts of 500.
constexpr int line_read_width = 100;
constexpr int line_text_length = 500;

// A line read into `text`, blank-filled to its full length. `used` marks how much of it may
// hold non-blanks, so a read only has to re-blank what the previous line wrote.
struct LineText {
  char text[line_text_length];
  int used = line_text_length;  // not yet blank-filled
};

// Reads the next line: at most `width` bytes up to its end (LF, CR LF, or CR alone), the rest
// of a longer line passed over up to the next LF. Returns false at the end of the input,
// which is no failure; a failing read throws cafit::Error. in.line counts the lines read.
bool read_line(InputBuffer& in, LineText& line, int width = line_read_width);

}  // namespace cafit

#endif  // CAFIT_TEXT_READ_LINE_HPP_
