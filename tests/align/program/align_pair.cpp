// Reads two structure files, aligns their C-alpha traces from the shapes alone and prints the
// result: as JSON with every number exact (for the checks and benchmarks), or as text.
#include <cafit/read.hpp>
#include <cafit/structure_alignment.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "text/fp_mode.hpp"

namespace {

// Turns two structure files into one printed alignment. main parses the options, reads both
// traces, aligns them, and hands the traces and the result to either the JSON or the text printer.
// The JSON printers nest: each score prints its own fit through the same helper as the two
// top-level fits, with 17 significant digits, enough to recover a double exactly. The text printer
// rebuilds the gapped rows from the index pairs, so it needs the traces for their residue names,
// while JSON takes only their sizes.
void print_fit(const cafit::Fit& f) {
  std::printf("{\"rotation\": [");
  for (int i = 0; i < 3; ++i) {
    std::printf("%s[%.17g, %.17g, %.17g]", i ? ", " : "", f.rotation[i][0], f.rotation[i][1],
                f.rotation[i][2]);
  }
  std::printf("], \"translation\": [%.17g, %.17g, %.17g], \"residual\": %.17g}", f.translation[0],
              f.translation[1], f.translation[2], f.residual);
}

void print_score(const char* name, const cafit::AlignedScore& s) {
  // Starts with a comma because a score always follows earlier members of the enclosing object.
  std::printf(", \"%s\": {\"tm_score\": %.17g, \"length\": %.17g, \"d0\": %.17g, \"fit\": ", name,
              s.tm_score, s.length, s.d0);
  print_fit(s.fit);
  std::printf("}");
}

void print_json(const cafit::Trace& t1, const cafit::Trace& t2,
                const cafit::StructureAlignment& r) {
  std::printf(
      "{\"length_1\": %zu, \"length_2\": %zu, \"aligned_length\": %d, \"rmsd\": %.17g, "
      "\"sequence_identity\": %.17g, \"pairs\": [",
      t1.size(), t2.size(), r.aligned_length, r.rmsd, r.sequence_identity);
  for (std::size_t k = 0; k < r.first.size(); ++k) {
    std::printf("%s[%d, %d]", k ? ", " : "", r.first[k], r.second[k]);
  }
  std::printf("], \"distances\": [");
  for (std::size_t k = 0; k < r.distance.size(); ++k) {
    std::printf("%s%.17g", k ? ", " : "", r.distance[k]);
  }
  std::printf("], \"superposition\": ");
  print_fit(r.superposition);
  std::printf(", \"rmsd_fit\": ");
  print_fit(r.rmsd_fit);
  print_score("by_first", r.by_first);
  print_score("by_second", r.by_second);
  // The optional scores are left out entirely when not computed, so a reader of the JSON must test
  // for the key.
  if (r.has_average) print_score("by_average", r.by_average);
  if (r.has_length) print_score("by_length", r.by_length);
  if (r.has_d0) print_score("by_d0", r.by_d0);
  std::printf("}\n");
}

// The two tables run in parallel, so an entry added or moved in one needs the same change in the
// other and in the count of 20. A name outside the table, such as UNK, gives X.
char one_letter(const cafit::Residue& r) {
  static const char* const names[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU",
                                      "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "PHE",
                                      "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
  static const char letters[] = "ARNDCQEGHILKMFPSTWYV";
  for (int k = 0; k < 20; ++k) {
    if (std::memcmp(r.name.data(), names[k], 3) == 0) return letters[k];
  }
  return 'X';
}

void print_text(const cafit::Trace& t1, const cafit::Trace& t2,
                const cafit::StructureAlignment& r) {
  std::printf("Length of trace 1: %zu\nLength of trace 2: %zu\n", t1.size(), t2.size());
  std::printf("Aligned length= %d, RMSD= %.2f, Seq_ID= %.3f\n", r.aligned_length, r.rmsd,
              r.sequence_identity);
  std::printf("TM-score= %.5f (normalised by trace 1)\n", r.by_first.tm_score);
  std::printf("TM-score= %.5f (normalised by trace 2)\n", r.by_second.tm_score);
  std::string top;
  std::string mid;
  std::string bottom;
  std::size_t i = 0;
  std::size_t j = 0;
  // One extra round past the last pair flushes both tails, with the trace sizes as its targets.
  // Pairs must rise in both chains. For sizes 3 and 4 with pairs (0,1) and (2,2), the columns are
  // -/0, 0/1, 1/-, 2/2 and -/3.
  for (std::size_t k = 0; k <= r.first.size(); ++k) {
    const std::size_t ti = k < r.first.size() ? static_cast<std::size_t>(r.first[k]) : t1.size();
    const std::size_t tj = k < r.second.size() ? static_cast<std::size_t>(r.second[k]) : t2.size();
    for (; i < ti; ++i) {
      top += one_letter(t1[i]);
      mid += ' ';
      bottom += '-';
    }
    for (; j < tj; ++j) {
      top += '-';
      mid += ' ';
      bottom += one_letter(t2[j]);
    }
    // The extra round has no pair, so it must stop before distance[k] is read.
    if (k == r.first.size()) break;
    top += one_letter(t1[i++]);
    mid += r.distance[k] < 5.0 ? ':' : '.';
    bottom += one_letter(t2[j++]);
  }
  std::printf("%s\n%s\n%s\n", top.c_str(), mid.c_str(), bottom.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  cafit::set_fp_mode();
  cafit::StructureAlignmentOptions options;
  bool text = false;
  const char* files[2] = {nullptr, nullptr};
  int nfiles = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "-a") {
      options.by_average = true;
    } else if (arg == "-L" && k + 1 < argc) {
      // The value is taken whatever it starts with, so "-L -1" passes -1 on. A trailing "-L"
      // without a value falls through to the usage message.
      options.by_length = std::strtod(argv[++k], nullptr);
    } else if (arg == "-d" && k + 1 < argc) {
      options.d0 = std::strtod(argv[++k], nullptr);
    } else if (arg == "--text") {
      text = true;
    } else if (nfiles < 2 && !arg.empty() && arg[0] != '-') {
      files[nfiles++] = argv[k];
    } else {
      // Three can't be a valid count, so a bad argument shares the check below with missing files.
      nfiles = 3;
      break;
    }
  }
  if (nfiles != 2) {
    std::fprintf(stderr, "usage: align_pair [-a] [-L LENGTH] [-d D0] [--text] FILE1 FILE2\n");
    return 2;
  }
  try {
    // Reading and aligning finish before printing starts, so an exception from them leaves no
    // partial result on stdout.
    const cafit::Trace t1 = cafit::read_trace(files[0]);
    const cafit::Trace t2 = cafit::read_trace(files[1]);
    const cafit::StructureAlignment r = cafit::align_structures(t1, t2, options);
    if (text) {
      print_text(t1, t2, r);
    } else {
      print_json(t1, t2, r);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "align_pair: %s\n", e.what());
    return 2;
  }
  return 0;
}
