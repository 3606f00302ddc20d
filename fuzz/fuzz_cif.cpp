// Fuzz target: cafit's mmCIF reading against gemmi's CIF parser under the same rules.
#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gemmi/cif.hpp>
#include <string>
#include <vector>

#include "trace_text.hpp"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "fuzz_cif: %s\n--- input ---\n%s\n", what.c_str(), input.c_str());
  std::abort();
}

// What reading gives: the residues, one a line, or "error: " and the reason.
std::string ours(const std::string& input) {
  try {
    return cafit_fuzz::trace_text(cafit::read_trace("fuzz.cif", input));
  } catch (const cafit::Error& e) {
    return "error: " + e.reason();
  }
}

struct Refusal {
  std::string reason;
};

bool strict_int(const std::string& s, int32_t& v) {
  if (s.empty()) return false;
  size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long long x = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    x = x * 10 + (s[k] - '0');
    if (x > 2147483648LL) return false;
  }
  if (s[0] == '-') x = -x;
  if (x > 2147483647LL) return false;
  v = static_cast<int32_t>(x);
  return true;
}

// A CIF number with an optional standard uncertainty, to the nearest float by strtof.
float number(const std::string& s) {
  size_t i = 0, digits = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  bool nonzero = false;
  while (i < n && s[i] >= '0' && s[i] <= '9') nonzero |= s[i] != '0', ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') nonzero |= s[i] != '0', ++i, ++digits;
  }
  if (digits == 0) throw Refusal{"Bad value during floating point read"};
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t first = j;
    while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == first) throw Refusal{"Bad value during floating point read"};
    i = j;
  }
  const size_t end = i;
  if (i < n && s[i] == '(') {
    size_t j = i + 1;
    while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == i + 1 || j >= n || s[j] != ')') throw Refusal{"Bad value during floating point read"};
    i = j + 1;
  }
  if (i != n) throw Refusal{"Bad value during floating point read"};
  const std::string text = s.substr(0, end);
  errno = 0;
  const float v = std::strtof(text.c_str(), nullptr);
  if (std::isinf(v) || (v == 0.0f && nonzero)) {
    throw Refusal{"Range error during floating point read"};
  }
  if (std::fabs(v) > 1e6f) {
    throw Refusal{"A coordinate outside -1000000 to 1000000 A: no structure lies so far out"};
  }
  return v;
}

// gemmi's reading under cafit's rules, or "skip" when gemmi refuses the file itself.
std::string reference(const std::string& input) {
  gemmi::cif::Document doc;
  try {
    doc = gemmi::cif::read_memory(input.data(), input.size(), "fuzz");
  } catch (const std::exception&) {
    return "skip";
  }
  if (doc.blocks.empty()) return "skip";
  // A category given both as single items and as a loop is no valid mmCIF; the two readers
  // need not agree on it.
  bool as_items = false, as_loop = false;
  for (const gemmi::cif::Item& item : doc.blocks[0].items) {
    if (item.type == gemmi::cif::ItemType::Pair &&
        gemmi::starts_with(gemmi::to_lower(item.pair[0]), "_atom_site.")) {
      as_items = true;
    }
    if (item.type == gemmi::cif::ItemType::Loop && !item.loop.tags.empty() &&
        gemmi::starts_with(gemmi::to_lower(item.loop.tags[0]), "_atom_site.")) {
      as_loop = true;
    }
  }
  if (as_items && as_loop) return "skip";
  gemmi::cif::Table table = doc.blocks[0].find_mmcif_category("_atom_site.");
  if (!table.ok() || table.width() == 0) return "";
  // gemmi refuses a loop that mixes categories when its table is taken; so does the oracle.
  try {
    (void)table.length();
    for (size_t k = 0; k < table.length(); ++k) (void)table[k].size();
  } catch (const std::exception&) {
    return "skip";
  }
  std::vector<std::string> tags;
  for (const std::string& t : table.tags()) tags.push_back(gemmi::to_lower(t.substr(11)));
  auto col = [&](const char* name) -> int {
    for (size_t k = 0; k < tags.size(); ++k) {
      if (tags[k] == name) return static_cast<int>(k);
    }
    return -1;
  };
  try {
    if (col("cartn_x") < 0) throw Refusal{"No Cartn_x column"};
    if (col("cartn_y") < 0) throw Refusal{"No Cartn_y column"};
    if (col("cartn_z") < 0) throw Refusal{"No Cartn_z column"};
    if (col("auth_seq_id") < 0 && col("label_seq_id") < 0) {
      throw Refusal{"No residue number column (auth_seq_id or label_seq_id)"};
    }
    const int atom = col("label_atom_id") >= 0 ? col("label_atom_id") : col("auth_atom_id");
    const int seq = col("auth_seq_id") >= 0 ? col("auth_seq_id") : col("label_seq_id");
    const int comp = col("auth_comp_id") >= 0 ? col("auth_comp_id") : col("label_comp_id");
    const int chain = col("auth_asym_id") >= 0 ? col("auth_asym_id") : col("label_asym_id");
    const int model = col("pdbx_pdb_model_num"), group = col("group_pdb"),
              alt = col("label_alt_id"), code = col("pdbx_pdb_ins_code");
    std::string out, first_model, first_chain;
    bool started = false;
    bool ended = false;        // the first model's chain has ended
    bool other_model = false;  // since then, a row of another model has come
    int taken = 0;
    for (size_t k = 0; k < table.length(); ++k) {
      gemmi::cif::Table::Row row = table[k];
      auto raw = [&](int c) -> const std::string& { return row[c]; };
      // cafit compares the values as written, quotes taken off.
      auto text = [&](int c) { return gemmi::cif::as_string(raw(c)); };
      auto null = [&](int c) { return gemmi::cif::is_null(raw(c)); };
      // A null chain is the blank chain, as an empty one is; a model number is compared as
      // written ("." and "?" as they stand).
      auto chain_of = [&]() { return null(chain) ? std::string() : text(chain); };
      auto model_of = [&]() { return null(model) ? raw(model) : text(model); };
      const bool is_atom = group < 0 || (!null(group) && text(group) == "ATOM");
      if (ended) {
        // The rest is only watched: a row of the first model after another model's is refused.
        if (model < 0) break;
        if (model_of() != first_model) {
          other_model = true;
        } else if (other_model) {
          throw Refusal{"Rows of model " + first_model +
                        " after rows of another model: each model's rows must stand together"};
        }
        continue;
      }
      if (!started) {
        // HETATM rows before the first ATOM row are passed over.
        if (!is_atom) continue;
        started = true;
        if (model >= 0) first_model = model_of();
        if (chain >= 0) first_chain = chain_of();
      } else if ((model >= 0 && model_of() != first_model) ||
                 (chain >= 0 && chain_of() != first_chain)) {
        ended = true;
        other_model = model >= 0 && model_of() != first_model;
        continue;
      }
      if (!is_atom) continue;
      if (atom < 0 || null(atom) || text(atom) != "CA") continue;
      if (alt >= 0 && !null(alt) && text(alt) != "A") continue;
      if (++taken > 3000) {
        throw Refusal{
            "More than 3000 C-alpha records before the first TER; a structure may "
            "have at most 3000 residues"};
      }
      int32_t number_value = 0;
      if (null(seq) || !strict_int(text(seq), number_value)) {
        throw Refusal{"Bad value during integer read"};
      }
      char name[4] = "   ";
      if (comp >= 0 && !null(comp)) {
        const std::string c = text(comp).substr(0, 3);
        std::memcpy(name + 3 - c.size(), c.data(), c.size());
      }
      char code_value = ' ';
      if (code >= 0 && !null(code) && !text(code).empty()) {
        if (text(code).size() > 1) throw Refusal{"An insertion code of more than one character"};
        code_value = text(code)[0];
      }
      float xyz[3];
      const int cols[3] = {col("cartn_x"), col("cartn_y"), col("cartn_z")};
      for (int d = 0; d < 3; ++d) {
        if (null(cols[d])) throw Refusal{"Bad value during floating point read"};
        xyz[d] = number(text(cols[d]));
      }
      out += cafit_fuzz::residue_line(number_value, code_value, name, xyz[0], xyz[1], xyz[2]);
    }
    return out;
  } catch (const Refusal& r) {
    return "error: " + r.reason;
  }
}

// Whether cafit takes the bytes for mmCIF: the first line that is neither blank nor a comment
// begins with data_.
bool looks_like_cif(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j < s.size() && s[j] != '\n' && s[j] != '\r' && s[j] != '#') {
      return s.size() - j >= 5 && gemmi::to_lower(s.substr(j, 5)) == "data_";
    }
    while (j < s.size() && s[j] != '\n' && s[j] != '\r') ++j;
    i = j + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Bytes outside printable ASCII are outside CIF 1.1; gemmi's grammar and cafit's may
  // disagree on them without either being wrong, and long first lines read as PDB lines.
  for (unsigned char c : input) {
    if ((c < 32 && c != '\n' && c != '\r' && c != '\t') || c > 126) return 0;
  }
  const std::string got = ours(input);
  if (!looks_like_cif(input) || input.find("data_") > 90) return 0;
  // A carriage return alone ends a line for cafit (as it does in a PDB file), not for gemmi.
  for (size_t k = 0; k < input.size(); ++k) {
    if (input[k] == '\r' && (k + 1 == input.size() || input[k + 1] != '\n')) return 0;
  }
  // CIF 1.1 reserves global_ and stop_, in any case, and cafit refuses them in a data block;
  // gemmi takes stop_ for the end of a loop, as STAR files use it, and global_ for a block
  // of its own. The two readers differ on such files by design.
  // Inside a save frame gemmi also reads "save_#" as the frame's end and a comment, where
  // CIF 1.1 reads the heading of a frame named "#"; save frames hold no atoms either way.
  const std::string lower = gemmi::to_lower(input);
  if (lower.find("stop_") != std::string::npos || lower.find("global_") != std::string::npos ||
      lower.find("save_#") != std::string::npos) {
    return 0;
  }
  // A file that ends in a value, without whitespace after it, may have been cut inside it;
  // cafit refuses it where the value is one of the _atom_site table's (which gemmi's parser
  // does not tell), and reads the rest alike.
  const char last = input.empty() ? '\n' : input.back();
  if (last != ' ' && last != '\t' && last != '\n' && last != '\r') return 0;
  std::string want;
  try {
    want = reference(input);
  } catch (const std::exception&) {
    return 0;  // gemmi itself refuses what it is asked of this file
  }
  if (want == "skip") return 0;
  if (got != want) fail("cafit:\n" + got + "\ngemmi:\n" + want, input);
  return 0;
}
