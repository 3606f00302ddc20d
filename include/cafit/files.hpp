// Files written whole or not at all.
#ifndef CAFIT_FILES_HPP_
#define CAFIT_FILES_HPP_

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

}  // namespace cafit

#endif  // CAFIT_FILES_HPP_
