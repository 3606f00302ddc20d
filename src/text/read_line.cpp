// Reading one line of an input file into a blank-padded text.
#include "text/read_line.hpp"

#include <cstring>

namespace cafit {

namespace {

// Passes over the rest of an overlong line up to and including the next line feed; a
// carriage return does not end it.
void pass_over_rest(InputFile& file, InputBuffer& in) {
  for (;;) {
    if (in.pos == in.end && !refill_input(file)) return;
    const void* lf = std::memchr(in.pos, '\n', static_cast<size_t>(in.end - in.pos));
    if (lf != nullptr) {
      in.pos = static_cast<const char*>(lf) + 1;
      return;
    }
    in.pos = in.end;
  }
}

}  // namespace

bool read_line(InputFile& file, LineText& line, int width) {
  InputBuffer& in = input_buffer();
  if (in.pos == in.end && !refill_input(file)) return false;
  ++file.line;
  int taken = 0;
  bool ended = false;
  while (taken < width) {
    if (in.pos == in.end && !refill_input(file)) {
      ended = true;  // the end of the file ends a last line without a line end
      break;
    }
    // Scan the bytes at hand for a line end without re-checking the buffer each time.
    const char* p = in.pos;
    const long avail = in.end - p;
    const long want = width - taken;
    const char* stop = p + (avail < want ? avail : want);
    while (p < stop && *p != '\n' && *p != '\r') ++p;
    const long n = p - in.pos;
    std::memcpy(line.text + taken, in.pos, static_cast<size_t>(n));
    taken += static_cast<int>(n);
    in.pos = p;
    if (p == stop) continue;
    ended = true;
    const char c = *in.pos++;
    if (c == '\r') {
      if (in.pos == in.end) refill_input(file);
      if (in.pos != in.end && *in.pos == '\n') ++in.pos;
    }
    break;
  }
  if (line.used > taken) {
    std::memset(line.text + taken, ' ', static_cast<size_t>(line.used - taken));
  }
  line.used = taken;
  if (!ended) pass_over_rest(file, in);
  return true;
}

}  // namespace cafit
