// Whole-file read(2) shared by the timing floors: the least work any run must do.
#ifndef CAFIT_BENCH_FLOOR_READ_FILE_HPP_
#define CAFIT_BENCH_FLOOR_READ_FILE_HPP_

#include <fcntl.h>
#include <unistd.h>

namespace floor_bench {

inline char buffer[1 << 17];

// Reads the whole file; returns its byte count, or -1 when it cannot be opened or read.
// `mix` takes a byte of every block, so the reads cannot be dropped as unused.
inline long read_file(const char* name, unsigned& mix) {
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
    mix = mix * 31u + static_cast<unsigned char>(buffer[0]);
    total += n;
  }
  ::close(fd);
  return total;
}

}  // namespace floor_bench

#endif  // CAFIT_BENCH_FLOOR_READ_FILE_HPP_
