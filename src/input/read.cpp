// Reading the C-alpha trace of one structure file: the one entry every format goes through.
#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "input/cif_reader.hpp"
#include "input/decoded_source.hpp"
#include "input/first_bytes.hpp"
#include "input/pdb_reader.hpp"
#include "input/read_source.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"
#include "text/read_line.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

enum class LineKind { blank, cif, other };

// The UTF-8 byte-order mark some editors put before the first line.
constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";

// How many bytes of the line at in.pos precede its text: the byte-order mark on the first
// line, else none.
std::size_t mark_length(const InputBuffer& in) {
  const auto at_hand = static_cast<std::size_t>(in.end - in.pos);
  return in.line == 0 && std::string_view(in.pos, at_hand).substr(0, 3) == byte_order_mark ? 3 : 0;
}

// What the line at in.pos is, judged by its first 100 characters as the PDB reader takes a
// line (a byte-order mark before the first passed over): blank (blanks and tabs only) or a
// comment ("#" after them) says nothing of the format; "data_" after them begins a CIF data
// block; anything else is a PDB file's.
LineKind classify_line(InputBuffer& in) {
  const std::size_t got = in.ensure(static_cast<std::size_t>(line_read_width) + 8, in.line + 1);
  const char* p = in.pos + mark_length(in);
  const char* const end = in.pos + got;
  const char* const limit = in.pos + (got < line_read_width ? got : line_read_width);
  while (p < limit && (*p == ' ' || *p == '\t')) ++p;
  if (p >= limit || *p == '\n' || *p == '\r' || *p == '#') return LineKind::blank;
  return starts_with_no_case(std::string_view(p, static_cast<std::size_t>(end - p)), "data_")
             ? LineKind::cif
             : LineKind::other;
}

// The format is told by the content, never by the name: the first line that is neither
// blank nor a comment begins with "data_" in an mmCIF file. Such lines before it mean
// nothing in either format, so they are read as the PDB reader reads lines. A PDB file keeps
// a byte-order mark in its first line, as it always has.
Trace read_structure(InputBuffer& in) {
  Trace trace;
  trace.residues.reserve(256);
  LineText line;
  for (;;) {
    if (in.ensure(1, in.line + 1) == 0) return trace;
    switch (classify_line(in)) {
      case LineKind::cif:
        in.pos += mark_length(in);
        read_cif(in, trace);
        return trace;
      case LineKind::other:
        read_pdb(in, trace);
        return trace;
      case LineKind::blank:
        read_line(in, line);
        break;
    }
  }
}

// Compressed files from this size on are decompressed on a thread of their own, ahead of the
// reading: below it, starting the thread costs more than the overlap saves.
constexpr std::size_t background_decode_size = std::size_t{128} << 10;

// Every source goes through here: the first bytes tell text from a compressed stream (which
// is decompressed as it is read, and what it holds read as any file is) and from what cafit
// does not read. A compressed stream is decompressed to its end even where the reading ends
// before it, so that the integrity check of every member is verified before a trace is
// given; a damaged stream stops the reading with its own fault, also where the reading
// failed first on what the damage made of the text.
Trace read_source(ByteSource& source, std::size_t block_size) {
  InputBuffer raw(source, block_size);
  const Compression format = tell_first_bytes(raw, false);
  if (format == Compression::none) return read_structure(raw);
  DecodedSource decoded(raw, format, source.size_hint() >= background_decode_size);
  InputBuffer in(decoded, block_size);
  Trace trace;
  try {
    tell_first_bytes(in, true);
    trace = read_structure(in);
  } catch (const Error& e) {
    if (e.kind() != Error::Kind::content || decoded.failed()) throw;
    read_to_end(in);
    throw;
  }
  read_to_end(in);
  return trace;
}

// A caller's reader as the readers' byte source.
class ReaderSource : public ByteSource {
 public:
  ReaderSource(std::string name, ByteReader& reader) : name_(std::move(name)), reader_(reader) {}
  std::size_t read(char* out, std::size_t capacity, long) override {
    return reader_.read(out, capacity);
  }
  const std::string& name() const override { return name_; }
  std::size_t size_hint() const override { return reader_.size_hint(); }

 private:
  std::string name_;
  ByteReader& reader_;
};

}  // namespace

Trace read_trace(ByteSource& source, std::size_t block_size) {
  const FpModeGuard fp_mode;
  return read_source(source, block_size);
}

Trace read_trace(const std::string& path) {
  InputFile file(path);
  return read_trace(file);
}

Trace read_trace(const std::string& name, std::string_view bytes) {
  MemorySource source(name, bytes.data(), bytes.size());
  return read_trace(source);
}

Trace read_trace(const std::string& name, ByteReader& reader) {
  ReaderSource source(name, reader);
  return read_trace(source);
}

}  // namespace cafit
