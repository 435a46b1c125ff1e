// The configuration-file editor on real files, read back through the file reader.
#include "confedit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "ovk_testsupport.h"
#include "test_config.h"

namespace {

class ConfEditTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.file("ovk.conf"); }
  void TearDown() override {
    if (h_ != nullptr) calconf_Close(&h_, 1);
  }

  void Open(const std::string& text) {
    ovktest::WriteFile(path_, text);
    ASSERT_EQ(calconf_Open(path_.c_str(), &h_), 0);
    ASSERT_NE(h_, nullptr);
  }

  // The option as every program reads it.
  std::vector<std::string> Read(const char* name) {
    config_cache* cache = config_newcache_fromfile(path_.c_str(), nullptr);
    EXPECT_NE(cache, nullptr) << ovktest::ReadFile(path_);
    config_freecache(cache);
    return ovktest::ReadOptionValues(path_, name);
  }

  std::string Listing() {
    std::string out;
    ovktest::RunShell("ls -A '" + dir_.path() + "'", &out);
    return out;
  }

  ovktest::TempDir dir_{"confedit"};
  std::string path_;
  calconf_handle* h_ = nullptr;
};

using Values = std::vector<std::string>;

// Appends one option to the handle as the reader's scan would.
void Append(calconf_handle* h, const char* name, const char* value) {
  char* values[] = {const_cast<char*>(value), nullptr};
  ASSERT_EQ(calconf_scanproc(nullptr, name, values, 0, h), 0);
}

TEST_F(ConfEditTest, OpenReadsFirstValuesAndRefusesMissingFile) {
  Open("a = 1, 2\nb = \"x y\"\n");
  EXPECT_STREQ(calconf_Get(h_, "a"), "1");
  EXPECT_STREQ(calconf_Get(h_, "b"), "x y");
  EXPECT_EQ(calconf_Get(h_, "A"), nullptr);  // names are exact
  EXPECT_EQ(calconf_Get(nullptr, "a"), nullptr);
  char* copy = calconf_GetCopy(h_, "b");
  EXPECT_STREQ(copy, "x y");
  free(copy);
  EXPECT_EQ(calconf_GetCopy(h_, "none"), nullptr);

  calconf_handle* other = reinterpret_cast<calconf_handle*>(1);
  EXPECT_EQ(calconf_Open(dir_.file("absent.conf").c_str(), &other), -1);
  EXPECT_EQ(other, nullptr);
  ovktest::WriteFile(dir_.file("bad.conf"), " indented = 1\n");
  EXPECT_EQ(calconf_Open(dir_.file("bad.conf").c_str(), &other), -1);
}

TEST_F(ConfEditTest, FlushRewritesOnlyChangedOptionsInPlace) {
  const std::string before =
      "! Instance configuration\n"
      "local.hosts = \"ldap1:389\", \"ldap2:389\"\n"
      "  , ldap3\n"
      "\n"
      "! plug-ins\n"
      "zrapi.plugin.a.enable = no\n"
      "zrapi.plugin.b.enable = no\n";
  Open(before);
  ASSERT_EQ(calconf_Modify(h_, "zrapi.plugin.a.enable", "yes"), 0);
  ASSERT_EQ(calconf_Modify(h_, "new.option", "a,b"), 0);
  ASSERT_EQ(calconf_Flush(h_), 0);
  ASSERT_EQ(calconf_Close(&h_, 1), 0);
  EXPECT_EQ(h_, nullptr);
  EXPECT_EQ(ovktest::ReadFile(path_),
            "! Instance configuration\n"
            "local.hosts = \"ldap1:389\", \"ldap2:389\"\n"
            "  , ldap3\n"
            "\n"
            "! plug-ins\n"
            "zrapi.plugin.a.enable = yes\n"
            "zrapi.plugin.b.enable = no\n"
            "new.option = \"a,b\"\n");
  EXPECT_EQ(Read("local.hosts"), (Values{"ldap1:389", "ldap2:389", "ldap3"}));
  EXPECT_EQ(Read("new.option"), Values{"a,b"});
}

TEST_F(ConfEditTest, ValuesWithCommasQuotesAndEscapesRoundTrip) {
  Open("! values\n");
  const char* values[] = {"a,b",          "say \"hi\"", "c:\\dir\\file", "tab\tnl\ncr\r",
                          "plain-text_1.x", "with blank",  "caf\xc3\xa9"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    ASSERT_EQ(calconf_Modify(h_, "opt", v), 0);
    ASSERT_EQ(calconf_Flush(h_), 0);
    EXPECT_EQ(Read("opt"), Values{v});
  }
}

TEST_F(ConfEditTest, DeleteThenFlushRemovesTheOptionFromTheFile) {
  Open("keep = 1\ngone = 2\n  , 3\n! tail\n");
  EXPECT_EQ(calconf_Delete(h_, "gone", 0), 0);
  ASSERT_EQ(calconf_Flush(h_), 0);
  EXPECT_EQ(ovktest::ReadFile(path_), "keep = 1\n! tail\n");
  EXPECT_TRUE(Read("gone").empty());
}

TEST_F(ConfEditTest, DuplicateNamesUseTheLastOccurrence) {
  Open("x = 0\n");
  // The reader keeps one entry per name, so duplicates come from appending.
  Append(h_, "dup", "first");
  Append(h_, "dup", "second");
  Append(h_, "dup", "third");
  EXPECT_STREQ(calconf_Get(h_, "dup"), "third");
  ASSERT_EQ(calconf_Modify(h_, "dup", "changed"), 0);
  EXPECT_STREQ(calconf_Get(h_, "dup"), "changed");
  EXPECT_EQ(calconf_Delete(h_, "dup", 0), 0);  // the changed, last one
  EXPECT_STREQ(calconf_Get(h_, "dup"), "second");
  EXPECT_EQ(calconf_Delete(h_, "dup", 1), 0);  // every remaining one
  EXPECT_EQ(calconf_Get(h_, "dup"), nullptr);
  EXPECT_EQ(calconf_Delete(h_, "dup", 2), 1);
}

TEST_F(ConfEditTest, DeleteModesAndDirtyFlag) {
  Open("a = 1\n");
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    for (const char* v : {"1", "2", "3"}) Append(h_, "t", v);
    EXPECT_EQ(calconf_Delete(h_, "t", mode), 0);
    EXPECT_EQ(calconf_Get(h_, "t"), nullptr);
  }
  ASSERT_EQ(calconf_Flush(h_), 0);
  // An absent name changes nothing: the handle stays clean and nothing is written.
  EXPECT_EQ(calconf_Delete(h_, "absent", 1), 1);
  ovktest::WriteFile(path_, "a = external\n");
  ASSERT_EQ(calconf_CloseQuick(&h_, 0), 0);
  EXPECT_EQ(ovktest::ReadFile(path_), "a = external\n");
  EXPECT_EQ(calconf_Delete(nullptr, "a", 0), -1);
  EXPECT_EQ(calconf_Modify(nullptr, "a", "b"), -1);
  EXPECT_EQ(calconf_Flush(nullptr), -1);
  EXPECT_EQ(calconf_Close(nullptr, 0), -1);
  EXPECT_EQ(calconf_CloseQuick(nullptr, 0), -1);
}

TEST_F(ConfEditTest, CloseWithNoFlushWritesNothing) {
  Open("a = 1\n");
  ASSERT_EQ(calconf_Modify(h_, "a", "2"), 0);
  ASSERT_EQ(calconf_Close(&h_, 1), 0);
  EXPECT_EQ(ovktest::ReadFile(path_), "a = 1\n");
  Open("a = 1\n");
  ASSERT_EQ(calconf_Modify(h_, "a", "2"), 0);
  ASSERT_EQ(calconf_Close(&h_, 0), 0);
  EXPECT_EQ(Read("a"), Values{"2"});
}

TEST_F(ConfEditTest, CloseQuickRewritesSortedKeepingEveryValueAndMode) {
  ovktest::WriteFile(path_, "", 0600);
  Open("! comment dropped\nzeta = z\nAlpha = \"a 1\", a2\nmid = \"q,r\"\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_EQ(calconf_Modify(h_, "beta", "b"), 0);
  ASSERT_EQ(calconf_CloseQuick(&h_, 0), 0);
  EXPECT_EQ(h_, nullptr);
  EXPECT_EQ(ovktest::ReadFile(path_),
            "Alpha = \"a 1\"\n ,a2\n"
            "beta = b\n"
            "mid = \"q,r\"\n"
            "zeta = z\n");
  EXPECT_EQ(Read("Alpha"), (Values{"a 1", "a2"}));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(), "ovk.conf\n");
}

TEST_F(ConfEditTest, CloseQuickOnCleanHandleOrWithNoWriteLeavesFile) {
  Open("b = 2\na = 1\n");
  ASSERT_EQ(calconf_CloseQuick(&h_, 0), 0);
  EXPECT_EQ(ovktest::ReadFile(path_), "b = 2\na = 1\n");
  Open("b = 2\na = 1\n");
  calconf_Modify(h_, "a", "9");
  ASSERT_EQ(calconf_CloseQuick(&h_, 1), 0);
  EXPECT_EQ(ovktest::ReadFile(path_), "b = 2\na = 1\n");
}

TEST_F(ConfEditTest, CloseQuickKeepsHandleWhenTemporaryFileCannotBeMade) {
  Open("a = 1\n");
  calconf_Modify(h_, "a", "2");
  // The temporary file is named after the calling thread, here the main thread.
  std::string temp = path_ + ".tmp." + std::to_string(getpid());
  ASSERT_TRUE(std::filesystem::create_directory(temp));
  EXPECT_EQ(calconf_CloseQuick(&h_, 0), -1);
  EXPECT_NE(h_, nullptr);
  EXPECT_EQ(ovktest::ReadFile(path_), "a = 1\n");
  std::filesystem::remove(temp);
  ASSERT_EQ(calconf_CloseQuick(&h_, 0), 0);  // a second try, drivers already released
  EXPECT_EQ(Read("a"), Values{"2"});
}

// A link left at the temporary name used to be followed: the file it named was
// truncated, given the configuration and its owner, and the link renamed over the file.
TEST_F(ConfEditTest, CloseQuickNeverWritesThroughALinkAtTheTemporaryName) {
  Open("a = 1\n");
  calconf_Modify(h_, "a", "2");
  const std::string victim = dir_.file("victim");
  ovktest::WriteFile(victim, "keep\n");
  std::string temp = path_ + ".tmp." + std::to_string(getpid());
  ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
  ASSERT_EQ(calconf_CloseQuick(&h_, 0), 0);
  EXPECT_EQ(ovktest::ReadFile(victim), "keep\n");
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Read("a"), Values{"2"});
  EXPECT_EQ(Listing(), "ovk.conf\nvictim\n");
}

TEST_F(ConfEditTest, FailedRewriteLeavesTheFileWhole) {
  Open("a = 1\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    calconf_Modify(h_, "a", "a much longer value");
    _exit(calconf_CloseQuick(&h_, 0) == -1 && h_ == nullptr ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ovktest::ReadFile(path_), "a = 1\n");
  EXPECT_EQ(Listing(), "ovk.conf\n");
}

TEST_F(ConfEditTest, FlushQuickWritesSortedLinesToDescriptor) {
  Open("b = 2\nA = 1\nc = x, \"y z\"\n");
  std::string out = dir_.file("out");
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(calconf_FlushQuick(h_, fd), 0);
  close(fd);
  EXPECT_EQ(ovktest::ReadFile(out), "A = 1\nb = 2\nc = x\n ,\"y z\"\n");
}

TEST_F(ConfEditTest, ConverttolineFormsAndCompare) {
  struct Row {
    const char* name;
    std::vector<const char*> values;
    int newline;
    const char* line;
  };
  const Row rows[] = {
      {"bare", {"plain-text_1.x"}, 1, "bare = plain-text_1.x\n"},
      {"comma", {"a,b"}, 0, "comma = \"a,b\""},
      {"backslash", {"a\\b"}, 0, "backslash = \"a\\\\b\""},
      {"controls", {"q\"\r\n\t"}, 0, "controls = \"q\\\"\\r\\n\\t\""},
      {"two", {"x", "y"}, 0, "two = x\n ,y"},
      {"empty", {""}, 0, "empty = "},
      {"none", {}, 1, "none = \n"},
      {"high", {"\xc3\xa9"}, 0, "high = \xc3\xa9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<char*> values;
    for (const char* v : row.values) values.push_back(const_cast<char*>(v));
    values.push_back(nullptr);
    char* line = calconf_File_Converttoline(row.name, values.data(), row.newline);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, row.line);
    free(line);
  }
  EXPECT_EQ(calconf_CompareOptions(nullptr, "a"), 0);
  EXPECT_EQ(calconf_CompareOptions("ABC = 1", "abc = 1"), 0);
  EXPECT_LT(calconf_CompareOptions("a = 1", "B = 1"), 0);
}

}  // namespace
