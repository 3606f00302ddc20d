// The text a structure file holds, its bytes or what they decompress to, and its format.
#include "input/text_input.hpp"

#include <string_view>

#include "input/first_bytes.hpp"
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

}  // namespace

TextInput::TextInput(ByteSource& source, std::size_t block_size) : raw_(source, block_size) {
  const Compression format = tell_first_bytes(raw_, false);
  if (format == Compression::none) return;
  decoded_ =
      std::make_unique<DecodedSource>(raw_, format, source.size_hint() >= background_decode_size);
  decompressed_ = std::make_unique<InputBuffer>(*decoded_, block_size);
  text_ = decompressed_.get();
  read([&] { tell_first_bytes(*text_, true); });
}

StructureFormat find_structure_format(InputBuffer& in) {
  LineText line;
  for (;;) {
    if (in.ensure(1, in.line + 1) == 0) return StructureFormat::none;
    switch (classify_line(in)) {
      case LineKind::cif:
        in.pos += mark_length(in);
        return StructureFormat::cif;
      case LineKind::other:
        return StructureFormat::pdb;
      case LineKind::blank:
        read_line(in, line);
        break;
    }
  }
}

}  // namespace cafit
