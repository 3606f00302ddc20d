// The threads the test process starts, counted, and a scope that runs it on one processor.
#ifndef CAFIT_TESTS_SUPPORT_THREADS_HPP_
#define CAFIT_TESTS_SUPPORT_THREADS_HPP_

#include <sched.h>

namespace cafit_test {

// How many threads this process has started so far: every pthread_create, std::thread's
// among them, goes through the counter in threads.cpp.
unsigned long threads_started();

// While it lives, the calling thread may run on one processor only (the first of its mask),
// as under `taskset -c`; the mask it had is restored at the end.
class OneProcessor {
 public:
  OneProcessor();
  ~OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  // The processors of the mask it had.
  int before() const { return CPU_COUNT(&saved_); }

 private:
  cpu_set_t saved_;
};

}  // namespace cafit_test

#endif  // CAFIT_TESTS_SUPPORT_THREADS_HPP_
