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

// Checks that put_fixed and put_fixed_scaled write the same text, of the same length, for the same
// double. The tests only choose the values: first random ones, rounding ties and special cases,
// then a sweep over digits. Width and Decimals are template arguments because put_fixed_scaled
// needs them at compile time, while put_fixed takes them as ordinary arguments. A mismatch ends
// only that one call, so the loops go on to the next value.
template <int Width, int Decimals>
void agree_on(double v) {
  cafit::OutLine exact;
  cafit::OutLine fast;
  // With a character already in each line, the field has to land after it and not at the start.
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
    // One value in three comes from the wide range, where 12345.678 needs nine columns and
    // overflows a field of eight.
    const double v = k % 3 == 0 ? wide(rng) : narrow(rng);
    agree_on<8, 3>(v);
    agree_on<6, 2>(v);
    agree_on<16, 3>(v);
    agree_on<16, 4>(v);
    // Halves of the last decimal exactly, and the doubles beside them.
    const double half = (std::floor(v * 1000.0) + 0.5) / 1000.0;
    // For v = 1.2344 half is (1234 + 0.5) / 1000 = 1.2345; its product with 1000 can round to the
    // tie even when the double itself lies beside it.
    for (const double h : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9)}) {
      agree_on<8, 3>(h);
      agree_on<10, 4>(h);
      agree_on<16, 3>(h);
    }
    const double half4 = (std::floor(v * 10000.0) + 0.5) / 10000.0;
    for (const double h : {half4, std::nextafter(half4, 0.0), std::nextafter(half4, 1e9)}) {
      agree_on<16, 4>(h);
    }
    const double half2 = (std::floor(v * 100.0) + 0.5) / 100.0;
    for (const double h : {half2, std::nextafter(half2, 0.0), std::nextafter(half2, 1e9)}) {
      agree_on<6, 2>(h);
    }
  }
  // 0.0625 is a tie exactly in binary, 62.5 thousandths; 9999.9995 stands between 9999.999, which
  // fills eight columns, and 10000.000, which needs nine.
  for (const double v : std::initializer_list<double>{0.0,
                                                      -0.0,
                                                      0.0005,
                                                      -0.0005,
                                                      0.0625,
                                                      -0.0625,
                                                      9999.9995,
                                                      -999.9995,
                                                      1e15,
                                                      -1e15,
                                                      999.995,
                                                      -99.995,
                                                      -99.994999,
                                                      99.99,
                                                      -0.005,
                                                      -0.0049,
                                                      double(NAN),
                                                      double(INFINITY),
                                                      -double(INFINITY),
                                                      1e-320,
                                                      123456.789}) {
    agree_on<8, 3>(v);
    agree_on<6, 2>(v);
  }
}

// Every digit of the fields' places: the short path splits the rounded value in its high and
// low four digits, each of which goes through every value here.
TEST(FixedWrite, EveryDigitOfTheFields) {
  for (int low = 0; low < 10000; ++low) {
    for (const int high : {0, 1, 317, 999}) {
      const double v = (high * 10000.0 + low) / 1000.0;
      agree_on<8, 3>(v);
      agree_on<8, 3>(-v);
    }
    // The largest is (90000 + 9999) / 100 = 999.99, exactly six columns; its negative needs seven.
    for (const int high : {0, 3, 9}) {
      const double v = (high * 10000.0 + low) / 100.0;
      agree_on<6, 2>(v);
      agree_on<6, 2>(-v);
    }
    for (const int high : {0, 1, 999, 9999}) {
      const double v = (high * 10000.0 + low) / 10000.0;
      agree_on<16, 4>(v);
      agree_on<16, 4>(-v);
    }
  }
  // Now the high part runs through all its values: 317 with low 4999 gives 3174.999.
  for (int high = 0; high < 1000; ++high) {
    for (const int low : {0, 1, 4999, 9999}) agree_on<8, 3>((high * 10000.0 + low) / 1000.0);
  }
}

}  // namespace
