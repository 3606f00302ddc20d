// Peer: reads two mmCIF files with gemmi's CIF parser and takes their C-alpha traces as cafit does.
#include <cstdio>
#include <cstdlib>
#include <gemmi/cif.hpp>
#include <gemmi/gz.hpp>
#include <string>
#include <vector>

namespace {

struct Residue {
  int number;
  std::string name;
  float x, y, z;
};

// The first block's _atom_site rows of the first ATOM row's model and chain (auth_asym_id),
// ATOM, CA, no other alternate location than A.
std::vector<Residue> ca_trace(const char* path) {
  const gemmi::cif::Document doc = gemmi::cif::read(gemmi::MaybeGzipped(path));
  gemmi::cif::Block block = doc.blocks.at(0);
  gemmi::cif::Table t = block.find(
      "_atom_site.", {"label_atom_id", "?group_PDB", "label_alt_id", "auth_seq_id", "auth_comp_id",
                      "Cartn_x", "Cartn_y", "Cartn_z", "pdbx_PDB_model_num", "auth_asym_id"});
  std::vector<Residue> trace;
  std::string model, chain;
  bool started = false;
  for (size_t k = 0; k < t.length(); ++k) {
    gemmi::cif::Table::Row row = t[k];
    if (!started) {
      if (row.has(1) && row[1] != "ATOM") continue;
      started = true;
      model = row[8];
      chain = row[9];
    } else if (row[8] != model || row[9] != chain) {
      break;
    }
    if ((row.has(1) && row[1] != "ATOM") || row.str(0) != "CA") continue;
    if (!gemmi::cif::is_null(row[2]) && row.str(2) != "A") continue;
    trace.push_back({gemmi::cif::as_int(row[3]), row.str(4), std::strtof(row[5].c_str(), nullptr),
                     std::strtof(row[6].c_str(), nullptr), std::strtof(row[7].c_str(), nullptr)});
  }
  return trace;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: gemmi_cif_peer a.cif b.cif\n", stderr);
    return 1;
  }
  const std::vector<Residue> a = ca_trace(argv[1]);
  const std::vector<Residue> b = ca_trace(argv[2]);
  std::printf("lengths %zu %zu\n", a.size(), b.size());
  return 0;
}
