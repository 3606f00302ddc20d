// Fixed-column decimal fields read eight bytes at a time, as one 64-bit word.
#ifndef CAFIT_TEXT_WORD_FIELDS_HPP_
#define CAFIT_TEXT_WORD_FIELDS_HPP_

#include <cstdint>
#include <cstring>

#include "text/plain_fields.hpp"

namespace cafit {

// -f where `negative`, else f, without a branch: the sign of a coordinate is as likely one way
// as the other, and a branch on it is mispredicted half the time. A product with -1 is exact
// (the negation, -0 for 0), and stays among the floating-point registers, where flipping the
// sign bit in an integer register would take two trips between the register files. The
// values given here are decimals of at most eight places, never subnormal, so flushing
// subnormals to zero does not touch them.
inline float negated_if(bool negative, float f) {
  static constexpr float signs[2] = {1.0f, -1.0f};
  return f * signs[negative ? 1 : 0];
}

// The decimal field of Width <= 8 characters with Decimals decimals at p, read from the 8
// bytes at p (all readable), in the plain form plain_fixed_decimal<Width, Decimals> takes:
// blanks, an optional "-", the whole digits, the point, every decimal. The same float that
// function gives, and false where it gives false; no loop and no branch on the digits, so
// that an atom record's five numbers cost a few instructions each.
template <int Width, int Decimals>
inline bool word_fixed_decimal(const char* p, float& value) {
  static_assert(Width <= 8 && Decimals >= 1 && Decimals <= 3 && Width - Decimals - 1 >= 0,
                "a field of one word");
  constexpr int point = Width - Decimals - 1;
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t field =
      Width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * Width)) - 1;
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  w &= field;
  // 0x80 in each byte that is a digit: high nibble 3, low nibble at most 9.
  const std::uint64_t high = (w & (0xF0 * ones)) ^ (0x30 * ones);
  const std::uint64_t high_zero = ~(((high & (0x7F * ones)) + 0x7F * ones) | high) & (0x80 * ones);
  const std::uint64_t low = w & (0x0F * ones);
  const std::uint64_t over_nine = (((low + 0x06 * ones) & (0x10 * ones)) << 3);
  const std::uint64_t digits = high_zero & ~over_nine & field;
  // The point, then every decimal a digit.
  if (((w >> (8 * point)) & 0xFF) != '.') return false;
  constexpr std::uint64_t decimals_mask =
      (Width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * Width)) - 1) &
      ~((std::uint64_t{1} << (8 * (point + 1))) - 1) & (0x80 * ones);
  if ((digits & decimals_mask) != decimals_mask) return false;
  // The whole part: digits up to the point, from the first of them on; before them blanks,
  // and a "-" just before the first digit.
  constexpr std::uint64_t whole_bytes = (std::uint64_t{1} << (8 * point)) - 1;
  const std::uint64_t whole_digits = digits & whole_bytes;
  const int first = whole_digits == 0 ? point : __builtin_ctzll(whole_digits) / 8;
  const std::uint64_t from_first = whole_bytes & ~((std::uint64_t{1} << (8 * first)) - 1);
  if (whole_digits != (from_first & (0x80 * ones))) return false;
  const std::uint64_t before = (std::uint64_t{1} << (8 * first)) - 1;  // bytes [0, first)
  const bool negative = first > 0 && ((w >> (8 * (first - 1))) & 0xFF) == '-';
  const std::uint64_t sign_byte = negative ? (std::uint64_t{'-' ^ ' '} << (8 * (first - 1))) : 0;
  if (((w ^ sign_byte) & before) != ((0x20 * ones) & before)) return false;
  // The digits as one number, the point a zero digit: byte 0 the most significant.
  std::uint64_t v = low & ((digits >> 7) * 0x0F);
  v <<= 8 * (8 - Width);
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  constexpr std::uint32_t scale = Decimals == 1 ? 10 : Decimals == 2 ? 100 : 1000;
  const auto n = static_cast<std::uint32_t>(v);
  const std::uint32_t whole = n / (scale * 10);
  const std::uint32_t fraction = n - whole * scale * 10;
  const float f = static_cast<float>(static_cast<std::int32_t>(whole * scale + fraction)) /
                  exact_powers_of_ten[Decimals];
  value = negated_if(negative, f);
  return true;
}

}  // namespace cafit

#endif  // CAFIT_TEXT_WORD_FIELDS_HPP_
