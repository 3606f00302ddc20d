// Chosen chains and models, the superposed structure and the numbering hint, end to end:
// the command line, what is read, what is written, and how a wrong choice stops the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cafit/read.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::ca_record;
using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::ScratchDir;
using cafit_test::write_file;

const std::string examples = CAFIT_EXAMPLES;

// Report lines from..to (from 1) of a program's output.
std::string lines(const std::string& out, int from, int to) {
  std::string part;
  int line = 1;
  for (char c : out) {
    if (line >= from && line <= to) part += c;
    if (c == '\n') ++line;
  }
  return part;
}

// The ATOM and HETATM records of a file, with the chain column set to `chain`.
std::string atom_records(const std::string& path, char chain) {
  std::istringstream in(read_file(path));
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
    if (line.size() > 21) line[21] = chain;
    out += line + "\n";
  }
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The files of a test: a two-chain entry (1UBI as chain A, 2K39 model 1 as chain B), a file
// of two models (2K39 models 1 and 2), and copies of the three structures.
struct Files {
  ScratchDir dir;
  Files() {
    for (const char* name : {"1ubi.pdb", "2k39_model1.pdb", "2k39_model2.pdb"}) {
      write_file(dir.file(name), read_file(examples + "/" + name));
    }
    write_file(dir.file("two.pdb"), atom_records(examples + "/1ubi.pdb", 'A') + "TER\n" +
                                        atom_records(examples + "/2k39_model1.pdb", 'B') +
                                        "TER\nEND\n");
    write_file(dir.file("models.pdb"),
               "MODEL        1\n" + atom_records(examples + "/2k39_model1.pdb", 'A') +
                   "ENDMDL\nMODEL        2\n" + atom_records(examples + "/2k39_model2.pdb", 'A') +
                   "ENDMDL\nEND\n");
  }
};

TEST(ChosenChains, ChainsAndModelsReadAsIfCutOut) {
  const Files f;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> same_as;  // the run whose report lines 4-11 it gives
  };
  const Case cases[] = {
      {{"two.pdb", "2k39_model1.pdb"}, {"1ubi.pdb", "2k39_model1.pdb"}},
      {{"two.pdb", "2k39_model1.pdb", "--chain1", "A"}, {"1ubi.pdb", "2k39_model1.pdb"}},
      // The chain read ends where the chain ends: B after A's TER, A before it.
      {{"two.pdb", "2k39_model1.pdb", "--chain1", "B"}, {"2k39_model1.pdb", "2k39_model1.pdb"}},
      {{"2k39_model2.pdb", "two.pdb", "--chain2", "B"}, {"2k39_model2.pdb", "2k39_model1.pdb"}},
      {{"models.pdb", "1ubi.pdb", "--model1", "2"}, {"2k39_model2.pdb", "1ubi.pdb"}},
      {{"--model2", "2", "1ubi.pdb", "models.pdb"}, {"1ubi.pdb", "2k39_model2.pdb"}},
      {{"two.pdb", "models.pdb", "--chain1", "B", "--model2", "2", "--chain2", "A"},
       {"2k39_model1.pdb", "2k39_model2.pdb"}},
      {{"two.pdb", "two.pdb", "--chain1", "B", "--chain2", "A", "--pair", "sequence"},
       {"2k39_model1.pdb", "1ubi.pdb", "--pair", "sequence"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    const auto r = run_cafit(c.args, f.dir.path);
    const auto want = run_cafit(c.same_as, f.dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out, 4, 99), lines(want.out, 4, 99));
    EXPECT_NE(lines(r.out, 4, 4), "");
  }
  // With none of the options, and with the chain the file begins with, the same bytes.
  EXPECT_EQ(run_cafit({"two.pdb", "2k39_model1.pdb", "--chain1", "A", "--model1", "1"}, f.dir.path)
                .out,
            run_cafit({"two.pdb", "2k39_model1.pdb"}, f.dir.path).out);
}

TEST(ChosenChains, WhatIsNotThereOrNotRightStopsTheRun) {
  const Files f;
  struct Case {
    std::vector<std::string> args;
    std::string place;
    std::string reason;
  };
  const Case cases[] = {
      {{"two.pdb", "1ubi.pdb", "--chain1", "C"},
       "no chain C in 'two.pdb'",
       "The file holds chains A and B"},
      {{"two.pdb", "1ubi.pdb", "--chain2", "B"}, "no chain B in '1ubi.pdb'", "The file holds chain A"},
      {{"two.pdb", "1ubi.pdb", "--chain1", ""}, "no blank chain in 'two.pdb'", "The file holds chains A and B"},
      {{"models.pdb", "1ubi.pdb", "--model1", "3"},
       "no model 3 in 'models.pdb'",
       "The file holds models 1 and 2"},
      {{"1ubi.pdb", "two.pdb", "--chain2"}, "no value for --chain2", "--chain2 takes a chain id"},
      {{"1ubi.pdb", "two.pdb", "--model1", "x"},
       "bad value 'x' for --model1",
       "--model1 takes a model number"},
      {{"1ubi.pdb", "two.pdb", "--model2", "1.5"},
       "bad value '1.5' for --model2",
       "--model2 takes a model number"},
      {{"1ubi.pdb", "two.pdb", "--model2", "99999999999"},
       "bad value '99999999999' for --model2",
       "--model2 takes a model number"},
      {{"1ubi.pdb", "two.pdb", "--superposed"}, "no value for --superposed", "--superposed takes a file name"},
      {{"1ubi.pdb", "two.pdb", "--superposed", "m.pdb", "--superposed-by", "tmscore"},
       "bad value 'tmscore' for --superposed-by",
       "--superposed-by takes tm, maxsub, gdt_ha or gdt_ts"},
      {{"1ubi.pdb", "two.pdb", "--superposed-by", "tm"},
       "--superposed-by without --superposed",
       "--superposed-by chooses the superposition of the file --superposed writes"},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      // First: an option at the end takes the argument after it, whatever it is.
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), "--json");
      SCOPED_TRACE(c.place + (json ? " --json" : ""));
      const auto r = run_cafit(args, f.dir.path);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "cafit: " + c.place + "\ncafit: error: " + c.reason + "\n");
      EXPECT_EQ(r.out, json ? "{\"error\":{\"place\":\"" + c.place + "\",\"reason\":\"" +
                                  c.reason + "\"}}\n"
                            : "");
    }
  }
  EXPECT_FALSE(exists(f.dir.file("m.pdb")));
}

// A FIFO is read once: the JSON then names no chains and no model rather than guess them,
// and the run does not wait for a second writer.
TEST(ChosenChains, JsonOfAFifoNamesNoChains) {
  const Files f;
  const std::string fifo = f.dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = read_file(f.dir.file("1ubi.pdb"));
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const auto r = run_cafit({"fifo", "2k39_model1.pdb", "--json"}, f.dir.path);
  writer.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"inputs\":[{\"name\":\"fifo\",\"model\":null,\"chains\":null},"
                       "{\"name\":\"2k39_model1.pdb\",\"model\":1,\"chains\":[\"A\"]}]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"residue1\":{\"chain\":null,\"number\":1,"), std::string::npos);
  EXPECT_NE(r.out.find("\"common\":76,"), std::string::npos);
}

// The C-alpha RMSD of the pairs by number of two traces as they stand, without a fit.
double rmsd_as_they_stand(const cafit::Trace& a, const cafit::Trace& b) {
  double sum = 0.0;
  int n = 0;
  for (const cafit::Residue& r : a) {
    for (const cafit::Residue& q : b) {
      if (!cafit::same_residue_number(r, q)) continue;
      const double dx = r.x - q.x, dy = r.y - q.y, dz = r.z - q.z;
      sum += dx * dx + dy * dy + dz * dz;
      ++n;
      break;
    }
  }
  return std::sqrt(sum / n);
}

double number_after(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
}

TEST(Superposed, TheMovedStructureLiesWhereTheReportSays) {
  const Files f;
  const cafit::Trace reference = cafit::read_trace(f.dir.file("2k39_model1.pdb"));
  // By the RMSD fit: the C-alpha atoms moved lie the report's RMSD from the reference's, and
  // fitted again they need no motion; every atom of the file is there (waters too).
  const auto r = run_cafit({"1ubi.pdb", "2k39_model1.pdb", "--superposed", "moved.pdb"}, f.dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, run_cafit({"1ubi.pdb", "2k39_model1.pdb"}, f.dir.path).out);
  const cafit::Trace moved = cafit::read_trace(f.dir.file("moved.pdb"));
  EXPECT_NEAR(rmsd_as_they_stand(moved, reference), number_after(r.out, "common residues="), 1e-3);
  const auto again = run_cafit({"moved.pdb", "2k39_model1.pdb"}, f.dir.path);
  EXPECT_EQ(lines(again.out, 8, 11), "   0.000   0.000   0.000\n   1.000   0.000   0.000\n"
                                     "   0.000   1.000   0.000\n   0.000   0.000   1.000\n");
  const cafit::Structure whole = cafit::read_structure(f.dir.file("moved.pdb"));
  const cafit::Structure input = cafit::read_structure(f.dir.file("1ubi.pdb"));
  std::size_t atoms = 0, input_atoms = 0;
  for (const cafit::Chain& c : whole.models.at(0).chains) atoms += c.atoms.size();
  for (const cafit::Chain& c : input.models.at(0).chains) input_atoms += c.atoms.size();
  EXPECT_EQ(atoms, input_atoms);
  EXPECT_EQ(atoms, 683u);

  // By a score's superposition: each pair of the moved structure lies as far from its
  // partner as the JSON says it does after that superposition.
  const std::vector<std::string> words = {"tm", "maxsub", "gdt_ha", "gdt_ts"};
  for (std::size_t w = 0; w < words.size(); ++w) {
    SCOPED_TRACE(words[w]);
    const std::string out = words[w] + ".cif.gz";
    const auto s = run_cafit({"1ubi.pdb", "2k39_model1.pdb", "--superposed", out,
                              "--superposed-by", words[w], "--json", "--scores"},
                             f.dir.path);
    ASSERT_EQ(s.status, 0) << s.err;
    const cafit::Trace m = cafit::read_trace(f.dir.file(out));
    ASSERT_EQ(m.size(), 76u);
    std::size_t at = 0;
    std::size_t k = 0;
    const std::string key = "\"" + words[w] + "\":";
    while ((at = s.out.find("\"distances\":{", at)) != std::string::npos) {
      at = s.out.find(key, at) + key.size();
      const double d = std::strtod(s.out.c_str() + at, nullptr);
      ASSERT_LT(k, m.size());
      const double dx = m[k].x - reference[k].x, dy = m[k].y - reference[k].y,
                   dz = m[k].z - reference[k].z;
      EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), d, 1e-3) << "pair " << k;
      ++k;
    }
    EXPECT_EQ(k, 76u);
  }
  // The TM-score of the moved structure, counted as it stands, is the report's.
  const auto tm = run_cafit({"1ubi.pdb", "2k39_model1.pdb", "--superposed", "tm.pdb",
                             "--superposed-by", "tm", "--scores"},
                            f.dir.path);
  ASSERT_EQ(tm.status, 0) << tm.err;
  const cafit::Trace t = cafit::read_trace(f.dir.file("tm.pdb"));
  const double d0 = number_after(tm.out, "d0=");
  double sum = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double dx = t[i].x - reference[i].x, dy = t[i].y - reference[i].y,
                 dz = t[i].z - reference[i].z;
    sum += 1.0 / (1.0 + (dx * dx + dy * dy + dz * dz) / (d0 * d0));
  }
  EXPECT_NEAR(sum / 76.0, number_after(tm.out, "TM-score="), 1.5e-4);
}

TEST(Superposed, WhatCannotBeWrittenIsNotWritten) {
  const Files f;
  // Nothing in common: no fit, no file, as with -o.
  write_file(f.dir.file("apart.pdb"), ca_record(1, "ALA", 501, 0, 0, 0) +
                                        ca_record(2, "GLY", 502, 3.8, 0, 0) + "TER\n");
  const auto none = run_cafit({"apart.pdb", "1ubi.pdb", "--superposed", "none.pdb"}, f.dir.path);
  EXPECT_EQ(none.status, 0);
  EXPECT_FALSE(exists(f.dir.file("none.pdb")));
  // A name that tells no format, and the input itself: status 2, nothing written.
  const auto bad = run_cafit({"1ubi.pdb", "2k39_model1.pdb", "--superposed", "moved.txt"},
                             f.dir.path);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("moved.txt"), std::string::npos) << bad.err;
  EXPECT_FALSE(exists(f.dir.file("moved.txt")));
  const std::string before = read_file(f.dir.file("1ubi.pdb"));
  EXPECT_EQ(run_cafit({"1ubi.pdb", "2k39_model1.pdb", "--superposed", "1ubi.pdb"}, f.dir.path)
                .status,
            2);
  EXPECT_EQ(read_file(f.dir.file("1ubi.pdb")), before);
  // A water far from the protein, moved beyond what PDB columns hold: refused with a word on
  // mmCIF, which takes it.
  std::string shifted;
  for (const cafit::Residue& r : cafit::read_trace(f.dir.file("1ubi.pdb"))) {
    shifted += ca_record(r.number, std::string(r.name_view()), r.number, r.x - 600.0, r.y, r.z);
  }
  write_file(f.dir.file("shifted.pdb"), shifted + "TER\n");
  write_file(f.dir.file("water.pdb"),
             atom_records(examples + "/1ubi.pdb", 'A') +
                 "HETATM 9999  O   HOH W   1    -500.000   0.000   0.000  1.00 20.00           O\n"
                 "END\n");
  const auto far = run_cafit({"water.pdb", "shifted.pdb", "--superposed", "far.pdb"}, f.dir.path);
  EXPECT_EQ(far.status, 2);
  EXPECT_NE(far.err.find("cannot write 'far.pdb'"), std::string::npos) << far.err;
  EXPECT_NE(far.err.find("mmCIF"), std::string::npos) << far.err;
  EXPECT_FALSE(exists(f.dir.file("far.pdb")));
  const auto cif = run_cafit({"water.pdb", "shifted.pdb", "--superposed", "far.cif"}, f.dir.path);
  EXPECT_EQ(cif.status, 0) << cif.err;
  const cafit::Structure s = cafit::read_structure(f.dir.file("far.cif"));
  const cafit::Chain& water = s.models.at(0).chains.back();
  EXPECT_EQ(water.name, "W");
  EXPECT_NEAR(water.atoms.at(0).x, -1100.0, 0.5);
}

// A trace of `names` numbered from `first` along a line.
std::string peptide(const std::vector<std::string>& names, int first) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    out += ca_record(static_cast<int>(k) + 1, names[k], first + static_cast<int>(k), 3.8 * k,
                     std::sin(k), 0);
  }
  return out + "TER\n";
}

std::string hint_of(const std::string& json) {
  const std::size_t at = json.find("\"numbering_hint\":");
  if (at == std::string::npos) return "<none>";
  const std::size_t value = at + 17;
  if (json.compare(value, 4, "null") == 0) return "null";
  return json.substr(value + 1, json.find('"', value + 1) - value - 1);
}

TEST(NumberingHint, RaisedWhereNamesDifferInMoreThanOnePairInTen) {
  const Files f;
  const std::vector<std::string> ten = {"ALA", "GLY", "SER", "LEU", "VAL",
                                        "PRO", "ARG", "LYS", "GLU", "ASP"};
  std::vector<std::string> one = ten, two = ten, mse = ten;
  one[3] = "TRP";
  two[3] = "TRP";
  two[7] = "TRP";
  mse[3] = "MET";
  std::vector<std::string> mse2 = mse;
  mse2[3] = "MSE";  // the same residue as MET
  const std::vector<std::string> nine(ten.begin(), ten.begin() + 9);
  std::vector<std::string> nine_other(nine.rbegin(), nine.rend());
  write_file(f.dir.file("ten.pdb"), peptide(ten, 1));
  write_file(f.dir.file("one.pdb"), peptide(one, 1));
  write_file(f.dir.file("two_off.pdb"), peptide(two, 1));
  write_file(f.dir.file("mse.pdb"), peptide(mse, 1));
  write_file(f.dir.file("mse2.pdb"), peptide(mse2, 1));
  write_file(f.dir.file("nine.pdb"), peptide(nine, 1));
  write_file(f.dir.file("nine_other.pdb"), peptide(nine_other, 1));
  // 1UBI renumbered by one: 75 pairs, nearly all of other residues.
  std::string shifted;
  for (const cafit::Residue& r : cafit::read_trace(f.dir.file("1ubi.pdb"))) {
    shifted += ca_record(r.number, std::string(r.name_view()), r.number + 1, r.x, r.y, r.z);
  }
  write_file(f.dir.file("shifted.pdb"), shifted + "TER\n");
  struct Case {
    std::vector<std::string> args;
    std::string hint;
  };
  const Case cases[] = {
      {{"ten.pdb", "ten.pdb"}, "null"},
      {{"one.pdb", "ten.pdb"}, "null"},  // 1 of 10: a mutant
      {{"two_off.pdb", "ten.pdb"},
       "names differ in 2 of 10 pairs by residue number: the structures may be numbered "
       "differently; pair them by sequence"},
      {{"mse2.pdb", "mse.pdb"}, "null"},
      {{"nine_other.pdb", "nine.pdb"}, "null"},  // fewer than 10 pairs
      {{"shifted.pdb", "1ubi.pdb"},
       "names differ in 72 of 75 pairs by residue number: the structures may be numbered "
       "differently; pair them by sequence"},
      {{"shifted.pdb", "1ubi.pdb", "--pair", "sequence"}, "null"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto r = run_cafit(args, f.dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hint_of(r.out), c.hint);
    // The text report says nothing of it.
    const auto text = run_cafit(c.args, f.dir.path);
    EXPECT_EQ(text.out.find("names differ"), std::string::npos);
  }
}

}  // namespace
