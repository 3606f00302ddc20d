// The CRC-64 of xz's block checks, each build against a bit-at-a-time reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input/crc64.hpp"

namespace {

// One bit at a time, from the polynomial alone (ECMA-182, reflected).
std::uint64_t crc64_bitwise(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xC96C5795D7870F42u : 0);
  }
  return ~crc;
}

using Crc = std::uint64_t (*)(const std::uint8_t*, std::size_t, std::uint64_t);

std::vector<std::pair<const char*, Crc>> usable_builds() {
  std::vector<std::pair<const char*, Crc>> builds = {{"crc64", cafit::crc64},
                                                     {"by tables", cafit::crc64_by_tables}};
  if (cafit::crc64_carryless_runs()) builds.push_back({"carry-less", cafit::crc64_carryless});
  return builds;
}

TEST(Crc64, EveryBuildGivesTheReferenceValue) {
  // xz's own check value of "123456789".
  const std::string nine = "123456789";
  std::vector<std::uint8_t> bytes(1200);
  std::mt19937 random(26);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  for (const auto& [name, crc] : usable_builds()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(crc(reinterpret_cast<const std::uint8_t*>(nine.data()), nine.size(), 0),
              0x995DC9BBDF1939FAu);
    EXPECT_EQ(crc(bytes.data(), 0, 0), 0u);
    EXPECT_EQ(crc(nullptr, 0, 0x1234), 0x1234u);
    // Every length around the 8- and 16-byte steps and the 32 bytes the folding starts at,
    // from every place in a 16-byte line, continued from another value; then a long run.
    for (std::size_t at = 0; at < 16; ++at) {
      for (std::size_t size = 0; size <= 70; ++size) {
        ASSERT_EQ(crc(bytes.data() + at, size, 0x0123456789ABCDEFu),
                  crc64_bitwise(bytes.data() + at, size, 0x0123456789ABCDEFu))
            << "from byte " << at << ", " << size << " bytes";
      }
    }
    EXPECT_EQ(crc(bytes.data() + 3, 1197, 0), crc64_bitwise(bytes.data() + 3, 1197, 0));
    // In two calls, split anywhere, as the value of one.
    for (std::size_t cut : {0, 1, 15, 33, 600, 1200}) {
      EXPECT_EQ(crc(bytes.data() + cut, bytes.size() - cut, crc(bytes.data(), cut, 0)),
                crc64_bitwise(bytes.data(), bytes.size(), 0))
          << "cut at " << cut;
    }
  }
}

}  // namespace
