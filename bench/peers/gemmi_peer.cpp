// Peer: the same comparison written in C++ with gemmi's headers (reading and superposition).
#include <cmath>
#include <cstdio>
#include <gemmi/model.hpp>
#include <gemmi/pdb.hpp>
#include <gemmi/qcp.hpp>
#include <map>
#include <vector>

namespace {

struct Residue {
  int number;
  gemmi::Position ca;
};

// C-alpha atoms (no alternate location, or "A") of the first chain of the first model.
std::vector<Residue> ca_trace(const char* path) {
  const gemmi::Structure st = gemmi::read_pdb_file(path);
  std::vector<Residue> trace;
  if (st.models.empty() || st.models[0].chains.empty()) return trace;
  for (const gemmi::Residue& res : st.models[0].chains[0].residues) {
    if (res.het_flag == 'H') continue;
    for (const gemmi::Atom& atom : res.atoms) {
      if (atom.name == "CA" && (atom.altloc == '\0' || atom.altloc == 'A')) {
        trace.push_back({res.seqid.num.value, atom.pos});
        break;
      }
    }
  }
  return trace;
}

// The same pair loop and sum order as the tool, in double precision.
double distance_rmsd(const std::vector<gemmi::Position>& a, const std::vector<gemmi::Position>& b) {
  const size_t n = a.size();
  double s = 0.0;
  for (size_t i = 0; i + 1 < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      const double d = a[i].dist(a[j]) - b[i].dist(b[j]);
      s += d * d;
    }
  }
  return std::sqrt(2.0 * s / (static_cast<double>(n) * static_cast<double>(n - 1)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: gemmi_peer pdb1 pdb2\n", stderr);
    return 1;
  }
  const std::vector<Residue> t1 = ca_trace(argv[1]);
  const std::vector<Residue> t2 = ca_trace(argv[2]);
  std::map<int, gemmi::Position> first;
  for (const Residue& r : t2) first.emplace(r.number, r.ca);
  std::vector<gemmi::Position> a;
  std::vector<gemmi::Position> b;
  for (const Residue& r : t1) {
    const auto it = first.find(r.number);
    if (it == first.end()) continue;
    a.push_back(r.ca);
    b.push_back(it->second);
  }
  if (a.empty()) {
    std::puts("no common residues");
    return 0;
  }
  // Moves structure 1 onto structure 2.
  const gemmi::SupResult sup = gemmi::superpose_positions(b.data(), a.data(), a.size(), nullptr);
  std::printf("lengths %zu %zu pairs %zu rmsd %.3f distance-rmsd %.3f\n", t1.size(), t2.size(),
              a.size(), sup.rmsd, distance_rmsd(a, b));
  return 0;
}
