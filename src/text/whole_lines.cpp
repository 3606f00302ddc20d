// Whole lines of a text, each with the line end that follows it, for readers that keep every
// byte of a line or must know where the text stops.
#include "text/whole_lines.hpp"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/failure.hpp"
#include "text/read_line.hpp"

namespace cafit {

namespace {

// The first line feed or carriage return in [p, end), or end.
const char* find_line_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

}  // namespace

bool WholeLines::next_gathered(WholeLine& line) {
  scanning_ = false;
  if (!next_found(line)) return false;
  scan_end_ = in_.end - 1;
  resume_ = in_.pos;
  scanning_ = ends_.start(in_.pos, scan_end_);
  return true;
}

bool WholeLines::next_found(WholeLine& line) {
  if (in_.pos == in_.end && !in_.refill(in_.line + 1)) return false;
  ++in_.line;
  bool gathering = false;   // the line's first bytes are in long_
  std::size_t scanned = 0;  // bytes from in_.pos that hold no line end
  auto gather = [&](const char* upto) {
    if (!gathering) long_.clear();
    gathering = true;
    long_.append(in_.pos, upto);
    if (long_.size() > max_line_bytes) fail_line_too_long(in_.name(), in_.line);
    in_.pos = upto;
  };
  for (;;) {
    const char* e = find_line_end(in_.pos + scanned, in_.end);
    if (e != in_.end) {
      if (*e == '\r' && e + 1 == in_.end) {
        // Whether a line feed follows is told by the next block: the line so far is kept
        // aside while the carriage return moves to the front.
        gather(e);
        in_.ensure(2, in_.line);
        e = in_.pos;
      }
      const std::size_t end_length = *e == '\r' && e + 1 < in_.end && e[1] == '\n' ? 2 : 1;
      if (gathering) {
        gather(e);
        line.text = long_;
      } else {
        line.text = std::string_view(in_.pos, static_cast<std::size_t>(e - in_.pos));
      }
      line.in_block = !gathering;
      line.end = std::string_view(e, end_length);
      in_.pos = e + end_length;
      return true;
    }
    scanned = static_cast<std::size_t>(in_.end - in_.pos);
    if (!gathering && in_.ensure(scanned + 1, in_.line) > scanned) continue;
    // The block is full of this line, or the text ends inside it.
    gather(in_.end);
    scanned = 0;
    if (!in_.refill(in_.line)) {
      line.text = long_;
      line.end = std::string_view();
      line.in_block = false;
      return true;
    }
  }
}

}  // namespace cafit
