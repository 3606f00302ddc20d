// Where a written structure's bytes go: a file by name or memory, plain or gzip-compressed.
#ifndef CAFIT_OUTPUT_OUTPUT_BYTES_HPP_
#define CAFIT_OUTPUT_OUTPUT_BYTES_HPP_

#include <memory>
#include <string>
#include <string_view>

namespace cafit {

// Bytes written in order; finish() once after the last. A failure throws cafit::Error.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void finish() = 0;
};

// The bytes into a string.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void write(std::string_view bytes) override { out_.append(bytes.data(), bytes.size()); }
  void finish() override {}

 private:
  std::string& out_;
};

// The file `path` (written as OutputFile writes it); the bytes it is given are what the file
// holds, or, with `gzip`, what one gzip member of them holds.
std::unique_ptr<ByteSink> file_sink(const std::string& path, bool gzip);

// One gzip member of the bytes given, into `out`; `name` names the file in errors.
std::unique_ptr<ByteSink> gzip_sink(ByteSink& out, const std::string& name);

}  // namespace cafit

#endif  // CAFIT_OUTPUT_OUTPUT_BYTES_HPP_
