// The process entry: floating-point mode, standard streams, the driver, the exit status.
#include "cli/entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cafit/error.hpp>
#include <csignal>
#include <string>

#include "cli/run_flow.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

namespace {

// Exit status of a run stopped by a failure.
constexpr int stopped_status = 2;

// Standard output is held back in a buffer of this size and written out at the end.
constexpr size_t stdout_capacity = size_t{1} << 13;

// A closed standard stream would let a structure or output file take its descriptor, and
// the report would then land in that file. Closed ones are held by /dev/null; returns
// whether standard output was open (a closed one still counts as one that cannot be
// written).
bool guard_standard_streams() {
  bool stdout_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) ::close(held);
    if (fd == STDOUT_FILENO) stdout_open = false;
  }
  return stdout_open;
}

}  // namespace

int run_entry(int argc, char** argv) {
  set_fp_mode();
  const bool stdout_open = guard_standard_streams();
  // A reader that has gone away is a failed write like any other: reported with status 2,
  // not a silent end by signal.
  std::signal(SIGPIPE, SIG_IGN);
  OutputFile out = OutputFile::standard_output(stdout_open ? STDOUT_FILENO : -1, stdout_capacity);
  try {
    run_driver(Arguments{argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv}, out);
    out.flush();
    return 0;
  } catch (const Error& stop) {
    // The two diagnostic lines first, then what was held back for standard output.
    std::string text = stop.what();
    text += '\n';
    (void)write_all(STDERR_FILENO, text.data(), text.size());
    out.write_out_ignoring_errors();
    return stopped_status;
  }
}

}  // namespace cafit
