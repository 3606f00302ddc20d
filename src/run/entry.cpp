// The process entry: floating-point mode, standard streams, the driver, the exit status.
#include "run/entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "run/fp_mode.hpp"
#include "run/run_flow.hpp"
#include "text/files.hpp"

namespace cafit {

namespace {

// A closed standard stream would let a structure or output file take its descriptor, and
// the report would then land in that file. Closed ones are held by /dev/null; a closed
// standard output still counts as one that cannot be written.
void guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) ::close(held);
    if (fd == STDOUT_FILENO) standard_output().fd = -1;
  }
}

}  // namespace

int run_entry(int argc, char** argv) {
  set_fp_mode();
  guard_standard_streams();
  // A reader that has gone away is a failed write like any other: reported with status 2,
  // not a silent end by signal.
  std::signal(SIGPIPE, SIG_IGN);
  set_arguments(Arguments{argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv});
  run_driver();
  finish_standard_output();
  return 0;
}

}  // namespace cafit
