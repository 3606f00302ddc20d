// Work shared among threads: tasks handed out in order as threads become free.
#ifndef CAFIT_TEXT_PARALLEL_HPP_
#define CAFIT_TEXT_PARALLEL_HPP_

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "text/fp_mode.hpp"

namespace cafit {

// Runs task(k) for every k < count on `threads` threads at most, the caller's among them (so
// one thread starts no other, and neither does a single task); tasks are handed out in order
// as threads become free, each thread computing under the library's floating-point mode.
// Where the system gives fewer threads than asked, the ones running share all the tasks.
template <typename Task>
void run_in_parallel(std::size_t count, unsigned threads, const Task& task) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const FpModeGuard fp_mode;
    for (std::size_t k = next++; k < count; k = next++) task(k);
  };
  std::vector<std::thread> helpers;
  for (unsigned k = 1; k < threads && k < count; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

}  // namespace cafit

#endif  // CAFIT_TEXT_PARALLEL_HPP_
