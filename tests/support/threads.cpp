// The threads the test process starts, counted, and a scope that runs it on one processor.
#include "support/threads.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<unsigned long> started{0};

}  // namespace

// Stands before the C library's pthread_create in the lookup of every caller, libstdc++'s
// std::thread included, counts, and hands on to the next definition (the C library's, or a
// sanitizer's that wraps it).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (next == nullptr) {
    std::fputs("tests: no pthread_create to hand on to\n", stderr);
    std::abort();
  }
  ++started;
  return next(thread, attributes, start, argument);
}

namespace cafit_test {

unsigned long threads_started() {
  return started.load();
}

OneProcessor::OneProcessor() {
  CPU_ZERO(&saved_);
  if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) std::abort();
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved_)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  if (sched_setaffinity(0, sizeof one, &one) != 0) std::abort();
}

OneProcessor::~OneProcessor() {
  sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace cafit_test
