// Lines of a file one at a time, the file and the line buffer released however reading ends.
#ifndef CAFIT_BATCH_LINE_READER_HPP_
#define CAFIT_BATCH_LINE_READER_HPP_

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace cafit::batch {

class LineReader {
 public:
  LineReader() = default;
  ~LineReader() { close(); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads from `file` from now on; `own`: close it when done (not standard input).
  void open(std::FILE* file, bool own) {
    close();
    file_ = file;
    own_ = own;
  }
  bool is_open() const { return file_ != nullptr; }
  std::FILE* file() const { return file_; }

  // The next line with its line feed, if it has one; false at the end or on a read error
  // (error() tells, with errno set).
  bool next(std::string_view& line) {
    errno = 0;
    const ssize_t n = getline(&buffer_, &capacity_, file_);
    if (n < 0) return false;
    line = std::string_view(buffer_, static_cast<std::size_t>(n));
    return true;
  }
  bool error() const { return std::ferror(file_) != 0; }

  void close() {
    if (own_ && file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    own_ = false;
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
  }

 private:
  std::FILE* file_ = nullptr;
  bool own_ = false;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_LINE_READER_HPP_
