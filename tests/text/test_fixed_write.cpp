// Coordinates written by the short path give put_fixed's bytes for every value, halves and
// fields too narrow for them included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "text/field_write.hpp"
#include "text/fixed_write.hpp"

namespace {

template <int Width, int Decimals>
void agree_on(double v) {
  cafit::OutLine exact;
  cafit::OutLine fast;
  cafit::put_literal(exact, "x");
  cafit::put_literal(fast, "x");
  cafit::put_fixed(exact, v, Width, Decimals);
  cafit::put_fixed_scaled<Width, Decimals>(fast, v);
  ASSERT_EQ(std::string(exact.text, static_cast<size_t>(exact.length)),
            std::string(fast.text, static_cast<size_t>(fast.length)))
      << v;
}

TEST(FixedWrite, AgreesWithPutFixed) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> wide(-20000.0, 20000.0);
  std::uniform_real_distribution<double> narrow(-2.0, 2.0);
  for (int k = 0; k < 300000; ++k) {
    const double v = k % 3 == 0 ? wide(rng) : narrow(rng);
    agree_on<8, 3>(v);
    agree_on<6, 2>(v);
    // Halves of the last decimal exactly, and the doubles beside them.
    const double half = (std::floor(v * 1000.0) + 0.5) / 1000.0;
    for (const double h : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9)}) {
      agree_on<8, 3>(h);
      agree_on<10, 4>(h);
    }
  }
  for (const double v : std::initializer_list<double>{
           0.0, -0.0, 0.0005, -0.0005, 0.0625, -0.0625, 9999.9995, -999.9995, 1e15, -1e15,
           double(NAN), double(INFINITY), -double(INFINITY), 1e-320, 123456.789}) {
    agree_on<8, 3>(v);
    agree_on<6, 2>(v);
  }
}

}  // namespace
