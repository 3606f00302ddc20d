// Finding the line ends of a block 64 bytes at a time, for readers that walk it line by line.
#ifndef CAFIT_TEXT_LINE_ENDS_HPP_
#define CAFIT_TEXT_LINE_ENDS_HPP_

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cafit {

// Hands out the line ends (LF or CR) of a block one after another, finding them 64 bytes at a
// time: consecutive lines of 80 bytes or so then cost one pass over their bytes rather than
// one search each. It holds pointers into a block: start() it again whenever the block's
// bytes change or the reader has moved on by other means.
class LineEnds {
 public:
  // Begins at p; false (and nothing to hand out) when fewer than 64 bytes lie from p to
  // block_end.
  bool start(const char* p, const char* block_end) {
    if (block_end - p < 64) return false;
    base_ = p;
    bits_ = line_end_mask(p);
    return true;
  }

  // The next line end, or nullptr when finding it would mean looking at bytes from block_end
  // on; then start() is needed again.
  const char* next(const char* block_end) {
    while (bits_ == 0) {
      base_ += 64;
      if (block_end - base_ < 64) return nullptr;
      bits_ = line_end_mask(base_);
    }
    const char* e = base_ + __builtin_ctzll(bits_);
    bits_ &= bits_ - 1;
    return e;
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
  std::uint64_t bits_ = 0;  // the line ends in [base_, base_ + 64) not yet handed out
};

}  // namespace cafit

#endif  // CAFIT_TEXT_LINE_ENDS_HPP_
