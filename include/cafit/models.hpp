// Every model of a structure file, one at a time: the members of an ensemble.
#ifndef CAFIT_MODELS_HPP_
#define CAFIT_MODELS_HPP_

#include <cafit/read.hpp>
#include <cafit/trace.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cafit {

// One model of a file: its number and its C-alpha trace, read as read_trace reads a file.
struct Model {
  std::int32_t number = 0;
  Trace trace;
};

// Hands out the models of a structure file one after another, reading the file as it goes:
// memory stays the same however many models the file holds. Compressed files and both
// formats as read_trace takes them.
//
// A PDB file's models are the records between MODEL and ENDMDL, numbered as each MODEL
// record says; a model's trace is its C-alpha records up to its first TER. A file without
// MODEL records is one model, numbered 1, whose trace read_trace gives. An mmCIF file's models
// are its pdbx_PDB_model_num values in the order their rows come, each model's rows standing
// together; each model's trace is read as read_trace reads the first model's (one chain). A
// table without that column is one model, numbered 1. A model whose rows or records hold no
// C-alpha atom has an empty trace.
//
// Broken model records (a MODEL inside a model, an ENDMDL or an atom record outside any, a
// MODEL without its number, the file ending inside a model, the rows of an mmCIF model after
// another model's) and everything read_trace refuses throw cafit::Error, from the constructor
// or from next().
class ModelReader {
 public:
  explicit ModelReader(const std::string& path);
  // The same for bytes in memory (which must outlive the reader) or a reader of the
  // caller's; `name` stands for the file.
  ModelReader(const std::string& name, std::string_view bytes);
  ModelReader(const std::string& name, ByteReader& reader);
  ~ModelReader();
  ModelReader(ModelReader&&) noexcept;
  ModelReader& operator=(ModelReader&&) noexcept;

  // The next model into `model`; false after the last (a compressed file's integrity is then
  // checked to its end).
  bool next(Model& model);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Every model of the file at `path`, in file order.
std::vector<Model> read_models(const std::string& path);

}  // namespace cafit

#endif  // CAFIT_MODELS_HPP_
