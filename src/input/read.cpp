// Reading the C-alpha trace of one structure file: the one entry every format goes through.
#include <cafit/read.hpp>
#include <string>
#include <utility>

#include "input/cif_reader.hpp"
#include "input/gzip_source.hpp"
#include "input/pdb_reader.hpp"
#include "input/read_source.hpp"
#include "text/fp_mode.hpp"
#include "text/files.hpp"
#include "text/read_line.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

enum class LineKind { blank, cif, other };

// What the line at in.pos is, judged by its first 100 characters as the PDB reader takes a
// line: blank (blanks and tabs only) or a comment ("#" after them) says nothing of the format;
// "data_" after them begins a CIF data block; anything else is a PDB file's.
LineKind classify_line(InputBuffer& in) {
  const std::size_t got = in.ensure(static_cast<std::size_t>(line_read_width) + 8, in.line + 1);
  const char* p = in.pos;
  const char* const end = p + got;
  const char* const limit = p + (got < line_read_width ? got : line_read_width);
  while (p < limit && (*p == ' ' || *p == '\t')) ++p;
  if (p == limit || *p == '\n' || *p == '\r' || *p == '#') return LineKind::blank;
  return starts_with_no_case(std::string_view(p, static_cast<std::size_t>(end - p)), "data_")
             ? LineKind::cif
             : LineKind::other;
}

// The format is told by the content, never by the name: the first line that is neither
// blank nor a comment begins with "data_" in an mmCIF file. Such lines before it mean
// nothing in either format, so they are read as the PDB reader reads lines.
Trace read_structure(InputBuffer& in) {
  Trace trace;
  trace.residues.reserve(256);
  LineText line;
  for (;;) {
    if (in.ensure(1, in.line + 1) == 0) return trace;
    switch (classify_line(in)) {
      case LineKind::cif:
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

// Compressed files from this size on are inflated on a thread of their own, ahead of the
// reading: below it, starting the thread costs more than the overlap saves.
constexpr std::size_t background_inflate_size = std::size_t{128} << 10;

// Every source goes through here: a gzip stream (told by its first two bytes) is inflated
// as it is read, and what it holds is read as any file is.
Trace read_source(ByteSource& source, std::size_t block_size) {
  InputBuffer raw(source, block_size);
  raw.ensure(2, 1);
  if (!starts_gzip(raw)) return read_structure(raw);
  GzipSource inflated(raw, source.size_hint() >= background_inflate_size);
  InputBuffer in(inflated, block_size);
  return read_structure(in);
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
