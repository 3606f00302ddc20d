// Reading lines: line ends, long lines, the end of the file and bytes kept as they stand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cafit/error.hpp>
#include <cafit/read.hpp>
#include <string>
#include <vector>

#include "support/chunked_source.hpp"
#include "support/run_binary.hpp"
#include "text/files.hpp"
#include "text/read_line.hpp"

namespace cafit {
namespace {

using cafit_test::ScratchDir;

// Every line of `in`, each as its 500-character text.
std::vector<std::string> read_lines(InputBuffer& in) {
  std::vector<std::string> lines;
  LineText line;
  while (read_line(in, line)) {
    lines.emplace_back(line.text, line_text_length);
    EXPECT_EQ(in.line, static_cast<long>(lines.size())) << "line count";
  }
  EXPECT_FALSE(read_line(in, line)) << "the end of the file is reported again";
  return lines;
}

// Every line of a file holding `bytes`.
std::vector<std::string> read_file_lines(const std::string& bytes) {
  ScratchDir dir;
  const std::string path = dir.file("in.txt");
  cafit_test::write_file(path, bytes);
  InputFile file(path);
  InputBuffer in(file);
  return read_lines(in);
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

// Read from a file, and from a source that hands the bytes out in reads of every size from
// 1 byte up, so that each line end (a CR LF pair included) falls across two reads.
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
      {"empty lines ended by crlf", "\r\n\r\nx\r\n", {"", "", "x"}},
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
    EXPECT_EQ(read_file_lines(c.bytes), want);
    for (size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
      SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
      cafit_test::ChunkedSource source(c.bytes, chunk);
      InputBuffer in(source);
      EXPECT_EQ(read_lines(in), want);
    }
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
  const std::vector<std::string> got = read_file_lines(bytes);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << "line " << k + 1;
}

// A structure file whose CR LF pair is split by the end of the first block read: the bad
// record after it must be named by its own line number.
TEST(ReadLine, CrLfSplitByTheBlockKeepsLineNumbers) {
  const std::string remark = "REMARK   1 PADDING";
  std::string bytes;
  long lines = 0;
  while (bytes.size() + 81 < InputBuffer::default_capacity) {
    bytes += remark + std::string(60, ' ') + "\r\n";
    ++lines;
  }
  // Pad the last line so that its CR is the last byte of the block and its LF the first of
  // the next.
  bytes += std::string(InputBuffer::default_capacity - 1 - bytes.size(), 'x') + "\r\n";
  ++lines;
  ASSERT_EQ(bytes[InputBuffer::default_capacity - 1], '\r');
  bytes += "ATOM      1  CA  ALA A   1       1.2.3   0.000   0.000\r\n";
  ScratchDir dir;
  cafit_test::write_file(dir.file("split.pdb"), bytes);
  try {
    read_trace(dir.file("split.pdb"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.place(), "cafit: bad field in '" + dir.file("split.pdb") + "', line " +
                             std::to_string(lines + 1));
  }
}

// Permissions do not bind root: the file is read as the user nobody when the tests run as
// root.
TEST(ReadLine, FileOpenedForWritingOnlyStopsAtFirstRead) {
  ScratchDir dir;
  dir.open_to_everyone();
  const std::string path = dir.file("w.pdb");
  cafit_test::write_file(path, "ATOM\n");
  ASSERT_EQ(::chmod(path.c_str(), 0222), 0);
  const std::string failure = cafit_test::in_unprivileged_child([&]() -> std::string {
    try {
      read_trace(path);
      return "no error";
    } catch (const Error& e) {
      if (e.message() != "cafit: error: Cannot read from file opened for WRITE") return e.what();
      if (e.place() != "cafit: cannot read '" + path + "', line 1") return e.what();
      return "";
    }
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace cafit
