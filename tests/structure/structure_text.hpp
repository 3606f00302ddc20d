// Small structure files for the tests, and a structure told in one line for their tables.
#ifndef CAFIT_TESTS_STRUCTURE_STRUCTURE_TEXT_HPP_
#define CAFIT_TESTS_STRUCTURE_STRUCTURE_TEXT_HPP_

#include <cafit/error.hpp>
#include <cafit/structure.hpp>
#include <cstdio>
#include <cstring>
#include <string>

namespace cafit_test {

// One ATOM or HETATM record in its columns (up to 80, element and charge included).
struct AtomLine {
  const char* record = "ATOM";
  int serial = 1;
  const char* name = " CA ";
  char altloc = ' ';
  const char* residue = "ALA";
  char chain = 'A';
  int number = 1;
  char icode = ' ';
  double x = 0, y = 0, z = 0;
  double occupancy = 1.0;
  double b = 10.0;
  const char* element = " C";
  const char* charge = "  ";
};

inline std::string atom_line(const AtomLine& a) {
  char line[96];
  std::snprintf(line, sizeof line,
                "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s%2s\n", a.record,
                a.serial, a.name, a.altloc, a.residue, a.chain, a.number, a.icode, a.x, a.y, a.z,
                a.occupancy, a.b, a.element, a.charge);
  return line;
}

// A record of atom `name` (columns 13-16) of residue `residue` `number` in `chain`.
inline std::string atom(const char* name, const char* residue, char chain, int number,
                        const char* record = "ATOM", char altloc = ' ', char icode = ' ') {
  AtomLine a;
  a.name = name;
  a.residue = residue;
  a.chain = chain;
  a.number = number;
  a.serial = number;
  a.record = record;
  a.altloc = altloc;
  a.icode = icode;
  return atom_line(a);
}

// A C-alpha record of residue `number` in `chain`, at (x, 0, 0).
inline std::string ca(char chain, int number, double x = 0.0, const char* record = "ATOM") {
  std::string line = atom(" CA ", "ALA", chain, number, record);
  char field[16];
  std::snprintf(field, sizeof field, "%8.3f", x);
  return line.replace(30, 8, field);
}

// The structure in one line: each model "N[...]", each chain "ID:" ("+" where a TER ended it,
// "_" for the blank chain), each residue NAME NUMBER[ICODE] ("*" before a hetero group) and
// its atoms in parentheses (":" and the alternate location where it has one).
inline std::string outline(const cafit::Structure& s) {
  std::string out;
  for (const cafit::StructureModel& m : s.models) {
    out += std::to_string(m.number) + "[";
    for (const cafit::Chain& c : m.chains) {
      out += (c.name.empty() ? std::string("_") : c.name) + (c.ended_by_ter ? "+" : "") + ":";
      for (const cafit::ChainResidue& r : c.residues) {
        out += (r.hetero ? "*" : "") + r.name.str() + std::to_string(r.number);
        if (r.icode != ' ') out += r.icode;
        out += "(";
        bool first = true;
        for (const cafit::Atom& a : c.atoms_of(r)) {
          if (!first) out += ",";
          first = false;
          out += a.name.str();
          if (a.altloc != ' ') out += std::string(":") + a.altloc;
        }
        out += ")";
      }
      out += " ";
    }
    if (!m.chains.empty()) out.pop_back();
    out += "]";
  }
  return out;
}

// The outline of what read_structure makes of `bytes`, or the error it throws.
inline std::string outline_of(const std::string& bytes, const cafit::ReadOptions& options = {},
                              const std::string& name = "s.pdb") {
  try {
    return outline(cafit::read_structure(name, bytes, options));
  } catch (const cafit::Error& e) {
    return e.what();
  }
}

}  // namespace cafit_test

#endif  // CAFIT_TESTS_STRUCTURE_STRUCTURE_TEXT_HPP_
