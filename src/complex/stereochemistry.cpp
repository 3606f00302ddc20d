// Stereochemical checks of a model chain (bond lengths, bond angles, clashes) and the side
// chains and residues they remove before an lDDT.
#include "complex/stereochemistry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "complex/point_grid.hpp"
#include "scores/lddt.hpp"
#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/files.hpp"

namespace cafit {

namespace {

// A residue's topology: its atom names, its bonds and its angles (every two bonds sharing an
// atom, the shared atom at the vertex), as positions in `atoms`.
struct Topology {
  // Views into the constant bond strings of residue_atoms.cpp, so copying a Topology leaves them
  // valid.
  std::vector<std::string_view> atoms;
  std::vector<std::array<int, 2>> bonds;
  std::vector<std::array<int, 3>> angles;

  // A linear search is enough for the handful of atoms in a residue. The -1 for an unknown name
  // can be passed on to bond and angle: stored positions are never negative, so those return -1 as
  // well.
  int atom(std::string_view name) const {
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      if (atoms[k] == name) return static_cast<int>(k);
    }
    return -1;
  }
  // Either order of the two atoms finds the bond, so a parameter row may name it as "CA-N" or
  // "N-CA".
  int bond(int a, int b) const {
    for (std::size_t k = 0; k < bonds.size(); ++k) {
      if ((bonds[k][0] == a && bonds[k][1] == b) || (bonds[k][0] == b && bonds[k][1] == a)) {
        return static_cast<int>(k);
      }
    }
    return -1;
  }
  // The two outer atoms may be swapped, but the vertex must be the middle one.
  int angle(int a, int vertex, int c) const {
    for (std::size_t k = 0; k < angles.size(); ++k) {
      const auto& g = angles[k];
      if (g[1] == vertex && ((g[0] == a && g[2] == c) || (g[0] == c && g[2] == a))) {
        return static_cast<int>(k);
      }
    }
    return -1;
  }
};

// Atoms are numbered as they first appear, and a name met again reuses its number. This is what
// closes PRO's ring: CD-N adds a bond between two atoms already there.
void add_bonds(Topology& t, std::string_view list) {
  while (!list.empty()) {
    const std::size_t space = list.find(' ');
    const std::string_view bond = list.substr(0, space);
    list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    const std::size_t dash = bond.find('-');
    const std::string_view names[2] = {bond.substr(0, dash), bond.substr(dash + 1)};
    std::array<int, 2> b{};
    for (int e = 0; e < 2; ++e) {
      b[e] = t.atom(names[e]);
      if (b[e] < 0) {
        t.atoms.push_back(names[e]);
        b[e] = static_cast<int>(t.atoms.size()) - 1;
      }
    }
    t.bonds.push_back(b);
  }
}

// Main chain first, so N, CA, C, O and OXT are 0 to 4 in every residue and CB, where present, is
// 5. ALA gets five bonds and six angles: three about CA (N, C, CB) and three about C (CA, O, OXT).
Topology topology_of(int residue) {
  Topology t;
  add_bonds(t, main_chain_bonds());
  add_bonds(t, side_chain_bonds(residue));
  const int n = static_cast<int>(t.atoms.size());
  for (int vertex = 0; vertex < n; ++vertex) {
    std::vector<int> around;
    for (const auto& b : t.bonds) {
      if (b[0] == vertex) around.push_back(b[1]);
      if (b[1] == vertex) around.push_back(b[0]);
    }
    for (std::size_t i = 0; i < around.size(); ++i) {
      for (std::size_t j = i + 1; j < around.size(); ++j) {
        // With j above i each pair of neighbours is taken once, so an angle has a single position.
        // That position is shared by the parsed parameters and by the check.
        t.angles.push_back({around[i], vertex, around[j]});
      }
    }
  }
  return t;
}

std::array<Topology, standard_residue_count> all_topologies() {
  std::array<Topology, standard_residue_count> all;
  for (int k = 0; k < standard_residue_count; ++k)
    all[static_cast<std::size_t>(k)] = topology_of(k);
  return all;
}

// A carriage return counts as a blank, so files with Windows line ends parse alike. Runs of blanks
// yield no empty fields.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == '\r')) ++k;
    const std::size_t first = k;
    while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != '\r') ++k;
    if (k > first) out.push_back(line.substr(first, k - first));
  }
  return out;
}

std::vector<std::string_view> split_names(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t first = 0;
  // Runs one step past the end to emit the last name. Empty parts are kept, so "C-" gives two
  // names, the second empty, and it is up to the caller to reject it.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || text[k] == '-') {
      out.push_back(text.substr(first, k - first));
      first = k + 1;
    }
  }
  return out;
}

float number_field(const std::string& name, long line, std::string_view field) {
  float value = 0.0f;
  const char* message = nullptr;
  if (!convert_real(field, 0, value, message)) fail_field(name, line, message);
  // Written as a negated comparison so that NaN, which fails every comparison, is refused together
  // with negative numbers.
  if (!(value >= 0.0f)) fail_field(name, line, "A negative mean, deviation or distance");
  return value;
}

ShortName<2> element_name(const std::string& name, long line, std::string_view text) {
  // The length must be checked here, because assign_unchecked does not do so.
  if (text.empty() || text.size() > 2) fail_field(name, line, "An element of one or two letters");
  ShortName<2> e;
  e.assign_unchecked(text);
  return e;
}

// A coordinate as the lDDT takes it.
struct Point {
  float x;
  float y;
  float z;
};

// Bonds, angles and clashes all go through this conversion, so they are measured on the
// coordinates the lDDT itself uses.
Point point_of(const Atom& a) {
  return {lddt_reader_value(a.x), lddt_reader_value(a.y), lddt_reader_value(a.z)};
}

float length(const Point& a, const Point& b) {
  return std::sqrt(squared_distance(a.x, a.y, a.z, b.x, b.y, b.z));
}

float angle_degrees(const Point& a, const Point& vertex, const Point& c) {
  const float ux = a.x - vertex.x;
  const float uy = a.y - vertex.y;
  const float uz = a.z - vertex.z;
  const float vx = c.x - vertex.x;
  const float vy = c.y - vertex.y;
  const float vz = c.z - vertex.z;
  const float dot = (ux * vx + uy * vy) + uz * vz;
  const float norms =
      std::sqrt((ux * ux + uy * uy) + uz * uz) * std::sqrt((vx * vx + vy * vy) + vz * vz);
  // Two atoms at one place leave the angle undefined; a cosine of 1 makes it 0 degrees instead of
  // dividing by zero.
  float cosine = norms > 0.0f ? dot / norms : 1.0f;
  // Rounding can push the cosine of a nearly straight angle just past 1 or -1, where acos would
  // return NaN.
  cosine = std::min(1.0f, std::max(-1.0f, cosine));
  return std::acos(cosine) * (180.0f / 3.14159265358979f);
}

// The limits themselves pass. With mean 1.5, deviation 0.02 and tolerance 10 the spread is 0.2, so
// lengths from 1.3 to 1.7 are accepted.
bool outside(float value, const StereoParameters::Range& r, float tolerance) {
  const float spread = tolerance * r.deviation;
  return value < r.mean - spread || value > r.mean + spread;
}

void mark(StereoFault& fault, bool main_chain) {
  const StereoFault f = main_chain ? StereoFault::backbone : StereoFault::side_chain;
  // A fault is only ever raised, so a later side-chain finding cannot hide an earlier one in the
  // backbone. This rests on the numeric order of the StereoFault values.
  if (static_cast<int>(f) > static_cast<int>(fault)) fault = f;
}

}  // namespace

// Reads line by line as a small state machine: a line holding only "-" closes a section, the next
// line with text must be a header, and the rows after it are read by the kind of section. Each
// bond or angle row is stored at the position its atoms have in the residue's topology.
StereoParameters parse_stereo_parameters(const std::string& name, std::string_view text) {
  const auto topologies = all_topologies();
  StereoParameters p;
  enum class Section { none, bonds, angles, contacts };
  Section section = Section::none;
  int sections_seen = 0;
  bool header_next = true;
  long line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Moves past the line before any `continue` below can be reached, so skipped lines still
    // advance the loop and the line count.
    at = end + 1;
    ++line_number;
    const auto fields = split_fields(line);
    if (fields.empty()) continue;
    if (fields.size() == 1 && fields[0] == "-") {
      section = Section::none;
      header_next = true;
      continue;
    }
    if (header_next) {
      header_next = false;
      // Only the first word of the header is looked at; column titles after it are ignored.
      if (fields[0] == "Bond") {
        section = Section::bonds;
      } else if (fields[0] == "Angle") {
        section = Section::angles;
      } else if (fields[0] == "Non-bonded") {
        section = Section::contacts;
      } else {
        fail_field(name, line_number, "A section must begin with Bond, Angle or Non-bonded");
      }
      ++sections_seen;
      continue;
    }
    if (section == Section::contacts) {
      if (fields.size() != 3) fail_field(name, line_number, "A contact row: C-N minimum tolerance");
      const auto elements = split_names(fields[0]);
      if (elements.size() != 2) fail_field(name, line_number, "A contact row names two elements");
      StereoParameters::Contact c;
      c.element1 = element_name(name, line_number, elements[0]);
      c.element2 = element_name(name, line_number, elements[1]);
      c.minimum = number_field(name, line_number, fields[1]);
      c.tolerance = number_field(name, line_number, fields[2]);
      p.contacts.push_back(c);
      continue;
    }
    if (fields.size() != 4) fail_field(name, line_number, "A row: atoms residue mean deviation");
    const auto atoms = split_names(fields[0]);
    const std::size_t wanted = section == Section::bonds ? 2 : 3;
    if (atoms.size() != wanted) {
      fail_field(name, line_number,
                 section == Section::bonds ? "A bond row names two atoms"
                                           : "An angle row names three atoms");
    }
    StereoParameters::Range range;
    range.mean = number_field(name, line_number, fields[2]);
    range.deviation = number_field(name, line_number, fields[3]);
    range.known = true;
    ResidueName residue_name;
    // A name too long for ResidueName is not assigned, since assign_unchecked must not be given
    // more than the capacity.
    if (fields[1].size() <= ResidueName::capacity) residue_name.assign_unchecked(fields[1]);
    const int residue = standard_residue_index(residue_name);
    // Rows for residues outside the standard 20 are passed over without an error, but only after
    // their atom count and numbers have been checked.
    if (residue < 0) continue;
    const Topology& t = topologies[static_cast<std::size_t>(residue)];
    StereoParameters::Residue& target = p.residues[static_cast<std::size_t>(residue)];
    // Sized before the row is stored, as `found` indexes these vectors. Later rows of the same
    // residue find the size already right and lose nothing.
    target.bonds.resize(t.bonds.size());
    target.angles.resize(t.angles.size());
    int found = -1;
    if (section == Section::bonds) {
      found = t.bond(t.atom(atoms[0]), t.atom(atoms[1]));
      if (found >= 0) target.bonds[static_cast<std::size_t>(found)] = range;
    } else {
      found = t.angle(t.atom(atoms[0]), t.atom(atoms[1]), t.atom(atoms[2]));
      if (found >= 0) target.angles[static_cast<std::size_t>(found)] = range;
    }
    // An atom the residue does not have ends here too, because its -1 matches no bond or angle. If
    // a bond or angle is given twice, the later row replaces the earlier.
    if (found < 0) {
      fail_field(name, line_number,
                 section == Section::bonds ? "No such bond in the residue"
                                           : "No such angle in the residue");
    }
  }
  if (sections_seen < 3) {
    fail_field(name, line_number, "The bond, angle and non-bonded sections are not all there");
  }
  // Residues with no row in the file get their full size here as well, so each list matches its
  // topology.
  for (std::size_t k = 0; k < p.residues.size(); ++k) {
    p.residues[k].bonds.resize(topologies[k].bonds.size());
    p.residues[k].angles.resize(topologies[k].angles.size());
  }
  return p;
}

// The path also serves as the name in the parser's error messages.
StereoParameters read_stereo_parameters(const std::string& path) {
  InputFile file(path);
  std::string text;
  char block[1 << 14];
  for (;;) {
    const std::size_t n = file.read(block, sizeof block, 0);
    if (n == 0) break;
    text.append(block, n);
  }
  return parse_stereo_parameters(path, text);
}

bool StereoReport::kept(const Chain& chain, std::size_t k, std::size_t atom) const {
  // Positions beyond the report count as without fault, so a report with an empty residue list
  // keeps every atom.
  if (k >= residues.size()) return true;
  switch (residues[k]) {
    case StereoFault::none:
      return true;
    case StereoFault::side_chain:
      // A side-chain fault leaves N, CA, C and O; OXT goes with the side chain.
      return is_backbone(chain.atoms[atom].name);
    case StereoFault::backbone:
      return false;
  }
  return true;
}

// Works in two passes. Bonds and angles are judged first for each scored residue, then clashes are
// sought only among the atoms those faults leave, so a side chain already removed cannot condemn
// its neighbours. The report holds one fault for each residue of the chain, residues that are not
// scored staying at none.
StereoReport check_stereochemistry(const Chain& chain, const StereoParameters& parameters,
                                   const StereoOptions& options) {
  const auto topologies = all_topologies();
  StereoReport report;
  const std::size_t nres = chain.residues.size();
  report.residues.assign(nres, StereoFault::none);
  const std::vector<std::uint8_t> scored = scored_residues(chain);
  std::vector<std::uint8_t> checked(nres, 0);
  // Atom positions of each residue's topology atoms (-1 where absent), residue by residue.
  std::vector<std::vector<std::ptrdiff_t>> placed(nres);
  std::vector<std::size_t> atoms;
  for (std::size_t k = 0; k < nres; ++k) {
    const ChainResidue& r = chain.residues[k];
    if (!scored[k]) continue;
    // Set before the test for a standard type, so modified amino acids, which have no bond or
    // angle parameters here, still take part in the clash search.
    checked[k] = 1;
    const int type = standard_residue_index(r.name);
    if (type < 0) continue;
    const Topology& t = topologies[static_cast<std::size_t>(type)];
    const StereoParameters::Residue& rp = parameters.residues[static_cast<std::size_t>(type)];
    auto& at = placed[k];
    at.assign(t.atoms.size(), -1);
    scored_atoms(chain, r, atoms);
    for (const std::size_t a : atoms) {
      const int slot = t.atom(chain.atoms[a].name.view());
      if (slot >= 0) at[static_cast<std::size_t>(slot)] = static_cast<std::ptrdiff_t>(a);
    }
    StereoFault& fault = report.residues[k];
    for (std::size_t b = 0; b < t.bonds.size(); ++b) {
      const auto& bond = t.bonds[b];
      const std::ptrdiff_t u = at[static_cast<std::size_t>(bond[0])];
      const std::ptrdiff_t v = at[static_cast<std::size_t>(bond[1])];
      // Skips a bond that lacks an atom or has no parameters, so it counts neither as checked nor
      // as failed.
      if (u < 0 || v < 0 || b >= rp.bonds.size() || !rp.bonds[b].known) continue;
      ++report.bonds_checked;
      const float d = length(point_of(chain.atoms[static_cast<std::size_t>(u)]),
                             point_of(chain.atoms[static_cast<std::size_t>(v)]));
      if (outside(d, rp.bonds[b], options.bond_tolerance)) {
        ++report.bonds_failed;
        // One backbone atom is enough: a bad CA-CB bond removes the whole residue, a bad CB-CG
        // bond only the side chain.
        mark(fault, is_backbone(chain.atoms[static_cast<std::size_t>(u)].name) ||
                        is_backbone(chain.atoms[static_cast<std::size_t>(v)].name));
      }
    }
    for (std::size_t g = 0; g < t.angles.size(); ++g) {
      const auto& angle = t.angles[g];
      const std::ptrdiff_t u = at[static_cast<std::size_t>(angle[0])];
      const std::ptrdiff_t v = at[static_cast<std::size_t>(angle[1])];
      const std::ptrdiff_t w = at[static_cast<std::size_t>(angle[2])];
      if (u < 0 || v < 0 || w < 0 || g >= rp.angles.size() || !rp.angles[g].known) continue;
      ++report.angles_checked;
      const float degrees = angle_degrees(point_of(chain.atoms[static_cast<std::size_t>(u)]),
                                          point_of(chain.atoms[static_cast<std::size_t>(v)]),
                                          point_of(chain.atoms[static_cast<std::size_t>(w)]));
      if (outside(degrees, rp.angles[g], options.angle_tolerance)) {
        ++report.angles_failed;
        // The vertex alone decides. A bad N-CA-CB angle is a backbone fault, a bad CA-CB-CG angle
        // one of the side chain.
        mark(fault, is_backbone(chain.atoms[static_cast<std::size_t>(v)].name));
      }
    }
  }

  // Clashes among the atoms the bonds and angles left.
  float reach = 0.0f;
  // The largest clash limit of any element pair, so a grid of this reach covers all of them. A row
  // with minimum 3.5 and tolerance 0.5 contributes 3.0.
  for (const auto& c : parameters.contacts) reach = std::max(reach, c.minimum - c.tolerance);
  // Without a positive limit nothing can clash, and the grid is not built with a reach of zero or
  // less.
  if (reach <= 0.0f) return report;
  std::vector<float> x, y, z;
  std::vector<std::size_t> atom_of;       // position in the chain's atom list
  std::vector<std::uint32_t> residue_of;  // residue position in the chain
  std::vector<std::uint32_t> rank_of;     // place among the checked residues, for peptide bonds
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < nres; ++k) {
    if (!checked[k]) continue;
    scored_atoms(chain, chain.residues[k], atoms);
    for (const std::size_t a : atoms) {
      // Reads the faults of the first pass. The atom lists are complete before any clash is
      // marked, so clashes do not change which atoms are compared.
      if (!report.kept(chain, k, a)) continue;
      const Point p = point_of(chain.atoms[a]);
      x.push_back(p.x);
      y.push_back(p.y);
      z.push_back(p.z);
      atom_of.push_back(a);
      residue_of.push_back(static_cast<std::uint32_t>(k));
      rank_of.push_back(rank);
    }
    // Advances even when none of the residue's atoms were kept; otherwise the residues on either
    // side of it would appear to be joined by a peptide bond.
    ++rank;
  }
  std::vector<ShortName<2>> element(atom_of.size());
  for (std::size_t i = 0; i < atom_of.size(); ++i) element[i] = element_of(chain.atoms[atom_of[i]]);
  // The first row naming the two elements, in either order, gives the limit.
  auto threshold = [&](const ShortName<2>& a, const ShortName<2>& b) {
    for (const auto& c : parameters.contacts) {
      if ((c.element1 == a && c.element2 == b) || (c.element1 == b && c.element2 == a)) {
        return c.minimum - c.tolerance;
      }
    }
    // A pair of elements without a row gets a negative limit, which the test on each pair treats
    // as no clash.
    return -1.0f;
  };
  // Tells which close pairs are joined by a bond and so are meant to be near: those in the
  // residue's topology, and C to N between neighbouring checked residues.
  auto bonded = [&](std::size_t i, std::size_t j) {
    const std::uint32_t ri = residue_of[i];
    const std::uint32_t rj = residue_of[j];
    const AtomName& ni = chain.atoms[atom_of[i]].name;
    const AtomName& nj = chain.atoms[atom_of[j]].name;
    if (ri == rj) {
      const int type = standard_residue_index(chain.residues[ri].name);
      // A modified residue has no topology here, so its inner pairs all count as bonded and only
      // its contacts with other residues can clash.
      if (type < 0) return true;
      const Topology& t = topologies[static_cast<std::size_t>(type)];
      return t.bond(t.atom(ni.view()), t.atom(nj.view())) >= 0 && t.atom(ni.view()) >= 0;
    }
    // Order matters: the C belongs to the earlier residue and the N to the later. The pair can
    // arrive either way round, hence the mirrored test that follows.
    if (rank_of[j] == rank_of[i] + 1) return ni == "C" && nj == "N";
    if (rank_of[i] == rank_of[j] + 1) return nj == "C" && ni == "N";
    return false;
  };
  std::vector<std::pair<std::size_t, std::size_t>> clashes;
  PointGrid grid(x.data(), y.data(), z.data(), x.size(), reach);
  grid.for_each_pair([&](std::uint32_t i, std::uint32_t j, float s) {
    const float limit = threshold(element[i], element[j]);
    // The grid passes the squared distance, so the root is taken before comparing. A distance
    // equal to the limit is no clash, and the bond lookup comes last because it costs the most.
    if (!(limit > 0.0f) || !(std::sqrt(s) < limit) || bonded(i, j)) return;
    clashes.emplace_back(i, j);
  });
  report.clashes = static_cast<std::int64_t>(clashes.size());
  for (const auto& c : clashes) {
    // Each of the two atoms marks its own residue, so a side chain that hits a backbone loses only
    // itself while the other residue is removed whole.
    for (const std::size_t i : {c.first, c.second}) {
      mark(report.residues[residue_of[i]], is_backbone(chain.atoms[atom_of[i]].name));
    }
  }
  return report;
}

}  // namespace cafit
