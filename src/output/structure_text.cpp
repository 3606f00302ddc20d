// A structure written as PDB or mmCIF text from what it holds, its atoms moved or not.
#include "output/structure_text.hpp"

#include <cafit/error.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/field_write.hpp"
#include "text/fixed_write.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// PDB limits met in this file end here as a cafit::Error of kind content. It never returns, so
// callers carry on after the test as if the value fits, with no else branch.
[[noreturn]] void fail_pdb(const std::string& name, const std::string& reason) {
  throw Error(Error::Kind::content, "cannot write " + quoted(name), reason, name, 0);
}

// An integer in `width` columns, hybrid-36 above what decimal digits hold (the serial numbers
// of large structures); false where even that cannot hold it.
bool put_hybrid36(OutLine& line, std::int64_t value, int width) {
  // For width 5 decimal_limit becomes 100000 and power36 becomes 36^4 = 1679616, the weight of the
  // leading base-36 digit.
  std::int64_t decimal_limit = 1;
  std::int64_t power36 = 1;
  for (int k = 0; k < width; ++k) decimal_limit *= 10;
  for (int k = 0; k < width - 1; ++k) power36 *= 36;
  if (value < decimal_limit) {
    // The minus sign takes one column, so five columns reach down to -9999 only; -10000 is
    // refused.
    if (value <= -decimal_limit / 10) return false;
    put_int(line, value, width);
    return true;
  }
  // Adding 10 * power36 makes the leading base-36 digit at least 10, hence a letter, so the text
  // cannot be mistaken for a decimal. In five columns 100000 becomes "A0000", the value after
  // "99999".
  std::int64_t v = value - decimal_limit + 10 * power36;
  char first = 'A';
  // Once the upper-case range ends at "ZZZZZ" (43770015), the lower-case one begins: 43770016
  // gives v = 36^5, less 26 * 36^4 leaves 10 * 36^4, written "a0000". The last value that fits is
  // 87440031, "zzzzz".
  if (v >= 36 * power36) {
    v -= 26 * power36;
    first = 'a';
    if (v >= 36 * power36) return false;
  }
  char digits[16];
  for (int k = width - 1; k >= 0; --k) {
    const int d = static_cast<int>(v % 36);
    // Every letter of one number takes the case of `first`, so the case alone tells a reader which
    // of the two ranges it belongs to.
    digits[k] = static_cast<char>(d < 10 ? '0' + d : first + (d - 10));
    v /= 36;
  }
  put_literal(line, std::string_view(digits, static_cast<std::size_t>(width)));
  return true;
}

// Whether a fixed field came out whole (asterisks mark a value too wide for it).
bool fits(const OutLine& line, int from) {
  // The scan begins at `from`, so a caller must note line.length before it writes the numbers.
  // Text written earlier in the line may rightly hold an asterisk, as the atom name "C1*" does.
  for (int k = from; k < line.length; ++k) {
    if (line.text[k] == '*') return false;
  }
  return true;
}

// Writes x, y and z as three fields of eight columns, 24 in all. In write_pdb_text 30 columns come
// before them, which puts them in columns 31-54. The same call serves check_pdb_text as a trial,
// so the check and the output share one range.
void put_coordinates(OutLine& line, const std::array<double, 3>& p, const std::string& name) {
  const int from = line.length;
  for (const double v : p) put_fixed_scaled<8, 3>(line, v);
  if (!fits(line, from)) {
    fail_pdb_columns(name, "A coordinate");
  }
}

// An atom name in columns 13-16: a four-character name fills them; a shorter one begins in
// column 14, or in column 13 where its element has two letters (the calcium ion "CA  " beside
// the C-alpha atom " CA ").
void put_atom_name(OutLine& line, const Atom& atom) {
  const std::string_view name = atom.name.view();
  if (name.size() >= 4 || atom.element.size() == 2) {
    put_chars(line, name, 4);
  } else {
    put_blanks(line, 1);
    put_chars(line, name, 3);
  }
}

// Both branches write exactly four columns, so the chain name after them stays in column 22: "DA"
// becomes a blank, "DA" and a blank. The name must have at most four characters, which
// check_pdb_names ensures before anything is written; a longer one would make the blank count
// negative.
void put_residue_name(OutLine& line, std::string_view name) {
  // Right-justified in columns 18-20; a four-character name runs into column 21.
  if (name.size() == 4) {
    put_chars(line, name, 4);
  } else {
    put_blanks(line, 3 - static_cast<int>(name.size()));
    put_chars(line, name, static_cast<int>(name.size()));
    put_blanks(line, 1);
  }
}

// Ends the record and empties the line, so one OutLine serves for all records. Each record must
// pass through here before the next begins, or the next would be appended to it.
void put_line(ByteSink& out, OutLine& line) {
  line.text[line.length++] = '\n';
  out.write(std::string_view(line.text, static_cast<std::size_t>(line.length)));
  line.length = 0;
}

// Tests the names and numbers that belong to a chain and its residues; check_pdb_text tests those
// of the atoms. An empty chain name passes and is written as a blank.
void check_pdb_names(const Chain& chain, const std::string& name) {
  if (chain.name.size() > 1) {
    fail_pdb(name, "Chain " + chain.name + " has a name of more than one character, which PDB " +
                       "files cannot hold: write mmCIF (.cif)");
  }
  for (const ChainResidue& r : chain.residues) {
    if (r.name.size() > 4) {
      fail_pdb(name, "The residue name " + r.name.str() +
                         " is longer than PDB files hold: write mmCIF (.cif)");
    }
    // Four columns hold four digits, or a minus sign and three, hence -999 to 9999. Residue
    // numbers have no hybrid-36 form here, unlike atom serials.
    if (r.number < -999 || r.number > 9999) {
      fail_pdb(name, "The residue number " + std::to_string(r.number) +
                         " does not fit PDB columns 23-26: write mmCIF (.cif)");
    }
  }
}

// The TER record repeats the name, number and insertion code of the chain's last residue, in the
// columns they have in an atom record. The chain must hold at least one residue, since back() on
// an empty list is undefined; write_pdb_text tests this before the call.
void put_ter(ByteSink& out, OutLine& line, const Chain& chain, std::int64_t serial,
             const std::string& name) {
  const ChainResidue& r = chain.residues.back();
  put_literal(line, "TER   ");
  if (!put_hybrid36(line, serial, 5)) fail_pdb(name, "An atom serial number beyond hybrid-36");
  put_blanks(line, 6);
  put_residue_name(line, r.name.view());
  put_chars(line, chain.name.empty() ? std::string_view(" ") : std::string_view(chain.name), 1);
  put_int(line, r.number, 4);
  put_chars(line, std::string_view(&r.icode, 1), 1);
  put_line(out, line);
}

// Whether a chain read from mmCIF ends with a TER in PDB: it holds polymer residues.
bool has_polymer(const Chain& chain) {
  for (const ChainResidue& r : chain.residues) {
    if (!r.hetero) return true;
  }
  return false;
}

// The data block's name: the file's, without its folders and extensions.
std::string block_name(const std::string& path) {
  // "models/1abc.pdb.gz" gives "1abc": the base is cut at its first dot, not its last. Blanks,
  // control characters and non-ASCII bytes are then dropped, because whitespace would end the
  // data_ heading early. If nothing is left, as for ".pdb", the name is "structure".
  std::string base =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  base = base.substr(0, base.find('.'));
  std::string out;
  for (const char c : base) {
    if (c > ' ' && c < 127) out += c;
  }
  return out.empty() ? std::string("structure") : out;
}

// The shortest decimal text with at most nine decimals that reads back as the float, each
// digit rounded from the exact binary value and read back by the readers' own conversion (no
// locale, the same on every platform the library is built for); the rare float that needs
// more is written with nine significant digits and an exponent.
std::string_view float_text(float value, char (&buffer)[40]) {
  // Trying the fewest decimals first makes the first match the shortest: 0.1f fails as "0" and is
  // taken as "0.1".
  for (int decimals = 0; decimals <= 9; ++decimals) {
    OutLine line;
    put_fixed(line, value, 30, decimals);
    int k = 0;
    while (k < line.length && line.text[k] == ' ') ++k;
    int n = line.length - k;
    if (decimals == 0 && n > 0 && line.text[line.length - 1] == '.') --n;  // "12", not "12."
    const std::string_view text(line.text + k, static_cast<std::size_t>(n));
    float back = 0.0f;
    const char* message = nullptr;
    // Comparing bytes rather than values keeps the sign of zero: a text that reads back as 0.0 is
    // not accepted for -0.0, though == would call them equal.
    if (convert_real(text, 0, back, message) && std::memcmp(&back, &value, sizeof back) == 0) {
      // The digits lie in `line`, which ends with this pass of the loop, so they are copied to the
      // caller's buffer. The returned view is good only until that buffer is used again.
      std::memcpy(buffer, text.data(), text.size());
      return std::string_view(buffer, text.size());
    }
  }
  // Eight decimals after the leading digit make nine significant digits, enough to tell any two
  // finite floats apart.
  const int n = std::snprintf(buffer, sizeof buffer, "%.8e", static_cast<double>(value));
  for (int k = 0; k < n; ++k) {
    if (buffer[k] == ',') buffer[k] = '.';  // the radix of a locale that has another
  }
  return std::string_view(buffer, static_cast<std::size_t>(n));
}

}  // namespace

void fail_pdb_columns(const std::string& name, const std::string& what) {
  fail_pdb(name, what + " does not fit the PDB columns (-999.999 to 9999.999): write mmCIF (.cif)");
}

// The six values stand in the order U11, U22, U33, U12, U13, U23, on input and in the result. The
// fit's translation plays no part. For a quarter turn about z (x to y), U11 and U22 change places
// and U12 changes sign.
std::array<double, 6> rotate_tensor(const Fit& fit, const std::array<double, 6>& u) {
  const double m[3][3] = {{u[0], u[3], u[4]}, {u[3], u[1], u[5]}, {u[4], u[5], u[2]}};
  const auto& r = fit.rotation;
  // A = R U, then A R^T: each element a sum over its index in order.
  double a[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int l = 0; l < 3; ++l)
      a[i][l] = (r[i][0] * m[0][l] + r[i][1] * m[1][l]) + r[i][2] * m[2][l];
  }
  auto element = [&](int i, int j) {
    return (a[i][0] * r[j][0] + a[i][1] * r[j][1]) + a[i][2] * r[j][2];
  };
  // R U R^T is symmetric like U, so the six elements on and above the diagonal give the whole
  // tensor.
  return {element(0, 0), element(1, 1), element(2, 2), element(0, 1), element(0, 2), element(1, 2)};
}

// Gives the number without leading blanks, as a view into `buffer` that may begin past its start.
// The next call with the same buffer overwrites it, so the text must be used or copied first.
std::string_view decimal_text(double value, int decimals, char (&buffer)[40]) {
  // Most values fit eight columns: their blanks dropped, the same text as in sixteen.
  if (decimals == 3 && write_fixed_scaled<8, 3>(buffer, value)) {
    // The leading blanks counted at once: the first byte that is not one.
    std::uint64_t word = 0;
    std::memcpy(&word, buffer, 8);
    // The XOR turns each blank byte to zero, so the lowest set bit lies in the first character
    // that is not blank. For "  12.345" that is byte 2, and the view holds the remaining six
    // characters. This relies on little-endian order, where the first character is the lowest
    // byte; __builtin_ctzll is undefined for zero, hence the need for a digit.
    const std::uint64_t not_blank = word ^ 0x2020202020202020ULL;  // the units digit never is
    const int k = __builtin_ctzll(not_blank) / 8;
    return std::string_view(buffer + k, static_cast<std::size_t>(8 - k));
  }
  OutLine line;
  if (decimals == 3) {
    put_fixed_scaled<16, 3>(line, value);
  } else if (decimals == 4 && write_fixed_scaled<16, 4>(line.text, value)) {
    // Anisotropic factors of four decimals: put_fixed's digits where they fit sixteen
    // columns, as they do in thirty.
    line.length = 16;
  } else {
    // Reached for other counts of decimals, and for four decimals when sixteen columns are too
    // few. In that case line.length has not been advanced, so put_fixed starts again from the
    // first column.
    put_fixed(line, value, 30, decimals);
  }
  int k = 0;
  while (k < line.length && line.text[k] == ' ') ++k;
  const int n = line.length - k;
  std::memcpy(buffer, line.text + k, static_cast<std::size_t>(n));
  return std::string_view(buffer, static_cast<std::size_t>(n));
}

// Turns a text into one CIF token, quoted only where it must be. The atom name O5' stays bare,
// since a quote matters only at the start of a bare value.
std::string cif_value(std::string_view text) {
  if (text.empty()) return ".";
  bool plain = true;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') plain = false;
  }
  const char first = text[0];
  // These openings have a meaning of their own in CIF. The lone "." and "?" stand for a value that
  // does not apply or is unknown, so a chain really named "?" is quoted to remain a name.
  if (first == '_' || first == '#' || first == '$' || first == '\'' || first == '"' ||
      first == ';' || first == '[' || first == ']' || text == "." || text == "?" ||
      starts_with_no_case(text, "data_") || starts_with_no_case(text, "save_") ||
      starts_with_no_case(text, "loop_") || starts_with_no_case(text, "stop_") ||
      starts_with_no_case(text, "global_")) {
    plain = false;
  }
  if (plain) return std::string(text);
  // A quote closes a value only where whitespace follows it.
  for (const char quote : {'\'', '"'}) {
    bool closes = false;
    // The last character needs no test, because the closing quote follows it rather than
    // whitespace. For a' b the single quote would close after the a, so the double quote is taken.
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
      if (text[k] == quote && (text[k + 1] == ' ' || text[k + 1] == '\t')) closes = true;
    }
    if (!closes && text.find('\n') == std::string_view::npos) {
      return std::string(1, quote) + std::string(text) + quote;
    }
  }
  return ";" + std::string(text) + "\n;";
}

// Makes a trial of the atom fields without a sink, so that a value out of range is found before
// write_pdb_text has written its first record. A limit changed in the writer must be changed here
// as well.
void check_pdb_text(const Structure& structure, const Motion& motion, const std::string& name) {
  OutLine line;
  for (const StructureModel& model : structure.models) {
    for (const Chain& chain : model.chains) {
      check_pdb_names(chain, name);
      for (const Atom& atom : chain.atoms) {
        line.length = 0;
        put_coordinates(line, motion(atom.x, atom.y, atom.z), name);
        put_fixed(line, atom.occupancy, 6, 2);
        put_fixed(line, atom.b_iso, 6, 2);
        if (!fits(line, 0)) fail_pdb(name, "An occupancy or B-factor beyond PDB's F6.2");
        if (atom.charge < -9 || atom.charge > 9) fail_pdb(name, "A charge beyond PDB's 9");
        if (atom.name.size() > 4) {
          fail_pdb(name, "The atom name " + atom.name.str() +
                             " is longer than PDB files hold: write mmCIF (.cif)");
        }
        // The bounds are those of put_hybrid36 at width 5: -9999 up to 87440031, one below 100000
        // + 2 * 26 * 36^4.
        if (atom.serial < -9999 || atom.serial >= 100000 + 2 * 26 * 36 * 36 * 36 * 36) {
          fail_pdb(name, "An atom serial number beyond hybrid-36");
        }
      }
    }
  }
}

void write_pdb_text(const Structure& structure, const Motion& motion, const std::string& name,
                    ByteSink& out) {
  check_pdb_text(structure, motion, name);
  OutLine line;
  // A single model is written without MODEL and ENDMDL, so its number does not appear in the text.
  const bool models = structure.models.size() > 1;
  for (const StructureModel& model : structure.models) {
    if (models) {
      put_literal(line, "MODEL     ");
      put_int(line, model.number, 4);
      put_line(out, line);
    }
    for (const Chain& chain : model.chains) {
      const std::string_view chain_id =
          chain.name.empty() ? std::string_view(" ") : std::string_view(chain.name);
      std::int64_t last_serial = 0;
      for (const ChainResidue& residue : chain.residues) {
        for (const Atom& atom : chain.atoms_of(residue)) {
          put_literal(line, residue.hetero ? "HETATM" : "ATOM  ");
          if (!put_hybrid36(line, atom.serial, 5)) {
            fail_pdb(name, "An atom serial number beyond hybrid-36");
          }
          last_serial = atom.serial;
          put_blanks(line, 1);
          put_atom_name(line, atom);
          put_chars(line, std::string_view(&atom.altloc, 1), 1);
          put_residue_name(line, residue.name.view());
          put_chars(line, chain_id, 1);
          put_int(line, residue.number, 4);
          put_chars(line, std::string_view(&residue.icode, 1), 1);
          put_blanks(line, 3);
          put_coordinates(line, motion(atom.x, atom.y, atom.z), name);
          // Noted after the names are in the line, so that fits looks at the occupancy and
          // B-factor alone.
          const int from = line.length;
          put_fixed_scaled<6, 2>(line, atom.occupancy);
          put_fixed_scaled<6, 2>(line, atom.b_iso);
          if (!fits(line, from)) fail_pdb(name, "An occupancy or B-factor beyond PDB's F6.2");
          // The B-factor ends in column 66; ten blanks bring the element to columns 77-78,
          // right-justified, and the charge to 79-80.
          put_blanks(line, 10);
          put_blanks(line, 2 - static_cast<int>(atom.element.size()));
          put_chars(line, atom.element.view(), static_cast<int>(atom.element.size()));
          if (atom.charge == 0) {
            put_blanks(line, 2);
          } else {
            if (atom.charge < -9 || atom.charge > 9) fail_pdb(name, "A charge beyond PDB's 9");
            // PDB puts the digit before the sign: a charge of -2 is written "2-".
            const char charge[2] = {
                static_cast<char>('0' + (atom.charge < 0 ? -atom.charge : atom.charge)),
                atom.charge < 0 ? '-' : '+'};
            put_chars(line, std::string_view(charge, 2), 2);
          }
          put_line(out, line);
        }
      }
      // A structure read from PDB keeps the TER records it had; for another format the chain's
      // residues decide. The record takes the serial after the chain's last atom, 121 after atom
      // 120, and the atoms that follow keep their own serials.
      const bool ter =
          structure.format == FileFormat::pdb ? chain.ended_by_ter : has_polymer(chain);
      if (ter && !chain.residues.empty()) put_ter(out, line, chain, last_serial + 1, name);
    }
    if (models) {
      put_literal(line, "ENDMDL");
      put_line(out, line);
    }
  }
  put_literal(line, "END");
  put_line(out, line);
}

void write_mmcif_text(const Structure& structure, const Motion& motion, const std::string& name,
                      ByteSink& out) {
  (void)name;
  std::string text = "data_" + block_name(structure.name) + "\n#\nloop_\n";
  // The order of these 21 items is the order of the values in each row below. An item added,
  // dropped or moved here needs the same change among the put calls, or the values after it fall
  // under the wrong headings.
  for (const char* item : {"group_PDB",         "id",
                           "type_symbol",       "label_atom_id",
                           "label_alt_id",      "label_comp_id",
                           "label_asym_id",     "label_entity_id",
                           "label_seq_id",      "pdbx_PDB_ins_code",
                           "Cartn_x",           "Cartn_y",
                           "Cartn_z",           "occupancy",
                           "B_iso_or_equiv",    "pdbx_formal_charge",
                           "auth_seq_id",       "auth_comp_id",
                           "auth_asym_id",      "auth_atom_id",
                           "pdbx_PDB_model_num"}) {
    text += "_atom_site.";
    text += item;
    text += '\n';
  }
  out.write(text);
  char buffer[40];
  for (const StructureModel& model : structure.models) {
    const std::string model_number = std::to_string(model.number);
    for (const Chain& chain : model.chains) {
      const std::string chain_id = cif_value(chain.name);
      for (const ChainResidue& residue : chain.residues) {
        const std::string residue_name = cif_value(residue.name.view());
        // Without a subchain the chain's own name fills label_asym_id, so that column has a value
        // either way; auth_asym_id always takes the chain's name.
        const std::string subchain =
            residue.subchain.empty() ? chain_id : cif_value(residue.subchain.view());
        const std::string entity =
            residue.entity.empty() ? std::string("?") : cif_value(residue.entity.view());
        const std::string number = std::to_string(residue.number);
        const std::string icode = residue.icode == ' '
                                      ? std::string("?")
                                      : cif_value(std::string_view(&residue.icode, 1));
        for (const Atom& atom : chain.atoms_of(residue)) {
          const std::string atom_name = cif_value(atom.name.view());
          // assign drops the previous row, or the heading before the first one, both already
          // written to `out`.
          text.assign(residue.hetero ? "HETATM" : "ATOM");
          auto put = [&](std::string_view value) {
            text += ' ';
            text += value;
          };
          const std::array<double, 3> p = motion(atom.x, atom.y, atom.z);
          put(std::to_string(atom.serial));
          put(atom.element.empty() ? std::string("?") : cif_value(atom.element.view()));
          put(atom_name);
          put(atom.altloc == ' ' ? std::string(".") : cif_value(std::string_view(&atom.altloc, 1)));
          put(residue_name);
          put(subchain);
          put(entity);
          // label_seq_id is always given as not applicable; the residue number goes to auth_seq_id
          // instead.
          put(".");
          put(icode);
          for (int k = 0; k < 3; ++k) {
            // Moved coordinates get three decimals. Without a fit the stored floats themselves are
            // written, by float_text, so that they read back unchanged. Each value is appended to
            // `text` at once, which lets all three share `buffer`.
            put(motion.fit != nullptr ? decimal_text(p[static_cast<std::size_t>(k)], 3, buffer)
                                      : float_text(k == 0   ? atom.x
                                                   : k == 1 ? atom.y
                                                            : atom.z,
                                                   buffer));
          }
          put(float_text(atom.occupancy, buffer));
          put(float_text(atom.b_iso, buffer));
          put(atom.charge == 0 ? std::string("?") : std::to_string(atom.charge));
          put(number);
          put(residue_name);
          put(chain_id);
          put(atom_name);
          put(model_number);
          text += '\n';
          out.write(text);
        }
      }
    }
  }
  out.write("#\n");
}

}  // namespace cafit
