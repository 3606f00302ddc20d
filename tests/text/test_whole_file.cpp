// A file written piece by piece, whole or not at all: nothing new under its name before
// commit(), nothing left beside it when dropped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cafit/error.hpp>
#include <cafit/files.hpp>
#include <cerrno>
#include <set>
#include <string>

#include "support/run_binary.hpp"

namespace {

using cafit_test::read_file;
using cafit_test::ScratchDir;

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d != nullptr ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  if (d != nullptr) closedir(d);
  return names;
}

TEST(WholeFile, SeenOnlyWhenCommitted) {
  ScratchDir dir;
  const std::string path = dir.file("m.tsv");
  cafit_test::write_file(path, "old\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Dropped after some pieces, finished or not: the old file as it was, nothing beside it.
  for (const bool finished : {false, true}) {
    {
      cafit::WholeFile file(path);
      file.write("new ");
      if (finished) file.finish();
      EXPECT_EQ(names_in(dir.path).size(), 2u);
      EXPECT_EQ(read_file(path), "old\n");
    }
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"m.tsv"});
    EXPECT_EQ(read_file(path), "old\n");
  }
  // Pieces small and larger than any buffer, from a file moved into place: all of them, in
  // order, under the name once committed, with the old file's mode.
  const std::string big(200000, 'x');
  cafit::WholeFile written(path);
  cafit::WholeFile file = std::move(written);
  file.write("a");
  file.write(big);
  file.write("b");
  file.finish();
  EXPECT_EQ(read_file(path), "old\n");
  file.commit();
  EXPECT_EQ(read_file(path), "a" + big + "b");
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"m.tsv"});
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A new file, committed without a piece: there, empty.
  cafit::WholeFile(dir.file("empty")).commit();
  EXPECT_EQ(read_file(dir.file("empty")), "");
}

TEST(WholeFile, RefusedAsWriteFileIsRefused) {
  ScratchDir dir;
  try {
    cafit::WholeFile file(dir.file("missing/m.tsv"));
    ADD_FAILURE() << "opened";
  } catch (const cafit::Error& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_EQ(e.reason(), "No such file or directory");
  }
  // A device takes the bytes where they are meant to go, as they come.
  cafit::WholeFile null("/dev/null");
  null.write("bytes");
  null.commit();
}

}  // namespace
