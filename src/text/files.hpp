// Files by name: structure files to read, the displacement file and standard output to write.
#ifndef CAFIT_TEXT_FILES_HPP_
#define CAFIT_TEXT_FILES_HPP_

#include <cafit/files.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "text/byte_source.hpp"

namespace cafit {

// An existing file opened for reading: read-write, else read-only, else write-only (then
// the first read is refused); a pipe or FIFO read-only. Never created, never written. Closed
// by the destructor.
class InputFile : public ByteSource {
 public:
  // Throws cafit::Error ("cannot open") when every attempt is refused; an empty name is a
  // missing file.
  explicit InputFile(std::string name);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::size_t read(char* out, std::size_t capacity, long line) override;
  const std::string& name() const override { return name_; }
  std::size_t size_hint() const override;

 private:
  std::string name_;
  int fd_ = -1;
  bool write_only_ = false;
};

// A file written line by line through a buffer: the displacement file, opened in the same
// order as an input file but created when missing, or standard output. Held-back bytes go
// out when the buffer fills or on flush() and close(); the destructor closes without
// writing anything more.
//
// A missing file, or a regular file of this user's with no other name, is written as a new
// file beside it (".NAME.XXXXXXXX", the old one's mode and group) that close() renames over
// it: a run that fails, or ends before close(), leaves the old file as it was and no new one
// (the destructor removes it). Anything else (a link, a device such as /dev/stdout or
// /dev/null, a FIFO, a file of another owner or with hard links), and a file in a directory
// that takes no new file, is written in place.
class OutputFile {
 public:
  // Throws cafit::Error ("cannot open"); an empty name is a missing file.
  explicit OutputFile(std::string name);
  // Standard output on descriptor `fd` (-1 when it is closed): never cut, never closed.
  static OutputFile standard_output(int fd, std::size_t capacity);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile& operator=(OutputFile&&) = delete;

  // Appends bytes. The first bytes written to a regular file opened here empty it first;
  // a file that could only be opened for reading refuses them.
  void write(std::string_view bytes);
  // Writes out what is held back; a refusal throws cafit::Error (and drops those bytes).
  void flush();
  // flush(), then close; a failing close throws too.
  void close();
  // close() in two steps: everything written and closed, a new file beside still under its
  // own name (finish), then renamed over the old one (commit): files meant to appear
  // together are each finished, then each committed.
  void finish();
  void commit();
  // After a failure elsewhere: what is held back goes out, failures ignored, then closed.
  void write_out_ignoring_errors() noexcept;

 private:
  OutputFile(std::string name, int fd, bool standard, std::size_t capacity);
  [[noreturn]] void fail(int error_number) const;

  std::string name_;
  int fd_ = -1;
  bool standard_ = false;   // standard output: never cut or closed here
  bool read_only_ = false;  // could only be opened for reading
  bool cut_ = false;        // emptied already, or never to be
  std::string temp_;        // the new file beside name_ until close() renames it
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace cafit

#endif  // CAFIT_TEXT_FILES_HPP_
