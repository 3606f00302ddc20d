// How much more memory the batch may take, asked before a matrix is computed.
#include "memory.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace cafit::batch {

namespace {

// The number after `key` on the first line of the file that starts with it ("MemAvailable:
// 123 kB" times 1024 when `kib`), or false.
bool field_of(const std::string& path, std::string_view key, bool kib, std::uint64_t& value) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream rest(line.substr(key.size()));
    unsigned long long v = 0;
    if (!(rest >> v)) return false;
    value = kib ? v * 1024 : v;
    return true;
  }
  return false;
}

// The whole file as one number; false for "max", a missing file or anything else.
bool number_in(const std::string& path, std::uint64_t& value) {
  std::ifstream in(path);
  unsigned long long v = 0;
  if (!(in >> v)) return false;
  value = v;
  return true;
}

void bound_by(MemoryRoom& room, std::uint64_t bytes, const char* bound) {
  if (!room.known || bytes < room.bytes) {
    room.known = true;
    room.bytes = bytes;
    room.bound = bound;
  }
}

// The control groups' memory limits from the process's group up to the root, each less the
// anonymous memory its processes hold (the page cache in it is given back under pressure).
void control_group_limits(MemoryRoom& room) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // "0::/PATH" for the unified hierarchy, "N:memory:/PATH" for the memory controller's.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool unified = controllers.empty();
    if (!unified && controllers.find("memory") == std::string::npos) continue;
    std::string path = line.substr(second + 1);
    const std::string base = unified ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    for (;;) {
      const std::string dir = base + (path == "/" ? "" : path);
      std::uint64_t limit = 0;
      std::uint64_t held = 0;
      if (unified ? number_in(dir + "/memory.max", limit)
                  : number_in(dir + "/memory.limit_in_bytes", limit)) {
        if (!field_of(dir + "/memory.stat", unified ? "anon " : "total_rss ", false, held)) {
          held = 0;
        }
        // Version 1 writes "no limit" as a number near 2^63.
        if (limit < (std::uint64_t{1} << 60)) {
          bound_by(room, limit > held ? limit - held : 0, "the control group's limit");
        }
      }
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.rfind('/');
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
}

void resource_limit(MemoryRoom& room, int resource, std::string_view mapped, const char* bound) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  std::uint64_t used = 0;
  if (!field_of("/proc/self/status", mapped, true, used)) return;
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  bound_by(room, cap > used ? cap - used : 0, bound);
}

}  // namespace

MemoryRooms memory_rooms() {
  MemoryRooms rooms;
  std::uint64_t available = 0;
  if (field_of("/proc/meminfo", "MemAvailable:", true, available)) {
    bound_by(rooms.used, available, "the memory available");
  }
  control_group_limits(rooms.used);
  resource_limit(rooms.reserved, RLIMIT_AS, "VmSize:", "the address-space limit, ulimit -v");
  resource_limit(rooms.reserved, RLIMIT_DATA, "VmData:", "the data limit, ulimit -d");
  return rooms;
}

std::uint64_t thread_reserve_bytes() {
  // A thread's stack is the stack size limit of the process's start, or 32 MiB where there is
  // none; its heap is mapped 64 MiB at a time.
  const std::uint64_t heap = std::uint64_t{64} << 20;
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return heap + (std::uint64_t{32} << 20);
  }
  return heap + static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string bytes_text(std::uint64_t bytes) {
  char text[32];
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mib < 10240.0) {
    std::snprintf(text, sizeof text, "%.0f MiB", mib < 1.0 && bytes > 0 ? 1.0 : mib);
  } else {
    std::snprintf(text, sizeof text, "%.1f GiB", mib / 1024.0);
  }
  return text;
}

}  // namespace cafit::batch
