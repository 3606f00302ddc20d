// Writing bytes out as cafit writes them: what a program on the library needs for its own output.
#ifndef CAFIT_FILES_HPP_
#define CAFIT_FILES_HPP_

#include <cstddef>

namespace cafit {

// write(2) of all `size` bytes to the descriptor, retried after an interruption (EINTR) and
// after a write of part of them; 0, or the system's error number of the failure (EPIPE when
// the reader of a pipe has gone away, with SIGPIPE ignored).
int write_all(int fd, const char* data, std::size_t size);

}  // namespace cafit

#endif  // CAFIT_FILES_HPP_
