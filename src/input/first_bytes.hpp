// What a file holds, told by its first bytes: text, a compressed stream, or something cafit
// does not read.
#ifndef CAFIT_INPUT_FIRST_BYTES_HPP_
#define CAFIT_INPUT_FIRST_BYTES_HPP_

#include <cstddef>

#include "text/byte_source.hpp"

namespace cafit {

enum class Compression { none, gzip, bzip2, xz, zstd };

// How many first bytes tell the format: the signatures need 16, the count of control bytes
// looks at up to this many.
constexpr std::size_t first_bytes_window = 4096;

// Tells what the bytes from in.pos begin (at most first_bytes_window of them are made
// available; nothing is consumed). Returns the compression of a stream cafit decompresses, or
// Compression::none for text. A file no structure text can begin with throws cafit::Error
// ("cannot read 'NAME', line 1") saying what it is: a zip archive, compress (.Z) or
// lzma-alone data, text in UTF-16 or UTF-32, MessagePack (BinaryCIF, MMTF), or binary data
// (four or more control bytes other than NUL, tab, line feed, vertical tab, form feed,
// carriage return and escape among the first 4096 bytes). A NUL byte alone makes no file
// binary: the PDB reader takes it as an ordinary byte. With `decompressed` (the bytes a
// compressed stream held), a compressed stream is refused too: cafit decompresses once.
Compression tell_first_bytes(InputBuffer& in, bool decompressed);

}  // namespace cafit

#endif  // CAFIT_INPUT_FIRST_BYTES_HPP_
