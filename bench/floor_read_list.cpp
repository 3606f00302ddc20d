// File-system floor of a batch: every file of a list read whole by a plain loop on threads.
//
// Usage: floor_read_list THREADS LIST [--read-write]
//
// Each thread takes the next name (an atomic counter) and makes the calls a batch must make
// for it: stat, open, read to the end, close. cafit opens its input read-write first (and
// read-only when refused): --read-write opens so, as the batch does. The names are read
// before the clock starts; prints the files, bytes and seconds of the threaded loop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: floor_read_list THREADS LIST [--read-write]\n", stderr);
    return 1;
  }
  const int threads = std::atoi(argv[1]);
  const bool read_write = argc > 3 && std::strcmp(argv[3], "--read-write") == 0;
  std::vector<std::string> names;
  {
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) names.push_back(line);
  }
  if (threads < 1 || names.empty()) {
    std::fputs("floor_read_list: no threads or no names\n", stderr);
    return 1;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<long> bytes{0};
  std::atomic<long> failed{0};
  auto loop = [&] {
    std::vector<char> buffer(1 << 17);
    long mine = 0;
    for (std::size_t k = next++; k < names.size(); k = next++) {
      const char* name = names[k].c_str();
      struct stat st {};
      int fd = -1;
      if (::stat(name, &st) == 0) {
        fd = read_write ? ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY) : -1;
        if (fd < 0) fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
      }
      if (fd < 0) {
        ++failed;
        continue;
      }
      for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        mine += n;
      }
      ::close(fd);
    }
    bytes += mine;
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(loop);
  loop();
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%zu files %ld bytes %.6f s\n", names.size(), bytes.load(), took.count());
  return failed.load() == 0 ? 0 : 2;
}
