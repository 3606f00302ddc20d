// Timing floor: a dynamically linked process that only reads the two named files with read(2).
#include <cstdio>

#include "floor_read_file.hpp"

using floor_bench::read_file;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: floor_read file1 file2\n", stderr);
    return 1;
  }
  unsigned mix = 1;
  const long a = read_file(argv[1], mix);
  const long b = read_file(argv[2], mix);
  if (a < 0 || b < 0) return 2;
  // Something to print, as the tool prints its report.
  std::printf("%ld %ld %u\n", a, b, mix);
  return 0;
}
