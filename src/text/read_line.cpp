// Reading one line of an input file into a blank-padded text.
#include "text/read_line.hpp"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/failure.hpp"

namespace cafit {

namespace {

// Copies bytes from p to out up to the first line feed or carriage return in [p, stop), or
// up to stop; returns where it stopped. Structure files are mostly lines of about 80 bytes,
// so search and copy go 16 bytes at a time: a block that holds the line end is stored with
// blanks from the end on, so nothing past the line is left in `out`. `out` must have room
// for stop - p bytes.
const char* copy_to_line_end(const char* p, const char* stop, char* out) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (stop - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (hits != 0) {
      const int n = __builtin_ctz(static_cast<unsigned>(hits));
      const __m128i keep =
          _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm_set1_epi8(static_cast<char>(n)));
      const __m128i blanks = _mm_set1_epi8(' ');
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, blanks)));
      return p + n;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    p += 16;
    out += 16;
  }
#endif
  const char* start = p;
  while (p < stop && *p != '\n' && *p != '\r') ++p;
  std::memcpy(out, start, static_cast<size_t>(p - start));
  return p;
}

// Passes over the rest of an overlong line, of which `taken` bytes are read, up to and
// including the next line feed; a carriage return does not end it.
void pass_over_rest(InputBuffer& in, std::size_t taken) {
  std::size_t length = taken;
  for (;;) {
    if (in.pos == in.end && !in.refill(in.line)) return;
    const auto at_hand = static_cast<std::size_t>(in.end - in.pos);
    const void* lf = std::memchr(in.pos, '\n', at_hand);
    const std::size_t upto =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - in.pos) : at_hand;
    length += upto;
    if (length > max_line_bytes) fail_line_too_long(in.name(), in.line);
    if (lf != nullptr) {
      in.pos = static_cast<const char*>(lf) + 1;
      return;
    }
    in.pos = in.end;
  }
}

}  // namespace

bool read_line(InputBuffer& in, LineText& line, int width) {
  if (in.pos == in.end && !in.refill(in.line + 1)) return false;
  ++in.line;
  int taken = 0;
  bool ended = false;
  line.ended_by_input = false;
  while (taken < width) {
    if (in.pos == in.end && !in.refill(in.line)) {
      ended = true;  // the end of the file ends a last line without a line end
      line.ended_by_input = true;
      break;
    }
    // Scan the bytes at hand for a line end without re-checking the buffer each time.
    const char* p = in.pos;
    const long avail = in.end - p;
    const long want = width - taken;
    const char* stop = p + (avail < want ? avail : want);
    p = copy_to_line_end(p, stop, line.text + taken);
    taken += static_cast<int>(p - in.pos);
    in.pos = p;
    if (p == stop) continue;
    ended = true;
    const char c = *in.pos++;
    if (c == '\r') {
      if (in.pos == in.end) in.refill(in.line);
      if (in.pos != in.end && *in.pos == '\n') ++in.pos;
    }
    break;
  }
  if (line.used > taken) {
    std::memset(line.text + taken, ' ', static_cast<size_t>(line.used - taken));
  }
  line.used = taken;
  if (!ended) pass_over_rest(in, static_cast<std::size_t>(taken));
  return true;
}

void read_to_end(InputBuffer& in) {
  bool after_cr = false;  // the last byte counted was a carriage return, and ended its line
  for (;;) {
    if (in.pos == in.end && !in.refill(in.line + 1)) return;
    const char* p = in.pos;
    const char* const end = in.end;
    if (after_cr && *p == '\n') ++p;  // the line feed of a pair split between two blocks
    after_cr = false;
    long ends = 0;
    for (const char* q = p;
         (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)))) !=
         nullptr;
         ++q) {
      ++ends;
    }
    if (std::memchr(p, '\r', static_cast<size_t>(end - p)) != nullptr) {
      // A carriage return ends a line unless a line feed follows, which then ends it.
      for (const char* q = p; q < end; ++q) {
        if (*q != '\r') continue;
        if (q + 1 == end) {
          ++ends;
          after_cr = true;
        } else if (q[1] != '\n') {
          ++ends;
        }
      }
    }
    in.line += ends;
    in.pos = end;
  }
}

}  // namespace cafit
