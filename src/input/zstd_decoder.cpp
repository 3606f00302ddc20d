// zstd frames decompressed by libzstd.
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

#include "input/decoder.hpp"
#include "text/failure.hpp"

namespace cafit {

namespace {

const Decoder::Texts texts = {
    "Truncated zstd data", "Corrupt zstd data: ", "Corrupt zstd data: bytes after the last frame"};

class ZstdDecoder : public Decoder {
 public:
  explicit ZstdDecoder(InputBuffer& raw) : Decoder(raw, texts), context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) fail_unreadable(raw.name(), 1, "Out of memory for zstd data");
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

 private:
  // A frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, as pzstd writes them).
  // A frame must carry its content checksum (bit 2 of the descriptor after the magic), which
  // zstd writes unless told not to: without it, damage could go unseen.
  Begin begin_member(Fault& fault) override {
    if (at_magic("\x28\xb5\x2f\xfd", 4)) {
      if (raw_.ensure(5, 0) >= 5 && (static_cast<unsigned char>(raw_.pos[4]) & 0x04) == 0) {
        set(fault,
            "A zstd frame without a checksum (zstd --no-check), whose damage could not be "
            "found: cafit does not read it");
        return Begin::failed;
      }
      return Begin::member;
    }
    if (raw_.ensure(4, 0) >= 4 && (static_cast<unsigned char>(raw_.pos[0]) & 0xf0) == 0x50 &&
        std::memcmp(raw_.pos + 1, "\x2a\x4d\x18", 3) == 0) {
      return Begin::member;
    }
    return not_a_member(fault);
  }

  Step step(char* out, std::size_t capacity, bool, std::size_t& produced, Fault& fault) override {
    ZSTD_inBuffer in{raw_.pos, static_cast<std::size_t>(raw_.end - raw_.pos), 0};
    ZSTD_outBuffer o{out, capacity, 0};
    const std::size_t status = ZSTD_decompressStream(context_, &o, &in);
    raw_.pos += in.pos;
    produced += o.pos;
    if (ZSTD_isError(status)) {
      if (ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge) {
        set(fault, "A zstd frame that needs more than 128 MiB of memory to decompress");
        return Step::failed;
      }
      return corrupt(fault, ZSTD_getErrorName(status));
    }
    // 0: the frame is decoded and handed out whole.
    return status == 0 ? Step::member_end : Step::more;
  }

  ZSTD_DCtx* context_;
};

}  // namespace

std::unique_ptr<Decoder> make_zstd_decoder(InputBuffer& raw) {
  return std::make_unique<ZstdDecoder>(raw);
}

}  // namespace cafit
