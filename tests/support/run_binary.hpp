// Running the built cafit binary as a user would, and scratch files for the tests.
#ifndef CAFIT_TESTS_SUPPORT_RUN_BINARY_HPP_
#define CAFIT_TESTS_SUPPORT_RUN_BINARY_HPP_

#include <functional>
#include <string>
#include <vector>

namespace cafit_test {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the process did not exit normally
};

// Runs `binary` with `args` in directory `cwd`; standard output goes to `stdout_path` when
// that is given, else it is captured. With `unprivileged`, a run started as root runs as
// the user nobody, so that file permissions bind it.
RunResult run_cafit(const std::vector<std::string>& args, const std::string& cwd = ".",
                    const std::string& stdout_path = "", bool unprivileged = false);

// What the schema shipped in doc/cafit.schema.json finds wrong with `text` as cafit --json
// prints it (one object on one line), or "" when nothing; run_cafit checks so what every run
// with --json prints as an object, and fails the test at hand for a fault.
std::string json_schema_fault(const std::string& text);

// Runs `body` in a forked child that, when the tests run as root, first becomes the user
// nobody; returns what body returned (empty for success), or why the child failed.
std::string in_unprivileged_child(const std::function<std::string()>& body);

// The cafit binary under test.
std::string cafit_binary();

// In a forked child: replaces the process by cafit with `args` (exit 127 if that fails).
[[noreturn]] void exec_cafit(const std::vector<std::string>& args);

// A fresh empty directory for one test, removed by the destructor.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
  // Lets every user in (for runs as nobody).
  void open_to_everyone() const;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool running_as_root();

// One C-alpha ATOM record in the usual columns.
std::string ca_record(int serial, const std::string& resname, int resnum, double x, double y,
                      double z, char altloc = ' ', const std::string& atom = " CA ");

}  // namespace cafit_test

#endif  // CAFIT_TESTS_SUPPORT_RUN_BINARY_HPP_
