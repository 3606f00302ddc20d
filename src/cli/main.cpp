// The cafit executable: C-alpha superposition of two protein structures.
#include <cstdlib>

#include "cli/entry.hpp"

int main(int argc, char** argv) {
  const int status = cafit::run_entry(argc, argv);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers check for leaks and races as the process exits normally.
  return status;
#else
  // Everything the run writes has been written and closed by now: the C library's own exit
  // work (its stdio streams, the destructors of static objects) has nothing left to do, and
  // its code costs a few fresh pages at every run.
  std::_Exit(status);
#endif
}
