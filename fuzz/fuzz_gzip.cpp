// Fuzz target: gzip input against the same bytes read uncompressed, inflated ahead or not.
#include <zlib.h>

#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/decoded_source.hpp"
#include "input/first_bytes.hpp"
#include "text/byte_source.hpp"
#include "text/read_line.hpp"
#include "trace_text.hpp"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_gzip: %s\n", what.c_str());
  std::abort();
}

std::string gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflate");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate did not finish");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The whole outcome of reading: every residue, or the error's two lines.
std::string read_outcome(const std::string& bytes) {
  try {
    return cafit_fuzz::trace_text(cafit::read_trace("f", bytes));
  } catch (const cafit::Error& e) {
    return e.what();
  }
}

// Every line the stream inflates to, through the reader's own thread or a thread ahead.
std::string inflated_lines(const std::string& gz, bool background) {
  cafit::MemorySource compressed("f", gz.data(), gz.size());
  cafit::InputBuffer raw(compressed, 64);
  raw.ensure(2, 1);
  if (!cafit::starts_gzip(raw)) return "not gzip";
  std::string out;
  try {
    cafit::GzipSource inflated(raw, background);
    cafit::InputBuffer in(inflated, 100);
    cafit::LineText line;
    while (cafit::read_line(in, line)) out.append(line.text, 100) += '|';
  } catch (const cafit::Error& e) {
    out += e.what();
  }
  return out;
}

}  // namespace

// Byte 0: how many members the bytes are split into (and whether to damage the stream);
// bytes 1-2: where a damaged stream gets its wrong byte. The rest: the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int members = 1 + data[0] % 4;
  const bool damage = (data[0] & 0x80) != 0;
  const size_t where = static_cast<size_t>(data[1]) << 8 | data[2];
  const std::string plain(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::string gz;
  const size_t step = plain.size() / static_cast<size_t>(members) + 1;
  for (size_t at = 0; at < plain.size() || gz.empty(); at += step) {
    gz += gzip(plain.substr(at < plain.size() ? at : plain.size(), step));
  }
  if (damage) gz[where % gz.size()] = static_cast<char>(gz[where % gz.size()] ^ 0x5a);

  // Inflating ahead on a thread hands out exactly what inflating on demand does.
  const std::string on_demand = inflated_lines(gz, false);
  if (inflated_lines(gz, true) != on_demand) fail("inflating ahead differs:\n" + on_demand);
  if (!damage) {
    // An intact stream reads as the bytes it holds, errors and their lines included.
    const std::string want = read_outcome(plain);
    const std::string got = read_outcome(gz);
    if (got != want) fail("compressed:\n" + got + "\nplain:\n" + want);
  } else {
    read_outcome(gz);  // only that nothing breaks
  }
  return 0;
}
