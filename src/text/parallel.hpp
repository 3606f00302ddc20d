// Work shared among threads: tasks handed out in order as threads become free.
#ifndef CAFIT_TEXT_PARALLEL_HPP_
#define CAFIT_TEXT_PARALLEL_HPP_

#include <atomic>
#include <cafit/processors.hpp>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "text/fp_mode.hpp"

namespace cafit {

// Runs task(k) for every k < count on `threads` threads at most; tasks are handed out in order
// as threads become free, each thread computing under the library's floating-point mode. One
// thread, or a single task, runs on the caller, which starts no other; more run on helpers
// while the caller only waits for them: a thread that starts a helper and works on beside it
// may share its processor with it for a while (seen: two threads asked by a thread just
// started ran as one in half of the calls on a loaded machine). Where the system gives fewer
// threads than asked, the ones running share all the tasks (the caller works when it got
// none).
//
// With a hook, it is told after every task how many tasks are finished from the first on
// without a gap (as RowHook says), under a lock of its own; when it says stop, no thread takes
// another task. An exception from a task or the hook stops the work too, and is rethrown once
// every thread has ended. Returns false when the hook stopped the work.
template <typename Task>
bool run_in_parallel(std::size_t count, unsigned threads, const Task& task,
                     const RowHook& hook = {}) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;  // held for the hook and the first failure
  bool stopped_by_hook = false;
  std::exception_ptr failure;
  std::vector<char> finished(hook ? count : 0);
  std::size_t done = 0;
  auto work = [&] {
    const FpModeGuard fp_mode;
    for (std::size_t k = next++; k < count && !stop.load(std::memory_order_relaxed); k = next++) {
      try {
        task(k);
        if (hook) {
          const std::lock_guard<std::mutex> hold(lock);
          finished[k] = 1;
          while (done < count && finished[done] != 0) ++done;
          if (!stop && !hook(done)) {
            stopped_by_hook = true;
            stop = true;
          }
        }
      } catch (...) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  const bool alone = threads < 2 || count < 2;
  for (unsigned k = alone ? 1 : 0; k < threads && k < count; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (helpers.empty()) work();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
  return !stopped_by_hook;
}

}  // namespace cafit

#endif  // CAFIT_TEXT_PARALLEL_HPP_
