// A matrix cell's text is the report's field for the value, for every kind of float.
#include <gtest/gtest.h>

#include <cafit/report.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "batch/cell_text.hpp"

namespace {

std::string expected(float value) {
  const std::string text = cafit::format_decimal(static_cast<double>(value));
  return text.substr(text.find_first_not_of(' '));
}

std::string got(float value) {
  std::string out;
  cafit::batch::append_decimal3(out, value);
  return out;
}

TEST(CellText, TheReportsField) {
  // Halves at 3 decimals (odd multiples of 1/16 below 1), the ends of the fast path, the
  // special values, and random floats over the whole range of magnitudes and signs.
  const float specials[] = {0.0f,
                            -0.0f,
                            0.0625f,
                            0.3125f,
                            0.0005f,
                            2.0005f,
                            9998.9995f,
                            9999.0f,
                            9999.9995f,
                            10000.0f,
                            -0.0004f,
                            -0.0625f,
                            1e-40f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            123.4565f};
  for (const float v : specials) EXPECT_EQ(got(v), expected(v)) << v;
  std::mt19937 gen(7);
  for (int k = 0; k < 200000; ++k) {
    std::uint32_t bits = static_cast<std::uint32_t>(gen());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (k % 2 == 0) v = std::uniform_real_distribution<float>(0.0f, 12000.0f)(gen);
    ASSERT_EQ(got(v), expected(v)) << v;
  }
}

}  // namespace
