// Finding the line ends of a block 64 bytes at a time, for readers that walk it line by line.
#ifndef CAFIT_TEXT_LINE_ENDS_HPP_
#define CAFIT_TEXT_LINE_ENDS_HPP_

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cafit {

// Remembers where the line ends (LF or CR) lie in the 64 bytes it looked at last, so that
// consecutive lines of 80 bytes or so are found with one pass over their bytes rather than
// one search each. It holds pointers into a block: reset() it whenever the block's bytes
// change.
class LineEnds {
 public:
  void reset() { base_ = nullptr; }

  // The first line end in [p, stop), or nullptr when there is none there or when finding it
  // would mean looking at bytes from block_end on (the caller then takes its slower way).
  const char* find(const char* p, const char* stop, const char* block_end) {
    for (;;) {
      if (base_ == nullptr || p < base_ || p - base_ >= 64) {
        if (block_end - p < 64) return nullptr;
        base_ = p;
        mask_ = line_end_mask(p);
      }
      const std::uint64_t ahead = mask_ >> (p - base_);
      if (ahead != 0) {
        const char* e = p + __builtin_ctzll(ahead);
        return e < stop ? e : nullptr;
      }
      p = base_ + 64;
      if (p >= stop) return nullptr;
    }
  }

 private:
  // Bit k set where p[k] is a line feed or a carriage return, k < 64.
  static std::uint64_t line_end_mask(const char* p) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      const auto hits = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
      mask |= static_cast<std::uint64_t>(hits) << k;
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
      if (p[k] == '\n' || p[k] == '\r') mask |= std::uint64_t{1} << k;
    }
    return mask;
#endif
  }

  const char* base_ = nullptr;
  std::uint64_t mask_ = 0;
};

}  // namespace cafit

#endif  // CAFIT_TEXT_LINE_ENDS_HPP_
