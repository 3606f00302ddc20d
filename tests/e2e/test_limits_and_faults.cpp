// Capacities and I/O faults end to end: huge lines, NUL bytes, full devices, closed streams.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.hpp"

namespace {

// What a reader that opens the FIFO late gets: opened without waiting for a writer, read
// until its writer closes it, or "" when no writer comes within five seconds (a writer that
// did not wait for its reader has come and gone by then).
std::string read_fifo_late(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "open failed";
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      break;
    }
  }
  ::close(fd);
  return got;
}

using cafit_test::ca_record;
using cafit_test::read_file;
using cafit_test::run_cafit;
using cafit_test::RunResult;
using cafit_test::ScratchDir;
using cafit_test::write_file;

const std::string no_pair = " There is no common residues in the input structures\n";

std::string record1() {
  return ca_record(1, "MET", 1, 1.5, -2.25, 3.125);
}
std::string record2() {
  return ca_record(2, "GLN", 2, 4.75, -1.5, 2.0) + ca_record(3, "ILE", 3, 6.0, 1.875, 0.5);
}

// Two four-residue structures, the second near a quarter turn and a shift of the first.
void write_pair(const ScratchDir& dir) {
  write_file(dir.file("a.pdb"),
             record1() + record2() + ca_record(4, "LYS", 4, 9.5, 2.0, -1.0) + "TER\n");
  write_file(dir.file("b.pdb"), ca_record(1, "MET", 1, 2.25, 1.5, 4.0) +
                                    ca_record(2, "GLN", 2, 1.5, 4.75, 3.0) +
                                    ca_record(3, "ILE", 3, -1.875, 6.0, 1.5) +
                                    ca_record(4, "LYS", 4, -2.0, 9.5, 0.25) + "TER\n");
}

// The report of a run on the pair without any fault, and its displacement listing.
struct Reference {
  std::string report;
  std::string listing;
};

Reference reference_run(const ScratchDir& dir) {
  const RunResult r = run_cafit({"a.pdb", "b.pdb", "-o", "reference.pdb"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return {r.out, read_file(dir.file("reference.pdb"))};
}

TEST(Limits, TenMegabyteLineIsCutAndPassedOver) {
  // Structure 1 is the clean file with one line stretched to 10 MB; the run must equal the
  // run on the clean file. Carriage returns and NUL bytes in the stretch do not end the
  // line: only a line feed does, or the end of the file.
  std::string stretch(10 << 20, 'x');
  for (size_t k = 5000; k < stretch.size(); k += 65537) stretch[k] = '\r';
  for (size_t k = 7000; k < stretch.size(); k += 99991) stretch[k] = '\0';
  const std::string rec1 = record1();
  const std::string rec1_unended = rec1.substr(0, rec1.size() - 1);
  struct Case {
    const char* name;
    std::string clean;
    std::string stretched;
  };
  const Case cases[] = {
      {"kept record stretched", rec1 + record2() + "TER\n",
       rec1_unended + stretch + "\n" + record2() + "TER\n"},
      {"remark stretched before the records", "REMARK\n" + rec1 + record2() + "TER\n",
       "REMARK" + stretch + "\n" + rec1 + record2() + "TER\n"},
      {"last record stretched to the end of the file", record2() + rec1,
       record2() + rec1_unended + stretch},
      {"TER stretched", rec1 + "TER\n" + record2(), rec1 + "TER" + stretch + "\n" + record2()},
      {"one line, no record", "", "ATOM  " + stretch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir clean;
    ScratchDir stretched;
    write_pair(clean);
    write_pair(stretched);
    write_file(clean.file("a.pdb"), c.clean);
    write_file(stretched.file("a.pdb"), c.stretched);
    const RunResult want = run_cafit({"a.pdb", "b.pdb", "-o", "d.pdb"}, clean.path);
    const RunResult got = run_cafit({"a.pdb", "b.pdb", "-o", "d.pdb"}, stretched.path);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, want.out);
    if (want.out != no_pair) {
      EXPECT_NE(want.out.find("Structure1: a.pdb       Length="), std::string::npos) << want.out;
      EXPECT_EQ(read_file(stretched.file("d.pdb")), read_file(clean.file("d.pdb")));
    }
  }
}

TEST(Limits, NulBytes) {
  const std::string rec = record1();
  // Columns from 1: 17 alternate location, 18-20 residue name, 23-26 number, 31-38 x.
  auto with_nul_at = [&rec](size_t column) {
    std::string r = rec;
    r[column - 1] = '\0';
    return r;
  };
  struct Case {
    const char* name;
    std::string a;
    int status;
    std::string err;
  };
  const std::string int_stop =
      "cafit: bad field in 'a.pdb', line 1\ncafit: error: Bad value during integer read\n";
  const std::string real_stop =
      "cafit: bad field in 'a.pdb', line 1\ncafit: error: Bad value during floating point read\n";
  const Case cases[] = {
      {"1 MB of NUL bytes, no line end", std::string(1 << 20, '\0'), 0, ""},
      {"lines of NUL bytes",
       [] {
         std::string s;
         for (int k = 0; k < 20000; ++k)
           s += std::string(static_cast<size_t>(k % 150), '\0') + "\n";
         return s;
       }(),
       0, ""},
      {"NUL as alternate location: record passed over", with_nul_at(17), 0, ""},
      {"NUL in the atom name: record passed over", with_nul_at(14), 0, ""},
      {"NUL in the residue number", with_nul_at(24), 2, int_stop},
      {"NUL in x", with_nul_at(33), 2, real_stop},
      {"NUL in z", with_nul_at(50), 2, real_stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_pair(dir);
    write_file(dir.file("a.pdb"), c.a);
    const RunResult r = run_cafit({"a.pdb", "b.pdb"}, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.status == 0 ? no_pair : "");
    // The same file as structure 2 ends the same way.
    const RunResult swapped = run_cafit({"b.pdb", "a.pdb"}, dir.path);
    EXPECT_EQ(swapped.status, c.status);
    EXPECT_EQ(swapped.out, r.out);
  }
}

TEST(Limits, NulBytesInTheResidueNameAreWrittenAsTheyStand) {
  ScratchDir dir;
  write_pair(dir);
  std::string a = read_file(dir.file("a.pdb"));
  a[17] = '\0';  // column 18: "MET" becomes "\0ET"
  write_file(dir.file("a.pdb"), a);
  const RunResult r = run_cafit({"a.pdb", "b.pdb", "-o", "d.pdb"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string d = read_file(dir.file("d.pdb"));
  EXPECT_EQ(d.substr(0, 21), std::string("ATOM      1  CA  \0ET ", 21));
}

TEST(IoFaults, OutputFileOnADevice) {
  ScratchDir dir;
  write_pair(dir);
  const Reference ref = reference_run(dir);
  // A device takes the listing without being cut first; /dev/full then refuses the write
  // once the whole report is out.
  const RunResult null_run = run_cafit({"a.pdb", "b.pdb", "-o", "/dev/null"}, dir.path);
  EXPECT_EQ(null_run.status, 0);
  EXPECT_EQ(null_run.err, "");
  EXPECT_EQ(null_run.out, ref.report);
  const RunResult full_run = run_cafit({"a.pdb", "b.pdb", "-o", "/dev/full"}, dir.path);
  EXPECT_EQ(full_run.status, 2);
  EXPECT_EQ(full_run.err,
            "cafit: cannot write '/dev/full'\ncafit: error: No space left on device\n");
  EXPECT_EQ(full_run.out, ref.report);
}

TEST(IoFaults, StandardOutputOnAFullDevice) {
  ScratchDir dir;
  write_pair(dir);
  const Reference ref = reference_run(dir);
  write_file(dir.file("far.pdb"), ca_record(1, "ALA", 500, 0, 0, 0));
  const std::string full_err =
      "cafit: cannot write standard output\ncafit: error: No space left on device\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"report", {"a.pdb", "b.pdb"}, full_err},
      {"report and listing", {"a.pdb", "b.pdb", "-o", "d.pdb"}, full_err},
      {"usage text", {}, full_err},
      {"count message", {"a.pdb"}, full_err},
      {"no-pair message", {"a.pdb", "far.pdb"}, full_err},
      {"stopped run keeps its own diagnostic",
       {"a.pdb", "missing.pdb"},
       "cafit: cannot open 'missing.pdb'\ncafit: error: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_cafit(c.args, dir.path, "/dev/full");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  // The listing is complete although standard output failed.
  EXPECT_EQ(read_file(dir.file("d.pdb")), ref.listing);
}

TEST(IoFaults, SameFileAsInputAndOutput) {
  // Both structures are read and closed before the output file is opened, so the report is
  // that of the untouched inputs and the file afterwards holds the listing alone.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> reference_args;
  };
  const Case cases[] = {
      {"output over structure 1", {"a.pdb", "b.pdb", "-o", "a.pdb"}, {"a.pdb", "b.pdb"}},
      {"output over structure 2", {"a.pdb", "b.pdb", "-o", "b.pdb"}, {"a.pdb", "b.pdb"}},
      {"one file for all three", {"a.pdb", "a.pdb", "-o", "a.pdb"}, {"a.pdb", "a.pdb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_pair(dir);
    std::vector<std::string> ref_args = c.reference_args;
    ref_args.insert(ref_args.end(), {"-o", "reference.pdb"});
    const RunResult ref = run_cafit(ref_args, dir.path);
    ASSERT_EQ(ref.status, 0) << ref.err;
    const RunResult r = run_cafit(c.args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ref.out);
    EXPECT_EQ(read_file(dir.file(c.args[3])), read_file(dir.file("reference.pdb")));
  }
}

// Runs cafit with some of its standard streams closed, or with standard output into a pipe
// that nobody reads; what it writes to the other streams is captured in files of `dir`.
// With `file_size_limit`, the files it writes may grow to that many bytes (RLIMIT_FSIZE),
// and a write past it fails as on a full disk.
RunResult run_with_streams(const std::vector<int>& closed, const std::vector<std::string>& args,
                           const ScratchDir& dir, bool stdout_to_broken_pipe = false,
                           long file_size_limit = -1) {
  const std::string out_path = dir.file("captured.out");
  const std::string err_path = dir.file("captured.err");
  int broken[2] = {-1, -1};
  if (stdout_to_broken_pipe) {
    if (pipe(broken) != 0) throw std::runtime_error("pipe");
    close(broken[0]);  // before the fork, so that no process ever holds the reading end
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(127);
    const int out = stdout_to_broken_pipe
                        ? broken[1]
                        : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    for (int fd : closed) close(fd);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a command, whatever the test runner does
    if (file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(file_size_limit),
                         static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    }
    cafit_test::exec_cafit(args);
  }
  if (stdout_to_broken_pipe) close(broken[1]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (!stdout_to_broken_pipe) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

TEST(IoFaults, StandardOutputIntoAPipeWithoutReader) {
  ScratchDir dir;
  write_pair(dir);
  const Reference ref = reference_run(dir);
  const std::string broken_err = "cafit: cannot write standard output\ncafit: error: Broken pipe\n";
  RunResult r = run_with_streams({}, {"a.pdb", "b.pdb", "-o", "d.pdb"}, dir, true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, broken_err);
  EXPECT_EQ(read_file(dir.file("d.pdb")), ref.listing);
  r = run_with_streams({}, {"a.pdb"}, dir, true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, broken_err);
}

TEST(IoFaults, ClosedStandardStreams) {
  ScratchDir dir;
  write_pair(dir);
  const Reference ref = reference_run(dir);
  const std::string closed_err =
      "cafit: cannot write standard output\ncafit: error: Bad file descriptor\n";

  // A closed standard output: no file may take its place, and nothing written there counts
  // as written.
  RunResult r = run_with_streams({1}, {"a.pdb", "b.pdb", "-o", "d.pdb"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, closed_err);
  EXPECT_EQ(read_file(dir.file("d.pdb")), ref.listing);
  r = run_with_streams({1}, {}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, closed_err);
  r = run_with_streams({0, 1}, {"a.pdb", "b.pdb"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, closed_err);

  // A closed standard input plays no part.
  r = run_with_streams({0}, {"a.pdb", "b.pdb"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ref.report);

  // A closed standard error: the structure file opened read-write must not receive the
  // diagnostic of its own bad field.
  const std::string bad = "ATOM      1  CA  MET A   1       1.5x0   2.000   3.000\n";
  write_file(dir.file("bad.pdb"), bad);
  r = run_with_streams({2}, {"bad.pdb", "b.pdb"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("bad.pdb")), bad);
  r = run_with_streams({0, 1, 2}, {"bad.pdb", "b.pdb", "-o", "d2.pdb"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(dir.file("bad.pdb")), bad);
  struct stat st;
  EXPECT_NE(stat(dir.file("d2.pdb").c_str(), &st), 0) << "no output file before the report";
}

// The names in a directory, hidden ones included.
std::set<std::string> entries(const std::string& path) {
  std::set<std::string> names;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Forty residues: a listing of about 2.7 kB, a report of 0.3 kB.
void write_long_pair(const ScratchDir& dir) {
  std::string a;
  std::string b;
  for (int k = 1; k <= 40; ++k) {
    a += ca_record(k, "ALA", k, 3.8 * k, 1.5 * (k % 3), 0.5 * (k % 5));
    b += ca_record(k, "ALA", k, 3.8 * k + 0.25 * (k % 2), 1.5 * (k % 3) + 1.0, 0.5 * (k % 5));
  }
  write_file(dir.file("a.pdb"), a + "TER\n");
  write_file(dir.file("b.pdb"), b + "TER\n");
}

// The long pair in `dir`, and the report and listing of a run on it without fault (the
// listing in want.pdb).
Reference long_pair_reference(const ScratchDir& dir) {
  write_long_pair(dir);
  const RunResult ok = run_cafit({"a.pdb", "b.pdb", "-o", "want.pdb"}, dir.path);
  EXPECT_EQ(ok.status, 0) << ok.err;
  return {ok.out, read_file(dir.file("want.pdb"))};
}

// The displacement file is written beside its name and renamed over it when whole: a write
// that fails (here past a file-size limit, as on a full disk) leaves no file where there was
// none, the old one as it was where there was one, and nothing beside them.
TEST(IoFaults, DisplacementFileIsWrittenWhole) {
  ScratchDir dir;
  const Reference ref = long_pair_reference(dir);
  const std::string& listing = ref.listing;
  ASSERT_GT(listing.size(), 2000u);
  const std::string too_large = "cafit: cannot write 'd.pdb'\ncafit: error: File too large\n";
  RunResult r = run_with_streams({}, {"a.pdb", "b.pdb", "-o", "d.pdb"}, dir, false, 1000);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, too_large);
  EXPECT_EQ(r.out, ref.report);
  const std::set<std::string> before = {"a.pdb", "b.pdb", "want.pdb", "captured.out",
                                        "captured.err"};
  EXPECT_EQ(entries(dir.path), before);

  write_file(dir.file("d.pdb"), "an earlier run's listing\n");
  ASSERT_EQ(chmod(dir.file("d.pdb").c_str(), 0640), 0);
  r = run_with_streams({}, {"a.pdb", "b.pdb", "-o", "d.pdb"}, dir, false, 1000);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, too_large);
  EXPECT_EQ(read_file(dir.file("d.pdb")), "an earlier run's listing\n");
  std::set<std::string> with_old = before;
  with_old.insert("d.pdb");
  EXPECT_EQ(entries(dir.path), with_old);
  // Written whole, it replaces the old file and keeps its mode.
  r = run_cafit({"a.pdb", "b.pdb", "-o", "d.pdb"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("d.pdb")), listing);
  EXPECT_EQ(mode_of(dir.file("d.pdb")), 0640u);
  EXPECT_EQ(entries(dir.path), with_old);
}

// What is not a regular file of one name is written in place, as ever: through a link, into
// a file with two names, a FIFO, standard output.
TEST(IoFaults, DisplacementFileInPlace) {
  ScratchDir dir;
  const Reference ref = long_pair_reference(dir);
  const std::string& listing = ref.listing;

  write_file(dir.file("target.pdb"), "old\n");
  ASSERT_EQ(symlink("target.pdb", dir.file("link.pdb").c_str()), 0);
  RunResult r = run_cafit({"a.pdb", "b.pdb", "-o", "link.pdb"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link.pdb").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir.file("target.pdb")), listing);

  write_file(dir.file("one.pdb"), "old\n");
  ASSERT_EQ(link(dir.file("one.pdb").c_str(), dir.file("two.pdb").c_str()), 0);
  r = run_cafit({"a.pdb", "b.pdb", "-o", "one.pdb"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("two.pdb")), listing);

  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
  std::string through_fifo;
  std::thread reader([&] { through_fifo = read_file(dir.file("fifo")); });
  r = run_cafit({"a.pdb", "b.pdb", "-o", "fifo"}, dir.path);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(through_fifo, listing);
  // A reader that comes after cafit has done the rest of its work still gets every byte:
  // cafit waits for it, as any writer of a FIFO does.
  std::thread late([&] { r = run_cafit({"a.pdb", "b.pdb", "-o", "fifo"}, dir.path); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  through_fifo = read_fifo_late(dir.file("fifo"));
  late.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(through_fifo, listing);

  r = run_cafit({"a.pdb", "b.pdb", "-o", "/dev/stdout"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, listing + ref.report);  // the report is held back to the end of the run
  const std::set<std::string> all = {"a.pdb",    "b.pdb",   "want.pdb", "target.pdb",
                                     "link.pdb", "one.pdb", "two.pdb",  "fifo"};
  EXPECT_EQ(entries(dir.path), all);
}

}  // namespace
