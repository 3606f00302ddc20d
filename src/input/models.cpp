// Every model of a structure file, one at a time: the members of an ensemble.
#include <cafit/error.hpp>
#include <cafit/models.hpp>
#include <utility>

#include "input/cif_reader.hpp"
#include "input/pdb_reader.hpp"
#include "input/text_input.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"

namespace cafit {

struct ModelReader::State {
  std::unique_ptr<ByteSource> source;
  TextInput input;
  std::unique_ptr<PdbModels> pdb;
  std::unique_ptr<CifModels> cif;
  bool done = false;

  explicit State(std::unique_ptr<ByteSource> from)
      : source(std::move(from)), input(*source, InputBuffer::default_capacity) {
    const FpModeGuard fp_mode;
    input.read([&] {
      // A text that tells no format holds one model without atoms, as a PDB file says it.
      if (find_structure_format(input.text()) == StructureFormat::cif) {
        cif = std::make_unique<CifModels>(input.text());
      } else {
        pdb = std::make_unique<PdbModels>(input.text());
      }
    });
  }

  bool next(Model& model) {
    if (done) return false;
    const FpModeGuard fp_mode;
    bool got = false;
    input.read([&] { got = pdb ? pdb->next(model) : cif->next(model); });
    if (got) return true;
    done = true;
    // Every member of a compressed stream is checked whole, as read_trace checks it.
    input.finish();
    return false;
  }
};

ModelReader::ModelReader(const std::string& path)
    : state_(std::make_unique<State>(std::make_unique<InputFile>(path))) {}

ModelReader::ModelReader(const std::string& name, std::string_view bytes)
    : state_(std::make_unique<State>(
          std::make_unique<MemorySource>(name, bytes.data(), bytes.size()))) {}

ModelReader::ModelReader(const std::string& name, ByteReader& reader)
    : state_(std::make_unique<State>(std::make_unique<ReaderSource>(name, reader))) {}

ModelReader::~ModelReader() = default;
ModelReader::ModelReader(ModelReader&&) noexcept = default;
ModelReader& ModelReader::operator=(ModelReader&&) noexcept = default;

bool ModelReader::next(Model& model) {
  return state_->next(model);
}

std::vector<Model> read_models(const std::string& path) {
  ModelReader reader(path);
  std::vector<Model> models;
  Model m;
  while (reader.next(m)) models.push_back(std::move(m));
  return models;
}

}  // namespace cafit
