// Running the built cafit binary as a user would, and scratch files for the tests.
#include "support/run_binary.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cafit_test {

// Starts the binary in forked children, gathers what they write through pipes, and makes and
// clears the files the tests need. In run_cafit the child redirects its descriptors and executes
// the program, while the parent drains both pipes, reaps the child and then hands JSON output to
// json_schema_fault, which runs a Python checker on a temporary copy. Code in a child ends in exec
// or _exit, so it never returns into the test process. Both ways of running unprivileged go
// through drop_root.
std::string cafit_binary() {
  const char* from_env = std::getenv("CAFIT_BINARY");
  // The environment wins over the path compiled in. run_cafit's child changes directory before it
  // asks, so a relative path is resolved against that run's cwd.
  return from_env != nullptr ? from_env : CAFIT_BINARY;
}

void exec_cafit(const std::vector<std::string>& args) {
  const std::string binary = cafit_binary();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent, which exit would run and flush a second time.
  _exit(127);
}

namespace {

// The user and group nobody and nogroup on Debian.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// In a child: gives up root for nobody; false if that fails.
bool drop_root() {
  if (geteuid() != 0) return true;
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  return setgroups(0, nullptr) == 0 && setgid(nogroup) == 0 && setuid(nobody) == 0 &&
         geteuid() == nobody;
}

}  // namespace

std::string in_unprivileged_child(const std::function<std::string()>& body) {
  int result_pipe[2];
  if (pipe(result_pipe) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(result_pipe[0]);
    std::string result = drop_root() ? body() : "cannot become nobody";
    // Success travels as "ok" and the parent turns it back into an empty string, so a body that
    // itself returns "ok" also counts as successful.
    if (result.empty()) result = "ok";
    const ssize_t written = write(result_pipe[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  // While the parent holds a write end, read never reports end of file and the loop below would
  // hang.
  close(result_pipe[1]);
  std::string result;
  char buf[4096];
  for (ssize_t n; (n = read(result_pipe[0], buf, sizeof buf)) > 0;) {
    result.append(buf, static_cast<size_t>(n));
  }
  close(result_pipe[0]);
  int wstatus = 0;
  // Waiting comes after reading: a child whose result overfills the pipe blocks in write until the
  // parent drains it.
  waitpid(pid, &wstatus, 0);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return "child failed: " + result;
  return result == "ok" ? std::string() : result;
}

std::string json_schema_fault(const std::string& text) {
  char path[] = "/tmp/cafit-json-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  close(fd);
  write_file(path, text);
  const std::string command = "/usr/bin/python3 '" CAFIT_SOURCE_DIR
                              "/tests/support/check_json.py' '" CAFIT_SOURCE_DIR
                              "/doc/cafit.schema.json' '" +
                              std::string(path) + "' 2>&1";
  std::string fault;
  FILE* checker = popen(command.c_str(), "r");
  if (checker == nullptr) {
    fault = "the schema check could not start";
  } else {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, checker)) > 0;) fault.append(buf, n);
    const int status = pclose(checker);
    // Any output counts as a fault, even with status 0; this line covers a checker that fails
    // silently.
    if (status != 0 && fault.empty()) fault = "the schema check failed";
  }
  unlink(path);
  return fault;
}

RunResult run_cafit(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& stdout_path, bool unprivileged) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    // Done before the open below, so a relative stdout_path also lands in cwd.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (!stdout_path.empty()) {
      const int fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (unprivileged) {
      // The program is opened while still root: the user nobody may not be able to walk the
      // directories of the build tree, only to run the file.
      const std::string binary = cafit_binary();
      const int program = open(binary.c_str(), O_RDONLY);
      if (program < 0 || !drop_root()) _exit(126);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      // Runs the file by its open descriptor, so nobody needs no access to the directories above
      // it.
      fexecve(program, argv.data(), environ);
      _exit(127);
    }
    exec_cafit(args);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  // Both pipes are watched together: reading one to its end first could deadlock with a child
  // blocked on the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[k]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[k].fd);
        // poll skips negative descriptors, so a finished stream stays in the array without waking
        // the loop.
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // Whatever a test asks of it, every object a run with --json prints is one the shipped
  // schema takes. (Not every such run prints one: the usage, the count message and -h stay as
  // they are, and "--json" may be a file name or -o's value.)
  if (stdout_path.empty() && result.out.rfind('{', 0) == 0 &&
      std::find(args.begin(), args.end(), "--json") != args.end()) {
    const std::string fault = json_schema_fault(result.out);
    if (!fault.empty()) {
      std::string command;
      for (const std::string& a : args) command += " " + a;
      ADD_FAILURE() << "cafit" << command << ": " << fault;
    }
  }
  return result;
}

ScratchDir::ScratchDir() {
  char templ[] = "/tmp/cafit-test-XXXXXX";
  const char* made = mkdtemp(templ);
  if (made == nullptr) throw std::runtime_error("mkdtemp");
  path = made;
}

ScratchDir::~ScratchDir() {
  // Tests may leave directories without permissions, which rm could not enter, so chmod goes
  // first. Its own failure is ignored; the status is that of rm.
  const std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

void ScratchDir::open_to_everyone() const {
  if (chmod(path.c_str(), 0777) != 0) throw std::runtime_error("chmod " + path);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // For an empty file this sets only the fail state of s, and str() still gives "".
  s << f.rdbuf();
  return s.str();
}

bool running_as_root() {
  return geteuid() == 0;
}

std::string ca_record(int serial, const std::string& resname, int resnum, double x, double y,
                      double z, char altloc, const std::string& atom) {
  char line[128];
  // Widths are minimums: x = 1.5 fills its eight columns as "   1.500", but a serial of 100000
  // takes six and shifts all later columns by one.
  std::snprintf(line, sizeof line,
                "ATOM  %5d %4s%c%3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n", serial,
                atom.c_str(), altloc, resname.c_str(), resnum, x, y, z);
  return line;
}

}  // namespace cafit_test
