// Decompressing the streams cafit reads (gzip, bzip2, xz, zstd), one block at a time.
#include "input/decoder.hpp"

#include <cstring>
#include <utility>

namespace cafit {

std::size_t Decoder::fill(char* out, std::size_t capacity, Fault& fault) {
  std::size_t produced = 0;
  int idle = 0;  // steps in a row that made nothing of an ended input
  try {
    while (produced < capacity) {
      // Failing reads name line 0 here; the reader names its own line instead.
      const bool input_ended = raw_.pos == raw_.end && !raw_.refill(0);
      if (!member_open_) {
        if (input_ended) break;  // the end of the last member is the end of the stream
        const Begin begun = begin_member(fault);
        if (begun == Begin::end) continue;
        if (begun == Begin::failed) break;
        member_open_ = true;
      }
      std::size_t made = 0;
      const Step step_done = step(out + produced, capacity - produced, input_ended, made, fault);
      produced += made;
      if (step_done == Step::failed) break;
      if (made > 0 || step_done == Step::member_end) idle = 0;
      if (step_done == Step::member_end) {
        member_open_ = false;
      } else if (input_ended && made == 0 && ++idle == 2) {
        // The decoder gave out what it held and still waits for the member's end.
        set(fault, texts_.truncated);
        break;
      }
    }
  } catch (const Error& e) {
    fault.set = true;
    fault.kind = e.kind();
    fault.reason = e.reason();
    fault.error_number = e.error_number();
  }
  return produced;
}

bool Decoder::at_magic(const char* magic, std::size_t n) {
  return raw_.ensure(n, 0) >= n && std::memcmp(raw_.pos, magic, n) == 0;
}

Decoder::Step Decoder::corrupt(Fault& fault, const std::string& what) const {
  set(fault, texts_.corrupt + what);
  return Step::failed;
}

Decoder::Begin Decoder::not_a_member(Fault& fault) const {
  set(fault, texts_.after_last);
  return Begin::failed;
}

void Decoder::set(Fault& fault, std::string reason) {
  fault.set = true;
  fault.kind = Error::Kind::content;
  fault.reason = std::move(reason);
  fault.error_number = 0;
}

std::unique_ptr<Decoder> make_decoder(Compression format, InputBuffer& raw) {
  switch (format) {
    case Compression::bzip2:
      return make_bzip2_decoder(raw);
    case Compression::xz:
      return make_xz_decoder(raw);
    case Compression::zstd:
      return make_zstd_decoder(raw);
    case Compression::gzip:
    case Compression::none:
      break;
  }
  return make_gzip_decoder(raw);
}

}  // namespace cafit
