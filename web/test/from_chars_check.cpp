// Prints what std::from_chars makes of decimal texts into float, for the page's build to be
// compared with the native one: edge cases of range and subnormals, then random texts.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

int main() {
  std::vector<std::string> texts = {
      "1e39",    "3.4028235e38", "3.4028236e38", "3.40282357e38", "1e-46",          "1e-45",
      "1.4e-45", "7e-46",        "7.1e-46",      "123456789e-50", "1.17549435e-38", "1.1754942e-38",
      "1e-1000", "1e1000",       "12345678e-3",  "99999999e30",   "34028235e31"};
  // Texts as the field reader hands them over: 8 to 17 significant digits and a power.
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    const int digits = 8 + static_cast<int>(rng() % 10);
    for (int k = 0; k < digits; ++k)
      t += static_cast<char>('0' + (k == 0 ? 1 + rng() % 9 : rng() % 10));
    t += "e" + std::to_string(static_cast<int>(rng() % 100) - 70);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    float v = -1.0f;
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), v);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    std::printf("%s %d %08x %d\n", t.c_str(), r.ec == std::errc() ? 0 : 1,
                static_cast<unsigned>(bits), static_cast<int>(r.ptr - t.data()));
  }
  return 0;
}
