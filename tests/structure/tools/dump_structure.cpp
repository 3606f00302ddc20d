// Prints what the library reads of a structure file, one line per atom, for the checks
// against other readers: dump_structure FILE [--chain ID] [--model N] [--trace] [--whole-trace].
#include <cafit/error.hpp>
#include <cafit/structure.hpp>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns one structure file into plain text on stdout, by one of three routes chosen from the
// flags. The default route walks models, chains, residues and atoms in nested order. The two trace
// routes, one reading the trace directly and one deriving it from the full structure, share a
// single printer, so their outputs can be compared line by line. Coordinates carry nine
// significant digits, enough to tell any two floats apart.
void print_trace(const cafit::Trace& trace) {
  for (const cafit::Residue& r : trace) {
    std::printf("%d %.3s %.9g %.9g %.9g\n", r.number, r.name.data(), static_cast<double>(r.x),
                static_cast<double>(r.y), static_cast<double>(r.z));
  }
}

// An empty value becomes "." so that the columns after it do not shift when a line is split on
// blanks.
std::string field(std::string_view text) {
  return text.empty() ? std::string(".") : std::string(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: dump_structure FILE [--chain ID] [--model N] [--trace|--derived]\n");
    return 1;
  }
  cafit::ReadOptions options;
  bool trace = false;
  bool derived = false;
  // A flag with a value advances k past it: "--chain A" at k = 2 resumes at 4. Without a following
  // argument it matches no branch and is ignored, like an unknown flag.
  for (int k = 2; k < argc; ++k) {
    if (std::strcmp(argv[k], "--chain") == 0 && k + 1 < argc) {
      options.chain = argv[++k];
    } else if (std::strcmp(argv[k], "--model") == 0 && k + 1 < argc) {
      options.model = std::stoi(argv[++k]);
    } else if (std::strcmp(argv[k], "--trace") == 0) {
      trace = true;
    } else if (std::strcmp(argv[k], "--derived") == 0) {
      derived = true;
    }
  }
  try {
    // Tested first, so --trace wins when --derived is given too.
    if (trace) {
      print_trace(cafit::read_trace(argv[1], options));
      return 0;
    }
    const cafit::Structure s = cafit::read_structure(argv[1], options);
    if (derived) {
      print_trace(cafit::trace_of(s, options));
      return 0;
    }
    for (const cafit::StructureModel& m : s.models) {
      std::printf("model %d\n", m.number);
      for (const cafit::Chain& c : m.chains) {
        std::printf("chain %s%s\n", field(c.name).c_str(), c.ended_by_ter ? " ter" : "");
        for (const cafit::ChainResidue& r : c.residues) {
          for (const cafit::Atom& a : c.atoms_of(r)) {
            // Blank insertion codes and altlocs also print as ".", keeping 17 columns.
            std::printf("%s %d %c %c %s %s %c %s %.9g %.9g %.9g %.9g %.9g %d %d %s %s\n",
                        field(r.name.view()).c_str(), r.number, r.icode == ' ' ? '.' : r.icode,
                        r.hetero ? 'H' : 'A', field(a.name.view()).c_str(),
                        field(a.element.view()).c_str(), a.altloc == ' ' ? '.' : a.altloc,
                        field(r.subchain.view()).c_str(), static_cast<double>(a.x),
                        static_cast<double>(a.y), static_cast<double>(a.z),
                        static_cast<double>(a.occupancy), static_cast<double>(a.b_iso), a.serial,
                        a.charge, field(r.entity.view()).c_str(), field(c.name).c_str());
          }
        }
      }
    }
  } catch (const cafit::Error& e) {
    // Reading finishes before printing starts, so a failed read leaves stdout empty.
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
