// bzip2 streams decompressed by libbz2.
#include <bzlib.h>

#include <climits>

#include "input/decoder.hpp"

namespace cafit {

namespace {

const Decoder::Texts texts = {"Truncated bzip2 data", "Corrupt bzip2 data: ",
                              "Corrupt bzip2 data: bytes after the last stream"};

class Bzip2Decoder : public Decoder {
 public:
  explicit Bzip2Decoder(InputBuffer& raw) : Decoder(raw, texts) {}
  ~Bzip2Decoder() override {
    if (started_) BZ2_bzDecompressEnd(&s_);
  }

 private:
  // A stream begins with "BZh" and its block size, 1 to 9 (hundreds of kilobytes); each one
  // needs a fresh decompressor.
  Begin begin_member(Fault& fault) override {
    if (!at_magic("BZh", 3) || raw_.ensure(4, 0) < 4 || raw_.pos[3] < '1' || raw_.pos[3] > '9') {
      return not_a_member(fault);
    }
    if (started_) BZ2_bzDecompressEnd(&s_);
    s_ = bz_stream{};
    started_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    if (started_) return Begin::member;
    set(fault, "Out of memory for bzip2 data");
    return Begin::failed;
  }

  Step step(char* out, std::size_t capacity, bool, std::size_t& produced, Fault& fault) override {
    const auto room = static_cast<unsigned>(capacity < UINT_MAX ? capacity : UINT_MAX);
    s_.next_in = const_cast<char*>(raw_.pos);
    s_.avail_in = static_cast<unsigned>(raw_.end - raw_.pos);
    s_.next_out = out;
    s_.avail_out = room;
    const int status = BZ2_bzDecompress(&s_);
    raw_.pos = s_.next_in;
    produced += room - s_.avail_out;
    switch (status) {
      case BZ_OK:
        return Step::more;
      case BZ_STREAM_END:
        return Step::member_end;
      case BZ_DATA_ERROR_MAGIC:
        return corrupt(fault, "bad stream header");
      case BZ_MEM_ERROR:
        set(fault, "Out of memory for bzip2 data");
        return Step::failed;
      default:
        // A block or stream check that does not match, or a block that cannot be one.
        return corrupt(fault, "data integrity error");
    }
  }

  bz_stream s_{};
  bool started_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_bzip2_decoder(InputBuffer& raw) {
  return std::make_unique<Bzip2Decoder>(raw);
}

}  // namespace cafit
