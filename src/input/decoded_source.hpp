// The bytes a compressed file holds, decompressed as they are read.
#ifndef CAFIT_INPUT_DECODED_SOURCE_HPP_
#define CAFIT_INPUT_DECODED_SOURCE_HPP_

#include <cstddef>
#include <memory>
#include <string>

#include "input/decoder.hpp"
#include "input/first_bytes.hpp"
#include "text/byte_source.hpp"

namespace cafit {

// Decompresses the stream of `format` read from `raw` (see Decoder) one block at a time:
// memory stays the same whatever the decompressed size. Every byte decompressed before a
// fault is handed out; the next read then throws cafit::Error naming the line being read.
//
// With `background`, a thread of its own decompresses a few blocks ahead of the reader, so
// that decompressing and reading overlap; the bytes and the faults handed out are the same.
class DecodedSource : public ByteSource {
 public:
  DecodedSource(InputBuffer& raw, Compression format, bool background);
  ~DecodedSource() override;
  DecodedSource(const DecodedSource&) = delete;
  DecodedSource& operator=(const DecodedSource&) = delete;

  std::size_t read(char* out, std::size_t capacity, long line) override;
  const std::string& name() const override { return name_; }

  // Whether a read has thrown the stream's fault.
  bool failed() const { return failed_; }

  // Whether a thread may decompress ahead in this build (not in a WebAssembly build without
  // threads).
  static bool background_available();

 private:
  // 32 KiB: the decoder's output blocks, on the reader's thread or ahead of it.
  static constexpr std::size_t decode_block = InputBuffer::single_run_capacity;
  struct Pipeline;
  std::string name_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<Pipeline> pipeline_;
  // Without the pipeline: the block decoded last, how much of it is handed out, and the
  // fault met after it.
  std::unique_ptr<char[]> staging_;
  std::size_t size_ = 0;
  std::size_t offset_ = 0;
  Fault pending_;
  bool failed_ = false;
};

}  // namespace cafit

#endif  // CAFIT_INPUT_DECODED_SOURCE_HPP_
