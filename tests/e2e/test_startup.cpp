// What a run asks the processor: nothing beyond what the C library asks at every start.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::ScratchDir;
using cafit_test::write_file;

// Whether `path` is an executable at fixed addresses (not position-independent), whose
// instruction addresses objdump prints are those the process runs them at.
bool at_fixed_addresses(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Elf64_Ehdr header{};
  f.read(reinterpret_cast<char*>(&header), sizeof header);
  return f && header.e_type == ET_EXEC;
}

int run_shell(const ScratchDir& dir, const std::string& commands) {
  write_file(dir.file(".commands"), "cd '" + dir.path + "' || exit 1\n" + commands + "\n");
  const int status = std::system(("bash '" + dir.file(".commands") + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The CPUID instructions a run of `program` with `args` (run in `dir`) executes in the
// program's own code: a breakpoint on each one objdump finds, counted by gdb. Each CPUID
// leaves a virtual machine for the hypervisor, a few microseconds. -1 when the run did not
// end normally under gdb.
int cpuid_count(const ScratchDir& dir, const std::string& program, const std::string& args) {
  if (run_shell(dir, "objdump -d --no-show-raw-insn '" + program +
                         "' | awk '/\\tcpuid/ { sub(\":\", \"\", $1); print $1 }' > sites") != 0) {
    return -1;
  }
  std::string script = "set pagination off\nset confirm off\n";
  std::ifstream sites(dir.file("sites"));
  for (std::string at; std::getline(sites, at);) {
    script += "break *0x" + at + "\ncommands\nsilent\necho CPUID\\n\ncontinue\nend\n";
  }
  script += "run " + args + " > out 2> err\nquit\n";
  write_file(dir.file("script.gdb"), script);
  if (run_shell(dir, "gdb -batch -nx -x script.gdb '" + program + "' > log 2>&1") != 0) return -1;
  const std::string log = read_file(dir.file("log"));
  if (log.find("exited normally") == std::string::npos) return -1;
  int count = 0;
  for (std::size_t at = log.find("CPUID\n"); at != std::string::npos;
       at = log.find("CPUID\n", at + 1)) {
    ++count;
  }
  return count;
}

// Plain runs, runs with the scores (whose search has vector builds of its own) and the reading
// of an xz file ask nothing the C library has not already asked: the vector builds are chosen
// from its table, and liblzma's CRC-64 (whose own start-up code asks the processor) is not
// linked.
TEST(StartUp, NoRunAsksTheProcessorMoreThanAnEmptyProgram) {
  const std::string cafit = CAFIT_BINARY;
  const std::string empty = CAFIT_EMPTY_PROGRAM;
  if (!at_fixed_addresses(cafit) || !at_fixed_addresses(empty)) {
    GTEST_SKIP() << "a position-independent build: its addresses are known only as it runs";
  }
  if (std::system("command -v gdb > /dev/null && command -v objdump > /dev/null") != 0) {
    GTEST_SKIP() << "gdb or objdump is not installed";
  }
  ScratchDir dir;
  const std::string examples = CAFIT_EXAMPLES;
  write_file(dir.file("u.pdb"), read_file(examples + "/1ubi.pdb"));
  write_file(dir.file("m.pdb"), read_file(examples + "/2k39_model1.pdb"));
  ASSERT_EQ(run_shell(dir, "xz -c u.pdb > u.xz"), 0);
  const int floor = cpuid_count(dir, empty, "");
  ASSERT_GE(floor, 0) << read_file(dir.file("log"));
  RecordProperty("cpuid_of_the_c_library", floor);
  for (const std::string args : {"u.pdb m.pdb", "--scores u.pdb m.pdb", "u.xz m.pdb"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(cpuid_count(dir, cafit, args), floor) << read_file(dir.file("log"));
    EXPECT_NE(read_file(dir.file("out")).find("Number of residues in common=   76"),
              std::string::npos);
  }
}

}  // namespace
