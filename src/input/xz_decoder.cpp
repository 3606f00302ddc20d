// xz streams decompressed by liblzma.
#include <lzma.h>

#include <cstring>

#include "input/crc64.hpp"
#include "input/decoder.hpp"

#if defined(__x86_64__)
// liblzma's CRC-64 of the block checks, taken by liblzma's own check code: where liblzma is
// linked statically, its own function is then never linked, and with it goes the constructor
// that asks the processor (CPUID, a trip to the hypervisor on a virtual machine) at every
// start of the program, whether or not an xz file is ever read. It stands in this file, the
// one that brings in liblzma's decoder, so that it is defined before liblzma is searched.
// Hidden: a shared library linked against liblzma keeps liblzma's; weak: a program that
// links liblzma's own first keeps that one, as it would without this.
extern "C" __attribute__((visibility("hidden"), weak)) std::uint64_t lzma_crc64(
    const std::uint8_t* buf, std::size_t size, std::uint64_t crc) {
  return cafit::crc64(buf, size, crc);
}
#endif

namespace cafit {

namespace {

// The most memory one xz decoder may take: four times what the strongest preset (xz -9, a
// 64 MiB dictionary) needs.
constexpr std::uint64_t xz_memory_limit = std::uint64_t{256} << 20;

const Decoder::Texts texts = {"Truncated xz data",
                              "Corrupt xz data: ", "Corrupt xz data: bytes after the last stream"};

class XzDecoder : public Decoder {
 public:
  explicit XzDecoder(InputBuffer& raw) : Decoder(raw, texts) {}
  ~XzDecoder() override { lzma_end(&s_); }

 private:
  // A stream begins with its magic bytes; between and after streams, xz allows padding of
  // NUL bytes in groups of four.
  Begin begin_member(Fault& fault) override {
    while (at_magic("\0\0\0\0", 4)) raw_.pos += 4;
    // Only whole groups of four NUL bytes have been passed over by now. With six NULs after a
    // stream, four are skipped and the two left fail the magic test below, so they are refused
    // instead of being taken for the end.
    if (raw_.ensure(1, 0) == 0) return Begin::end;
    if (!at_magic("\xfd\x37\x7a\x58\x5a\x00", 6)) return not_a_member(fault);
    // The two flags make lzma_code report a missing or unknown integrity check as a status of its
    // own. Without them liblzma would decode such a stream with its contents unverified.
    if (lzma_stream_decoder(&s_, xz_memory_limit,
                            LZMA_TELL_NO_CHECK | LZMA_TELL_UNSUPPORTED_CHECK) != LZMA_OK) {
      set(fault, "Out of memory for xz data");
      return Begin::failed;
    }
    return Begin::member;
  }

  Step step(char* out, std::size_t capacity, bool input_ended, std::size_t& produced,
            Fault& fault) override {
    // Both windows are set anew on each call, so s_ never relies on an input or output buffer
    // staying where it was.
    s_.next_in = reinterpret_cast<const std::uint8_t*>(raw_.pos);
    s_.avail_in = static_cast<std::size_t>(raw_.end - raw_.pos);
    s_.next_out = reinterpret_cast<std::uint8_t*>(out);
    s_.avail_out = capacity;
    const lzma_ret status = lzma_code(&s_, input_ended ? LZMA_FINISH : LZMA_RUN);
    // Input and output are accounted for before the status is looked at, so bytes decoded by a
    // call that ends the stream or fails are counted too. With a capacity of 4096 and 96 bytes
    // still free, produced grows by 4000.
    raw_.pos = reinterpret_cast<const char*>(s_.next_in);
    produced += capacity - s_.avail_out;
    switch (status) {
      case LZMA_OK:
        return Step::more;
      case LZMA_STREAM_END:
        return Step::member_end;
      // liblzma gives this status when repeated calls can make no progress, which is how input
      // that stops inside a stream shows itself.
      case LZMA_BUF_ERROR:
        set(fault, texts.truncated);
        return Step::failed;
      case LZMA_NO_CHECK:
        set(fault,
            "An xz stream without an integrity check (xz --check=none), whose damage could not "
            "be found: cafit does not read it");
        return Step::failed;
      case LZMA_UNSUPPORTED_CHECK:
        set(fault, "An xz stream with an integrity check this build cannot verify");
        return Step::failed;
      case LZMA_MEMLIMIT_ERROR:
        set(fault, "An xz stream that needs more than 256 MiB of memory to decompress");
        return Step::failed;
      case LZMA_MEM_ERROR:
        set(fault, "Out of memory for xz data");
        return Step::failed;
      case LZMA_OPTIONS_ERROR:
        return corrupt(fault, "unsupported options");
      default:
        return corrupt(fault, "compressed data is corrupt");
    }
  }

  // The initializer lets the destructor call lzma_end even if no stream was ever begun.
  lzma_stream s_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<Decoder> make_xz_decoder(InputBuffer& raw) {
  return std::make_unique<XzDecoder>(raw);
}

}  // namespace cafit
