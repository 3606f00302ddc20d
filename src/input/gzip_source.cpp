// The bytes a gzip-compressed file holds, inflated as they are read.
#include "input/gzip_source.hpp"

#include <zlib.h>

#include <climits>
#include <cstring>

#include "text/failure.hpp"

namespace cafit {

struct GzipSource::Stream {
  z_stream z{};
};

namespace {

// 15-bit window, gzip wrapper only (16): the header and the CRC-32 and length trailer of
// every member are checked.
constexpr int gzip_window_bits = 15 + 16;

bool magic_at(const char* p, const char* end) {
  return end - p >= 2 && static_cast<unsigned char>(p[0]) == 0x1f &&
         static_cast<unsigned char>(p[1]) == 0x8b;
}

}  // namespace

bool starts_gzip(const InputBuffer& raw) {
  return magic_at(raw.pos, raw.end);
}

GzipSource::GzipSource(InputBuffer& raw) : raw_(raw), stream_(new Stream) {
  if (inflateInit2(&stream_->z, gzip_window_bits) != Z_OK) {
    fail_inflate(raw_.name(), 1, "Cannot start inflating gzip data");
  }
}

GzipSource::~GzipSource() {
  inflateEnd(&stream_->z);
}

std::size_t GzipSource::read(char* out, std::size_t capacity, long line) {
  z_stream& z = stream_->z;
  const auto room = static_cast<uInt>(capacity < UINT_MAX ? capacity : UINT_MAX);
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = room;
  while (z.avail_out == room) {
    if (raw_.pos == raw_.end && !raw_.refill(line)) {
      if (member_open_) fail_inflate(raw_.name(), line, "Truncated gzip data");
      return 0;
    }
    if (!member_open_) {
      // Another member must begin here; both magic bytes may need another block.
      raw_.ensure(2, line);
      if (!magic_at(raw_.pos, raw_.end)) {
        fail_inflate(raw_.name(), line, "Corrupt gzip data: bytes after the last member");
      }
      inflateReset(&z);
      member_open_ = true;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw_.pos));
    z.avail_in = static_cast<uInt>(raw_.end - raw_.pos);
    const int status = inflate(&z, Z_NO_FLUSH);
    raw_.pos = reinterpret_cast<const char*>(z.next_in);
    if (status == Z_STREAM_END) {
      member_open_ = false;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      fail_inflate(
          raw_.name(), line,
          std::string("Corrupt gzip data: ") + (z.msg != nullptr ? z.msg : "inflate failed"));
    }
  }
  return room - z.avail_out;
}

}  // namespace cafit
