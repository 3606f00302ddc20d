// Timing floor of a run's start: a statically linked process that reads the named files in
// 32 KiB blocks, as cafit reads structure files, and does nothing else; with no file named,
// an empty process.
#include <fcntl.h>
#include <unistd.h>

namespace {
char block[1 << 15];
}

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const int fd = ::open(argv[k], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    ssize_t n = 0;
    while ((n = ::read(fd, block, sizeof block)) > 0) {
    }
    ::close(fd);
    if (n < 0) return 2;
  }
  return 0;
}
