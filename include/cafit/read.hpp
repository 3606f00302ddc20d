// Reading the C-alpha trace of one structure file.
#ifndef CAFIT_READ_HPP_
#define CAFIT_READ_HPP_

#include <cafit/trace.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace cafit {

// Reads the C-alpha atoms before the first chain end (TER, or the end of the first model) of
// the structure file at `path`, by the same rules and with the same errors as the cafit
// program: a file cut short inside a record, a coordinate beyond max_coordinate and model
// records that run two models together are refused. Throws cafit::Error. The file is closed
// when this returns or throws. Safe to call from many threads at once.
Trace read_trace(const std::string& path);

// The same for the bytes of a structure file already in memory (a browser's upload, a
// download); `name` stands for the file in the error texts.
Trace read_trace(const std::string& name, std::string_view bytes);

// The bytes of a structure file from anywhere (a pipe, a socket, a browser's file), handed
// out block by block as the reading asks for them: reading stops where the trace ends, often
// long before the end of the file (a compressed file is read to its end, where the integrity
// check of its last member stands).
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Fills up to `capacity` bytes of `out` and returns how many; 0 only at the end. May throw.
  virtual std::size_t read(char* out, std::size_t capacity) = 0;
  // The size in bytes where it is known beforehand, else 0.
  virtual std::size_t size_hint() const { return 0; }
};

// The same for the bytes `reader` hands out; `name` stands for the file in the error texts.
Trace read_trace(const std::string& name, ByteReader& reader);

}  // namespace cafit

#endif  // CAFIT_READ_HPP_
