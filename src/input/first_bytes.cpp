// What a file holds, told by its first bytes: text, a compressed stream, or something cafit
// does not read.
#include "input/first_bytes.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/failure.hpp"

namespace cafit {

namespace {

// The first bytes at hand, read as unsigned values; 0 past their end.
class Head {
 public:
  Head(const char* p, std::size_t size)
      : p_(reinterpret_cast<const unsigned char*>(p)), size_(size) {}
  std::size_t size() const { return size_; }
  unsigned operator[](std::size_t k) const { return k < size_ ? p_[k] : 0u; }
  bool starts(const char* bytes, std::size_t n) const { return at(0, bytes, n); }
  bool at(std::size_t k, const char* bytes, std::size_t n) const {
    return size_ >= k + n && std::memcmp(p_ + k, bytes, n) == 0;
  }

 private:
  const unsigned char* p_;
  std::size_t size_;
};

std::uint32_t little_endian_32(const Head& h, std::size_t at) {
  return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<std::uint32_t>(h[at + 3]) << 24;
}

bool is_gzip(const Head& h) {
  return h.starts("\x1f\x8b", 2);
}

// "BZh", the block size 1-9, then the magic of a first block (the digits of pi) or of the
// stream's end (the square root of pi): ten bytes no text begins with.
bool is_bzip2(const Head& h) {
  return h.starts("BZh", 3) && h[3] >= '1' && h[3] <= '9' &&
         (h.at(4, "\x31\x41\x59\x26\x53\x59", 6) || h.at(4, "\x17\x72\x45\x38\x50\x90", 6));
}

bool is_xz(const Head& h) {
  return h.starts("\xfd\x37\x7a\x58\x5a\x00", 6);  // "\xfd" "7zXZ" "\0"
}

// A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F), as zstd and pzstd
// write them.
bool is_zstd(const Head& h) {
  return h.starts("\x28\xb5\x2f\xfd", 4) ||
         (h.size() >= 4 && (h[0] & 0xf0) == 0x50 && h[1] == 0x2a && h[2] == 0x4d && h[3] == 0x18);
}

bool is_zip(const Head& h) {
  return h.starts("PK\x03\x04", 4) || h.starts("PK\x05\x06", 4) || h.starts("PK\x07\x08", 4);
}

bool is_compress(const Head& h) {
  return h.starts("\x1f\x9d", 2);
}

// The 13-byte header of lzma-alone data: the properties byte (lc + lp * 9 + pb * 45 < 225),
// a dictionary size of 2^n or 2^n + 2^(n-1) bytes (n >= 12), then the uncompressed size, all
// ones when unknown, else below 2^38. The size bytes hold zeros no text has there.
bool is_lzma_alone(const Head& h) {
  if (h.size() < 13 || h[0] >= 225) return false;
  const std::uint32_t dict = little_endian_32(h, 1);
  if (dict < (std::uint32_t{1} << 12)) return false;
  std::uint32_t top = dict;
  while ((top & (top - 1)) != 0) top &= top - 1;  // the highest bit alone
  if (dict != top && dict != top + (top >> 1)) return false;
  bool unknown = true;
  for (std::size_t k = 5; k < 13; ++k) unknown = unknown && h[k] == 0xff;
  return unknown || (h[9] < 0x40 && h[10] == 0 && h[11] == 0 && h[12] == 0);
}

// A code unit that stands for an ASCII character: a graphic one, a blank, tab or line end.
bool ascii_unit(unsigned c) {
  return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n' || c == '\r';
}

// The first `units` code units of `width` bytes (2 or 4), little- or big-endian, are ASCII
// characters, at least one of them graphic: text in UTF-16 or UTF-32 without a byte-order
// mark.
bool wide_ascii(const Head& h, std::size_t width, bool big_endian, std::size_t units) {
  if (h.size() < width * units) return false;
  bool graphic = false;
  for (std::size_t u = 0; u < units; ++u) {
    const std::size_t low = big_endian ? u * width + width - 1 : u * width;
    for (std::size_t k = u * width; k < (u + 1) * width; ++k) {
      if (k != low && h[k] != 0) return false;
    }
    if (!ascii_unit(h[low])) return false;
    graphic = graphic || (h[low] > 0x20 && h[low] < 0x7f);
  }
  return graphic;
}

// 0 when the text is neither, else 16 or 32.
int utf16_or_32(const Head& h) {
  if (h.starts("\xff\xfe\0\0", 4) || h.starts("\0\0\xfe\xff", 4)) return 32;
  if (h.starts("\xff\xfe", 2) || h.starts("\xfe\xff", 2)) return 16;
  if (wide_ascii(h, 4, false, 2) || wide_ascii(h, 4, true, 2)) return 32;
  if (wide_ascii(h, 2, false, 4) || wide_ascii(h, 2, true, 4)) return 16;
  return 0;
}

// MessagePack's string of 1-31 bytes, or of up to 255.
bool msgpack_string(unsigned c) {
  return (c >= 0xa1 && c <= 0xbf) || c == 0xd9;
}

// A MessagePack map whose first key is a string, as BinaryCIF and MMTF files begin.
bool is_msgpack_map(const Head& h) {
  const unsigned c = h[0];
  if (c >= 0x81 && c <= 0x8f) return msgpack_string(h[1]);
  if (c == 0xde) return msgpack_string(h[3]);
  if (c == 0xdf) return msgpack_string(h[5]);
  return false;
}

// A control byte no structure text holds: NUL (an ordinary byte to the PDB reader), tab, line
// feed, vertical tab, form feed, carriage return and escape are left out.
bool binary_byte(unsigned c) {
  return (c >= 0x01 && c <= 0x08) || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f) ||
         c == 0x7f;
}

constexpr std::size_t binary_byte_count = 4;

// Every file is looked at here, so 16 bytes at a time: a control byte (at most 0x1f) or DEL
// that is not one of those text holds.
bool is_binary(const char* p, std::size_t size) {
  std::size_t found = 0;
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= size; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
    const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f));
    // Most blocks of a text hold no control byte but line feeds: nothing more to look at.
    const __m128i line_feed = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(line_feed, control), del)) == 0) continue;
    const __m128i from_tab = _mm_sub_epi8(v, _mm_set1_epi8('\t'));  // tab to carriage return
    const __m128i text = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(4)), from_tab),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(27))));
    auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_andnot_si128(text, _mm_or_si128(control, del))));
    for (; hits != 0; hits &= hits - 1) ++found;  // rare in text
  }
#endif
  for (; k < size; ++k) found += binary_byte(static_cast<unsigned char>(p[k]));
  return found >= binary_byte_count;
}

[[noreturn]] void refuse(const InputBuffer& in, const std::string& reason) {
  fail_unreadable(in.name(), 1, reason);
}

}  // namespace

Compression tell_first_bytes(InputBuffer& in, bool decompressed) {
  // ensure() may make more available than asked for: the window is the first 4096 bytes.
  const std::size_t at_hand = in.ensure(first_bytes_window, 1);
  const std::size_t got = at_hand < first_bytes_window ? at_hand : first_bytes_window;
  const Head h(in.pos, got);
  Compression c = Compression::none;
  if (is_gzip(h)) {
    c = Compression::gzip;
  } else if (is_bzip2(h)) {
    c = Compression::bzip2;
  } else if (is_xz(h)) {
    c = Compression::xz;
  } else if (is_zstd(h)) {
    c = Compression::zstd;
  }
  if (c != Compression::none) {
    if (decompressed) {
      refuse(in,
             "Compressed data inside compressed data, which cafit does not read: decompress it "
             "first");
    }
    return c;
  }
  if (is_zip(h)) refuse(in, "A zip archive, which cafit does not read: extract the file first");
  if (is_compress(h)) {
    refuse(in, "Data compressed by compress (.Z), which cafit does not read: decompress it first");
  }
  if (is_lzma_alone(h)) {
    refuse(in,
           "lzma-alone data (.lzma), which has no integrity check and which cafit does not read: "
           "decompress it first, or compress with xz");
  }
  switch (utf16_or_32(h)) {
    case 16:
      refuse(in, "Text in UTF-16, which cafit does not read: convert it to ASCII or UTF-8 first");
    case 32:
      refuse(in, "Text in UTF-32, which cafit does not read: convert it to ASCII or UTF-8 first");
    default:
      break;
  }
  if (is_msgpack_map(h)) {
    refuse(in,
           "MessagePack data (BinaryCIF or MMTF), which cafit does not read: convert it to mmCIF "
           "or PDB first");
  }
  if (is_binary(in.pos, got)) refuse(in, "Binary data, not a PDB or mmCIF text");
  return Compression::none;
}

}  // namespace cafit
