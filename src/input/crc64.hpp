// The CRC-64 of xz's block checks.
#ifndef CAFIT_INPUT_CRC64_HPP_
#define CAFIT_INPUT_CRC64_HPP_

#include <cstddef>
#include <cstdint>

namespace cafit {

// The CRC-64 (ECMA-182 polynomial, reflected, all ones in and out, as xz computes it) of
// `size` bytes, continued from `crc`, the value of the bytes before them (0 for none). The
// fastest build this processor runs, chosen on the first call (nothing runs before it: the
// tables are built by the compiler).
std::uint64_t crc64(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc);

// The builds, each of the same value: by tables, on every processor; by carry-less
// multiplication, 16 bytes a step, where crc64_carryless_runs() (x86-64 with PCLMULQDQ).
std::uint64_t crc64_by_tables(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc);
bool crc64_carryless_runs();
std::uint64_t crc64_carryless(const std::uint8_t* bytes, std::size_t size, std::uint64_t crc);

}  // namespace cafit

#endif  // CAFIT_INPUT_CRC64_HPP_
