// Timing floor: a dynamically linked process that only reads the two named files with read(2).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

char buffer[1 << 17];

// Reads the whole file; returns its byte count, or -1 when it cannot be opened or read.
long read_file(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    total += n;
  }
  ::close(fd);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: floor_read file1 file2\n", stderr);
    return 1;
  }
  const long a = read_file(argv[1]);
  const long b = read_file(argv[2]);
  if (a < 0 || b < 0) return 2;
  // Something to print, as the tool prints its report.
  std::printf("%ld %ld\n", a, b);
  return 0;
}
