// Two complexes from the command line: both files read whole, mapped and scored, then the
// report and the complex's block, or one JSON object, and the superposed model.
#include "cli/complex_run.hpp"

#include <cafit/error.hpp>
#include <cafit/json.hpp>
#include <cafit/report.hpp>
#include <cafit/structure.hpp>
#include <cafit/write_structure.hpp>
#include <stdexcept>
#include <string>

#include "text/text.hpp"

namespace cafit {

namespace {

std::string file_name(std::string_view text) {
  return std::string(trim_trailing_blanks(text));
}

struct ComplexRun {
  StructureModel model;
  StructureModel reference;
  ComplexComparison comparison;
};

ComplexRun compute(const RunRequest& request, const std::string& name1, const std::string& name2) {
  ComplexRun r;
  // The model --model1 and --model2 choose, the first without.
  r.model = read_complex(name1, request.read_options[0].model);
  r.reference = read_complex(name2, request.read_options[1].model);
  try {
    r.comparison = compare_complexes(r.model, r.reference, complex_options(request));
  } catch (const std::invalid_argument& e) {
    throw complex_error(e, name1, name2);
  }
  return r;
}

// The moved model, where anything maps.
void write_files(const RunRequest& request, const std::string& name1, const ComplexRun& r) {
  if (!request.superposed_name || !r.comparison.assembly) return;
  const AssemblyScores& a = *r.comparison.assembly;
  write_superposed(name1, request.superposed_by ? a.superposition : a.rmsd_fit,
                   *request.superposed_name);
}

}  // namespace

ComplexOptions complex_options(const RunRequest& request) {
  const RunRequest::ComplexRequest& c = request.complex;
  ComplexOptions o;
  o.model_chains = c.chains[0];
  o.reference_chains = c.chains[1];
  o.mapping = c.mapping;
  o.allowed_mismatches = c.allowed_mismatches;
  // By sequence unless --pair asks for residue numbers: a complex's chains need not be
  // numbered alike.
  o.pair_by_number = request.pair_given && !request.pair_by_shape &&
                     request.compare_options.pairing == Pairing::number;
  if (request.pair_by_shape) o.structural_pairing = shape_pairing();
  o.capri_peptide = c.capri_peptide;
  o.objective = c.objective;
  o.stereo_parameters = c.stereo_parameters;
  o.distance_rmsd = true;
  return o;
}

void run_complex(const RunRequest& request, std::string_view entry1, std::string_view entry2,
                 OutputFile& out) {
  const std::string name1 = file_name(entry1);
  const std::string name2 = file_name(entry2);
  if (!request.json) {
    const ComplexRun r = compute(request, name1, name2);
    out.write(format_complex_report(r.comparison, entry1, entry2));
    write_files(request, name1, r);
    return;
  }
  std::string text;
  try {
    const ComplexRun r = compute(request, name1, name2);
    text = format_json(r.comparison, r.model, r.reference, name1, name2);
    write_files(request, name1, r);
  } catch (const Error& stop) {
    out.write(format_json(stop));
    throw;
  }
  out.write(text);
}

}  // namespace cafit
