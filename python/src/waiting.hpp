// Waiting for work on threads without the GIL, and stopping it on Ctrl-C.
#ifndef CAFIT_PYTHON_WAITING_HPP_
#define CAFIT_PYTHON_WAITING_HPP_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "binding.hpp"

namespace cafit_python {

// What the caller of a call that works on another thread waits for: the end of the work or
// its failure. The thread owns (through a shared_ptr) everything it reads, so that the caller
// can return at once on a signal and leave it to end when it next looks at `stop` (the
// library's hook between rows).
struct Progress {
  std::atomic<bool> stop{false};  // take no further work
  std::mutex lock;
  std::condition_variable changed;  // finished or failure set
  bool finished = false;            // under lock
  std::exception_ptr failure;       // under lock: the first failure that ends the call

  // The end of the work, or its failure (the exception in hand): under the lock, then told.
  void finish(std::exception_ptr failed = nullptr);
  // The library's hook between rows: go on unless the caller has stopped the work.
  bool go_on() const { return !stop.load(std::memory_order_relaxed); }
};

// How often a waiting thread looks for a signal (Ctrl-C) while the work runs.
constexpr std::chrono::milliseconds signal_interval{50};

// Whether a signal handler raised (KeyboardInterrupt for Ctrl-C), asked at most once per
// signal_interval; its exception is then set. Takes the GIL for the check; called without it.
class SignalWatch {
 public:
  bool operator()();
  bool raised() const { return raised_; }

 private:
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + signal_interval;
  bool raised_ = false;
};

// Waits without the GIL until the work has finished or failed, looking for a signal every
// signal_interval: a piece of work that takes long (a slow disk, a pipe, the scores of large
// structures) cannot delay the interrupt. A signal stops the work; the caller then raises its
// exception. A failure is rethrown.
void wait_for(Progress& p, SignalWatch& watch);

// Starts `work` on a thread of its own that holds `job` alive to its end; false when no
// thread could be started.
template <typename Job, typename Work>
bool start_detached(const std::shared_ptr<Job>& job, Work work) {
  try {
    std::thread([job, work] { work(*job); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Runs work(job) on a thread of its own while the caller waits for it without the GIL, or on
// the caller when no thread can be started (with `watch` as its hook between rows, so that
// Ctrl-C still stops it between rows). The job has a Progress `progress`; its work calls
// progress.finish(). Raises KeyboardInterrupt on a signal, the work's failure otherwise.
template <typename Job, typename Work>
void run_while_waiting(const std::shared_ptr<Job>& job, Work work) {
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    if (!start_detached(job, [work](Job& j) { work(j, [&j] { return j.progress.go_on(); }); })) {
      work(*job, [&watch] {
        watch();
        return !watch.raised();
      });
    }
    wait_for(job->progress, watch);
  }
  if (watch.raised()) throw py::error_already_set();
}

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_WAITING_HPP_
