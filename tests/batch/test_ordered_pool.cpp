// cafit-batch's ordered pool: results in job order, the window bound, and stopping on errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/ordered_pool.hpp"

namespace {

using cafit::batch::OrderedPool;
using cafit::batch::Result;

// Jobs of uneven length, so that later jobs often finish before earlier ones.
Result slow_work(const int& job) {
  std::this_thread::sleep_for(std::chrono::microseconds((job * 7919) % 300));
  return Result{std::to_string(job), job % 5 != 0};
}

// Jobs 0, 1, 2... up to `limit` (-1: endless), each taken only while fewer than `window`
// taken ones have not yet gone to the sink. A pool that asks past its window would give the
// next job the place of an unfinished one and wait for it forever: the source throws instead,
// so that the test fails at once and says why.
struct WindowedJobs {
  int limit;
  std::size_t window;
  const OrderedPool<int>* pool = nullptr;
  int next = 0;

  bool take(int& job) {
    if (next == limit) return false;
    const std::uint64_t ahead = static_cast<std::uint64_t>(next) - pool->done();
    if (ahead >= window) {
      throw std::logic_error(
          "job " + std::to_string(next) + " asked for while " + std::to_string(ahead) +
          " results are outstanding, past the window of " + std::to_string(window));
    }
    job = next++;
    return true;
  }
};

// Runs the pool; a broken window fails the test with its message.
void run_pool(
    OrderedPool<int>& pool, const std::function<void()>& tick = [] {}) {
  try {
    pool.run(tick, std::chrono::milliseconds(5));
  } catch (const std::logic_error& e) {
    FAIL() << e.what();
  }
}

// Fetched one at a time, in runs shorter than the window and in runs the window cuts short;
// with 64 jobs kept ahead of the threads, and with one (as a run of models is).
TEST(OrderedPool, ResultsInJobOrderWithinTheWindow) {
  constexpr int jobs = 3000;
  constexpr std::size_t window = 16;
  const std::pair<std::size_t, std::size_t> runs_ahead[] = {{1, 64}, {5, 64}, {64, 64}, {1, 1}};
  for (const auto& [run, ahead] : runs_ahead) {
    for (const unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, runs of " + std::to_string(run) + ", " +
                   std::to_string(ahead) + " ahead");
      WindowedJobs source{jobs, window};
      std::vector<std::string> order;
      OrderedPool<int> pool(
          threads, window, [&](int& job) { return source.take(job); }, slow_work,
          [&](const Result& r) { order.push_back(r.text); }, run, ahead);
      source.pool = &pool;
      run_pool(pool);
      ASSERT_EQ(order.size(), static_cast<std::size_t>(jobs));
      for (int k = 0; k < jobs; ++k) ASSERT_EQ(order[k], std::to_string(k));
      EXPECT_EQ(pool.done(), static_cast<std::uint64_t>(jobs));
      EXPECT_EQ(pool.failed(), static_cast<std::uint64_t>(jobs / 5));
    }
  }
}

// Results of several rows each, and jobs that hold memory of their own: a job stays in its
// place of the window after its work and fetch gets it back to fill with the job `window`
// places on, so that the window holds no more than `window` jobs' memory and what a job's
// strings and vectors hold is used again; the pool's end frees them.
TEST(OrderedPool, RowsCountedAndEachPlaceFilledAgain) {
  constexpr int jobs = 2000;
  constexpr std::size_t window = 256;
  // Counts the jobs alive: made by fetch, gone with the job.
  struct Held {
    explicit Held(std::atomic<int>& a) : alive(a) { ++alive; }
    ~Held() { --alive; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    std::atomic<int>& alive;
  };
  struct Job {
    int number = -1;
    std::unique_ptr<Held> held;
  };
  std::atomic<int> alive{0};
  int most_alive = 0;  // fetch is never called by two threads at once
  int next = 0;
  int not_the_one_before = 0;
  std::string text;
  auto pool = std::make_unique<OrderedPool<Job>>(
      4, window,
      [&](Job& job) {
        if (next == jobs) return false;
        const int before = next >= static_cast<int>(window) ? next - static_cast<int>(window) : -1;
        if (job.number != before) ++not_the_one_before;
        job.number = next++;
        job.held = std::make_unique<Held>(alive);
        most_alive = std::max(most_alive, alive.load());
        return true;
      },
      [](const Job& job) {
        std::this_thread::sleep_for(std::chrono::microseconds(job.number % 7 == 0 ? 200 : 5));
        const std::string n = std::to_string(job.number);
        const bool ok = job.number % 3 != 0;
        return Result{n + "a\n" + n + "b\n", ok, 2, ok ? 0u : 2u};
      },
      [&](const Result& r) { text += r.text; }, 32);
  pool->run([] {}, std::chrono::milliseconds(5));
  std::string expected;
  for (int k = 0; k < jobs; ++k) expected += std::to_string(k) + "a\n" + std::to_string(k) + "b\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(pool->done(), 2u * jobs);
  EXPECT_EQ(pool->failed(), 2u * ((jobs + 2) / 3));
  EXPECT_EQ(not_the_one_before, 0) << "fetch was not given back the job of its place";
  EXPECT_LE(most_alive, static_cast<int>(window));
  pool.reset();
  EXPECT_EQ(alive.load(), 0);
}

TEST(OrderedPool, FetchErrorKeepsTheResultsBeforeIt) {
  WindowedJobs source{-1, 8};
  std::vector<std::string> order;
  OrderedPool<int> pool(
      4, 8,
      [&](int& job) {
        if (source.next == 500) throw std::runtime_error("bad list line");
        return source.take(job);
      },
      slow_work, [&](const Result& r) { order.push_back(r.text); });
  source.pool = &pool;
  EXPECT_THROW(run_pool(pool), std::runtime_error);
  ASSERT_EQ(order.size(), 500u);
  EXPECT_EQ(order.back(), "499");
}

TEST(OrderedPool, SinkErrorStopsTheBatch) {
  WindowedJobs source{100000, 8};
  int sunk = 0;
  OrderedPool<int> pool(
      4, 8, [&](int& job) { return source.take(job); }, slow_work,
      [&](const Result&) {
        if (++sunk == 100) throw std::runtime_error("cannot write standard output");
      });
  source.pool = &pool;
  EXPECT_THROW(run_pool(pool), std::runtime_error);
  EXPECT_EQ(sunk, 100);
  EXPECT_LT(source.next, 200);  // nothing taken much past the window once the sink failed
}

TEST(OrderedPool, TickErrorStopsTheBatch) {
  WindowedJobs source{-1, 8};
  OrderedPool<int> pool(
      2, 8, [&](int& job) { return source.take(job); }, slow_work, [](const Result&) {});
  source.pool = &pool;
  EXPECT_THROW(run_pool(pool, [] { throw std::runtime_error("terminal gone"); }),
               std::runtime_error);
}

// A source that gives the next job only once the row of the one before is out (a list piped
// from a program that reads the table as it comes): no job it gave waits for the next, on one
// thread or on many, in runs of one or of many. A fetch that waits a second for it fails the
// test.
TEST(OrderedPool, ASourceThatWaitsForTheRowsBeforeIt) {
  for (const std::size_t run : {std::size_t{1}, std::size_t{64}}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, runs of " + std::to_string(run));
      constexpr int jobs = 200;
      std::mutex m;
      std::condition_variable cv;
      int sunk = 0;
      int next = 0;
      OrderedPool<int> pool(
          threads, 16,
          [&](int& job) {
            if (next == jobs) return false;
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(1), [&] { return sunk == next; }))
              throw std::logic_error("job " + std::to_string(next - 1) +
                                     " was given but not worked on");
            job = next++;
            return true;
          },
          slow_work,
          [&](const Result&) {
            {
              std::lock_guard<std::mutex> lock(m);
              ++sunk;
            }
            cv.notify_all();
          },
          run);
      run_pool(pool);
      EXPECT_EQ(sunk, jobs);
    }
  }
}

// A stop from tick: no job is worked on after it, and every job worked on goes to the sink
// with all before it.
TEST(OrderedPool, StopFinishesTheJobsInWorkAndTakesNoMore) {
  std::mutex m;
  std::vector<int> started;
  int next = 0;
  std::vector<std::string> order;
  OrderedPool<int> pool(
      3, 16,
      [&](int& job) {
        job = next++;
        return true;
      },
      [&](const int& job) {
        {
          std::lock_guard<std::mutex> lock(m);
          started.push_back(job);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Result{std::to_string(job), true};
      },
      [&](const Result& r) { order.push_back(r.text); });
  run_pool(pool, [&] {
    if (pool.done() >= 5) pool.stop();
  });
  EXPECT_TRUE(pool.stopped());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard<std::mutex> lock(m);
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order.size(), started.size());  // each job worked on has its result out
  for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], std::to_string(k));
}

// Stopped while every thread waits in fetch (a list read from a pipe): run() returns at once,
// and the pool, once the fetch returns, ends its threads.
TEST(OrderedPool, StopWhileEveryThreadWaitsForItsJob) {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  int sunk = 0;
  auto pool = std::make_unique<OrderedPool<int>>(
      2, 8,
      [&](int&) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return released; });
        return false;
      },
      slow_work, [&](const Result&) { ++sunk; });
  OrderedPool<int>& p = *pool;
  run_pool(p, [&] { p.stop(); });
  EXPECT_TRUE(p.stopped());
  EXPECT_EQ(sunk, 0);
  {
    std::lock_guard<std::mutex> lock(m);
    released = true;
  }
  cv.notify_all();
  pool.reset();
}

}  // namespace
