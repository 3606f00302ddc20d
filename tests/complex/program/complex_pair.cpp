// Reads a model complex and a reference complex whole, maps and scores them, and prints the
// result: as JSON with every number exact (for the checks and benchmarks), or as text in the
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

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

void print_number(double v) {
  if (std::isnan(v)) {
    std::printf("null");
  } else {
    std::printf("%.17g", v);
  }
}

void print_fit(const cafit::Fit& f) {
  std::printf("{\"rotation\": [");
  for (int i = 0; i < 3; ++i) {
    std::printf("%s[%.17g, %.17g, %.17g]", i ? ", " : "", f.rotation[i][0], f.rotation[i][1],
                f.rotation[i][2]);
  }
  std::printf("], \"translation\": [%.17g, %.17g, %.17g]}", f.translation[0], f.translation[1],
              f.translation[2]);
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const cafit::Chain& chain_at(const cafit::StructureModel& m, std::size_t k) {
  return m.chains[k];
}

std::string residue_id(const cafit::Chain& c, std::int32_t position) {
  const cafit::ChainResidue& r = c.residues[static_cast<std::size_t>(position)];
  std::string id = std::to_string(r.number);
  if (r.icode != ' ') id += r.icode;
  return id;
}

void print_atom_lddt(const std::optional<cafit::AtomLddt>& l) {
  if (!l) {
    std::printf("null");
    return;
  }
  std::printf("{\"score\": %.17g, \"conserved\": %lld, \"checked\": %lld}", l->score,
              static_cast<long long>(l->conserved), static_cast<long long>(l->checked));
}

void print_pairs(const cafit::Chain& cm, const cafit::Chain& cr,
                 const std::vector<cafit::ResiduePair>& pairs) {
  std::printf("[");
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    std::printf("%s[\"%s\", \"%s\"]", p ? ", " : "", residue_id(cm, pairs[p].model_residue).c_str(),
                residue_id(cr, pairs[p].reference_residue).c_str());
  }
  std::printf("]");
}

void print_chains(const char* key, const std::vector<cafit::ComplexChain>& chains) {
  std::printf("\"%s\": [", key);
  for (std::size_t k = 0; k < chains.size(); ++k) {
    const cafit::ComplexChain& c = chains[k];
    std::printf(
        "%s{\"name\": %s, \"chain\": %zu, \"kind\": \"%s\", \"residues\": %zu, "
        "\"trace_length\": %d, \"sequence\": %s}",
        k ? ", " : "", quoted(c.name).c_str(), c.chain,
        c.kind == cafit::PolymerKind::protein ? "protein" : "nucleic_acid", c.residues.size(),
        c.trace_length, quoted(c.sequence).c_str());
  }
  std::printf("]");
}

void print_json(const cafit::StructureModel& model, const cafit::StructureModel& reference,
                const cafit::ComplexComparison& r) {
  const char* methods[] = {"given", "exhaustive", "heuristic"};
  std::printf("{\"mapping_text\": %s, \"method\": \"%s\", \"examined\": %lld, ",
              quoted(cafit::mapping_text(r)).c_str(), methods[static_cast<int>(r.method)],
              static_cast<long long>(r.assignments_examined));
  print_chains("model_chains", r.model_chains);
  std::printf(", ");
  print_chains("reference_chains", r.reference_chains);
  std::printf(", \"mapping\": [");
  for (std::size_t k = 0; k < r.mapping.chains.size(); ++k) {
    const cafit::MappedChain& m = r.mapping.chains[k];
    const cafit::Chain& cm = chain_at(model, m.model_chain);
    const cafit::Chain& cr = chain_at(reference, m.reference_chain);
    std::printf("%s{\"model\": %s, \"reference\": %s, \"pairs\": ", k ? ", " : "",
                quoted(cm.name).c_str(), quoted(cr.name).c_str());
    print_pairs(cm, cr, m.residues);
    std::printf(", \"aligned\": ");
    print_pairs(cm, cr, m.aligned);
    std::printf("}");
  }
  std::printf("], \"unmapped_model\": [");
  for (std::size_t k = 0; k < r.unmapped_model_chains.size(); ++k) {
    std::printf("%s%s", k ? ", " : "",
                quoted(chain_at(model, r.unmapped_model_chains[k]).name).c_str());
  }
  std::printf("], \"unmapped_reference\": [");
  for (std::size_t k = 0; k < r.unmapped_reference_chains.size(); ++k) {
    std::printf("%s%s", k ? ", " : "",
                quoted(chain_at(reference, r.unmapped_reference_chains[k]).name).c_str());
  }
  std::printf("], \"interfaces\": [");
  for (std::size_t k = 0; k < r.interfaces.size(); ++k) {
    const cafit::InterfaceScores& s = r.interfaces[k];
    std::printf(
        "%s{\"reference\": [%s, %s], \"model\": [%s, %s], \"receptor\": %s, "
        "\"reference_contacts\": %d, \"model_contacts\": %d, \"shared_contacts\": %d, "
        "\"nonnative_contacts\": %d, \"interface_residues\": %d, \"clashes\": %d, \"fnat\": ",
        k ? ", " : "", quoted(chain_at(reference, s.reference_chain1).name).c_str(),
        quoted(chain_at(reference, s.reference_chain2).name).c_str(),
        quoted(chain_at(model, s.model_chain1).name).c_str(),
        quoted(chain_at(model, s.model_chain2).name).c_str(),
        quoted(chain_at(reference, s.receptor).name).c_str(), s.reference_contacts,
        s.model_contacts, s.shared_contacts, s.nonnative_contacts, s.interface_residues, s.clashes);
    print_number(s.fnat);
    std::printf(", \"fnonnat\": ");
    print_number(s.fnonnat);
    std::printf(", \"f1\": ");
    print_number(s.f1);
    std::printf(", \"irmsd\": ");
    print_number(s.irmsd);
    std::printf(", \"lrmsd\": ");
    print_number(s.lrmsd);
    std::printf(", \"dockq\": ");
    print_number(s.dockq);
    std::printf(", \"quality\": \"%s\"}", cafit::dockq_quality_name(s.quality));
  }
  std::printf("], \"interfaces_not_mapped\": %d, \"dockq\": ", r.interfaces_not_mapped);
  if (r.dockq) {
    print_number(*r.dockq);
  } else {
    std::printf("null");
  }
  std::printf(", \"qs\": ");
  if (r.qs) {
    std::printf(
        "{\"global\": %.17g, \"best\": %.17g, \"shared_contacts\": %lld, "
        "\"model_contacts\": %lld, \"reference_contacts\": %lld}",
        r.qs->global, r.qs->best, static_cast<long long>(r.qs->shared_contacts),
        static_cast<long long>(r.qs->model_contacts),
        static_cast<long long>(r.qs->reference_contacts));
  } else {
    std::printf("null");
  }
  std::printf(", \"lddt\": ");
  if (r.lddt) {
    std::printf(
        "{\"oligomeric\": %.17g, \"weighted\": %.17g, \"conserved\": %lld, "
        "\"checked\": %lld, \"penalty\": %.17g}",
        r.lddt->oligomeric, r.lddt->weighted, static_cast<long long>(r.lddt->conserved),
        static_cast<long long>(r.lddt->checked), r.lddt->penalty);
  } else {
    std::printf("null");
  }
  std::printf(", \"mapping_total\": ");
  print_number(r.mapping_total);
  std::printf(", \"assembly\": ");
  if (r.assembly) {
    const cafit::AssemblyScores& a = *r.assembly;
    std::printf("{\"pairs\": %d, \"reference_length\": %d, \"rmsd\": ", a.pairs,
                a.reference_length);
    print_number(a.rmsd);
    std::printf(", \"rmsd_fit\": ");
    print_fit(a.rmsd_fit);
    std::printf(", \"tm_score\": ");
    print_number(a.tm_score);
    std::printf(", \"d0\": ");
    print_number(a.d0);
    std::printf(", \"superposition\": ");
    print_fit(a.superposition);
    std::printf("}");
  } else {
    std::printf("null");
  }
  std::printf(", \"chains\": [");
  for (std::size_t k = 0; k < r.chains.size(); ++k) {
    const cafit::ChainScores& c = r.chains[k];
    std::printf("%s{\"model\": %s, \"reference\": %s, \"pairs\": %d, \"rmsd\": ", k ? ", " : "",
                quoted(chain_at(model, c.model_chain).name).c_str(),
                quoted(chain_at(reference, c.reference_chain).name).c_str(), c.pairs);
    print_number(c.rmsd);
    std::printf(", \"rmsd_fit\": ");
    print_fit(c.rmsd_fit);
    std::printf(", \"tm_score\": ");
    print_number(c.scores.tm_score);
    std::printf(", \"d0\": ");
    print_number(c.scores.d0);
    std::printf(", \"normalise_length\": %d, \"superposition\": ", c.scores.normalise_length);
    print_fit(c.scores.superposition);
    std::printf(", \"maxsub\": ");
    print_number(c.scores.maxsub);
    std::printf(", \"gdt_ts\": ");
    print_number(c.scores.gdt_ts);
    std::printf(", \"gdt_ha\": ");
    print_number(c.scores.gdt_ha);
    std::printf(", \"lddt\": ");
    print_number(c.scores.lddt);
    std::printf(", \"atom_lddt\": ");
    print_atom_lddt(c.atom_lddt);
    std::printf(", \"checked_atom_lddt\": ");
    print_atom_lddt(c.checked_atom_lddt);
    if (c.checked_atom_lddt) {
      const cafit::StereoChecks& t = c.stereo;
      std::printf(
          ", \"stereo\": {\"bonds_checked\": %lld, \"bonds_failed\": %lld, "
          "\"angles_checked\": %lld, \"angles_failed\": %lld, \"clashes\": %lld, "
          "\"side_chains_removed\": %d, \"residues_removed\": %d}",
          static_cast<long long>(t.bonds_checked), static_cast<long long>(t.bonds_failed),
          static_cast<long long>(t.angles_checked), static_cast<long long>(t.angles_failed),
          static_cast<long long>(t.clashes), t.side_chains_removed, t.residues_removed);
    }
    std::printf("}");
  }
  std::printf("]}\n");
}

void print_text(const cafit::StructureModel& model, const cafit::StructureModel& reference,
                const cafit::ComplexComparison& r) {
  std::printf("Total DockQ over %zu native interfaces: ", r.interfaces.size());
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
    std::printf(
        "\tDockQ: %.3f\n\tiRMSD: %.3f\n\tLRMSD: %.3f\n\tfnat: %.3f\n\tfnonnat: %.3f\n"
        "\tF1: %.3f\n\tclashes: %d\n",
        s.dockq, s.irmsd, s.lrmsd, s.fnat, s.fnonnat, s.f1, s.clashes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  cafit::set_fp_mode();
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
      options.model_chains = split(value());
    } else if (a == "--chains2") {
      options.reference_chains = split(value());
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
    cafit::ComplexComparison result;
    cafit::Structure s1;
    cafit::Structure s2;
    for (int k = 0; k < repeat; ++k) {
      s1 = cafit::read_structure(argv[1], read1);
      s2 = cafit::read_structure(argv[2], read2);
      if (s1.models.empty() || s2.models.empty()) {
        std::fprintf(stderr, "complex_pair: a file without a model\n");
        return 2;
      }
      result = cafit::compare_complexes(s1.models.front(), s2.models.front(), options);
    }
    if (text) {
      print_text(s1.models.front(), s2.models.front(), result);
    } else {
      print_json(s1.models.front(), s2.models.front(), result);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
