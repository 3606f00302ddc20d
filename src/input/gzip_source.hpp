// The bytes a gzip-compressed file holds, inflated as they are read.
#ifndef CAFIT_INPUT_GZIP_SOURCE_HPP_
#define CAFIT_INPUT_GZIP_SOURCE_HPP_

#include <cstddef>
#include <memory>
#include <string>

#include "text/byte_source.hpp"

namespace cafit {

// True when the bytes at hand begin with the gzip magic bytes 1f 8b.
bool starts_gzip(const InputBuffer& raw);

// Inflates the gzip stream read from `raw`, every member of a multi-member file (as bgzip
// and pigz write them) in turn, one block at a time: memory stays the same whatever the
// inflated size. Every byte inflated before a fault is handed out; the next read then throws
// cafit::Error naming the line being read: for a corrupt stream, bytes after the last member
// that begin no other member, a stream that ends inside a member, or a failing read.
//
// With `background`, a thread of its own inflates a few blocks ahead of the reader, so that
// inflating and reading overlap; the bytes and the faults handed out are the same.
class GzipSource : public ByteSource {
 public:
  GzipSource(InputBuffer& raw, bool background);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  std::size_t read(char* out, std::size_t capacity, long line) override;
  const std::string& name() const override { return name_; }

  // Whether a thread may inflate ahead in this build (not in a WebAssembly build without
  // threads).
  static bool background_available();

 private:
  struct Inflater;
  struct Pipeline;
  std::string name_;
  std::unique_ptr<Inflater> inflater_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace cafit

#endif  // CAFIT_INPUT_GZIP_SOURCE_HPP_
