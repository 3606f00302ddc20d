// Reading lines: line ends, long lines, the end of the file and bytes kept as they stand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "text/files.hpp"
#include "text/read_line.hpp"
#include "text/stop.hpp"

namespace cafit {
namespace {

using cafit_test::ScratchDir;

// Reads every line of a file holding `bytes`; each line as its 500-character text.
std::vector<std::string> read_all(const std::string& bytes) {
  ScratchDir dir;
  const std::string path = dir.file("in.txt");
  cafit_test::write_file(path, bytes);
  InputFile file;
  open_input_file(file, path);
  std::vector<std::string> lines;
  LineText line;
  while (read_line(file, line)) lines.emplace_back(line.text, line_text_length);
  EXPECT_FALSE(read_line(file, line)) << "the end of the file is reported again";
  close_file(file);
  return lines;
}

std::string padded(const std::string& s) {
  std::string out = s;
  out.resize(line_text_length, ' ');
  return out;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(ReadLine, LineEndsAndLengths) {
  const std::string c150(150, 'c');
  const std::string c100(100, 'c');
  const LineCase cases[] = {
      {"empty file", "", {}},
      {"lf", "ab\ncd\n", {"ab", "cd"}},
      {"no final line end", "ab\ncd", {"ab", "cd"}},
      {"crlf", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"lone cr", "ab\rcd\r", {"ab", "cd"}},
      {"empty line in the middle", "ab\n\ncd\n", {"ab", "", "cd"}},
      {"only a line feed", "\n", {""}},
      {"30 characters", std::string(30, 'x') + "\n", {std::string(30, 'x')}},
      {"150 characters keep 100", c150 + "\nnext\n", {c100, "next"}},
      {"exactly 100 then lf", c100 + "\nnext\n", {c100, "next"}},
      {"exactly 100 then crlf", c100 + "\r\nnext\n", {c100, "next"}},
      {"long line ended by cr alone swallows up to the next lf",
       c150 + "\rlost\rlost\nkept\n",
       {c100, "kept"}},
      {"long line at the end without line end", c150, {c100}},
      {"tabs and nul bytes kept", std::string("a\tb\0c\n", 6), {std::string("a\tb\0c", 5)}},
      {"cr then end of file", "ab\r", {"ab"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want;
    for (const std::string& l : c.lines) want.push_back(padded(l));
    EXPECT_EQ(read_all(c.bytes), want);
  }
}

// Lines cross the boundaries of the read buffer at every offset.
TEST(ReadLine, LinesAcrossBufferBoundaries) {
  std::string bytes;
  std::vector<std::string> want;
  const char* ends[] = {"\n", "\r\n", "\r"};
  for (int k = 0; k < 40000; ++k) {
    // Lines are never empty, so a lone CR is never followed by a line feed of its own; a
    // line of 100 characters or more ends with a line feed, since its rest is passed over.
    const size_t length = 1 + static_cast<size_t>(k % 140);
    const std::string l(length, static_cast<char>('a' + k % 26));
    bytes += l + (length >= 100 ? "\n" : ends[k % 3]);
    want.push_back(padded(l.substr(0, 100)));
  }
  const std::vector<std::string> got = read_all(bytes);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << "line " << k + 1;
}

TEST(ReadLine, FileOpenedForWritingOnlyStopsAtFirstRead) {
  if (cafit_test::running_as_root()) GTEST_SKIP() << "permissions do not bind root";
  ScratchDir dir;
  const std::string path = dir.file("w.pdb");
  cafit_test::write_file(path, "ATOM\n");
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  set_stop_handler(throw_run_stopped);
  InputFile file;
  open_input_file(file, path);
  LineText line;
  try {
    read_line(file, line);
    ADD_FAILURE() << "no stop";
  } catch (const RunStopped& stop) {
    EXPECT_EQ(stop.message, "Cannot read from file opened for WRITE");
  }
  set_stop_handler(nullptr);
  reset_files();
}

}  // namespace
}  // namespace cafit
