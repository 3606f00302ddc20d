// How much more memory the batch may take, asked before a matrix is computed.
#ifndef CAFIT_BATCH_MEMORY_HPP_
#define CAFIT_BATCH_MEMORY_HPP_

#include <cstdint>
#include <string>

namespace cafit::batch {

// The memory this process may still take and what bounds it: the system's available memory
// (MemAvailable), the limit of the process's control group less what its processes hold
// (as under Slurm or in a container), or the address-space and data limits (ulimit -v, -d)
// less what the process maps. `known` is false where none can be read.
struct MemoryRoom {
  bool known = false;
  std::uint64_t bytes = 0;
  std::string bound;  // "available memory", "the control group's limit", "ulimit -v", ...
};

MemoryRoom memory_room();

// Bytes as the messages write them: "820 MiB", "3.2 GiB".
std::string bytes_text(std::uint64_t bytes);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MEMORY_HPP_
