// The rows of the batch table: one model compared with the reference, as cafit would.
#include "table.hpp"

#include <cafit/cafit.hpp>
#include <exception>

namespace cafit::batch {

const char* const table_header =
    "model\tlength\treference_length\tcommon\trmsd\tdrmsd\tstatus\tmessage\n";
const char* const shard_column = "row\t";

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
}

Result failed_row(const Model& model, bool with_position, std::string_view status,
                  std::string_view message) {
  Result r;
  r.ok = false;
  start_row(r.text, model, with_position);
  r.text += "\t\t\t\t\t";
  r.text += status;
  r.text += '\t';
  append_field(r.text, message);
  r.text += '\n';
  return r;
}

}  // namespace

std::string name_as_opened(std::string_view name) {
  name = name.substr(0, 500);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

Result compare_model(const Model& model, const Trace& reference, bool with_position) {
  try {
    const Trace trace = read_trace(name_as_opened(model.name));
    const Comparison c = compare(trace, reference);
    const ReportFields f = report_fields(c);
    if (c.pairs.empty()) return failed_row(model, with_position, "no-common-residues", f.message);
    if (!model.displacement_path.empty()) write_displacement_file(model.displacement_path, c);
    Result r;
    start_row(r.text, model, with_position);
    // The numbers exactly as the report prints them.
    for (const std::string* field : {&f.length1, &f.length2, &f.common, &f.rmsd, &f.distance_rmsd}) {
      r.text += *field;
      r.text += '\t';
    }
    r.text += "ok\t\n";
    return r;
  } catch (const Error& e) {
    return failed_row(model, with_position, "error", e.reason());
  } catch (const std::exception& e) {
    return failed_row(model, with_position, "error", e.what());
  }
}

}  // namespace cafit::batch
