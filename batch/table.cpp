// The rows of the batch table: one model compared with the reference, as cafit would.
#include "table.hpp"

#include <unistd.h>

#include <cafit/cafit.hpp>
#include <exception>
#include <optional>

namespace cafit::batch {

const char* const shard_column = "row\t";

std::vector<std::string> known_headers() {
  std::vector<std::string> out;
  for (const bool models : {false, true}) {
    for (const bool alignment : {false, true}) {
      for (const bool scores : {false, true}) {
        out.push_back(TableColumns{models, scores, alignment}.header());
      }
    }
    out.push_back(TableColumns{models, false, false, true}.header());
  }
  return out;
}

namespace {

// The model's own cells: its position in a shard's table, its name, with --models its number
// (none for a file whose models could not all be read).
void start_row(std::string& row, const ModelEntry& model, bool with_position) {
  row.reserve(model.name.size() + 80);
  if (with_position) {
    row += std::to_string(model.position);
    row += '\t';
  }
  row += model.name;
  row += '\t';
  if (model.of_file) {
    if (model.failure.empty()) row += std::to_string(model.number);
    row += '\t';
  }
}

Result failed_row(const ModelEntry& model, const TableColumns& columns, bool with_position,
                  RowStatus status, std::string_view message) {
  Result r;
  r.ok = false;
  start_row(r.text, model, with_position);
  append_failed_cells(r.text, columns, status, message);
  return r;
}

}  // namespace

Result compare_model(const ModelEntry& model, const Reference& reference,
                     const CompareOptions& asked, const TableColumns& columns, bool with_position) {
  Result r;
  try {
    // The path as given: the program cuts its two names at 500 characters and drops their
    // trailing blanks, but a list of paths means every byte of each.
    if (!model.failure.empty())
      return failed_row(model, columns, with_position, RowStatus::error, model.failure);
    const ReadOptions none;
    const Trace trace =
        model.of_file ? Trace() : read_trace(model.name, model.read ? *model.read : none);
    const Trace& read = model.of_file ? model.trace : trace;
    if (read.empty()) {
      r = failed_row(model, columns, with_position, RowStatus::no_c_alpha,
                     model.of_file ? no_c_alpha_message(model.name, model.number)
                                   : no_c_alpha_message(model.name));
    } else {
      // The displacements only for the file that lists them.
      CompareOptions options = asked;
      options.displacements = !model.displacement_path.empty();
      const Comparison c = compare(read, reference, options);
      if (c.pairs.empty()) {
        r = failed_row(model, columns, with_position, RowStatus::no_common_residues,
                       report_fields(c).message);
      } else {
        std::optional<Scores> scores;
        if (columns.scores || model.superposed_by) scores = score(read, reference, c);
        if (!model.displacement_path.empty()) write_displacement_file(model.displacement_path, c);
        if (!model.superposed_path.empty()) {
          write_superposed(
              model.name,
              model.superposed_by ? superposition_of(*scores, *model.superposed_by) : c.fit,
              model.superposed_path);
        }
        start_row(r.text, model, with_position);
        append_compared_cells(r.text, columns, c, columns.scores ? &*scores : nullptr);
        return r;
      }
    }
  } catch (const Error& e) {
    r = failed_row(model, columns, with_position, RowStatus::error, e.brief());
  } catch (const std::exception& e) {
    r = failed_row(model, columns, with_position, RowStatus::error, e.what());
  }
  // A failed row has no displacement file; one left from an earlier run in the same place
  // would be taken for this run's.
  if (!model.displacement_path.empty()) ::unlink(model.displacement_path.c_str());
  if (!model.superposed_path.empty()) ::unlink(model.superposed_path.c_str());
  return r;
}

Result compare_complex_model(const ModelEntry& model, const ComplexReference& reference,
                             const TableColumns& columns, bool with_position) {
  Result r;
  try {
    if (!model.failure.empty())
      return failed_row(model, columns, with_position, RowStatus::error, model.failure);
    StructureModel read;
    if (!model.of_file) {
      read = read_complex(model.name, model.read ? model.read->model : std::nullopt);
    }
    const ComplexComparison c =
        compare_complexes(model.of_file ? model.structure : read, reference);
    std::string cells;
    const RowStatus status = append_complex_cells(cells, columns, c);
    if (status == RowStatus::ok) {
      if (!model.superposed_path.empty()) {
        const AssemblyScores& a = *c.assembly;
        write_superposed(model.name, model.superposed_by ? a.superposition : a.rmsd_fit,
                         model.superposed_path);
      }
      start_row(r.text, model, with_position);
      r.text += cells;
      return r;
    }
    r.ok = false;
    start_row(r.text, model, with_position);
    r.text += cells;
  } catch (const Error& e) {
    r = failed_row(model, columns, with_position, RowStatus::error, e.brief());
  } catch (const std::invalid_argument& e) {
    r = failed_row(model, columns, with_position, RowStatus::error,
                   complex_error(e, model.name, "").reason());
  } catch (const std::exception& e) {
    r = failed_row(model, columns, with_position, RowStatus::error, e.what());
  }
  if (!model.superposed_path.empty()) ::unlink(model.superposed_path.c_str());
  return r;
}

}  // namespace cafit::batch
