// The text a structure file holds, its bytes or what they decompress to, and its format.
#ifndef CAFIT_INPUT_TEXT_INPUT_HPP_
#define CAFIT_INPUT_TEXT_INPUT_HPP_

#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "input/decoded_source.hpp"
#include "text/byte_source.hpp"
#include "text/read_line.hpp"

namespace cafit {

// Compressed files from this size on are decompressed on a thread of their own, ahead of the
// reading: below it, starting the thread costs more than the overlap saves.
constexpr std::size_t background_decode_size = std::size_t{128} << 10;

// The first bytes of a source tell text from a compressed stream, which is decompressed as
// it is read, and from what cafit does not read (refused at once). A compressed stream is
// decompressed to its end even where the reading ends before it, so that the integrity check
// of every member is verified; a damaged stream stops the reading with its own fault, also
// where the reading failed first on what the damage made of the text.
class TextInput {
 public:
  TextInput(ByteSource& source, std::size_t block_size);
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // What the readers read.
  InputBuffer& text() { return *text_; }

  // Runs a step of the reading of text().
  template <typename Step>
  void read(const Step& step) {
    try {
      step();
    } catch (const Error& e) {
      if (decoded_ && e.kind() == Error::Kind::content && !decoded_->failed()) read_to_end(*text_);
      throw;
    }
  }

  // After the last step: a compressed stream read and checked to its end.
  void finish() {
    if (decoded_) read_to_end(*text_);
  }

 private:
  InputBuffer raw_;
  std::unique_ptr<DecodedSource> decoded_;
  std::unique_ptr<InputBuffer> decompressed_;
  InputBuffer* text_ = &raw_;
};

// What the structure text at in.pos is, told by its first line that is neither blank nor a
// `#` comment (those before it, meaning nothing in either format, are read as the PDB reader
// reads lines): mmCIF when it begins with "data_" (in.pos then at its first byte, after a
// UTF-8 byte-order mark on the first line), PDB otherwise (in.pos at the line, a byte-order
// mark kept in it as it always was), or nothing when the text ends first.
enum class StructureFormat { pdb, cif, none };
StructureFormat find_structure_format(InputBuffer& in);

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

}  // namespace cafit

#endif  // CAFIT_INPUT_TEXT_INPUT_HPP_
