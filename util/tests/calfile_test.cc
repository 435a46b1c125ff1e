#include "calfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ovk_testsupport.h"

namespace {

using ovktest::FileExists;
using ovktest::ReadFile;
using ovktest::TempDir;
using ovktest::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(CalfilePathTest, SeparatorsAndDrivePrefix) {
  struct Row {
    const char* name;
    const char* in;
    const char* dos_to_unix;
    const char* unix_to_dos;
  } rows[] = {
      {"drive", "C:\\a\\b", "/a/b", "C:\\a\\b"},
      {"relative", "a\\b", "a/b", "a\\b"},
      {"unix", "/x/y", "/x/y", "\\x\\y"},
      {"empty", "", "", ""},
      {"colon later", "ab:c\\d", "ab:c/d", "ab:c\\d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string a = row.in;
    char* end = calfile_DosToUnixPath(a.data());
    EXPECT_STREQ(a.c_str(), row.dos_to_unix);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(end, a.data() + strlen(a.c_str()));
    std::string b = row.in;
    calfile_ToLocalPath(b.data());
    EXPECT_STREQ(b.c_str(), row.dos_to_unix);
    std::string c = row.in;
    end = calfile_UnixToDosPath(c.data());
    EXPECT_STREQ(c.c_str(), row.unix_to_dos);
    EXPECT_EQ(*end, '\0');
  }
  EXPECT_EQ(calfile_DosToUnixPath(nullptr), nullptr);
  EXPECT_EQ(calfile_UnixToDosPath(nullptr), nullptr);
}

class CalfileTest : public ::testing::Test {
 protected:
  TempDir dir_{"calfile"};
  std::string P(const std::string& name) const { return dir_.file(name); }
};

TEST_F(CalfileTest, CopyFileCopiesDataOwnerOnly) {
  std::string data(10000, 'x');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 26);
  WriteFile(P("src"), data, 04755);
  chmod(P("src").c_str(), 04755);
  ASSERT_EQ(calfile_CopyFile(P("src").c_str(), P("dst").c_str(), 0), 0);
  EXPECT_EQ(ReadFile(P("dst")), data);
  EXPECT_EQ(ModeOf(P("dst")) & ~0600u, 0u) << std::oct << ModeOf(P("dst"));

  WriteFile(P("empty"), "");
  ASSERT_EQ(calfile_CopyFile(P("empty").c_str(), P("dst").c_str(), 0), 0);
  EXPECT_EQ(ReadFile(P("dst")), "");
}

TEST_F(CalfileTest, CopyFileRefusals) {
  WriteFile(P("src"), "new");
  WriteFile(P("old"), "old");
  ASSERT_EQ(mkdir(P("sub").c_str(), 0700), 0);
  struct Row {
    const char* name;
    std::string from, to;
    int keep;
  } rows[] = {
      {"keep existing", P("src"), P("old"), 1},
      {"source missing", P("none"), P("x"), 0},
      {"source is a directory", P("sub"), P("y"), 0},
      {"onto itself", P("src"), P("src"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(calfile_CopyFile(row.from.c_str(), row.to.c_str(), row.keep), -1);
  }
  EXPECT_EQ(ReadFile(P("old")), "old");
  EXPECT_EQ(ReadFile(P("src")), "new");
  EXPECT_FALSE(FileExists(P("x")));
}

TEST_F(CalfileTest, CopySourceFileNeverOverwrites) {
  ASSERT_EQ(mkdir(P("a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(P("b").c_str(), 0700), 0);
  WriteFile(P("a/f"), "from a");
  ASSERT_EQ(calfile_CopySourceFile("f", P("a").c_str(), P("b").c_str()), 0);
  EXPECT_EQ(ReadFile(P("b/f")), "from a");
  WriteFile(P("a/f"), "changed");
  EXPECT_EQ(calfile_CopySourceFile("f", P("a").c_str(), P("b").c_str()), -1);
  EXPECT_EQ(ReadFile(P("b/f")), "from a");
}

// The saved copy of a replaced destination goes to the working directory.
class CalfileRenameTest : public CalfileTest {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }
  char cwd_[4096];
};

TEST_F(CalfileRenameTest, RenameOntoNewAndExistingNames) {
  WriteFile(P("one"), "1");
  ASSERT_EQ(calfile_RenameFile(P("one").c_str(), P("two").c_str()), 0);
  EXPECT_FALSE(FileExists(P("one")));
  EXPECT_EQ(ReadFile(P("two")), "1");

  WriteFile(P("three"), "3");
  ASSERT_EQ(calfile_RenameFile(P("three").c_str(), P("two").c_str()), 0);
  EXPECT_EQ(ReadFile(P("two")), "3");
  EXPECT_FALSE(FileExists(P("three")));
  // Only "two" is left: the saved copy was removed.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"two"});
}

TEST_F(CalfileRenameTest, FailedRenamePutsTheOldDestinationBack) {
  WriteFile(P("dest"), "keep me");
  EXPECT_EQ(calfile_RenameFile(P("missing").c_str(), P("dest").c_str()), -1);
  EXPECT_EQ(ReadFile(P("dest")), "keep me");
}

TEST_F(CalfileRenameTest, RenameSourceFileJoinsDirectories) {
  ASSERT_EQ(mkdir(P("a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(P("b").c_str(), 0700), 0);
  WriteFile(P("a/f"), "moved");
  WriteFile(P("b/f"), "replaced");
  ASSERT_EQ(calfile_RenameSourceFile("f", P("a").c_str(), P("b").c_str()), 0);
  EXPECT_EQ(ReadFile(P("b/f")), "moved");
  EXPECT_FALSE(FileExists(P("a/f")));
}

TEST_F(CalfileTest, DeleteFiles) {
  WriteFile(P("f"), "x");
  EXPECT_EQ(calfile_DeleteSourceFile("f", dir_.path().c_str()), 0);
  EXPECT_FALSE(FileExists(P("f")));
  EXPECT_EQ(calfile_DeleteFile(P("f").c_str()), -1);
  EXPECT_EQ(calfile_DeleteFile(nullptr), -1);
}

TEST_F(CalfileTest, DeleteDirRemovesFilesButKeepsHiddenOnes) {
  ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
  WriteFile(P("d/a"), "a");
  WriteFile(P("d/b"), "b");
  ASSERT_EQ(calfile_delete_dir(P("d").c_str()), 0);
  EXPECT_FALSE(FileExists(P("d")));

  ASSERT_EQ(mkdir(P("h").c_str(), 0700), 0);
  WriteFile(P("h/a"), "a");
  WriteFile(P("h/.hidden"), "h");
  ASSERT_EQ(calfile_delete_dir(P("h").c_str()), 0);
  EXPECT_TRUE(FileExists(P("h/.hidden")));
  EXPECT_FALSE(FileExists(P("h/a")));
  EXPECT_EQ(calfile_delete_dir(nullptr), 0);
}

TEST_F(CalfileTest, DeleteDirRecursiveReachesTwoLevels) {
  ASSERT_EQ(mkdir(P("att").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(P("att/u1").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(P("att/u2").c_str(), 0700), 0);
  WriteFile(P("att/u1/x"), "x");
  WriteFile(P("att/u2/y"), "y");
  ASSERT_EQ(calfile_delete_dir_recursive(P("att").c_str()), 0);
  EXPECT_FALSE(FileExists(P("att")));

  // A plain file directly inside stays, and so does the directory.
  ASSERT_EQ(mkdir(P("top").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(P("top/u").c_str(), 0700), 0);
  WriteFile(P("top/u/x"), "x");
  WriteFile(P("top/plain"), "p");
  ASSERT_EQ(calfile_delete_dir_recursive(P("top").c_str()), 0);
  EXPECT_FALSE(FileExists(P("top/u")));
  EXPECT_TRUE(FileExists(P("top/plain")));
}

TEST_F(CalfileTest, MktempFilenameTakesTheFirstFreeNumber) {
  std::string prefix = P("imp");
  char out[4096];
  ASSERT_EQ(calfile_mktemp_filename(prefix.c_str(), ".txt", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), P("imp0.txt"));
  EXPECT_FALSE(FileExists(out));  // tested, not created
  WriteFile(P("imp0.txt"), "");
  WriteFile(P("imp1.txt"), "");
  ASSERT_EQ(calfile_mktemp_filename(prefix.c_str(), ".txt", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), P("imp2.txt"));
  ASSERT_EQ(calfile_mktemp_filename(prefix.c_str(), nullptr, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), P("imp0"));
}

TEST_F(CalfileTest, MktempFilenameSizeLimits) {
  std::string prefix = P("imp");
  const size_t exact = prefix.size() + strlen(".txt") + 6;
  char out[4096];
  memset(out, '#', sizeof out);
  EXPECT_EQ(calfile_mktemp_filename(prefix.c_str(), ".txt", out, exact - 1), -1);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(calfile_mktemp_filename(prefix.c_str(), ".txt", out, exact), 0);
  EXPECT_EQ(std::string(out), P("imp0.txt"));
  EXPECT_EQ(out[exact], '#');
  EXPECT_EQ(calfile_mktemp_filename(prefix.c_str(), ".txt", nullptr, 100), -1);
}

TEST_F(CalfileTest, MkdirRecursiveCreatesMissingParentsOwnerOnly) {
  ASSERT_EQ(mkdir(P("a").c_str(), 0700), 0);
  ASSERT_EQ(calfile_mkdir_recursive(P("a/b/c").c_str()), 0);
  EXPECT_TRUE(IsDir(P("a/b/c")));
  EXPECT_EQ(ModeOf(P("a/b")) & 077, 0u);
  EXPECT_EQ(ModeOf(P("a/b/c")) & 077, 0u);
  EXPECT_EQ(calfile_mkdir_recursive(P("a/b/c").c_str()), 0);
  EXPECT_EQ(calfile_mkdir_recursive(P("x/y/z/").c_str()), 0);
  EXPECT_TRUE(IsDir(P("x/y/z")));
}

TEST_F(CalfileTest, MkdirRecursiveFailsUnderAFile) {
  WriteFile(P("file"), "x");
  EXPECT_EQ(calfile_mkdir_recursive(P("file/sub/dir").c_str()), -1);
  // An existing file is not an existing directory.
  EXPECT_EQ(calfile_mkdir_recursive(P("file").c_str()), -1);
}

}  // namespace
