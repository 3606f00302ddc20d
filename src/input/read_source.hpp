// Reading the C-alpha trace from any byte source, for the library's own programs and bindings.
#ifndef CAFIT_INPUT_READ_SOURCE_HPP_
#define CAFIT_INPUT_READ_SOURCE_HPP_

#include <cafit/trace.hpp>
#include <cstddef>

#include "text/byte_source.hpp"

namespace cafit {

// What read_trace gives for a file holding the source's bytes, in the tool's arithmetic mode:
// a compressed stream (gzip, bzip2, xz, zstd) or a file cafit refuses told by its first bytes,
// then mmCIF or PDB by the first line that says which; a compressed stream is read to its end
// for its integrity checks. Errors name source.name(). The source is read in blocks of
// `block_size` bytes.
Trace read_trace(ByteSource& source, std::size_t block_size = InputBuffer::default_capacity);

}  // namespace cafit

#endif  // CAFIT_INPUT_READ_SOURCE_HPP_
