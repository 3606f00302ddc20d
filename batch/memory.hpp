// How much more memory the batch may take, asked before a matrix is computed.
#ifndef CAFIT_BATCH_MEMORY_HPP_
#define CAFIT_BATCH_MEMORY_HPP_

#include <cstdint>
#include <string>

namespace cafit::batch {

// The memory this process may still take and what bounds it, of two kinds: memory used (the
// system's available memory, MemAvailable; the limit of the process's control group less
// what its processes hold, as under Slurm or in a container) and memory only reserved, where
// a thread's whole stack and heap count (the address-space and data limits, ulimit -v and -d,
// less what the process maps). `known` is false where no bound of the kind can be read.
struct MemoryRoom {
  bool known = false;
  std::uint64_t bytes = 0;
  std::string bound;  // "the memory available", "the control group's limit", ...
};

struct MemoryRooms {
  MemoryRoom used;
  MemoryRoom reserved;
};

MemoryRooms memory_rooms();

// The address space a thread reserves: its stack, and the C library's heap of its own (64 MiB,
// whatever it holds).
std::uint64_t thread_reserve_bytes();

// Bytes as the messages write them: "820 MiB", "3.2 GiB".
std::string bytes_text(std::uint64_t bytes);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MEMORY_HPP_
