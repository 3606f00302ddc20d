// Fuzz target: a whole run in process on two arbitrary structure files, its output checked.
#include <sys/mman.h>
#include <unistd.h>

#include <cafit/error.hpp>
#include <cafit/trace.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/run_flow.hpp"
#include "input/first_bytes.hpp"
#include "reference_text.hpp"
#include "text/byte_source.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"

namespace {

// Structure 1, structure 2, the displacement file, and standard output in place of fd 1.
int fds[4] = {-1, -1, -1, -1};
// Paths that reopen the first three descriptors by name. They stay here for the life of the
// process because every run's argument list holds pointers into them.
std::string names[3];

[[noreturn]] void fail(const std::string& what, const std::string& out = "") {
  std::fprintf(stderr, "fuzz_run: %s\n%s\n", what.c_str(), out.c_str());
  std::abort();
}

// Truncating first keeps the tail of a longer earlier input from surviving behind a shorter one.
// pwrite at 0 leaves the descriptor's offset alone.
void fill(int fd, const std::string& bytes) {
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    fail("cannot fill a file");
  }
}

// Reads at explicit offsets, so the descriptor's own offset, which for fds[3] is shared with
// standard output, does not move. A read error ends the text just as the end of the file does.
std::string contents(int fd) {
  std::string out;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// A final newline opens no extra line: "a\nb\n" and "a\nb" both give two lines. Callers that care
// about the last newline therefore test the text's last character themselves.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The rotation rows as printed: when all nine entries are numbers, the rows must be unit
// vectors at right angles to each other (to the three printed decimals).
void check_rotation(const std::vector<std::string>& lines, const std::string& out) {
  double u[3][3];
  for (int i = 0; i < 3; ++i) {
    const std::string& row = lines[8 + static_cast<size_t>(i)];
    if (row.size() != 24) fail("rotation row width", out);
    for (int j = 0; j < 3; ++j) {
      const std::string field = row.substr(8 * static_cast<size_t>(j), 8);
      char* end = nullptr;
      u[i][j] = std::strtod(field.c_str(), &end);
      // strtod has to use up all eight characters. A field that is not a finite number, such as
      // one of asterisks or a NaN, ends the check without a failure.
      if (end != field.c_str() + 8 || !std::isfinite(u[i][j])) return;
    }
  }
  for (int a = 0; a < 3; ++a) {
    // The dot product is symmetric, so b starts at a: three lengths and three angles. Rounding to
    // three decimals shifts an entry by at most 0.0005, which moves a dot product of unit vectors
    // by about 0.002, well inside 0.01.
    for (int b = a; b < 3; ++b) {
      const double dot = u[a][0] * u[b][0] + u[a][1] * u[b][1] + u[a][2] * u[b][2];
      if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > 0.01) fail("rotation is not orthonormal", out);
    }
  }
}

// Whether the first bytes make a file text to cafit, neither compressed nor refused.
bool plain_text(const std::string& bytes) {
  cafit::MemorySource source("f", bytes.data(), bytes.size());
  cafit::InputBuffer in(source);
  try {
    return cafit::tell_first_bytes(in, false) == cafit::Compression::none;
  } catch (const cafit::Error&) {
    return false;
  }
}

// strtol skips the blanks that pad the number, and the number must then run to the end of the
// line.
int printed_int(const std::string& line, size_t from, const std::string& out) {
  char* end = nullptr;
  const long v = std::strtol(line.c_str() + from, &end, 10);
  if (end == line.c_str() + from || *end != '\0') fail("no number in '" + line + "'", out);
  return static_cast<int>(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* labels[] = {"structure1", "structure2", "displacement", "stdout"};
  for (int k = 0; k < 4; ++k) {
    fds[k] = memfd_create(labels[k], 0);
    if (fds[k] < 0) fail("memfd_create");
    if (k < 3) names[k] = "/proc/self/fd/" + std::to_string(fds[k]);
  }
  // Standard output goes to a file the target reads back, which keeps the fuzzer's own
  // output readable.
  if (dup2(fds[3], STDOUT_FILENO) < 0) fail("dup2");
  return 0;
}

// Byte 0: 'o' asks for the displacement file. The rest is structure 1, then a line
// "=====" and structure 2; without that line both structures are the same file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool output = data[0] == 'o';
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string separator = "\n=====\n";
  const size_t at = rest.find(separator);
  // The separator starts with the newline that ends structure 1's last line, and at + 1 keeps it:
  // "A\n=====\nB" has at = 1 and splits into "A\n" and "B".
  const std::string a = at == std::string::npos ? rest : rest.substr(0, at + 1);
  const std::string b = at == std::string::npos ? rest : rest.substr(at + separator.size());
  // The reference reads text: compressed and foreign files (fuzz_compressed and the tests of
  // the first bytes look at them) are left out.
  if (!plain_text(a) || !plain_text(b)) return 0;
  fill(fds[0], a);
  fill(fds[1], b);
  // A known text that must still be there after any run that had no reason to write the
  // displacement file.
  fill(fds[2], "old content\n");
  // The offset has to go back to 0 as well: after truncation alone, the next write would land at
  // the old offset and leave zero bytes in front of the report.
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    fail("cannot empty standard output");
  }

  // The list starts with the first structure; no program name precedes it.
  std::vector<const char*> args = {names[0].c_str(), names[1].c_str()};
  if (output) args.insert(args.end(), {"-o", names[2].c_str()});
  bool stopped = false;
  struct {
    std::string place;
    std::string message;
  } stop;
  {
    const cafit::FpModeGuard fp_mode;
    cafit::OutputFile out = cafit::OutputFile::standard_output(STDOUT_FILENO, 8192);
    try {
      cafit::run_driver(cafit::Arguments{static_cast<int>(args.size()), args.data()}, out);
      out.flush();
    } catch (const cafit::Error& e) {
      stopped = true;
      stop.place = e.place();
      stop.message = e.reason();
      out.write_out_ignoring_errors();
    }
  }

  const auto numbers1 = cafit_fuzz::reference_residue_numbers(a);
  const auto numbers2 = cafit_fuzz::reference_residue_numbers(b);
  const auto count1 = static_cast<long>(numbers1.size());
  const auto count2 = static_cast<long>(numbers2.size());
  const std::string out = contents(fds[3]);
  if (stopped) {
    // This refusal is right only if at least one structure really exceeds the limit by the
    // reference's own count.
    if (starts_with(stop.message, "More than ")) {
      if (count1 <= cafit::max_residues && count2 <= cafit::max_residues) {
        fail("refused as too long: " + stop.place);
      }
    } else if (stop.message != "Bad value during integer read" &&
               stop.message != "Bad value during floating point read" &&
               stop.message != "Range error during floating point read" &&
               !starts_with(stop.message, "A coordinate outside ") &&
               !starts_with(stop.message, "The file ends inside ") &&
               stop.place.find("bad models in ") == std::string::npos) {
      fail("stopped: " + stop.place + ": " + stop.message);
    }
    if (stop.place.empty()) fail("a stop without its place");
    return 0;
  }
  // The opposite direction: a run that got through must not have had a structure over the limit.
  if (count1 > cafit::max_residues || count2 > cafit::max_residues) fail("too long, not refused");

  const long pairs = cafit_fuzz::reference_pair_count(numbers1, numbers2);
  // The message has to be the whole output, and the reference must then find no pair either.
  if (out == " There is no common residues in the input structures\n") {
    if (pairs != 0) fail("no pair found, want " + std::to_string(pairs));
    if (contents(fds[2]) != "old content\n") fail("displacement file written without a fit");
    return 0;
  }
  const std::vector<std::string> lines = lines_of(out);
  // The layout is an empty line, five labelled lines, another empty line and four vector lines.
  // The count comes first because the checks below index lines up to 10.
  if (lines.size() != 11 || out.back() != '\n') fail("report is not 11 lines", out);
  if (!lines[0].empty() || !lines[6].empty()) fail("report's empty lines", out);
  const char* prefixes[] = {
      "Structure1: ", "Structure2: ", "Number of residues in common= ",
      "RMSD of the common residues= ", "Distant RMSD of the common residues= "};
  for (size_t k = 0; k < 5; ++k) {
    if (!starts_with(lines[k + 1], prefixes[k])) fail("report line " + std::to_string(k + 2), out);
  }
  // The count is read from index 32, past the 12-character label and the 20 characters after it.
  if (printed_int(lines[1], 32, out) != count1 || printed_int(lines[2], 32, out) != count2) {
    fail("lengths differ from the records counted: " + std::to_string(count1) + ", " +
             std::to_string(count2),
         out);
  }
  // The label is exactly 30 characters long, so reading starts right behind it.
  if (printed_int(lines[3], 30, out) != pairs) {
    fail("pair count differs, want " + std::to_string(pairs), out);
  }
  for (size_t k = 7; k < 11; ++k) {
    if (lines[k].size() != 24) fail("vector line width", out);
  }
  check_rotation(lines, out);

  if (output) {
    const std::string listing = contents(fds[2]);
    const std::vector<std::string> rows = lines_of(listing);
    // One row per residue of structure 1, paired or not, plus TER. The size is compared first, so
    // rows.back() is never called on an empty list.
    if (static_cast<long>(rows.size()) != count1 + 1 || rows.back() != "TER" ||
        listing.back() != '\n') {
      fail("displacement file is not one line per residue and TER", listing);
    }
    // The bound leaves out the last row, the TER checked above.
    for (size_t k = 0; k + 1 < rows.size(); ++k) {
      const std::string& row = rows[k];
      // The width test comes first, which makes the accesses at columns 11 and 54 valid.
      if (row.size() != 63 || !starts_with(row, "ATOM  ") || row.compare(11, 6, "  CA  ") != 0 ||
          row[54] != '#') {
        fail("displacement line " + std::to_string(k + 1) + " layout", listing);
      }
    }
  } else if (contents(fds[2]) != "old content\n") {
    fail("displacement file written unasked");
  }
  return 0;
}
