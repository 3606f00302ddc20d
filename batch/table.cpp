// The rows of the batch table: one model compared with the reference, as cafit would.
#include "table.hpp"

#include <unistd.h>

#include <cafit/cafit.hpp>
#include <exception>

namespace cafit::batch {

const char* const shard_column = "row\t";

std::string TableLayout::header() const {
  std::string h = "model\t";
  if (models) h += "model_number\t";
  h += "length\treference_length\tcommon\trmsd\tdrmsd\t";
  if (scores) h += "tm_score\tmaxsub\tgdt_ts\tgdt_ha\tlddt\t";
  if (alignment) h += "aligned\tidentity\talignment1\talignment2\t";
  return h + "status\tmessage\n";
}

std::vector<std::string> known_headers() {
  std::vector<std::string> out;
  for (const bool models : {false, true}) {
    for (const bool alignment : {false, true}) {
      for (const bool scores : {false, true}) {
        out.push_back(TableLayout{models, alignment, scores}.header());
      }
    }
  }
  return out;
}

namespace {

// A text as one table field: no tab, carriage return or line feed.
void append_field(std::string& row, std::string_view text) {
  for (const char c : text) row += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

void start_row(std::string& row, const Model& model, bool with_position) {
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

Result failed_row(const Model& model, const TableLayout& layout, bool with_position,
                  std::string_view status, std::string_view message) {
  Result r;
  r.ok = false;
  start_row(r.text, model, with_position);
  r.text.append(static_cast<std::size_t>(layout.number_columns()), '\t');
  r.text += status;
  r.text += '\t';
  append_field(r.text, message);
  r.text += '\n';
  return r;
}

}  // namespace

std::string no_c_alpha_message(std::string_view name) {
  return "no C-alpha atom in '" + std::string(name) + "'";
}

Result compare_model(const Model& model, const Reference& reference, const CompareOptions& asked,
                     const TableLayout& layout, bool with_position) {
  Result r;
  try {
    // The path as given: the program cuts its two names at 500 characters and drops their
    // trailing blanks, but a list of paths means every byte of each.
    if (!model.failure.empty()) return failed_row(model, layout, with_position, "error", model.failure);
    const Trace trace = model.of_file ? Trace() : read_trace(model.name);
    const Trace& read = model.of_file ? model.trace : trace;
    if (read.empty()) {
      r = failed_row(model, layout, with_position, "no-c-alpha",
                     model.of_file ? "no C-alpha atom in model " + std::to_string(model.number) +
                                         " of '" + model.name + "'"
                                   : no_c_alpha_message(model.name));
    } else {
      // The displacements only for the file that lists them.
      CompareOptions options = asked;
      options.displacements = !model.displacement_path.empty();
      const Comparison c = compare(read, reference, options);
      const ReportFields f = report_fields(c);
      if (c.pairs.empty()) {
        r = failed_row(model, layout, with_position, "no-common-residues", f.message);
      } else {
        if (!model.displacement_path.empty()) write_displacement_file(model.displacement_path, c);
        start_row(r.text, model, with_position);
        // The numbers exactly as the report prints them.
        for (const std::string* field :
             {&f.length1, &f.length2, &f.common, &f.rmsd, &f.distance_rmsd}) {
          r.text += *field;
          r.text += '\t';
        }
        if (layout.scores) {
          // Four decimals, as TMscore prints its scores.
          const Scores sc = score(read, reference.trace(), c);
          for (const double v : {sc.tm_score, sc.maxsub, sc.gdt_ts, sc.gdt_ha, sc.lddt}) {
            const std::string text = format_decimal(v, 7, 4);
            r.text.append(text, text.find_first_not_of(' '));
            r.text += '\t';
          }
        }
        if (layout.alignment && c.alignment) {
          const SequenceAlignment& a = *c.alignment;
          r.text += std::to_string(a.aligned);
          r.text += '\t';
          r.text += format_decimal(a.identity(), 5, 3);  // as the report prints it
          r.text += '\t';
          r.text += a.sequence1;
          r.text += '\t';
          r.text += a.sequence2;
          r.text += '\t';
        }
        r.text += "ok\t\n";
        return r;
      }
    }
  } catch (const Error& e) {
    r = failed_row(model, layout, with_position, "error", e.reason());
  } catch (const std::exception& e) {
    r = failed_row(model, layout, with_position, "error", e.what());
  }
  // A failed row has no displacement file; one left from an earlier run in the same place
  // would be taken for this run's.
  if (!model.displacement_path.empty()) ::unlink(model.displacement_path.c_str());
  return r;
}

}  // namespace cafit::batch
