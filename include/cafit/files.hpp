// Files written whole or not at all, and bytes written out as cafit writes them.
#ifndef CAFIT_FILES_HPP_
#define CAFIT_FILES_HPP_

#include <cstddef>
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

// write(2) of all `size` bytes to the descriptor, retried after an interruption (EINTR) and
// after a write of part of them; 0, or the system's error number of the failure (EPIPE when
// the reader of a pipe has gone away, with SIGPIPE ignored): what a program on the library
// needs for its own output (cafit-batch's table and progress bar).
int write_all(int fd, const char* data, std::size_t size);

}  // namespace cafit

#endif  // CAFIT_FILES_HPP_
