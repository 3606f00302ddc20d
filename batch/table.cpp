// The rows of the batch table: one model compared with the reference, as cafit would.
#include "table.hpp"

#include <cafit/cafit.hpp>
#include <exception>

namespace cafit::batch {

const char* const table_header =
    "model\tlength\treference_length\tcommon\trmsd\tdrmsd\tstatus\tmessage\n";
const char* const shard_column = "row\t";

namespace {

constexpr const char* no_common = "There is no common residues in the input structures";

// Report line `line` (from 0) of `report`, its columns [from, from + width) without blanks.
std::string_view report_field(std::string_view report, int line, std::size_t from,
                              std::size_t width) {
  std::size_t start = 0;
  for (int k = 0; k < line; ++k) start = report.find('\n', start) + 1;
  std::string_view field = report.substr(start + from, width);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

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
    if (c.pairs.empty()) return failed_row(model, with_position, "no-common-residues", no_common);
    // The numbers exactly as the report prints them: lengths and count (I4), RMSD values
    // (F8.3), blanks trimmed.
    const std::string report = format_report(c, "", "");
    if (!model.displacement_path.empty()) write_displacement_file(model.displacement_path, c);
    Result r;
    start_row(r.text, model, with_position);
    const std::string_view fields[] = {
        report_field(report, 1, 32, 4), report_field(report, 2, 32, 4),
        report_field(report, 3, 30, 4), report_field(report, 4, 29, 8),
        report_field(report, 5, 37, 8)};
    for (const std::string_view f : fields) {
      r.text += f;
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
