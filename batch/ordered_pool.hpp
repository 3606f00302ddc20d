// Jobs run on a pool of threads, their results handed on in job order through a bounded window.
#ifndef CAFIT_BATCH_ORDERED_POOL_HPP_
#define CAFIT_BATCH_ORDERED_POOL_HPP_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cafit::batch {

// What a job gives: its rows of the table, how many, and how many of them failed.
struct Result {
  std::string text;
  bool ok = true;
  std::uint64_t rows = 1;
  std::uint64_t failed_rows = 0;  // counted as 1 for a result not ok that says none
};

// Each thread takes the next job from `fetch` (under a lock of its own, so a slow source
// such as a pipe holds up no finished result), runs `work` on it unlocked, and leaves the
// result in the window; whichever thread completes the oldest outstanding job hands every
// result that is now in order to `sink`. No job is taken more than `window` places ahead of
// the oldest unfinished one, so memory stays bounded however long the batch.
//
// fetch may throw (the batch stops after the jobs already taken, whose results still go
// to sink); work must not; sink may throw (nothing more goes to it and the batch stops).
// run() rethrows the first such exception after every thread has ended.
//
// stop() (from tick) ends the batch early without an error: no job is taken after it, the
// jobs being worked on finish and their results, with all before them, go to sink; run()
// then returns at once, even while a thread still waits in fetch (for a list read from a
// pipe, say). Such a thread is left to itself: after a stop the process is to end before
// the pool goes away, whose destructor would wait for the thread.
template <class Job>
class OrderedPool {
 public:
  using Fetch = std::function<bool(Job&)>;
  using Work = std::function<Result(const Job&)>;
  using Sink = std::function<void(const Result&)>;

  OrderedPool(unsigned threads, std::size_t window, Fetch fetch, Work work, Sink sink)
      : threads_(threads < 1 ? 1 : threads),
        window_(window < 1 ? 1 : window),
        fetch_(std::move(fetch)),
        work_(std::move(work)),
        sink_(std::move(sink)),
        slots_(window_) {}

  // Waits for the threads a stop left in fetch, should their fetch ever return.
  ~OrderedPool() {
    std::unique_lock<std::mutex> lock(state_mutex_);
    end_cv_.wait(lock, [this] { return running_ == 0; });
  }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // Runs every job; on this thread, calls tick() about every `interval` until the last
  // result has gone to sink (and its exceptions stop the batch like sink's).
  void run(const std::function<void()>& tick, std::chrono::milliseconds interval) {
    std::vector<std::thread> pool;
    running_ = threads_;
    for (unsigned k = 0; k < threads_; ++k) {
      try {
        pool.emplace_back([this] { worker(); });
      } catch (...) {
        // The system gave fewer threads than asked for: go on with those it gave.
        std::lock_guard<std::mutex> lock(state_mutex_);
        running_ -= threads_ - k;
        if (k == 0) throw;
        break;
      }
    }
    {
      std::unique_lock<std::mutex> lock(state_mutex_);
      while (running_ > 0 && !(stopped_ && in_work_ == 0)) {
        end_cv_.wait_for(lock, interval);
        lock.unlock();
        try {
          tick();
        } catch (...) {
          std::lock_guard<std::mutex> relock(state_mutex_);
          sink_failed_ = true;
          stop_locked(std::current_exception());
        }
        lock.lock();
      }
    }
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      if (running_ > 0) {
        // Stopped, a thread still in fetch: not waited for.
        for (std::thread& t : pool) t.detach();
        return;
      }
    }
    for (std::thread& t : pool) t.join();
    if (error_) std::rethrow_exception(error_);
  }

  // Takes no job after this one (see above); safe from any thread, tick's included.
  void stop() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    stopped_ = true;
    stopping_ = true;
    space_cv_.notify_all();
    end_cv_.notify_all();
  }

  // Whether stop() ended the batch.
  bool stopped() const {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return stopped_;
  }

  // Rows of the results handed to sink so far, and how many of them were not ok.
  std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }
  std::uint64_t failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    bool ready = false;
    Result result;
  };

  void worker() {
    Job job;
    for (;;) {
      std::uint64_t seq = 0;
      {
        std::lock_guard<std::mutex> source_lock(source_mutex_);
        if (source_done_) break;
        {
          std::unique_lock<std::mutex> lock(state_mutex_);
          space_cv_.wait(lock, [&] { return stopping_ || next_seq_ - next_write_ < window_; });
          if (stopping_) {
            source_done_ = true;
            break;
          }
        }
        bool got = false;
        try {
          got = fetch_(job);
        } catch (...) {
          std::lock_guard<std::mutex> lock(state_mutex_);
          stop_locked(std::current_exception());
        }
        if (!got) {
          source_done_ = true;
          break;
        }
        {
          // A job fetched after a stop is not worked on.
          std::lock_guard<std::mutex> lock(state_mutex_);
          if (stopped_) {
            source_done_ = true;
            break;
          }
          ++in_work_;
        }
        seq = next_seq_++;
      }
      Result result = work_(job);
      std::lock_guard<std::mutex> lock(state_mutex_);
      Slot& slot = slots_[seq % window_];
      slot.result = std::move(result);
      slot.ready = true;
      if (seq == next_write_) drain_locked();
      if (--in_work_ == 0 && stopped_) end_cv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (--running_ == 0) end_cv_.notify_all();
  }

  void drain_locked() {
    const std::uint64_t first = next_write_;
    for (;;) {
      Slot& slot = slots_[next_write_ % window_];
      if (!slot.ready) break;
      if (!sink_failed_) {
        try {
          sink_(slot.result);
        } catch (...) {
          sink_failed_ = true;
          stop_locked(std::current_exception());
        }
      }
      const std::uint64_t failed_rows =
          slot.result.failed_rows > 0 ? slot.result.failed_rows : (slot.result.ok ? 0 : 1);
      failed_.fetch_add(failed_rows, std::memory_order_relaxed);
      done_.fetch_add(slot.result.rows, std::memory_order_relaxed);
      slot.ready = false;
      slot.result.text.clear();
      slot.result.rows = 1;
      slot.result.failed_rows = 0;
      ++next_write_;
    }
    if (next_write_ != first) space_cv_.notify_all();
  }

  void stop_locked(std::exception_ptr error) {
    if (!error_) error_ = std::move(error);
    stopping_ = true;
    space_cv_.notify_all();
  }

  const unsigned threads_;
  const std::size_t window_;
  Fetch fetch_;
  Work work_;
  Sink sink_;

  std::mutex source_mutex_;  // taken before state_mutex_ when both are held
  bool source_done_ = false;
  std::uint64_t next_seq_ = 0;

  mutable std::mutex state_mutex_;
  std::condition_variable space_cv_;
  std::condition_variable end_cv_;
  std::vector<Slot> slots_;
  std::uint64_t next_write_ = 0;
  unsigned running_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;     // by stop(), not by an error
  std::size_t in_work_ = 0;  // jobs taken and not yet in their slots
  bool sink_failed_ = false;
  std::exception_ptr error_;

  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> failed_{0};
};

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_ORDERED_POOL_HPP_
