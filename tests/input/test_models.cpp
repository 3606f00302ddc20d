// Every model of a file: the rules that delimit models, each broken file refused where it
// breaks, and every model read as one structure is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cafit/cafit.hpp>
#include <cafit/models.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "support/compress_in_memory.hpp"
#include "support/run_binary.hpp"

namespace {

using cafit_test::ca_record;

// The one number serves as both atom serial and residue number, so an expected text such as
// "1:1,2," reads directly as the atoms a case put in. The record brings its own line end, and the
// line numbers in the expected errors count on that.
std::string atom(int number, double x = 0.0) {
  return ca_record(number, "ALA", number, x, 0.0, 0.0);
}

// The models of a file as "number:residues..." (each residue by its number), or the error.
std::string models_of(const std::string& bytes) {
  try {
    // The name only feeds the error texts. The mmCIF cases pass through here as 'm.pdb' too, so
    // the format has to be told from the bytes. Construction stands inside the try, so an error
    // thrown there is returned like one from next.
    cafit::ModelReader reader("m.pdb", bytes);
    std::string out;
    // One Model is reused for every call of next, so residues left over from the model before
    // would show: "3:1,2, 7:1," would turn into "3:1,2, 7:1,2,1,".
    cafit::Model m;
    while (reader.next(m)) {
      // Even an empty model writes its "1:", so from the second model on the separator is always
      // put in, as in "1: 2:4,".
      if (!out.empty()) out += " ";
      out += std::to_string(m.number) + ":";
      for (const cafit::Residue& r : m.trace) out += std::to_string(r.number) + ",";
    }
    return out;
  } catch (const cafit::Error& e) {
    // Models already collected are dropped here: a file that breaks in its second model gives the
    // error text alone.
    return e.what();
  }
}

TEST(Models, PdbRules) {
  const struct {
    const char* what;
    std::string bytes;
    std::string models;
  } cases[] = {
      {"no MODEL: one model, up to its first TER as read_trace reads it",
       atom(1) + atom(2) + "TER\n" + atom(3), "1:1,2,"},
      {"no atom at all: one model without atoms", "HEADER    X\nEND\n", "1:"},
      {"an empty file", "", "1:"},
      {"models of different lengths, numbered as their records say, TER inside one",
       "MODEL        3\n" + atom(1) + atom(2) + "ENDMDL\nMODEL        7\n" + atom(1) + "TER\n" +
           atom(5) + "ENDMDL\nEND\n",
       "3:1,2, 7:1,"},
      {"an empty model", "MODEL 1\nENDMDL\nMODEL 2\n" + atom(4) + "ENDMDL\n", "1: 2:4,"},
      {"TER inside the first model, none in the second",
       "MODEL 1\n" + atom(1) + "TER\n" + atom(2) + "ENDMDL\nMODEL 2\n" + atom(1) + atom(2) +
           "ENDMDL\n",
       "1:1, 2:1,2,"},
      {"records between models that are no atoms",
       "MODEL 1\n" + atom(1) + "ENDMDL\nREMARK between\nMODEL 2\n" + atom(1) + "ENDMDL\nCONECT\n",
       "1:1, 2:1,"},
      {"HETATM and other atoms within a model are passed over",
       "MODEL 1\n" + ca_record(1, "HOH", 9, 0, 0, 0).replace(0, 6, "HETATM") + atom(2) +
           ca_record(3, "ALA", 3, 0, 0, 0, ' ', " CB ") + "ENDMDL\n",
       "1:2,"},
      {"the file ends inside a model", "MODEL 1\n" + atom(1) + "ENDMDL\nMODEL 2\n" + atom(1),
       "cafit: bad models in 'm.pdb', line 5\ncafit: error: The file ends inside MODEL 2 (no "
       "ENDMDL)"},
      {"a MODEL inside a model", "MODEL 1\n" + atom(1) + "MODEL 2\n" + atom(1) + "ENDMDL\n",
       "cafit: bad models in 'm.pdb', line 3\ncafit: error: MODEL 1 has no ENDMDL before the "
       "next MODEL"},
      {"ENDMDL without MODEL", atom(1) + "ENDMDL\n",
       "cafit: bad models in 'm.pdb', line 2\ncafit: error: An ENDMDL record without MODEL"},
      {"atoms outside the models", "MODEL 1\n" + atom(1) + "ENDMDL\n" + atom(2),
       "cafit: bad models in 'm.pdb', line 4\ncafit: error: An atom record outside MODEL and "
       "ENDMDL"},
      {"a MODEL after atoms outside any model", atom(1) + "MODEL 2\n" + atom(1) + "ENDMDL\n",
       "cafit: bad models in 'm.pdb', line 2\ncafit: error: A MODEL record after atom records "
       "outside any model"},
      {"a MODEL record without its number", "MODEL\n" + atom(1) + "ENDMDL\n",
       "cafit: bad models in 'm.pdb', line 1\ncafit: error: A MODEL record without a model "
       "number"},
      {"a bad field in a later model",
       "MODEL 1\n" + atom(1) + "ENDMDL\nMODEL 2\n" +
           "ATOM      1  CA  ALA A  1x      0.000   0.000   0.000\n"
           "ENDMDL\n",
       "cafit: bad field in 'm.pdb', line 5\ncafit: error: Bad value during integer read"},
  };
  for (const auto& c : cases) EXPECT_EQ(models_of(c.bytes), c.models) << c.what;
}

const std::string cif_header =
    "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
    "_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n";

// The model is passed as text, not as an integer, so that a case can give a value like "two".
std::string cif_row(const char* group, const char* chain, int number, const char* model) {
  return std::string(group) + " CA ALA " + chain + " " + std::to_string(number) + " 1.0 2.0 3.0 " +
         model + "\n";
}

// No record opens or closes a model here: a change in the model column does, and the numbers may
// skip, as from 2 to 5.
TEST(Models, CifRules) {
  const struct {
    const char* what;
    std::string bytes;
    std::string models;
  } cases[] = {
      {"each model's first chain, in the order its rows come",
       cif_header + cif_row("ATOM", "A", 1, "1") + cif_row("ATOM", "A", 2, "1") +
           cif_row("ATOM", "B", 3, "1") + cif_row("ATOM", "A", 1, "2") +
           cif_row("ATOM", "B", 5, "2") + cif_row("ATOM", "B", 6, "2") +
           cif_row("ATOM", "A", 9, "5"),
       "1:1,2, 2:1, 5:9,"},
      {"HETATM rows before a model's first ATOM row passed over, a HETATM-only model empty",
       cif_header + cif_row("HETATM", "C", 1, "1") + cif_row("HETATM", "Z", 2, "2") +
           cif_row("ATOM", "B", 3, "2"),
       "1: 2:3,"},
      {"models interleaved (1, 2, 1): refused where model 1 comes again",
       cif_header + cif_row("ATOM", "A", 1, "1") + cif_row("ATOM", "A", 1, "2") +
           cif_row("ATOM", "A", 2, "1"),
       "cafit: bad models in 'm.pdb', line 14\ncafit: error: Rows of model 1 after rows of "
       "another model: each model's rows must stand together"},
      {"a model number that is not a whole number",
       cif_header + cif_row("ATOM", "A", 1, "1") + cif_row("ATOM", "A", 1, "two"),
       "cafit: bad field in 'm.pdb', line 13\ncafit: error: Bad value during integer read"},
      {"no model column: one model",
       "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.auth_seq_id\n"
       "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
       "ATOM CA 4 1 2 3\nATOM CA 5 1 2 3\n",
       "1:4,5,"},
      {"a table without rows, a block without the table: one model without atoms", cif_header,
       "1:"},
      {"no table", "data_t\n_cell.length_a 1\n", "1:"},
  };
  for (const auto& c : cases) EXPECT_EQ(models_of(c.bytes), c.models) << c.what;
}

// A reader's bytes, counted as they are handed out.
class CountingReader : public cafit::ByteReader {
 public:
  explicit CountingReader(const std::string& bytes) : bytes_(bytes) {}
  std::size_t read(char* out, std::size_t capacity) override {
    // at_ grows only by n, which is capped by what is left, so the unsigned subtraction cannot
    // wrap. Once all is handed out n is 0, which tells the caller that the data has ended.
    const std::size_t n = std::min(capacity, bytes_.size() - at_);
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::size_t handed_out() const { return at_; }

 private:
  // A reference, not a copy: the string must outlive the reader and stay unchanged while it is
  // read.
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// The models of an mmCIF file of plain values (no quote anywhere, read in long runs) come a
// few at a time: the first is handed out long before the file is read.
TEST(Models, CifModelsAreReadAsTheyCome) {
  std::string cif = cif_header;
  for (int model = 1; model <= 600; ++model) {
    for (int k = 1; k <= 76; ++k) cif += cif_row("ATOM", "A", k, std::to_string(model).c_str());
  }
  // 600 models of 76 rows are 45,600 rows of at least 30 bytes, so at least 1,368,000 bytes
  // against the 1,048,576 asked for. A small file could be read whole and still pass the limit
  // below.
  ASSERT_GT(cif.size(), std::size_t{1} << 20);
  CountingReader bytes(cif);
  cafit::ModelReader reader("m.cif", bytes);
  cafit::Model m;
  ASSERT_TRUE(reader.next(m));
  EXPECT_EQ(m.trace.size(), 76u);
  // The first model takes about 2.3 KB of rows; the limit of 256 KiB leaves room for reading ahead
  // in blocks, but not for reading the whole file.
  EXPECT_LT(bytes.handed_out(), std::size_t{256} << 10);
  // Starts at 1 because the first model was already taken above.
  int models = 1;
  while (reader.next(m)) ++models;
  EXPECT_EQ(models, 600);
  EXPECT_EQ(bytes.handed_out(), cif.size());
}

// The first model's trace is what read_trace gives, for files of one model and for files of
// models with their TER records; compressed, the same models, and a damaged stream refused.
TEST(Models, AsReadTraceReadsThem) {
  const std::string path = std::string(CAFIT_EXAMPLES) + "/2k39_model1.pdb";
  const std::string one = cafit_test::read_file(path);
  const cafit::Trace whole = cafit::read_trace(path);
  const std::vector<cafit::Model> models = cafit::read_models(path);
  ASSERT_EQ(models.size(), 1u);
  ASSERT_EQ(models[0].trace.size(), whole.size());
  // Compares bytes, so coordinates must agree to the bit; the size check before it keeps memcmp
  // within both arrays.
  EXPECT_EQ(std::memcmp(models[0].trace.residues.data(), whole.residues.data(),
                        whole.size() * sizeof(cafit::Residue)),
            0);
  std::string ensemble;
  for (int k = 1; k <= 3; ++k) {
    // Copying from the first "ATOM" on leaves out whatever precedes the atoms, so it is not
    // repeated inside each model.
    ensemble += "MODEL     " + std::to_string(k) + "\n" + one.substr(one.find("ATOM")) + "ENDMDL\n";
  }
  const std::string plain = models_of(ensemble);
  // models_of also returns errors as text, so two equal errors would pass the comparison with the
  // compressed bytes. This check and the next make sure that real models are compared.
  EXPECT_EQ(plain.substr(0, 2), "1:");
  EXPECT_NE(plain.find(" 3:"), std::string::npos);
  const std::string gz = cafit_test::gzip_bytes(ensemble);
  EXPECT_EQ(models_of(gz), plain);
  std::string damaged = gz;
  // A gzip member ends in four bytes of CRC-32 and four of length, so size - 6 falls within the
  // CRC. The compressed data itself stays intact and only the final check can fail.
  damaged[damaged.size() - 6] ^= 0x20;  // the CRC-32 of the member
  EXPECT_NE(models_of(damaged).find("cafit: error:"), std::string::npos);
  // Models without TER, the common NMR layout: read_trace gives the first model, as the
  // models reader does.
  std::string no_ter = ensemble;
  // Each pass removes one record together with its line end, so the following record still starts
  // its own line.
  for (size_t at; (at = no_ter.find("TER ")) != std::string::npos;) {
    no_ter.erase(at, no_ter.find('\n', at) + 1 - at);
  }
  ASSERT_EQ(no_ter.find("TER"), std::string::npos);
  const cafit::Trace first = cafit::read_trace("m.pdb", no_ter);
  cafit::ModelReader reader("m.pdb", no_ter);
  cafit::Model m;
  ASSERT_TRUE(reader.next(m));
  // The text holds three copies of the atoms and no TER, so a reading that ran past the first
  // ENDMDL would show up here as a longer trace.
  ASSERT_EQ(first.size(), whole.size());
  ASSERT_EQ(m.trace.size(), whole.size());
  EXPECT_EQ(std::memcmp(first.residues.data(), whole.residues.data(),
                        whole.size() * sizeof(cafit::Residue)),
            0);
  EXPECT_EQ(std::memcmp(m.trace.residues.data(), whole.residues.data(),
                        whole.size() * sizeof(cafit::Residue)),
            0);
  // An mmCIF ensemble with a loop after its _atom_site table, which no reading needs: its
  // damage is found all the same, after the models.
  std::string cif = cif_header;
  for (const char* model : {"1", "2", "3"}) {
    for (int k = 1; k <= 40; ++k) cif += cif_row("ATOM", "A", k, model);
  }
  cif += "loop_\n_pdbx_poly_seq_scheme.asym_id\n_pdbx_poly_seq_scheme.seq_id\nA 1\nA 2\n";
  std::string cif_gz = cafit_test::gzip_bytes(cif);
  ASSERT_EQ(models_of(cif_gz), models_of(cif));
  EXPECT_NE(models_of(cif).find(" 3:1,2,"), std::string::npos);
  cif_gz[cif_gz.size() - 6] ^= 0x20;
  // Only the reason is compared: the text after the first line end, without the line that names
  // the place. The models read before the damage was found do not appear, as models_of gives up
  // its list on an error.
  EXPECT_EQ(models_of(cif_gz).substr(models_of(cif_gz).find('\n') + 1),
            "cafit: error: Corrupt gzip data: incorrect data check");
}

}  // namespace
