// cafit-batch's ordered pool: results in job order, the window bound, and stopping on errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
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

TEST(OrderedPool, ResultsInJobOrderWithinTheWindow) {
  constexpr int jobs = 3000;
  constexpr std::size_t window = 16;
  for (const unsigned threads : {1u, 2u, 8u}) {
    int next = 0;
    std::atomic<int> sunk{0};
    int farthest_ahead = 0;
    std::vector<std::string> order;
    OrderedPool<int> pool(
        threads, window,
        [&](int& job) {
          if (next == jobs) return false;
          farthest_ahead = std::max(farthest_ahead, next - sunk.load());
          job = next++;
          return true;
        },
        slow_work,
        [&](const Result& r) {
          order.push_back(r.text);
          ++sunk;
        });
    pool.run([] {}, std::chrono::milliseconds(5));
    ASSERT_EQ(order.size(), static_cast<std::size_t>(jobs)) << threads << " threads";
    for (int k = 0; k < jobs; ++k) ASSERT_EQ(order[k], std::to_string(k)) << threads << " threads";
    EXPECT_LT(farthest_ahead, static_cast<int>(window)) << threads << " threads";
    EXPECT_EQ(pool.done(), static_cast<std::uint64_t>(jobs));
    EXPECT_EQ(pool.failed(), static_cast<std::uint64_t>(jobs / 5));
  }
}

TEST(OrderedPool, FetchErrorKeepsTheResultsBeforeIt) {
  int next = 0;
  std::vector<std::string> order;
  OrderedPool<int> pool(
      4, 8,
      [&](int& job) {
        if (next == 500) throw std::runtime_error("bad list line");
        job = next++;
        return true;
      },
      slow_work, [&](const Result& r) { order.push_back(r.text); });
  EXPECT_THROW(pool.run([] {}, std::chrono::milliseconds(5)), std::runtime_error);
  ASSERT_EQ(order.size(), 500u);
  EXPECT_EQ(order.back(), "499");
}

TEST(OrderedPool, SinkErrorStopsTheBatch) {
  int next = 0;
  int sunk = 0;
  OrderedPool<int> pool(
      4, 8,
      [&](int& job) {
        job = next++;
        return next <= 100000;
      },
      slow_work,
      [&](const Result&) {
        if (++sunk == 100) throw std::runtime_error("cannot write standard output");
      });
  EXPECT_THROW(pool.run([] {}, std::chrono::milliseconds(5)), std::runtime_error);
  EXPECT_EQ(sunk, 100);
  EXPECT_LT(next, 200);  // nothing taken much past the window once the sink failed
}

TEST(OrderedPool, TickErrorStopsTheBatch) {
  int next = 0;
  OrderedPool<int> pool(
      2, 8,
      [&](int& job) {
        job = next++;
        return true;  // endless
      },
      slow_work, [](const Result&) {});
  EXPECT_THROW(
      pool.run([] { throw std::runtime_error("terminal gone"); }, std::chrono::milliseconds(1)),
      std::runtime_error);
}

}  // namespace
