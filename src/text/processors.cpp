// How many processors this process may run on.
#include <cafit/processors.hpp>
#include <thread>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>

#include <cerrno>
#include <cstddef>
#define CAFIT_AFFINITY_MASK 1
#endif

namespace cafit {

unsigned available_processors() {
#if defined(CAFIT_AFFINITY_MASK)
  // The kernel refuses a mask smaller than its own (EINVAL): past 1024 processors the mask
  // is asked again, twice as large.
  for (int size = 1024; size <= (1 << 22); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const bool got = sched_getaffinity(0, bytes, set) == 0;
    const int error = errno;
    const int n = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) return n > 0 ? static_cast<unsigned>(n) : 1;
    if (error != EINVAL) break;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace cafit
