// gzip members inflated by zlib.
#include <zlib.h>

#include <climits>

#include "input/decoder.hpp"
#include "text/failure.hpp"

namespace cafit {

namespace {

// 15-bit window, gzip wrapper only (16): the header and the CRC-32 and length trailer of
// every member are checked.
constexpr int gzip_window_bits = 15 + 16;

const Decoder::Texts texts = {
    "Truncated gzip data", "Corrupt gzip data: ", "Corrupt gzip data: bytes after the last member"};

class GzipDecoder : public Decoder {
 public:
  explicit GzipDecoder(InputBuffer& raw) : Decoder(raw, texts) {
    // A throw here skips the destructor, so inflateEnd runs only on a state that was set up.
    if (inflateInit2(&z_, gzip_window_bits) != Z_OK) {
      fail_unreadable(raw.name(), 1, "Cannot start inflating gzip data");
    }
  }
  ~GzipDecoder() override { inflateEnd(&z_); }

 private:
  Begin begin_member(Fault& fault) override {
    if (!at_magic("\x1f\x8b", 2)) return not_a_member(fault);
    // Keeps the allocated state but expects a header again; without it inflate would go on
    // answering Z_STREAM_END after the first member.
    inflateReset(&z_);
    return Begin::member;
  }

  Step step(char* out, std::size_t capacity, bool, std::size_t& produced, Fault& fault) override {
    const auto room = static_cast<uInt>(capacity < UINT_MAX ? capacity : UINT_MAX);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw_.pos));
    z_.avail_in = static_cast<uInt>(raw_.end - raw_.pos);
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = room;
    const int status = inflate(&z_, Z_NO_FLUSH);
    raw_.pos = reinterpret_cast<const char*>(z_.next_in);
    // Added before the status is judged, so bytes inflated ahead of a fault count too: room 1000
    // with avail_out 300 adds 700.
    produced += room - z_.avail_out;
    if (status == Z_STREAM_END) return Step::member_end;
    // Z_BUF_ERROR only says no progress was possible, for want of input or room; inflating can go
    // on.
    if (status == Z_OK || status == Z_BUF_ERROR) return Step::more;
    return corrupt(fault, z_.msg != nullptr ? z_.msg : "inflate failed");
  }

  // Zeroed because inflateInit2 reads zalloc, zfree and opaque: null selects zlib's default
  // allocator.
  z_stream z_{};
};

}  // namespace

std::unique_ptr<Decoder> make_gzip_decoder(InputBuffer& raw) {
  return std::make_unique<GzipDecoder>(raw);
}

}  // namespace cafit
