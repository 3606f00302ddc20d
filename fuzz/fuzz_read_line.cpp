// Fuzz target: read_line over an arbitrary byte stream, compared line by line with a reference,
// and the PDB reader on the same stream against reading it line by line.
#include <sys/mman.h>
#include <unistd.h>

#include <cafit/error.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/pdb_reader.hpp"
#include "reference_text.hpp"
#include "tests/support/pdb_line_by_line.hpp"
#include "text/files.hpp"
#include "text/read_line.hpp"
#include "trace_text.hpp"

namespace {

int stream_fd = -1;
std::string stream_name;
size_t full_capacity = 0;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_read_line: %s\n", what.c_str());
  std::abort();
}

// Read widths: the one in use, the smallest, around it and the whole text.
constexpr int widths[] = {100, 100, 100, 1, 2, 99, 101, cafit::line_text_length};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stream_fd = memfd_create("read_line_stream", 0);
  if (stream_fd < 0) fail("memfd_create");
  stream_name = "/proc/self/fd/" + std::to_string(stream_fd);
  full_capacity = cafit::InputBuffer::default_capacity;
  return 0;
}

// The PDB reader's trace of the stream read in blocks of `capacity` bytes, or its error.
template <class Read>
std::string pdb_outcome(size_t capacity, Read read) {
  try {
    cafit::InputFile file(stream_name);
    cafit::InputBuffer in(file, capacity);
    return cafit_fuzz::trace_text(read(in));
  } catch (const cafit::Error& e) {
    return e.what();
  }
}

// Byte 0 picks the read width, byte 1 the size of the read buffer: 1 to 64 bytes (line ends
// and CR LF pairs across refills), 64 to 316 (a few lines a block, so that the PDB reader's
// in-place path starts and stops often) or the size in use. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = widths[data[0] % 8];
  const size_t capacity = data[1] >= 128 ? full_capacity
                          : data[1] < 64 ? size_t{1} + data[1]
                                         : size_t{64} + 4 * (data[1] - 64u);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (ftruncate(stream_fd, 0) != 0 ||
      pwrite(stream_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    fail("cannot fill the stream");
  }

  const std::vector<std::string> want = cafit_fuzz::reference_lines(bytes, size_t(width));
  try {
    cafit::InputFile file(stream_name);
    cafit::InputBuffer in(file, capacity);
    cafit::LineText line;
    for (size_t k = 0; k < want.size(); ++k) {
      if (!cafit::read_line(in, line, width)) fail("end of file at line " + std::to_string(k + 1));
      std::string expected = want[k];
      expected.resize(cafit::line_text_length, ' ');
      if (std::memcmp(line.text, expected.data(), expected.size()) != 0) {
        fail("line " + std::to_string(k + 1) + " differs: '" +
             std::string(line.text, static_cast<size_t>(width)) + "' want '" + want[k] + "'");
      }
      if (in.line != static_cast<long>(k + 1)) fail("line count");
    }
    if (cafit::read_line(in, line, width)) fail("a line past the end");
    if (cafit::read_line(in, line, width)) fail("a line past the end, read again");
  } catch (const cafit::Error& e) {
    fail(std::string("stopped: ") + e.what());
  }

  const std::string got = pdb_outcome(capacity, [](cafit::InputBuffer& in) {
    cafit::Trace trace;
    cafit::read_pdb(in, trace);
    return trace;
  });
  const std::string expected = pdb_outcome(capacity, cafit_test::read_pdb_line_by_line);
  if (got != expected) fail("PDB reading differs:\n" + got + "\nline by line:\n" + expected);
  return 0;
}
