// Reading the C-alpha trace of one structure file.
#ifndef CAFIT_READ_HPP_
#define CAFIT_READ_HPP_

#include <cafit/trace.hpp>
#include <string>

namespace cafit {

// Reads the C-alpha atoms before the first chain end of the structure file at `path`, by
// the same rules and with the same errors as the cafit program. Throws cafit::Error. The
// file is closed when this returns or throws. Safe to call from many threads at once.
Trace read_trace(const std::string& path);

// The same for the bytes of a structure file already in memory (a browser's upload, a
// download); `name` stands for the file in the error texts.
Trace read_trace(const std::string& name, std::string_view bytes);

}  // namespace cafit

#endif  // CAFIT_READ_HPP_
