// The count of processors that 0 threads stands for: the affinity mask's.
#include <gtest/gtest.h>

#include <cafit/processors.hpp>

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

}  // namespace
