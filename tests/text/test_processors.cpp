// The count of processors that 0 threads stands for, and the work shared among them.
#include <gtest/gtest.h>

#include <atomic>
#include <cafit/processors.hpp>
#include <stdexcept>
#include <vector>

#include "support/threads.hpp"

namespace {

TEST(Processors, TheAffinityMask) {
  unsigned all = 0;
  {
    const cafit_test::OneProcessor one;
    EXPECT_EQ(cafit::available_processors(), 1u);
    all = static_cast<unsigned>(one.before());
  }
  EXPECT_EQ(cafit::available_processors(), all);
}

// Every row once, on the threads asked (0: none started on one processor); a failing row
// stops the work and its exception comes out once every thread has ended.
TEST(Processors, RowsOnThreads) {
  for (const unsigned threads : {1u, 4u}) {
    std::vector<std::atomic<int>> ran(100);
    EXPECT_TRUE(cafit::run_on_threads(ran.size(), threads, [&](std::size_t k) { ++ran[k]; }));
    for (const std::atomic<int>& r : ran) EXPECT_EQ(r.load(), 1);
  }
  {
    const cafit_test::OneProcessor one;
    const unsigned long before = cafit_test::threads_started();
    std::size_t count = 0;
    cafit::run_on_threads(50, 0, [&](std::size_t) { ++count; });
    EXPECT_EQ(count, 50u);
    EXPECT_EQ(cafit_test::threads_started(), before);
  }
  for (const unsigned threads : {1u, 3u}) {
    std::atomic<int> rows{0};
    EXPECT_THROW(cafit::run_on_threads(1000, threads,
                                       [&](std::size_t k) {
                                         ++rows;
                                         if (k == 10) throw std::length_error("row 10");
                                       }),
                 std::length_error);
    if (threads == 1) {
      EXPECT_EQ(rows.load(), 11);  // none after the failing row
    }
  }
  std::size_t told = 0;
  EXPECT_FALSE(cafit::run_on_threads(
      100, 1, [](std::size_t) {},
      [&](std::size_t done) {
        told = done;
        return done < 7;
      }));
  EXPECT_EQ(told, 7u);
}

}  // namespace
