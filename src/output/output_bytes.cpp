// Where a written structure's bytes go: a file by name or memory, plain or gzip-compressed.
#include "output/output_bytes.hpp"

#include <zlib.h>

#include <cafit/error.hpp>
#include <cstddef>
#include <utility>

#include "text/failure.hpp"
#include "text/files.hpp"

namespace cafit {

namespace {

class FileSink : public ByteSink {
 public:
  explicit FileSink(const std::string& path) : file_(path) {}
  void write(std::string_view bytes) override { file_.write(bytes); }
  void finish() override { file_.close(); }

 private:
  OutputFile file_;
};

// deflate's level 6, gzip's own default: most of the size saved at a fraction of the time of
// the highest levels.
constexpr int gzip_level = 6;

class GzipSink : public ByteSink {
 public:
  GzipSink(ByteSink& out, std::string name) : out_(out), name_(std::move(name)) {
    // 15 + 16: a 32 KiB window, in a gzip member (header and CRC-32 trailer).
    if (deflateInit2(&stream_, gzip_level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      fail("Cannot start the gzip compressor");
    }
    open_ = true;
  }
  ~GzipSink() override {
    if (open_) deflateEnd(&stream_);
  }
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;

  void write(std::string_view bytes) override { run(bytes, Z_NO_FLUSH); }
  void finish() override {
    run(std::string_view(), Z_FINISH);
    deflateEnd(&stream_);
    open_ = false;
    out_.finish();
  }

 private:
  [[noreturn]] void fail(const char* reason) const {
    throw Error(Error::Kind::file, "cannot write " + quoted(name_), reason, name_, 0);
  }

  void run(std::string_view bytes, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      stream_.next_out = reinterpret_cast<Bytef*>(block_);
      stream_.avail_out = sizeof block_;
      const int status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) fail("The gzip compressor failed");
      const std::size_t produced = sizeof block_ - stream_.avail_out;
      if (produced > 0) out_.write(std::string_view(block_, produced));
      if (flush == Z_FINISH ? status == Z_STREAM_END
                            : stream_.avail_in == 0 && stream_.avail_out > 0) {
        return;
      }
    }
  }

  ByteSink& out_;
  std::string name_;
  z_stream stream_{};
  bool open_ = false;
  char block_[1 << 16];
};

// A file, compressed on its way.
class GzipFileSink : public ByteSink {
 public:
  explicit GzipFileSink(const std::string& path) : file_(path), gzip_(file_, path) {}
  void write(std::string_view bytes) override { gzip_.write(bytes); }
  void finish() override { gzip_.finish(); }

 private:
  FileSink file_;
  GzipSink gzip_;
};

}  // namespace

std::unique_ptr<ByteSink> file_sink(const std::string& path, bool gzip) {
  if (gzip) return std::make_unique<GzipFileSink>(path);
  return std::make_unique<FileSink>(path);
}

std::unique_ptr<ByteSink> gzip_sink(ByteSink& out, const std::string& name) {
  return std::make_unique<GzipSink>(out, name);
}

}  // namespace cafit
