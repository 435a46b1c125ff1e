// The configuration write driver on real files, checked through the file reader.
#include "confwrite.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.h"
#include "ovk_testsupport.h"
#include "test_config.h"

namespace {

// Stores and removes options through the write driver and compares the resulting file byte for
// byte with the expected text. Each test usually writes a starting file, calls store or remove
// through the driver's function pointers, and then looks at the text, the mode or the directory
// listing. SetUp creates the driver before the file exists, so opening a driver does not depend on
// the file. Values reads options back where the text alone is not enough.
class ConfWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("ovk.conf");
    driver_ = config_writedriver_fileinit(path_.c_str());
    ASSERT_NE(driver_, nullptr);
  }
  void TearDown() override { driver_->free(driver_); }

  // Loads the whole file into a cache first, only to show that the reader accepts it; the values
  // returned come from the separate lookup.
  std::vector<std::string> Values(const char* name) {
    config_cache* cache = config_newcache_fromfile(path_.c_str(), nullptr);
    EXPECT_NE(cache, nullptr) << ovktest::ReadFile(path_);
    config_freecache(cache);
    return ovktest::ReadOptionValues(path_, name);
  }

  ovktest::TempDir dir_{"confwrite"};
  std::string path_;
  config_writedriver* driver_ = nullptr;
};

TEST_F(ConfWriteTest, ReplacesInPlaceKeepingCommentsOrderAndOtherValues) {
  // The value of b.multi runs on into the indented line that starts with a comma, so both lines
  // must give way to the single new one. The CRLF ending of the last line has to survive.
  ovktest::WriteFile(path_,
                     "! head comment\n"
                     "a.first = one\n"
                     "\n"
                     "b.multi = x, \"y z\"\n"
                     "  , w\n"
                     "! between\n"
                     "c.last = 3\r\n");
  // Starts at -1 so that a call which never sets it is noticed; store sets 1 for an existing
  // option and 0 for a new one.
  int replaced = -1;
  ASSERT_EQ(driver_->store(driver_, "b.multi", "new", &replaced), 0);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(ovktest::ReadFile(path_),
            "! head comment\n"
            "a.first = one\n"
            "\n"
            "b.multi = new\n"
            "! between\n"
            "c.last = 3\r\n");
}

TEST_F(ConfWriteTest, AppendsNewOptionAfterUnterminatedLastLine) {
  ovktest::WriteFile(path_, "a = 1");
  int replaced = -1;
  ASSERT_EQ(driver_->store(driver_, "b", "2", &replaced), 0);
  EXPECT_EQ(replaced, 0);
  // A line end is added before the new option; without it the two would run together as "a = 1b =
  // 2".
  EXPECT_EQ(ovktest::ReadFile(path_), "a = 1\nb = 2\n");
}

TEST_F(ConfWriteTest, LastDefinitionReplacedEarlierOnesDropped) {
  ovktest::WriteFile(path_, "k = 1\nother = o\nk = 2\n");
  ASSERT_EQ(driver_->store(driver_, "k", "3", nullptr), 0);
  // The new value takes the place of the last definition, so "k = 3" stands after "other".
  EXPECT_EQ(ovktest::ReadFile(path_), "other = o\nk = 3\n");
}

TEST_F(ConfWriteTest, ValuesRoundTripThroughReader) {
  ovktest::WriteFile(path_, "! values\n");
  // These values hold characters with a meaning in the file: a bare comma would split "a,b" in
  // two, and a raw line feed would end the line.
  const char* values[] = {"a,b", "say \"hi\"", "back\\slash", "tab\there", "line\nfeed\r",
                          "plain-text_1.x", "caf\xc3\xa9 !#=*"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    // Storing under one name replaces the value before, so the reader must return exactly one.
    ASSERT_EQ(driver_->store(driver_, "opt.v", v, nullptr), 0);
    EXPECT_EQ(Values("opt.v"), std::vector<std::string>{v});
  }
  EXPECT_NE(ovktest::ReadFile(path_).find("opt.v = \"caf\xc3\xa9 !#=*\""), std::string::npos);
}

TEST_F(ConfWriteTest, RemoveDropsEveryDefinitionWithContinuations) {
  ovktest::WriteFile(path_, "k = 1\n  , 2\nkeep = yes\nk = 3\n! end\n");
  int removed = -1;
  ASSERT_EQ(driver_->remove(driver_, "k", &removed), 0);
  // The result is a flag, not a count: two definitions of k are dropped, yet it is 1. Removing an
  // absent option still succeeds and gives 0.
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(ovktest::ReadFile(path_), "keep = yes\n! end\n");
  ASSERT_EQ(driver_->remove(driver_, "absent", &removed), 0);
  EXPECT_EQ(removed, 0);
}

TEST_F(ConfWriteTest, KeepsModeAndNeverLeavesTemporaryFiles) {
  ovktest::WriteFile(path_, "secret = s\n", 0640);
  // Sets the exact mode whatever the umask is.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_EQ(driver_->store(driver_, "secret", "t", nullptr), 0);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::string listing;
  // The -A option lists names that begin with a dot too, so a hidden leftover would also show.
  ovktest::RunShell("ls -A '" + dir_.path() + "'", &listing);
  EXPECT_EQ(listing, "ovk.conf\n");
}

TEST_F(ConfWriteTest, NewFileIsOwnerOnly) {
  ASSERT_EQ(driver_->store(driver_, "a", "1", nullptr), 0);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Values("a"), std::vector<std::string>{"1"});
}

TEST_F(ConfWriteTest, RefusesNamesTheReaderWouldReject) {
  ovktest::WriteFile(path_, "a = 1\n");
  // Among suffixes, "lang-" needs a language after it: "a;lang-" is refused and "msg;lang-fr"
  // below is accepted.
  for (const char* name : {"", "has space", "x=y", "bad;suffix", "a;lang-", "#x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(driver_->store(driver_, name, "v", nullptr), -1);
  }
  EXPECT_EQ(driver_->store(driver_, "msg;lang-fr", "v", nullptr), 0);
  EXPECT_EQ(Values("msg;lang-fr"), std::vector<std::string>{"v"});
  EXPECT_EQ(Values("a"), std::vector<std::string>{"1"});
}

TEST_F(ConfWriteTest, FailedWriteLeavesFileAndNoTemporary) {
  ovktest::WriteFile(path_, "a = 1\n");
  // A file-size limit makes the write of the new file fail, for root as well.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The default action of SIGXFSZ would kill the child; when it is ignored, the write fails with
    // an error that store can report.
    signal(SIGXFSZ, SIG_IGN);
    // Eight bytes hold the old "a = 1\n" but not the longer value. The limit is set in a child
    // because it lasts for the life of the process.
    struct rlimit limit = {8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(driver_->store(driver_, "a", "a much longer value", nullptr) == -1 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ovktest::ReadFile(path_), "a = 1\n");
  std::string listing;
  ovktest::RunShell("ls -A '" + dir_.path() + "'", &listing);
  EXPECT_EQ(listing, "ovk.conf\n");
}

}  // namespace
