// The file calls under the configuration file, where the platforms differ most: the
// temporary file's exclusive create and the atomic replace.
#include "filecalls.h"

#include <gtest/gtest.h>

#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

// A name that exists (planted or left over) is never opened: a file there is neither
// truncated nor written, a directory not replaced.
TEST(FileCalls, NewFileIsNeverAnExistingOne) {
  TempDir dir;
  const fs::path planted = dir.path() / "test.ini.tmp1";
  WriteBytes(planted, "keep me");
  EXPECT_FALSE(filecalls::WriteNewFile(planted, "new", fs::perms::unknown));
  EXPECT_EQ(ReadBytes(planted), "keep me");

  fs::create_directory(dir.path() / "sub");
  EXPECT_FALSE(filecalls::WriteNewFile(dir.path() / "sub", "new", fs::perms::unknown));
  EXPECT_TRUE(fs::is_directory(dir.path() / "sub"));

  ASSERT_TRUE(filecalls::WriteNewFile(dir.path() / "fresh", "new", fs::perms::unknown));
  EXPECT_EQ(ReadBytes(dir.path() / "fresh"), "new");
  EXPECT_EQ(DirectoryListing(dir.path()), "fresh sub test.ini.tmp1 ");
}

// A name written in a configuration file, as 8-bit text, reaches the file of that name:
// on Windows "J\xFCrgen" is the J-u-umlaut name in the (Western) ANSI code page.
TEST(FileCalls, ANameReadAsTextReachesTheFileItNames) {
  TempDir dir;
  const std::string name = "J\xFCrgen.csv";
  const fs::path path = filecalls::PathFromText(filecalls::PathText(dir.path()) + "/" + name);
  EXPECT_EQ(filecalls::PathText(path.filename()), name);
  WriteBytes(path, "x");
#ifdef _WIN32
  EXPECT_EQ(ReadBytes(dir.path() / L"J\u00FCrgen.csv"), "x");
#else
  EXPECT_EQ(ReadBytes(dir.path() / name), "x");
#endif
  EXPECT_TRUE(filecalls::PathFromText("").empty());
}

#ifndef _WIN32
// (Symbolic links need a privilege on Windows.)
TEST(FileCalls, NewFileNeverFollowsALink) {
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere";
  WriteBytes(target, "keep me");
  fs::create_symlink(target, dir.path() / "planted");
  EXPECT_FALSE(filecalls::WriteNewFile(dir.path() / "planted", "new", fs::perms::unknown));
  EXPECT_EQ(ReadBytes(target), "keep me");
  fs::create_symlink(dir.path() / "nothing", dir.path() / "dangling");
  EXPECT_FALSE(filecalls::WriteNewFile(dir.path() / "dangling", "new", fs::perms::unknown));
  EXPECT_FALSE(fs::exists(dir.path() / "nothing"));
}
#endif

TEST(FileCalls, ReplaceTakesTheNameInOneStepAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "test.ini";
  ASSERT_TRUE(filecalls::AtomicReplace(target, "first", fs::perms::unknown));  // none before
  ASSERT_TRUE(filecalls::AtomicReplace(target, std::string("sec\0nd\r\n", 9), fs::perms::unknown));
  EXPECT_EQ(ReadBytes(target), std::string("sec\0nd\r\n", 9));  // bytes as given, no text mode
  EXPECT_EQ(filecalls::ReadWholeFile(target), std::string("sec\0nd\r\n", 9));
  EXPECT_EQ(DirectoryListing(dir.path()), "test.ini ");
}

TEST(FileCalls, ReadingWhatIsNoReadableFileGivesNothing) {
  TempDir dir;
  EXPECT_FALSE(filecalls::ReadWholeFile(dir.path() / "none"));
  EXPECT_FALSE(filecalls::ReadWholeFile(dir.path()));
}

}  // namespace
