// Fuzz target: compressed input (gzip, bzip2, xz, zstd) against the same bytes read
// uncompressed, decompressed ahead or not, intact or with one byte changed.
#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/decoded_source.hpp"
#include "input/first_bytes.hpp"
#include "tests/support/compress_in_memory.hpp"
#include "text/byte_source.hpp"
#include "text/read_line.hpp"
#include "trace_text.hpp"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_compressed: %s\n", what.c_str());
  std::abort();
}

// One member of each format, at the fastest settings (the decoders do not care).
std::string gzip(const std::string& data) {
  return cafit_test::gzip_bytes(data, 1);
}
std::string bzip2(const std::string& data) {
  return cafit_test::bzip2_bytes(data, 1);
}
std::string xz(const std::string& data) {
  return cafit_test::xz_bytes(data, 0);
}
std::string zstd(const std::string& data) {
  return cafit_test::zstd_bytes(data, 1);
}

// The whole outcome of reading: every residue, or the error's two lines.
std::string read_outcome(const std::string& bytes) {
  try {
    return cafit_fuzz::trace_text(cafit::read_trace("f", bytes));
  } catch (const cafit::Error& e) {
    return e.what();
  }
}

// Every line the stream decompresses to, through the reader's own thread or a thread ahead.
std::string decoded_lines(const std::string& compressed, cafit::Compression format,
                          bool background) {
  cafit::MemorySource source("f", compressed.data(), compressed.size());
  cafit::InputBuffer raw(source, 64);
  std::string out;
  try {
    cafit::DecodedSource decoded(raw, format, background);
    cafit::InputBuffer in(decoded, 100);
    cafit::LineText line;
    while (cafit::read_line(in, line)) out.append(line.text, 100) += '|';
  } catch (const cafit::Error& e) {
    out += e.what();
  }
  return out;
}

// Whether the plain bytes would themselves be told a compressed stream: then the compressed
// form is refused (compressed twice) where the plain one is decompressed.
bool starts_compressed(const std::string& plain) {
  cafit::MemorySource source("f", plain.data(), plain.size());
  cafit::InputBuffer in(source);
  try {
    return cafit::tell_first_bytes(in, false) != cafit::Compression::none;
  } catch (const cafit::Error&) {
    return false;
  }
}

}  // namespace

// Byte 0: how many members the bytes are split into (bits 0-1), the format (bits 2-3) and
// whether to damage the stream (bit 7); bytes 1-2: where a damaged stream gets its wrong
// byte. The rest: the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int members = 1 + data[0] % 4;
  const int format_bits = (data[0] >> 2) & 3;
  const bool damage = (data[0] & 0x80) != 0;
  const size_t where = static_cast<size_t>(data[1]) << 8 | data[2];
  const std::string plain(reinterpret_cast<const char*>(data) + 3, size - 3);
  static const cafit::Compression formats[] = {cafit::Compression::gzip, cafit::Compression::bzip2,
                                               cafit::Compression::xz, cafit::Compression::zstd};
  static std::string (*const compress[])(const std::string&) = {gzip, bzip2, xz, zstd};
  const cafit::Compression format = formats[format_bits];
  std::string packed;
  const size_t step = plain.size() / static_cast<size_t>(members) + 1;
  for (size_t at = 0; at < plain.size() || packed.empty(); at += step) {
    packed += compress[format_bits](plain.substr(at < plain.size() ? at : plain.size(), step));
  }
  if (damage)
    packed[where % packed.size()] = static_cast<char>(packed[where % packed.size()] ^ 0x5a);

  // Decompressing ahead on a thread hands out exactly what decompressing on demand does.
  const std::string on_demand = decoded_lines(packed, format, false);
  if (decoded_lines(packed, format, true) != on_demand)
    fail("decoding ahead differs:\n" + on_demand + "\nahead:\n" +
         decoded_lines(packed, format, true));
  if (!damage) {
    // An intact stream reads as the bytes it holds, errors and their lines included.
    if (starts_compressed(plain)) return 0;
    const std::string want = read_outcome(plain);
    const std::string got = read_outcome(packed);
    if (got != want) fail("compressed:\n" + got + "\nplain:\n" + want);
  } else if (where % packed.size() >= 10) {
    // A damaged stream never gives a trace that differs from the intact one. (Damage to the
    // first bytes can make them no longer tell the format; they are then read as text.)
    const std::string got = read_outcome(packed);
    if (got.compare(0, 7, "cafit: ") != 0 && got != read_outcome(plain)) {
      fail("damaged stream read as another trace:\n" + got);
    }
  }
  return 0;
}
