// Reading the C-alpha trace from any byte source, for the library's own programs and bindings.
#ifndef CAFIT_INPUT_READ_SOURCE_HPP_
#define CAFIT_INPUT_READ_SOURCE_HPP_

#include <cafit/structure.hpp>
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

// The same trace, and in the same reading where its residues were read: the chain of each and
// the model (origin.known false where the file does not say which model it is; on a failure,
// nothing is known).
Trace read_trace(ByteSource& source, TraceOrigin& origin,
                 std::size_t block_size = InputBuffer::default_capacity);

}  // namespace cafit

#endif  // CAFIT_INPUT_READ_SOURCE_HPP_
