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
// inflated size. A corrupt stream, bytes after the last member that begin no other member,
// and a stream that ends inside a member throw cafit::Error naming the line being read.
class GzipSource : public ByteSource {
 public:
  explicit GzipSource(InputBuffer& raw);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  std::size_t read(char* out, std::size_t capacity, long line) override;
  const std::string& name() const override { return raw_.name(); }

 private:
  struct Stream;  // zlib's state, kept out of this header
  InputBuffer& raw_;
  std::unique_ptr<Stream> stream_;
  bool member_open_ = true;  // inside a member: its end must still come
};

}  // namespace cafit

#endif  // CAFIT_INPUT_GZIP_SOURCE_HPP_
