// Reads a model complex and a reference complex whole, maps and scores them, and prints the
// result: as cafit --complex --json writes it (for the checks and benchmarks), or as text in the
// layout DockQ prints (--text).
//
//   complex_pair MODEL REFERENCE [--mapping M:R] [--allowed-mismatches N] [--by-number]
//                [--capri-peptide] [--chains1 A,B] [--chains2 A,B] [--model1 N] [--model2 N]
//                [--search automatic|exhaustive|heuristic] [--objective dockq|rmsd]
//                [--stereo PARAMETERS] [--lddt-separation N] [--lddt-radius R]
//                [--no-chain-scores] [--dockq-only]
//                [--text]
//                [--repeat N]
#include <cafit/complex.hpp>
#include <cafit/json.hpp>
#include <cafit/structure.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "text/fp_mode.hpp"

namespace {

// Indexes the structure's whole chain list, with no bounds check: k must come from a comparison
// made on this same m.
const cafit::Chain& chain_at(const cafit::StructureModel& m, std::size_t k) {
  return m.chains[k];
}

// The interfaces in r hold chain indices, not names, so model and reference must be the very
// structures r was computed from; others would print wrong names or read past their chain lists.
void print_text(const cafit::StructureModel& model, const cafit::StructureModel& reference,
                const cafit::ComplexComparison& r) {
  std::printf("Total DockQ over %zu native interfaces: ", r.interfaces.size());
  // r.dockq is empty when there is no mapped interface to average, as with a reference of one
  // chain. The line then reads "over 0 native interfaces: none", which keeps a missing score apart
  // from a score of 0.000.
  if (r.dockq) {
    std::printf("%.3f", *r.dockq);
  } else {
    std::printf("none");
  }
  std::printf(" with %s model:native mapping\n", cafit::mapping_text(r).c_str());
  for (const cafit::InterfaceScores& s : r.interfaces) {
    std::printf("Native chains: %s, %s\n\tModel chains: %s, %s\n",
                chain_at(reference, s.reference_chain1).name.c_str(),
                chain_at(reference, s.reference_chain2).name.c_str(),
                chain_at(model, s.model_chain1).name.c_str(),
                chain_at(model, s.model_chain2).name.c_str());
    // printf does not convert arguments to match the format: the six scores have to stay floating
    // point and clashes an int, in this order.
    std::printf(
        "\tDockQ: %.3f\n\tiRMSD: %.3f\n\tLRMSD: %.3f\n\tfnat: %.3f\n\tfnonnat: %.3f\n"
        "\tF1: %.3f\n\tclashes: %d\n",
        s.dockq, s.irmsd, s.lrmsd, s.fnat, s.fnonnat, s.f1, s.clashes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Called ahead of all reading and scoring, so that what it sets holds for every repeat.
  cafit::set_fp_mode();
  // argv[1] and argv[2] are used below without another check. Status 2 is the exit code of each
  // failure in this program.
  if (argc < 3) {
    std::fprintf(stderr, "usage: complex_pair MODEL REFERENCE [options]\n");
    return 2;
  }
  cafit::ComplexOptions options;
  cafit::ReadOptions read1;
  cafit::ReadOptions read2;
  bool text = false;
  int repeat = 1;
  for (int k = 3; k < argc; ++k) {
    const std::string a = argv[k];
    // Takes the argument after the option and moves k onto it, so that the loop's own ++k steps
    // past both. With "--model1 2 --text" from k = 3, it returns argv[4], leaves k at 4, and the
    // loop goes on at 5. Call it once per option, since a second call would consume the next
    // option. When the option is the last argument, it ends the process.
    auto value = [&]() -> std::string {
      if (k + 1 >= argc) {
        std::fprintf(stderr, "complex_pair: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++k];
    };
    if (a == "--mapping") {
      options.mapping = value();
    } else if (a == "--allowed-mismatches") {
      options.allowed_mismatches = std::atoi(value().c_str());
    } else if (a == "--by-number") {
      options.pair_by_number = true;
    } else if (a == "--capri-peptide") {
      options.capri_peptide = true;
    } else if (a == "--chains1") {
      options.model_chains = cafit::split_chain_names(value());
    } else if (a == "--chains2") {
      options.reference_chains = cafit::split_chain_names(value());
    } else if (a == "--model1") {
      read1.model = std::atoi(value().c_str());
    } else if (a == "--model2") {
      read2.model = std::atoi(value().c_str());
    } else if (a == "--search") {
      const std::string s = value();
      options.search = s == "exhaustive"  ? cafit::MappingSearch::exhaustive
                       : s == "heuristic" ? cafit::MappingSearch::heuristic
                                          : cafit::MappingSearch::automatic;
    } else if (a == "--objective") {
      const std::string o = value();
      // Checked before the choice below, which would take any word but "rmsd" as dockq.
      if (o != "dockq" && o != "rmsd") {
        std::fprintf(stderr, "complex_pair: --objective takes dockq or rmsd\n");
        return 2;
      }
      options.objective =
          o == "rmsd" ? cafit::MappingObjective::least_rmsd : cafit::MappingObjective::dockq;
    } else if (a == "--stereo") {
      options.stereo_parameters = value();
    } else if (a == "--lddt-separation") {
      options.lddt_sequence_separation = std::atoi(value().c_str());
    } else if (a == "--lddt-radius") {
      options.lddt_inclusion_radius = std::strtof(value().c_str(), nullptr);
    } else if (a == "--no-chain-scores") {
      options.chain_scores = false;
    } else if (a == "--dockq-only") {
      // Leaves the mapping and the interface scores on. No option turns these three back on, so
      // its place among the arguments does not matter.
      options.chain_scores = false;
      options.qs_score = false;
      options.complex_lddt = false;
    } else if (a == "--text") {
      text = true;
    } else if (a == "--repeat") {
      repeat = std::atoi(value().c_str());
    } else {
      std::fprintf(stderr, "complex_pair: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  try {
    // The result and both structures outlive the loop because printing needs all three: the result
    // names chains only by their index in the structures.
    cafit::ComplexComparison result;
    cafit::Structure s1;
    cafit::Structure s2;
    // Each pass reads both files again, so a timing covers reading as well as comparing. Only the
    // last result is printed: --repeat 3 makes six reads and one output.
    for (int k = 0; k < repeat; ++k) {
      s1 = cafit::read_structure(argv[1], read1);
      s2 = cafit::read_structure(argv[2], read2);
      // front() on an empty vector is undefined, so this has to come before the comparison.
      if (s1.models.empty() || s2.models.empty()) {
        std::fprintf(stderr, "complex_pair: a file without a model\n");
        return 2;
      }
      result = cafit::compare_complexes(s1.models.front(), s2.models.front(), options);
    }
    if (text) {
      print_text(s1.models.front(), s2.models.front(), result);
    } else {
      // The string is a temporary that lives until fputs returns, so its c_str() must not be kept
      // for later use.
      std::fputs(cafit::format_json(result, s1.models.front(), s2.models.front(), argv[1], argv[2])
                     .c_str(),
                 stdout);
    }
  } catch (const std::exception& e) {
    // Errors from reading or comparing arrive before the printing starts, so standard output stays
    // empty then.
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
