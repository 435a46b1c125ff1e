// Deleting database, region and log files of the database kinds, and their sizes
// measured against what db5.3_stat reports of the same files.

#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "dbut_fixture.h"
#include "dbutfiles.h"

namespace {

using dbuttest::Contains;
using dbuttest::Exists;
using dbuttest::LogCapture;

// A session environment with records in session.db (B-tree) and its log files.
void MakeSessionStore(const std::string& dir, int records) {
  // Record i gets the key "session-" plus i and a 300-byte value, so 200 records hold 60,000 bytes
  // of values. The parent of dir must exist, because the builder's mkdir makes one level. A failed
  // ASSERT in the builder returns from the builder alone, and the calling test goes on.
  dbuttest::MakeSessionStore(dir, records, "session-", 300, true);
}

// The size of a B-tree file from what db5.3_stat reports of it: the metadata page
// and every page of the tree, empty or on the free list, times the page size.
uint64_t StatSize(const std::string& dir, const char* file) {
  std::string out;
  EXPECT_EQ(ovktest::RunShell("db5.3_stat -h " + dir + " -d " + file, &out), 0) << out;
  // Reads the number printed in front of a label. A missing label is recorded as a failure and
  // counts as 0, so the sum still completes and the other labels are checked too. The label goes
  // into the regular expression unescaped and must not hold special characters.
  auto number = [&out](const char* label) -> uint64_t {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(std::string("(\\d+)\\s+") + label))) {
      ADD_FAILURE() << label << " not in " << out;
      return 0;
    }
    return std::stoull(m[1]);
  };
  // The leading 1 is the metadata page, which none of the page counts below includes. With 1
  // internal page, 20 leaf pages and a page size of 4096, the result is 22 * 4096 = 90112 bytes.
  uint64_t pages = 1 + number("Number of tree internal pages") +
                   number("Number of tree leaf pages") + number("Number of tree duplicate pages") +
                   number("Number of tree overflow pages") + number("Number of empty pages") +
                   number("Number of pages on the free list");
  return pages * number("Underlying database page size");
}

uint64_t LogBytes(const std::string& dir) {
  std::string out;
  // Joining the files through cat makes wc print one bare total instead of a line per file; stoull
  // skips leading blanks and stops at the newline.
  ovktest::RunShell("cat " + dir + "/log.* | wc -c", &out);
  return std::stoull(out);
}

TEST(DeleteFiles, AnEmptyListWithAPrefixDeletesOnlyTheLogs) {
  ovktest::TempDir dir("dbutdel");
  ovktest::WriteFile(dir.file("session.db"), "x");
  ovktest::WriteFile(dir.file("log.0000000001"), "x");
  ovktest::WriteFile(dir.file("LOG.0000000002"), "x");
  // A list with nothing but its null terminator names no database file, which is why session.db
  // must survive the first pass.
  const char* const none[] = {nullptr};
  LogCapture logs;
  // The 5 is a marker: it shows whether a call wrote to err or left it alone.
  int32_t err = 5;
  EXPECT_EQ(dbut_delete_files(dir.path().c_str(), none, "log.", "Session", 1, &err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(Exists(dir.file("session.db")));
  EXPECT_FALSE(Exists(dir.file("log.0000000001")));
  EXPECT_FALSE(Exists(dir.file("LOG.0000000002")));
  EXPECT_TRUE(Contains(logs.Text(), "Deleted log file " + dir.file("log.0000000001")));

  err = 5;
  // With the real list the same call removes session.db as well. The logs are already gone, so the
  // result of 1 comes from the database file.
  EXPECT_EQ(dbut_delete_files(dir.path().c_str(), sessionDBFiles, "log.", "Session", 0, &err), 1);
  EXPECT_FALSE(Exists(dir.file("session.db")));
  err = 5;
  // A pass that finds nothing returns 0 and leaves err at 5, whereas a directory that does not
  // exist, as in the next call, also returns 0 but sets err to 1.
  EXPECT_EQ(dbut_delete_files(dir.path().c_str(), sessionDBFiles, "log.", "Session", 0, &err), 0)
      << "missing files are skipped";
  EXPECT_EQ(err, 5);
  EXPECT_EQ(dbut_delete_files(dir.file("none").c_str(), sessionDBFiles, "log.", "Session", 0, &err),
            0);
  EXPECT_EQ(err, 1);
}

TEST(DeleteFiles, APermissionRefusalStopsThePass) {
  ovktest::TempDir dir("dbutdel");
  std::string locked = dir.file("locked");
  mkdir(locked.c_str(), 0700);
  ovktest::WriteFile(locked + "/session.db", "x");
  ovktest::WriteFile(locked + "/log.0000000001", "x");
  uid_t uid = getuid();
  gid_t gid = getgid();
  // Root is not bound by directory permissions, so under root the child has to run as the service
  // user. The temporary directory is handed to that user so that the child can get through it.
  if (geteuid() == 0) {
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ASSERT_EQ(chown(dir.path().c_str(), uid, gid), 0);
  }
  chmod(locked.c_str(), 0500);  // listable, nothing in it can be removed
  LogCapture logs;
  // Giving up root cannot be undone within a process, so a child does it and the test process
  // keeps its rights.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group must change first, because after setuid the process no longer has the right to
    // change it. Exit code 3 marks a failed switch, and _exit keeps the child from running the
    // test program's exit handlers.
    if (geteuid() == 0 && (setgid(gid) != 0 || setuid(uid) != 0)) _exit(3);
    chown(locked.c_str(), uid, gid);
    int32_t err = 5;
    int rc = dbut_delete_files(locked.c_str(), sessionDBFiles, "log.", "Session", 1, &err);
    // A wrong result is coded into the exit status: rc 1 with err 0 gives 20, and rc 0 with an
    // untouched err of 5 gives 15.
    _exit(rc == 0 && err == 1 ? 0 : 10 + rc * 10 + err);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Write permission returns before the checks, so that the directory can be emptied again even
  // when one of them fails.
  chmod(locked.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Exists(locked + "/session.db"));
  EXPECT_TRUE(Exists(locked + "/log.0000000001")) << "the pass stopped at the first refusal";
  if (geteuid() != 0) {  // the service user cannot write the test's log
    EXPECT_TRUE(Contains(logs.Text(), "Session database file " + locked +
                                          "/session.db could not be deleted or was not found"));
  }
}

TEST(DeleteShareFiles, RegionFilesOnly) {
  ovktest::TempDir dir("dbutdel");
  ovktest::TestConfig cfg;
  cfg.Set("caldb.berkeleydb.homedir.path", dir.path());
  int32_t err = -1;
  // A null directory stands for the configured calendar home, here the temporary directory, which
  // is still empty.
  EXPECT_EQ(dbut_delete_share_files(nullptr, DBUT_KIND_CALENDAR, 1, &err), 0);
  EXPECT_EQ(err, 2) << "set before the pass";
  for (int i = 0; i < 13; i++) ovktest::WriteFile(dir.file(calDBFiles[i]), "x");
  ovktest::WriteFile(dir.file("log.0000000001"), "x");
  EXPECT_EQ(dbut_delete_share_files(nullptr, DBUT_KIND_CALENDAR, 1, &err), 1);
  EXPECT_EQ(err, 0);
  // Entries 0 to 7 of calDBFiles must survive and entries 8 to 12 must go. A change to the order
  // or length of that list has to be carried into these bounds.
  for (int i = 0; i < 8; i++) EXPECT_TRUE(Exists(dir.file(calDBFiles[i]))) << calDBFiles[i];
  for (int i = 8; i < 13; i++) EXPECT_FALSE(Exists(dir.file(calDBFiles[i]))) << calDBFiles[i];
  EXPECT_TRUE(Exists(dir.file("log.0000000001")));

  for (const char* const* f = db26ShareFiles; *f; f++) ovktest::WriteFile(dir.file(*f), "x");
  EXPECT_EQ(dbut_delete_db26_share_files(dir.path().c_str(), DBUT_KIND_CALENDAR, 0, &err), 1);
  for (const char* const* f = db26ShareFiles; *f; f++) EXPECT_FALSE(Exists(dir.file(*f)));
  EXPECT_EQ(dbut_delete_share_files(dir.path().c_str(), DBUT_KIND_COUNTER, 0, &err), 0);
}

// The daemons' session stores under a temporary directory.
class SessionStores : public ::testing::Test {
 protected:
  // Makes the two service directories but not the "session" directories below them, which each
  // test creates through MakeSessionStore.
  SessionStores() : dir_("dbutsess") {
    http_ = dir_.file("http");
    admin_ = dir_.file("admin");
    mkdir(http_.c_str(), 0700);
    mkdir(admin_.c_str(), 0700);
    cfg_.Set("service.http.sessiondir.path", http_).Set("service.admin.sessiondir.path", admin_);
  }
  ovktest::TempDir dir_;
  ovktest::TestConfig cfg_;
  std::string http_, admin_;
};

TEST_F(SessionStores, DeleteWithTheAdministrationPortOffRemovesOnlyTheHttpStore) {
  MakeSessionStore(http_ + "/session", 3);
  MakeSessionStore(admin_ + "/session", 3);
  cfg_.Set("service.admin.port.enable", "off");
  int32_t err = -1;
  // With a null directory the stores come from the configuration. The whole "session" directory
  // goes, not just the files in it.
  EXPECT_EQ(dbut_delete_db_files(nullptr, DBUT_KIND_SESSION, 1, &err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(Exists(http_ + "/session"));
  EXPECT_TRUE(Exists(admin_ + "/session/session.db"));

  cfg_.Set("service.admin.port.enable", "on");
  // The administration store is still there from the first half, so rebuilding the HTTP store
  // gives the next pass both to delete.
  MakeSessionStore(http_ + "/session", 3);
  EXPECT_EQ(dbut_delete_db_files(nullptr, DBUT_KIND_SESSION, 0, &err), 1);
  EXPECT_FALSE(Exists(http_ + "/session"));
  EXPECT_FALSE(Exists(admin_ + "/session"));
  EXPECT_EQ(dbut_delete_db_files(nullptr, DBUT_KIND_SESSION, 0, &err), 0);
  EXPECT_EQ(dbut_delete_db_files(nullptr, DBUT_KIND_CALENDAR, 0, &err), 0);
}

TEST_F(SessionStores, SizesAgreeWithDbStat) {
  // The stores differ in size, so a total that left one out or counted one twice would not match.
  MakeSessionStore(http_ + "/session", 200);
  MakeSessionStore(admin_ + "/session", 40);
  uint64_t http_db = StatSize(http_ + "/session", "session.db");
  uint64_t admin_db = StatSize(admin_ + "/session", "session.db");

  // Both start at 1 to show that the call replaces the values and does not add to them.
  uint64_t db = 1, logs = 1;
  EXPECT_EQ(dbut_stat_db_files((http_ + "/session").c_str(), DBUT_KIND_SESSION, &db, &logs), 1);
  EXPECT_EQ(db, http_db);
  EXPECT_EQ(logs, LogBytes(http_ + "/session"));
  EXPECT_GT(logs, 0u);

  EXPECT_EQ(dbut_stat_db_files(nullptr, DBUT_KIND_SESSION, &db, &logs), 1);
  EXPECT_EQ(db, http_db + admin_db);
  EXPECT_EQ(logs, LogBytes(http_ + "/session") + LogBytes(admin_ + "/session"));
  cfg_.Set("service.admin.port.enable", "off");
  EXPECT_EQ(dbut_stat_db_files(nullptr, DBUT_KIND_SESSION, &db, nullptr), 1);
  EXPECT_EQ(db, http_db);

  // A missing directory still returns 1 here, with a size of 0, unlike dbut_stat_files, which
  // returns 0 for one.
  EXPECT_EQ(dbut_stat_db_files(dir_.file("none").c_str(), DBUT_KIND_SESSION, &db, &logs), 1);
  EXPECT_EQ(db, 0u);
  EXPECT_EQ(dbut_stat_db_files(nullptr, DBUT_KIND_CACHE, &db, &logs), 0);
}

TEST(StatFiles, PrefixWithoutRegardToCase) {
  ovktest::TempDir dir("dbutstat");
  ovktest::WriteFile(dir.file("counter"), std::string(100, 'c'));
  ovktest::WriteFile(dir.file("COUNTER.1"), std::string(23, 'c'));
  ovktest::WriteFile(dir.file("other"), std::string(1000, 'o'));
  uint64_t total = 7;
  EXPECT_EQ(dbut_stat_files(dir.path().c_str(), "counter", &total), 1);
  // dbut_stat_files adds to the caller's total: 7 + 100 + 23 = 130. The 1000 bytes of "other" do
  // not match the prefix.
  EXPECT_EQ(total, 130u);
  EXPECT_EQ(dbut_stat_files(dir.path().c_str(), "log.", &total), 0);
  EXPECT_EQ(dbut_stat_files(dir.file("none").c_str(), "counter", &total), 0);
  uint64_t db = 0;
  EXPECT_EQ(dbut_stat_db_files(dir.path().c_str(), DBUT_KIND_COUNTER, &db, nullptr), 1);
  EXPECT_EQ(db, 123u);
}

TEST(DeleteDbFiles, CounterDirectoryIsRemovedWhenEmptied) {
  ovktest::TempDir dir("dbutcount");
  std::string counter = dir.file("counter");
  mkdir(counter.c_str(), 0700);
  ovktest::WriteFile(counter + "/counter", "x");
  ovktest::WriteFile(counter + "/counter.0001", "x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A null directory makes the counter kind work on "counter" below the current directory, so the
  // test moves there for the two calls.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  int32_t err = -1;
  int rc = dbut_delete_db_files(nullptr, DBUT_KIND_COUNTER, 0, &err);
  int again = dbut_delete_db_files(nullptr, DBUT_KIND_COUNTER, 0, &err);
  // Both results are kept and checked after the way back, so that a failed check cannot leave
  // later tests in the temporary directory.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(Exists(counter));
  EXPECT_EQ(again, 0);
  EXPECT_EQ(err, 1) << "the directory cannot be opened";
}

}  // namespace
