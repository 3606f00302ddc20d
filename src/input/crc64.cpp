// The CRC-64 of xz's block checks.
#include "input/crc64.hpp"

#include "text/cpu.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cafit {

namespace {

// In the reflected form every value below is written in, bit 63 of a word is the coefficient
// of x^0 and bit 0 that of x^63: a byte's first bit is its lowest.
// x^64 + x^62 + x^57 + ... + 1 (ECMA-182) without its x^64 term.
constexpr std::uint64_t polynomial = 0xC96C5795D7870F42u;

// x^n mod the polynomial: 1 times x, n times.
constexpr std::uint64_t x_to_the(int n) {
  std::uint64_t r = std::uint64_t{1} << 63;
  for (int k = 0; k < n; ++k) r = (r >> 1) ^ ((r & 1) != 0 ? polynomial : 0);
  return r;
}

// Eight bytes a step ("slicing by 8"): table k holds each byte's remainder after k further
// zero bytes, so the eight lookups of one step are independent of each other.
struct Tables {
  std::uint64_t of[8][256];
};

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint64_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) != 0 ? polynomial : 0);
    t.of[0][b] = r;
  }
  for (int k = 1; k < 8; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint64_t r = t.of[k - 1][b];
      t.of[k][b] = (r >> 8) ^ t.of[0][r & 0xFF];
    }
  }
  return t;
}

constexpr Tables tables = make_tables();

// The register after `size` more bytes (without the complements at either end).
std::uint64_t update_by_tables(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc) {
  const auto& t = tables.of;
  for (; size >= 8; size -= 8, bytes += 8) {
    // The eight bytes in little-endian order, whatever the machine's (one load where it is
    // little-endian).
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | bytes[k];
    v ^= crc;
    crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
          t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
  }
  for (; size > 0; --size, ++bytes) crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// Folding 16 bytes at a time (carry-less multiplication): a block A = H x^64 + L followed by
// 16 more bytes adds A x^128 = H x^192 + L x^128 to them, and modulo the polynomial that is
// H (x^192 mod P) + L (x^128 mod P), a value of 128 bits again. A reflected carry-less
// product comes out one place short (times x), hence the constants x^191 and x^127.
__attribute__((target("pclmul,sse2"))) std::uint64_t update_carryless(const std::uint8_t* bytes,
                                                                      std::size_t size,
                                                                      std::uint64_t crc) {
  constexpr std::uint64_t for_h = x_to_the(191);
  constexpr std::uint64_t for_l = x_to_the(127);
  if (size < 32) return update_by_tables(bytes, size, crc);
  const __m128i k = _mm_set_epi64x(static_cast<long long>(for_l), static_cast<long long>(for_h));
  // The register goes into the first eight bytes, as in the table loop.
  __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                            _mm_set_epi64x(0, static_cast<long long>(crc)));
  bytes += 16;
  size -= 16;
  for (; size >= 16; size -= 16, bytes += 16) {
    const __m128i h = _mm_clmulepi64_si128(a, k, 0x00);
    const __m128i l = _mm_clmulepi64_si128(a, k, 0x11);
    a = _mm_xor_si128(_mm_xor_si128(h, l),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  // The 16 bytes left stand for everything before them: their CRC from a zero register.
  alignas(16) std::uint8_t left[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(left), a);
  return update_by_tables(bytes, size, update_by_tables(left, 16, 0));
}
#endif

}  // namespace

std::uint64_t crc64_by_tables(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc) {
  return ~update_by_tables(bytes, size, ~crc);
}

bool crc64_carryless_runs() {
#if defined(__x86_64__)
  return running_cpu().pclmul;
#else
  return false;
#endif
}

std::uint64_t crc64_carryless(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc) {
#if defined(__x86_64__)
  return ~update_carryless(bytes, size, ~crc);
#else
  return crc64_by_tables(bytes, size, crc);
#endif
}

std::uint64_t crc64(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc) {
  // Chosen once per process, on the first xz file; both builds give the same value.
  static std::uint64_t (*const run)(const std::uint8_t*, std::size_t, std::uint64_t) =
      crc64_carryless_runs() ? crc64_carryless : crc64_by_tables;
  return run(bytes, size, crc);
}

}  // namespace cafit
