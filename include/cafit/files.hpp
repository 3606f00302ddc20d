// Files written whole or not at all, and bytes written out as cafit writes them.
#ifndef CAFIT_FILES_HPP_
#define CAFIT_FILES_HPP_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cafit {

// Writes `parts`, one after another, as the file at `path`, as cafit writes its displacement
// file: a missing file, or a regular file of this user's with no other name, is written as a
// new file beside it (".NAME.XXXXXXXX" in its directory, with the old file's mode and group,
// or mode 0666 under the umask) and renamed over it when whole, so that a failure leaves
// the old file as it was and no new one. A link, a device (/dev/stdout), a FIFO, a file of
// another owner or with hard links, and a file in a directory that takes no new file are
// written in place (emptied first when regular). Throws cafit::Error: "cannot open 'PATH'",
// or "cannot write 'PATH'" (also "Cannot write to file opened for READ" for a file that may
// only be read, which is left as it is).
void write_file(const std::string& path, const std::vector<std::string_view>& parts);

// A file written piece by piece as write_file writes one whole, for bytes too many to hold at
// once: nothing new is seen under its name until commit(), and a file dropped before that is
// removed, the old one left as it was (a file written in place, as write_file writes a link
// or a device, is written as it goes). Files meant to appear together are each finished,
// then each committed. Errors as write_file's (cafit::Error); the pieces of one file may
// come from different threads one after another, never at once.
class WholeFile {
 public:
  explicit WholeFile(const std::string& path);
  ~WholeFile();
  WholeFile(WholeFile&& other) noexcept;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  WholeFile& operator=(WholeFile&&) = delete;

  void write(std::string_view bytes);
  // Every byte written and the file closed: a file system may report a failed write only here.
  void finish();
  // The new file under its name (finished first if it is not).
  void commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// write(2) of all `size` bytes to the descriptor, retried after an interruption (EINTR) and
// after a write of part of them; 0, or the system's error number of the failure (EPIPE when
// the reader of a pipe has gone away, with SIGPIPE ignored): what a program on the library
// needs for its own output (cafit-batch's table and progress bar).
int write_all(int fd, const char* data, std::size_t size);

}  // namespace cafit

#endif  // CAFIT_FILES_HPP_
