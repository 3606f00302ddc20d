// Jobs run on a pool of threads, their results handed on in job order through a bounded window.
#ifndef CAFIT_BATCH_ORDERED_POOL_HPP_
#define CAFIT_BATCH_ORDERED_POOL_HPP_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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

// Jobs are fetched from `fetch` in runs of up to `run` under the source's own lock, taken
// once a run by whichever thread finds the source free while fewer than `ahead` jobs wait.
// Each job goes into a place of a ring of `window` places, where the threads take the jobs
// one by one, in order, as soon as each is there (an atomic counter: no lock a job); the
// thread that fetched a run takes the oldest job before it lets the source go. A thread runs
// `work` on its job, leaves the result in the job's place and, unless another thread is at
// it, hands every result now in order to `sink` (no thread waits for that). A thread that
// finds no job while another fetches sleeps until a job is there or the source is free: the
// fetching thread wakes one for each job it puts in the ring while one sleeps, and one when
// it lets the source go, so a source that waits for its next job (a list read from a pipe as
// it is written) holds up none it has given. Threads sleep only while the source is slower
// than they are, so wakes (a system call each for the fetching thread) are few otherwise. No
// job is fetched `window` places or more ahead of the oldest one whose result has not gone
// to sink, so memory stays bounded however long the batch.
//
// A job stays in its place after its work, and fetch gets it back to fill with the job
// `window` places on: what its strings and vectors hold is used again rather than freed and
// made anew (memory made on one thread and freed on another costs the allocator a lock).
// work may release what it does not want kept so long (a model's trace).
//
// fetch may throw (the batch stops after the jobs already fetched, whose results still go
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
  using Work = std::function<Result(Job&)>;
  using Sink = std::function<void(const Result&)>;

  OrderedPool(unsigned threads, std::size_t window, Fetch fetch, Work work, Sink sink,
              std::size_t run = 64, std::size_t ahead = 64)
      : threads_(threads < 1 ? 1 : threads),
        window_(window < 1 ? 1 : window),
        run_(run < 1 || threads < 2 ? 1 : run),
        ahead_(ahead < 1 ? 1 : ahead),
        fetch_(std::move(fetch)),
        work_(std::move(work)),
        sink_(std::move(sink)),
        slots_(new Slot[window_]) {}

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
        if (k == 1) run_.store(1);
        break;
      }
    }
    {
      std::unique_lock<std::mutex> lock(state_mutex_);
      while (running_ > 0 && !(stopped_ && all_taken_sunk())) {
        end_cv_.wait_for(lock, interval);
        lock.unlock();
        try {
          tick();
        } catch (...) {
          sink_failed_.store(true);
          fail(std::current_exception(), true);
        }
        lock.lock();
      }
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
    taken_.fetch_or(closed_bit);
    std::lock_guard<std::mutex> lock(state_mutex_);
    stopped_ = true;
    space_cv_.notify_all();
    jobs_cv_.notify_all();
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
  // Set in taken_ once no job may be taken any more (a stop, a failed sink or tick).
  static constexpr std::uint64_t closed_bit = std::uint64_t{1} << 63;

  // A place of the ring: the job fetched into it, then its result. Each on cache lines of
  // its own, so that threads finishing neighbouring jobs do not take turns at one line.
  struct alignas(64) Slot {
    Job job;
    Result result;
    std::atomic<bool> ready{false};
  };

  Slot& slot(std::uint64_t seq) { return slots_[seq % window_]; }

  bool closed() const { return (taken_.load() & closed_bit) != 0; }

  // Jobs fetched and not yet taken (taken first: never more than fetched after it).
  std::uint64_t waiting_jobs() const {
    const std::uint64_t taken = taken_.load() & ~closed_bit;
    return fetched_.load() - taken;
  }

  // Every job taken has its result in sink's hands (so no thread is working on one).
  bool all_taken_sunk() const { return (taken_.load() & ~closed_bit) == next_sunk_.load(); }

  enum class Took { job, none, end };

  // The oldest job not yet taken, if there is one; end once no job may be taken.
  Took take(std::uint64_t& seq) {
    seq = taken_.load();
    while ((seq & closed_bit) == 0) {
      if (seq >= fetched_.load(std::memory_order_acquire)) return Took::none;
      if (taken_.compare_exchange_weak(seq, seq + 1)) return Took::job;
    }
    return Took::end;
  }

  void worker() {
    for (;;) {
      std::uint64_t seq = 0;
      // A run ahead of the threads, fetched by whoever finds the source free.
      Took took = waiting_jobs() < ahead_ ? fetch_ahead(seq) : Took::none;
      if (took == Took::none) took = wait_for_job(seq);
      if (took == Took::end) break;
      // Threads asleep are woken one by one while jobs wait for them, each by the one before.
      if (waiting_jobs() > 0) wake_hungry();
      Slot& s = slot(seq);
      // The result is copied into its place, whose memory stays there for the next result:
      // memory made on one thread and freed on another costs the allocator a lock.
      const Result r = work_(s.job);
      s.result.text.assign(r.text);
      s.result.ok = r.ok;
      s.result.rows = r.rows;
      s.result.failed_rows = r.failed_rows;
      s.ready.store(true);
      hand_on();
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (--running_ == 0) end_cv_.notify_all();
  }

  // Fetches a run unless another thread is at the source, and takes the oldest job before it
  // lets the source go: with --models, the thread that read a run compares it while the
  // next thread reads the next, and neither the memory of its traces nor the run goes to
  // another thread.
  Took fetch_ahead(std::uint64_t& seq) {
    std::unique_lock<std::mutex> source(source_mutex_, std::try_to_lock);
    if (!source.owns_lock()) return closed() ? Took::end : Took::none;
    const Took took = fetch_locked(false) ? take(seq) : Took::end;
    source.unlock();
    let_source_go();
    return took;
  }

  // For a thread that found no job to take: it fetches, or while another thread does, it
  // sleeps until that thread has put a job in the ring (see fetch_locked) or let the source
  // go. End when this thread is to end (see fetch_locked).
  Took wait_for_job(std::uint64_t& seq) {
    for (;;) {
      const Took took = take(seq);
      if (took != Took::none) return took;
      const std::uint64_t turn = source_turns_.load();
      {
        std::unique_lock<std::mutex> source(source_mutex_, std::try_to_lock);
        if (source.owns_lock()) {
          const Took fetched = fetch_locked(true) ? take(seq) : Took::end;
          source.unlock();
          let_source_go();
          if (fetched != Took::none) return fetched;
          continue;
        }
      }
      std::unique_lock<std::mutex> lock(state_mutex_);
      ++hungry_;
      jobs_cv_.wait(lock,
                    [&] { return closed() || waiting_jobs() > 0 || source_turns_.load() != turn; });
      --hungry_;
    }
  }

  // After source_mutex_ is let go: a thread that waits for a job may fetch now.
  void let_source_go() {
    source_turns_.fetch_add(1);
    wake_hungry();
  }

  // Wakes a thread asleep in wait_for_job, if there is one.
  void wake_hungry() {
    if (hungry_.load() == 0) return;
    std::lock_guard<std::mutex> lock(state_mutex_);
    jobs_cv_.notify_one();
  }

  // Under the source's lock: fetches a run of jobs, each to be taken as soon as it is in its
  // place by a thread awake. With `wait`, for a thread that found no job: waits for room in
  // the window. False when this thread is to end: the batch is stopped, or the source ended
  // (or failed) and every job is taken.
  bool fetch_locked(bool wait) {
    if (closed()) return false;
    if (source_done_) return !wait || waiting_jobs() > 0;
    // Another thread fetched while this one looked for the source.
    if (wait && waiting_jobs() > 0) return true;
    const std::size_t run = run_.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < run; ++k) {
      const std::uint64_t seq = fetched_.load(std::memory_order_relaxed);
      if (seq - next_sunk_.load() >= window_) {
        // The window is full: the oldest job is still being worked on.
        if (!wait || k > 0) break;
        wait_for_room(seq);
        if (closed()) return false;
      }
      bool got = false;
      try {
        got = fetch_(slot(seq).job);
      } catch (...) {
        fail(std::current_exception(), false);
      }
      if (!got) {
        source_done_ = true;
        break;
      }
      fetched_.store(seq + 1);
      // The job is for a thread asleep, if there is one (at the run's end let_source_go
      // wakes one).
      if (k + 1 < run) wake_hungry();
      if (closed()) return false;
    }
    return true;
  }

  void wait_for_room(std::uint64_t seq) {
    std::unique_lock<std::mutex> lock(state_mutex_);
    ++room_waiters_;
    space_cv_.wait(lock, [&] { return closed() || seq - next_sunk_.load() < window_; });
    --room_waiters_;
  }

  // Hands every result now in order to sink, unless another thread is doing so; the thread
  // that is looks once more after it lets go, for a result left meanwhile.
  void hand_on() {
    for (;;) {
      if (handing_on_.exchange(true)) return;
      std::uint64_t next = next_sunk_.load(std::memory_order_relaxed);
      const std::uint64_t first = next;
      for (;;) {
        Slot& s = slot(next);
        if (!s.ready.load()) break;
        if (!sink_failed_.load(std::memory_order_relaxed)) {
          try {
            sink_(s.result);
          } catch (...) {
            sink_failed_.store(true);
            fail(std::current_exception(), true);
          }
        }
        const Result& r = s.result;
        failed_.fetch_add(r.failed_rows > 0 ? r.failed_rows : (r.ok ? 0 : 1),
                          std::memory_order_relaxed);
        done_.fetch_add(r.rows, std::memory_order_relaxed);
        s.result.text.clear();
        s.ready.store(false, std::memory_order_relaxed);
        next_sunk_.store(++next);
      }
      handing_on_.store(false);
      if (next != first && (room_waiters_.load() > 0 || (closed() && all_taken_sunk()))) {
        std::lock_guard<std::mutex> lock(state_mutex_);
        space_cv_.notify_all();
        end_cv_.notify_all();
      }
      if (!slot(next).ready.load()) return;
    }
  }

  // The first error is the one run() rethrows; `close`: no job is taken after it.
  void fail(std::exception_ptr error, bool close) {
    if (close) taken_.fetch_or(closed_bit);
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!error_) error_ = std::move(error);
    space_cv_.notify_all();
    jobs_cv_.notify_all();
  }

  const unsigned threads_;
  const std::size_t window_;
  // Jobs a hold of the source's lock: one for one thread, which would otherwise wait in fetch
  // for a source that waits for the rows of the jobs this thread holds.
  std::atomic<std::size_t> run_;
  const std::size_t ahead_;
  Fetch fetch_;
  Work work_;
  Sink sink_;
  std::unique_ptr<Slot[]> slots_;

  // Jobs fetched, taken and handed to sink, counted from the first; each on a line of its own.
  alignas(64) std::atomic<std::uint64_t> fetched_{0};  // stored under source_mutex_
  alignas(64) std::atomic<std::uint64_t> taken_{0};    // with closed_bit
  alignas(64) std::atomic<std::uint64_t> next_sunk_{0};
  alignas(64) std::atomic<bool> handing_on_{false};
  std::atomic<bool> sink_failed_{false};
  std::atomic<int> room_waiters_{0};
  std::atomic<unsigned> hungry_{0};             // threads asleep in wait_for_job
  std::atomic<std::uint64_t> source_turns_{0};  // times source_mutex_ was let go

  std::mutex source_mutex_;
  bool source_done_ = false;  // under source_mutex_

  mutable std::mutex state_mutex_;  // for the waits, the end and the first error
  std::condition_variable space_cv_;
  std::condition_variable jobs_cv_;
  std::condition_variable end_cv_;
  unsigned running_ = 0;
  bool stopped_ = false;  // by stop(), not by an error
  std::exception_ptr error_;

  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> failed_{0};
};

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_ORDERED_POOL_HPP_
