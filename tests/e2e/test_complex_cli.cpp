// cafit --complex end to end: the report and the block, the JSON, the options, the superposed
// model, and complexes that are not what they seem.
#include <gtest/gtest.h>

#include <cafit/cafit.hpp>
#include <cafit/complex.hpp>
#include <cafit/json.hpp>
#include <cafit/report.hpp>
#include <cafit/structure.hpp>
#include <cafit/write_structure.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

// This path has no closing slash, so its users append "/1ubi.pdb" and the like; dockq below ends
// with one and takes the bare file name.
const std::string examples = CAFIT_EXAMPLES;
const std::string dockq = std::string(CAFIT_SHARED_DATA) + "/dockq/examples/";
// A fixed system path that need not exist on the machine: the tests open it first and leave out
// the checks that need it when that fails.
const std::string props = "/usr/share/openstructure/stereo_chemical_props.txt";

// Gives a copy of the first model only, which the caller may change freely. The file must hold at
// least one model, since front() on an empty vector is undefined.
cafit::StructureModel load(const std::string& path) {
  return cafit::read_structure(path).models.front();
}

// Returns a reference into m, so a change made through it changes m itself. Adding or erasing
// chains can invalidate it, which is why callers that go on to do so take a copy where they still
// need the chain. With a repeated name the first chain is found, and an unknown name throws, which
// fails the test.
cafit::Chain& chain(cafit::StructureModel& m, const std::string& name) {
  for (cafit::Chain& c : m.chains) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no chain " + name);
}

// Writes the model as the single model of a new structure. The model is copied into it, so m stays
// as it was and can be varied and saved again.
void save(const cafit::StructureModel& m, const std::string& path) {
  cafit::Structure s;
  s.models.push_back(m);
  cafit::write_structure(s, path);
}

// DockQ's example dimer (chains A, 374 residues, and B, 228; chain A of the model differs from
// the native's in one residue), and variants of it, as PDB files in a scratch directory.
struct Dimer {
  // Declared first, so the directory exists before the constructor body writes into it and is
  // destroyed after the models.
  ScratchDir dir;
  cafit::StructureModel model = load(dockq + "model.pdb.gz");
  cafit::StructureModel native = load(dockq + "native.pdb.gz");
  // The files are written from the same models the tests hand to the library. Comparing the
  // program's output with the library's therefore rests on these files reading back as the models
  // in memory.
  Dimer() {
    save(model, dir.file("m.pdb"));
    save(native, dir.file("n.pdb"));
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

// Splits at newlines and drops them. Blank lines are kept, and the final newline adds no empty
// line: "a\n\nb\n" gives "a", "" and "b". The line counts checked by the tests depend on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// Whether a line has the shape: '#' a field character (digit, point, minus or blank), '*' the
// rest of the line (names), anything else itself.
bool fits(const std::string& line, const std::string& shape) {
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // The rest must hold at least one character: a line that ends where the '*' stands does not
    // fit.
    if (shape[i] == '*') return i < line.size();
    if (i >= line.size()) return false;
    const bool ok = shape[i] == '#'
                        ? std::string(" 0123456789.-").find(line[i]) != std::string::npos
                        : shape[i] == line[i];
    if (!ok) return false;
  }
  // The loop has covered the whole shape by now; equal lengths rule out extra characters at the
  // end of the line.
  return line.size() == shape.size();
}

// The options a plain --complex run is expected to use: the library's defaults with distance_rmsd
// switched on. Tests add to these what their command line asks for, and the expected output
// differs if the two drift apart.
cafit::ComplexOptions program_defaults() {
  cafit::ComplexOptions o;
  o.distance_rmsd = true;
  return o;
}

TEST(ComplexCli, ReportBlockAndJsonAreTheLibrarys) {
  const Dimer d;
  cafit::ComplexOptions options = program_defaults();
  // Allows for the one residue in which the two A chains differ. The command lines below must pass
  // the same 1, or the program and the library would compare under different rules.
  options.allowed_mismatches = 1;
  const cafit::ComplexComparison c = cafit::compare_complexes(d.model, d.native, options);
  const std::string want = cafit::format_complex_report(c, "m.pdb", "n.pdb");
  // Two orders of the same arguments: options after the file names, and options before, between
  // and after them. Both must give the same report.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--complex", "m.pdb", "n.pdb", "--allowed-mismatches", "1"},
           {"m.pdb", "--allowed-mismatches", "1", "n.pdb", "--complex"}}) {
    // The program runs inside the scratch directory, so the bare names it is given are also the
    // names it prints, as in the expected report.
    const auto r = run_cafit(args, d.dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want);
  }
  const auto json =
      run_cafit({"--complex", "--json", "m.pdb", "n.pdb", "--allowed-mismatches", "1"}, d.dir.path);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, cafit::format_json(c, d.model, d.native, "m.pdb", "n.pdb"));
  // The first newline is also the last character, so the JSON is one line.
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);
  // Every member, in its order.
  std::size_t at = 0;
  // Each search starts where the previous key was found, so a key that is present but out of order
  // fails. Numbers cut short, such as 0.854, leave the later digits free, while "pairs":601, with
  // its comma fixes the whole number.
  for (const char* key :
       {"\"inputs\":[{\"name\":\"m.pdb\",\"model\":1,\"chains\":[\"A\",\"B\"]}",
        "\"model_chains\"",
        "\"reference_chains\"",
        "\"mapping_text\":\"AB:AB\"",
        "\"method\":\"exhaustive\"",
        "\"mappings_examined\"",
        "\"mapping\":[{\"model\":\"A\",\"reference\":\"A\",\"pairs\":[[\"2\",\"2\"]",
        "\"unmapped_model_chains\":[]",
        "\"unmapped_reference_chains\":[]",
        "\"assembly\":{\"pairs\":601,",
        "\"distance_rmsd\":0.97",
        "\"chains\":[{\"model\":\"A\"",
        "\"atom_lddt\":{\"score\":0.91",
        "\"interfaces\":[{\"reference\":[\"A\",\"B\"]",
        "\"quality\":\"medium\"",
        "\"interfaces_not_mapped\":0",
        "\"dockq\":0.",
        "\"mapping_total\"",
        "\"qs\":{\"global\":0.854",
        "\"lddt\":{\"oligomeric\":0.892"}) {
    const std::size_t found = json.out.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }

  // The layout of every line: the eleven report lines, then the block.
  const std::vector<std::string> lines = lines_of(want);
  // Names, labels and classes are literal here, and each run of '#' spans a field with its
  // padding. The first, empty shape is the blank line that parts the block from the report.
  const std::vector<std::string> shapes = {
      "",
      "Chain mapping= AB:AB",
      "Model chains=#####  mapped=#####",
      "Reference chains=#####  mapped=#####",
      "Mapping search= exhaustive  examined=###########",
      "Assembly TM-score=########  d0=########  L=######  RMSD=########  pairs=######",
      "",
      "Chains pairs    RMSD  TM-score  GDT_TS  GDT_HA    lDDT  atom lDDT  checked lDDT  "
      "model:reference",
      "Chain #########################################################################  A:A",
      "Chain #########################################################################  B:B",
      "",
      "Interfaces  DockQ   iRMSD   LRMSD    fnat fnonnat      F1 clashes  class      "
      "model:reference",
      "Interface #######################################################  medium     AB:AB",
      "",
      "DockQ=########  class= medium      interfaces=#####  not mapped=#####",
      "QS-score=########  best=########",
      "Oligomeric lDDT=########  weighted=########"};
  // 11 report lines and 17 shapes make 28 lines. This has to stop the test on a mismatch, because
  // the code below indexes lines without a further check.
  ASSERT_EQ(lines.size(), 11 + shapes.size()) << want;
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    EXPECT_TRUE(fits(lines[11 + k], shapes[k]))
        << "line " << 12 + k << ": [" << lines[11 + k] << "]";
  }
  // The shapes left the numbers open; these lines fix some of them. The length 602 is both chains
  // together, 374 + 228. The indices follow from the layout above: lines[16] is shapes[5], the
  // assembly, and lines[23] is shapes[12], the interface.
  EXPECT_EQ(lines[1], "Structure1: m.pdb       Length=  602");
  EXPECT_EQ(lines[3], "Number of residues in common=  601");
  EXPECT_EQ(lines[4], "RMSD of the common residues=    1.158");
  EXPECT_EQ(lines[16],
            "Assembly TM-score=  0.9815  d0=   8.582  L=   602  RMSD=   1.158  pairs=   601");
  EXPECT_EQ(lines[23],
            "Interface   0.700   1.232   1.516   0.533   0.238   0.627       2  medium     AB:AB");
  // A chain's lDDT over all atoms, the C-alpha one beside it; without the parameter file no
  // checked lDDT.
  EXPECT_EQ(lines[19].substr(lines[19].size() - 29), "    0.9103             -  A:A");
}

// A protein of one chain numbered alike: the report of the complex is the plain report.
TEST(ComplexCli, OneChainIsThePlainReport) {
  ScratchDir dir;
  // Both runs read the same two files under the same short names, because the names are part of
  // the report being compared.
  write_file(dir.file("a.pdb"), read_file(examples + "/2k39_model1.pdb"));
  write_file(dir.file("b.pdb"), read_file(examples + "/2k39_model2.pdb"));
  const auto plain = run_cafit({"a.pdb", "b.pdb"}, dir.path);
  const auto complex = run_cafit({"a.pdb", "b.pdb", "--complex"}, dir.path);
  EXPECT_EQ(complex.status, 0) << complex.err;
  // Strictly longer, so that a run which ignored --complex and printed the plain report alone
  // would fail here and not pass the prefix check below.
  ASSERT_GT(complex.out.size(), plain.out.size());
  EXPECT_EQ(complex.out.substr(0, plain.out.size()), plain.out);
  // One chain on each side leaves no interface, so DockQ has no value and prints "-" with a count
  // of 0.
  EXPECT_NE(complex.out.find("\nDockQ=       -  class= -           interfaces=    0"),
            std::string::npos)
      << complex.out;
}

// Each option of the command line reaches the library as the option it names.
TEST(ComplexCli, OptionsAreTheLibrarysOptions) {
  const Dimer d;
  // A case states one request twice, as arguments and as a change to the options. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct Case {
    std::vector<std::string> args;
    void (*set)(cafit::ComplexOptions&);
  };
  // The case without arguments and "--pair identical" both leave the options untouched: that
  // pairing is what the program does when not told otherwise.
  const std::vector<Case> cases = {
      {{}, [](cafit::ComplexOptions&) {}},
      {{"--chains1", "B", "--chains2", "B"},
       [](cafit::ComplexOptions& o) {
         o.model_chains = {"B"};
         o.reference_chains = {"B"};
       }},
      {{"--mapping", "A:A", "--allowed-mismatches", "1"},
       [](cafit::ComplexOptions& o) {
         o.mapping = "A:A";
         o.allowed_mismatches = 1;
       }},
      {{"--pair", "number", "--allowed-mismatches", "1"},
       [](cafit::ComplexOptions& o) {
         o.pair_by_number = true;
         o.allowed_mismatches = 1;
       }},
      {{"--pair", "identical"}, [](cafit::ComplexOptions&) {}},
      {{"--pair", "structure"},
       [](cafit::ComplexOptions& o) { o.structural_pairing = cafit::shape_pairing(); }},
      {{"--capri-peptide", "--mapping-by", "rmsd", "--allowed-mismatches", "1"},
       [](cafit::ComplexOptions& o) {
         o.capri_peptide = true;
         o.objective = cafit::MappingObjective::least_rmsd;
         o.allowed_mismatches = 1;
       }},
      {{"--stereo-parameters", props, "--allowed-mismatches", "1"},
       [](cafit::ComplexOptions& o) {
         o.stereo_parameters = props;
         o.allowed_mismatches = 1;
       }},
  };
  for (const Case& c : cases) {
    // Only the first argument is looked at, so a case that needs the parameter file must name that
    // option first to be left out when the file is not installed.
    if (!c.args.empty() && c.args[0] == "--stereo-parameters" && !std::ifstream(props).good()) {
      continue;
    }
    // Fresh options for each case, so that nothing set by one reaches the next.
    cafit::ComplexOptions options = program_defaults();
    c.set(options);
    std::vector<std::string> args = {"--complex", "--json", "m.pdb", "n.pdb"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_cafit(args, d.dir.path);
    // The first four arguments are common to the cases, so args[4] is the case's own first option;
    // the empty case has none.
    SCOPED_TRACE(args.size() > 4 ? args[4] : "no option");
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole JSON text is compared, so an option that was dropped or misread shows up in
    // whichever member it affects.
    EXPECT_EQ(r.out, cafit::format_json(cafit::compare_complexes(d.model, d.native, options),
                                        d.model, d.native, "m.pdb", "n.pdb"));
  }
  // The checked lDDT stands in the block where the parameter file is given.
  if (std::ifstream(props).good()) {
    const auto r =
        run_cafit({"--complex", "m.pdb", "n.pdb", "--stereo-parameters", props}, d.dir.path);
    // With no checked lDDT, chain B's line would end in this blank column with its "-"; the text
    // must not occur.
    EXPECT_EQ(r.out.find("             -  B:B"), std::string::npos) << r.out;
  }
}

// The chosen model of each file.
TEST(ComplexCli, ChosenModels) {
  ScratchDir dir;
  cafit::Structure ensemble;
  for (int k = 1; k <= 2; ++k) {
    ensemble.models.push_back(
        load(k == 1 ? examples + "/2k39_model1.pdb" : examples + "/2k39_model2.pdb"));
    // Numbers the models 1 and 2 whatever their own files called them, since the options below ask
    // for a model by number.
    ensemble.models.back().number = k;
  }
  cafit::write_structure(ensemble, dir.file("two.pdb"));
  write_file(dir.file("b.pdb"), read_file(examples + "/2k39_model2.pdb"));
  // Model 2 of two.pdb has the same source as b.pdb, so an RMSD of 0.000 shows that the second
  // model was read. Without the option the RMSD must differ from that, as the next run checks.
  const auto second = run_cafit({"--complex", "--model1", "2", "two.pdb", "b.pdb"}, dir.path);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("RMSD of the common residues=    0.000"), std::string::npos)
      << second.out;
  const auto first = run_cafit({"--complex", "two.pdb", "b.pdb"}, dir.path);
  EXPECT_EQ(first.out.find("RMSD of the common residues=    0.000"), std::string::npos);
  // Neither file has a model 3. The run must stop with nothing on standard output and an error
  // that names the number.
  const auto missing = run_cafit({"--complex", "--model2", "3", "two.pdb", "two.pdb"}, dir.path);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("model 3"), std::string::npos) << missing.err;
}

// The model moved by the assembly's fit: compared again, it stands where the reference is.
TEST(ComplexCli, SuperposedModel) {
  const Dimer d;
  cafit::ComplexOptions options = program_defaults();
  options.allowed_mismatches = 1;
  const cafit::ComplexComparison c = cafit::compare_complexes(d.model, d.native, options);
  // The fit that moves nothing, as the report prints it: a row of zeros, then the three rows of
  // the identity matrix.
  const std::string identity =
      "\n   0.000   0.000   0.000\n   1.000   0.000   0.000\n   0.000   1.000   0.000\n"
      "   0.000   0.000   1.000\n";
  // Without --superposed-by the file is moved by the assembly's RMSD fit, with "tm" by its
  // TM-score superposition. Both rounds write moved.pdb, the second over the first.
  for (const bool by_tm : {false, true}) {
    std::vector<std::string> args = {
        "--complex", "m.pdb", "n.pdb", "--allowed-mismatches", "1", "--superposed", "moved.pdb"};
    if (by_tm) args.insert(args.end(), {"--superposed-by", "tm"});
    const auto r = run_cafit(args, d.dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    const cafit::Fit& fit = by_tm ? c.assembly->superposition : c.assembly->rmsd_fit;
    // Compared byte for byte with what the library makes of the same input file and fit, so text
    // outside the coordinates counts too.
    EXPECT_EQ(read_file(d.file("moved.pdb")),
              cafit::superposed_bytes("m.pdb", read_file(d.file("m.pdb")), fit, {}));
    const auto again =
        run_cafit({"--complex", "moved.pdb", "n.pdb", "--allowed-mismatches", "1"}, d.dir.path);
    // After the least-squares fit a second one has nothing left to move, so it prints as the
    // identity. The TM-score superposition is another fit, so no identity is asked for there.
    if (!by_tm) {
      EXPECT_NE(again.out.find(identity), std::string::npos) << again.out;
    }
    // A rigid move of the whole model does not change the RMSD after fitting, so it is 1.158 in
    // both rounds.
    EXPECT_NE(again.out.find("RMSD of the common residues=    1.158"), std::string::npos);
  }
  // Nothing maps, nothing is written.
  write_file(d.file("ubq.pdb"), read_file(examples + "/1ubi.pdb"));
  // A new file name, because moved.pdb exists from the rounds above and would hide whether
  // anything was written. That no chain maps is still a result with status 0.
  const auto none =
      run_cafit({"--complex", "ubq.pdb", "n.pdb", "--superposed", "none.pdb"}, d.dir.path);
  EXPECT_EQ(none.status, 0);
  EXPECT_FALSE(std::ifstream(d.file("none.pdb")).good());
}

// Complexes that are not what a comparison expects: each a documented result with status 0,
// or status 2 and two lines that say why; never a number that looks right and is not.
TEST(ComplexCli, BadInput) {
  // The blocks below each copy a model, change one thing and save it under a name the table of
  // cases uses. The copies keep d.model and d.native intact for the next block.
  Dimer d;
  {
    cafit::StructureModel m = d.model;
    cafit::Chain other = load(examples + "/1ubi.pdb").chains.front();
    // A name that neither chain of the dimer has, so the chain is surplus and not a duplicate; the
    // report must list it as unmapped.
    other.name = "Z";
    m.chains.push_back(other);
    save(m, d.file("extra.pdb"));
  }
  write_file(d.file("ubq.pdb"), read_file(examples + "/1ubi.pdb"));
  {
    cafit::StructureModel n = d.native;
    // Drops the second chain, B, which leaves the model's B without a partner and the complex
    // without an interface.
    n.chains.erase(n.chains.begin() + 1);
    save(n, d.file("one.pdb"));
  }
  {
    cafit::StructureModel m = d.model;
    // Only the residue names change and the coordinates stay. Pairing by sequence therefore loses
    // chain A, while "--pair structure" still maps AB:AB.
    for (cafit::ChainResidue& r : chain(m, "A").residues) r.name = cafit::ResidueName("ALA");
    save(m, d.file("alanines.pdb"));
  }
  {
    cafit::StructureModel n = d.native;
    // A copy and not a reference, because it is renamed and then pushed into the vector it came
    // from. Its atoms lie exactly on those of A, hence "374 of the 374" in the expected error.
    cafit::Chain copy = chain(n, "A");
    copy.name = "C";
    n.chains.push_back(copy);
    save(n, d.file("twice.pdb"));
  }
  {
    cafit::StructureModel m = d.model;
    // Chain B moved 4 A into chain A: scored, and its clashes say so.
    cafit::Chain& b = chain(m, "B");
    for (cafit::Atom& a : b.atoms) a.x += 4.0f;
    save(m, d.file("pressed.pdb"));
  }
  {
    cafit::StructureModel m = d.model;
    // A chain of one water molecule. It has no protein or nucleic acid, so the chain count stays
    // at 2, and asking for W by name is an error.
    cafit::Chain water;
    water.name = "W";
    cafit::ChainResidue hoh;
    hoh.name = cafit::ResidueName("HOH");
    hoh.hetero = true;
    hoh.atom_count = 1;
    water.residues.push_back(hoh);
    cafit::Atom o;
    o.name = cafit::AtomName("O");
    o.element = cafit::ShortName<2>("O");
    water.atoms.push_back(o);
    m.chains.push_back(water);
    save(m, d.file("water.pdb"));
  }
  {
    cafit::StructureModel m = d.model;
    // Two separate chains now answer to the name A, which the program must refuse.
    chain(m, "B").name = "A";
    save(m, d.file("samename.pdb"));
  }
  {
    // Chain B written on as chain A, numbered from A's first number again: two chains under
    // one name, without a TER between.
    cafit::StructureModel m = d.model;
    cafit::Chain& a = chain(m, "A");
    // B is copied because it is erased from the model below, while A is changed in place.
    const cafit::Chain b = chain(m, "B");
    // Taken before the atoms are appended: it is the place in A's list where B's first atom will
    // stand.
    const std::size_t atoms = a.atoms.size();
    for (std::size_t k = 0; k < b.residues.size(); ++k) {
      cafit::ChainResidue r = b.residues[k];
      // A residue finds its atoms by index, so B's indices shift by A's atom count: first_atom 0
      // becomes atoms.
      r.first_atom += atoms;
      // Stays in range because B has 228 residues and A 374. New residues go to the end, so the
      // first 228 are still A's own. The numbering starts again at 2, the number the expected
      // error names.
      r.number = a.residues[k].number;
      a.residues.push_back(r);
    }
    a.atoms.insert(a.atoms.end(), b.atoms.begin(), b.atoms.end());
    m.chains.erase(m.chains.begin() + 1);
    save(m, d.file("joined.pdb"));
  }
  write_file(d.file("empty.pdb"), "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // in standard output (status 0) or in its second line on standard error
  };
  // The status 0 texts are looked for anywhere in the report, and a newline at either end ties
  // them to a whole line. An entry of just "cafit: error: " leaves the reason open. The pair m.pdb
  // and one.pdb comes twice, once for the unmapped chain and once for the missing scores.
  const std::vector<Case> cases = {
      {{"extra.pdb", "n.pdb", "--allowed-mismatches", "1"},
       0,
       "\nModel chains=    3  mapped=    2  unmapped= Z\n"},
      {{"ubq.pdb", "n.pdb"},
       0,
       " No chain of the model maps onto a chain of the reference\n\nChain mapping= :\n"},
      {{"m.pdb", "one.pdb", "--allowed-mismatches", "1"},
       0,
       "Model chains=    2  mapped=    1  unmapped= B\n"},
      {{"m.pdb", "one.pdb", "--allowed-mismatches", "1"},
       0,
       "\nDockQ=       -  class= -           interfaces=    0  not mapped=    0\nQS-score=       "
       "-"},
      {{"alanines.pdb", "n.pdb"},
       0,
       "\nInterfaces  DockQ   iRMSD   LRMSD    fnat fnonnat      F1 "
       "clashes  class      model:reference\n\nDockQ=       -"},
      {{"alanines.pdb", "n.pdb"}, 0, "Model chains=    2  mapped=    1  unmapped= A\n"},
      {{"alanines.pdb", "n.pdb", "--pair", "structure"}, 0, "Chain mapping= AB:AB\n"},
      {{"m.pdb", "twice.pdb"},
       2,
       "cafit: error: chains 'A' and 'C' of the reference overlap (374 of the 374 trace atoms "
       "of 'A' within 1 A of the other's): the reference must be one complex, each chain once\n"},
      {{"pressed.pdb", "n.pdb", "--allowed-mismatches", "1"}, 0, "Chain mapping= AB:AB\n"},
      {{"water.pdb", "n.pdb", "--allowed-mismatches", "1"},
       0,
       "Model chains=    2  mapped=    2\n"},
      {{"water.pdb", "n.pdb", "--chains1", "A,W"},
       2,
       "cafit: error: the model has no chain 'W' of protein or nucleic acid; its chains: A, B\n"},
      {{"empty.pdb", "n.pdb"},
       2,
       "cafit: error: the model has no chain of protein or nucleic acid\n"},
      {{"m.pdb", "n.pdb", "--mapping", "A:Q"},
       2,
       "cafit: error: the mapping names reference chain 'Q', which is not there; the reference's "
       "chains: A, B\n"},
      {{"m.pdb", "n.pdb", "--mapping", "AB:A"}, 2, "cafit: error: "},
      {{"samename.pdb", "n.pdb"}, 2, "cafit: error: "},
      {{"joined.pdb", "n.pdb"},
       2,
       "cafit: error: chain 'A' of the model has residue number 2 twice, apart from each other: "
       "two chains under one name? a chain of a complex needs a name of its own\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Put in front, so that args[1] and args[2] are the two file names in the trace below.
    args.insert(args.begin(), "--complex");
    const auto r = run_cafit(args, d.dir.path);
    SCOPED_TRACE(args[1] + " " + args[2]);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("cafit: cannot compare '", 0), 0u) << lines[0];
    // The last character of the expected text is dropped because lines_of has removed the newline.
    // rfind with position 0 tests for a beginning only.
    EXPECT_EQ(lines[1].rfind(c.out.substr(0, c.out.size() - 1), 0), 0u) << lines[1];
    // With --json, the same two lines as the error object.
    args.push_back("--json");
    // The JSON object goes to standard output in addition to the two lines, so standard error must
    // be the same as without --json.
    const auto json = run_cafit(args, d.dir.path);
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.err, r.err);
    EXPECT_EQ(json.out.rfind("{\"error\":{\"place\":\"cannot compare '", 0), 0u) << json.out;
  }
  // The pressed chains clash.
  const auto pressed = run_cafit(
      {"--complex", "--json", "pressed.pdb", "n.pdb", "--allowed-mismatches", "1"}, d.dir.path);
  EXPECT_EQ(pressed.out.find("\"clashes\":0,"), std::string::npos) << pressed.out.substr(0, 200);
}

// What --complex does not take, and what only --complex takes.
TEST(ComplexCli, CommandLineRefusals) {
  const Dimer d;
  // The place is the first line of the error and the reason the second; with --json they are the
  // two members of the error object.
  struct Case {
    std::vector<std::string> args;
    std::string place;
    std::string reason;
  };
  // The table covers options that clash with --complex, options that need it, bad or missing
  // values and a misspelt name. "--pair structure" is refused only because --complex is absent;
  // with it, the same value is accepted.
  const std::vector<Case> cases = {
      {{"--complex", "-o", "d.pdb"},
       "-o with --complex",
       "-o lists one chain's displacements; --superposed writes the moved model"},
      {{"--complex", "--scores"},
       "--scores with --complex",
       "--complex prints the scores of every mapped chain without it"},
      {{"--complex", "--chain2", "A"},
       "--chain2 with --complex",
       "with --complex, --chains1 and --chains2 choose the chains of the complexes"},
      {{"--complex", "--superposed", "x.pdb", "--superposed-by", "gdt_ts"},
       "bad value 'gdt_ts' for --superposed-by",
       "with --complex, --superposed-by takes tm (the assembly's TM-score)"},
      {{"--mapping", "AB:AB"},
       "--mapping without --complex",
       "--mapping is an option of the comparison of complexes"},
      {{"--capri-peptide"},
       "--capri-peptide without --complex",
       "--capri-peptide is an option of the comparison of complexes"},
      {{"--pair", "structure"},
       "bad value 'structure' for --pair",
       "--pair takes number, sequence or identical"},
      {{"--complex", "--allowed-mismatches", "-1"},
       "bad value '-1' for --allowed-mismatches",
       "--allowed-mismatches takes a number of residues, 0 or more"},
      {{"--complex", "--allowed-mismatches", "2x"},
       "bad value '2x' for --allowed-mismatches",
       "--allowed-mismatches takes a number of residues, 0 or more"},
      {{"--complex", "--mapping-by", "qs"},
       "bad value 'qs' for --mapping-by",
       "--mapping-by takes dockq or rmsd"},
      {{"--complex", "--pair", "shape"},
       "bad value 'shape' for --pair",
       "--pair takes number, sequence or identical"},
      {{"--complex", "--mapping"},
       "no value for --mapping",
       "--mapping takes a mapping MODEL:REFERENCE such as AB:BA, AB*:BA* or :AB"},
      {{"--complex", "--mapingg", "A:A"},
       "unknown option '--mapingg'",
       "did you mean --mapping? (a file of that name goes after --)"},
  };
  for (const Case& c : cases) {
    // Both files exist and can be compared, so a refusal can only come from the options.
    std::vector<std::string> args = {"m.pdb", "n.pdb"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_cafit(args, d.dir.path);
    SCOPED_TRACE(c.place);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so an additional line would fail too.
    EXPECT_EQ(r.err, "cafit: " + c.place + "\ncafit: error: " + c.reason + "\n");
    // In front and not at the end: one case ends in --mapping without a value, and an argument
    // placed after it could be taken for that value.
    args.insert(args.begin(), "--json");
    const auto json = run_cafit(args, d.dir.path);
    EXPECT_EQ(json.out,
              "{\"error\":{\"place\":\"" + c.place + "\",\"reason\":\"" + c.reason + "\"}}\n");
  }
}

}  // namespace
