// Decompressing the streams cafit reads (gzip, bzip2, xz, zstd), one block at a time.
#ifndef CAFIT_INPUT_DECODER_HPP_
#define CAFIT_INPUT_DECODER_HPP_

#include <cafit/error.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "input/first_bytes.hpp"
#include "text/byte_source.hpp"

namespace cafit {

// Why decompressing stopped early: the reason and kind of the cafit::Error the reader will
// throw with its own line.
struct Fault {
  bool set = false;
  Error::Kind kind = Error::Kind::content;
  std::string reason;
  int error_number = 0;
};

// The compressed stream read from `raw`, every member of a multi-member file in turn (gzip
// members, bzip2 and xz streams, zstd frames, as parallel compressors and concatenation write
// them), decompressed into the blocks the caller hands over: memory stays the same whatever
// the decompressed size. Every member's integrity check is verified as its end is decoded.
// A fault ends the stream: a damaged member, one that the input ends inside (truncation),
// bytes after the last member that begin no other, a member whose integrity cannot be checked
// (an xz stream without a check, a zstd frame without a checksum), one that would need more
// memory than cafit gives a decoder, or a failing read.
class Decoder {
 public:
  // The reasons a fault of this format gives: "Truncated F data", "Corrupt F data: " (to
  // which the details are added) and "Corrupt F data: bytes after the last MEMBER".
  struct Texts {
    const char* truncated;
    const char* corrupt;
    const char* after_last;
  };

  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Up to `capacity` decompressed bytes into `out`; 0 at the end. A fault stops the filling:
  // what was decompressed before it is still returned, and `fault` says why.
  std::size_t fill(char* out, std::size_t capacity, Fault& fault);

 protected:
  Decoder(InputBuffer& raw, const Texts& texts) : raw_(raw), texts_(texts) {}

  enum class Step { more, member_end, failed };
  enum class Begin { member, end, failed };

  // Called where a member must begin (the stream's start, or after a member's end, with input
  // left): Begin::member when one begins there and is set up; Begin::end when what is left
  // may end a stream (padding); else Begin::failed with the fault set.
  virtual Begin begin_member(Fault& fault) = 0;
  // Decompresses from raw_.pos into [out, out + capacity), moving raw_.pos past what it took
  // and adding what it wrote to `produced`. `input_ended`: no compressed byte is left.
  virtual Step step(char* out, std::size_t capacity, bool input_ended, std::size_t& produced,
                    Fault& fault) = 0;

  // Whether the bytes at raw_.pos begin with `magic` (more bytes are read as needed).
  bool at_magic(const char* magic, std::size_t n);
  // Sets `fault` to "Corrupt F data: what"; returns Step::failed.
  Step corrupt(Fault& fault, const std::string& what) const;
  // Sets `fault` to "Corrupt F data: bytes after the last MEMBER"; returns Begin::failed.
  Begin not_a_member(Fault& fault) const;
  static void set(Fault& fault, std::string reason);

  InputBuffer& raw_;

 private:
  Texts texts_;
  bool member_open_ = false;  // inside a member: its end must still come
};

std::unique_ptr<Decoder> make_decoder(Compression format, InputBuffer& raw);

// One per format, each in a source file of its own.
std::unique_ptr<Decoder> make_gzip_decoder(InputBuffer& raw);
std::unique_ptr<Decoder> make_bzip2_decoder(InputBuffer& raw);
std::unique_ptr<Decoder> make_xz_decoder(InputBuffer& raw);
std::unique_ptr<Decoder> make_zstd_decoder(InputBuffer& raw);

}  // namespace cafit

#endif  // CAFIT_INPUT_DECODER_HPP_
