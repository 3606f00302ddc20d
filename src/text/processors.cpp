// How many processors this process may run on, and work shared among them.
#include <cafit/processors.hpp>
#include <thread>

#include "text/parallel.hpp"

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

bool run_on_threads(std::size_t count, unsigned threads,
                    const std::function<void(std::size_t)>& task, const RowHook& hook) {
  return run_in_parallel(count, threads == 0 ? available_processors() : threads, task, hook);
}

}  // namespace cafit
