// The version check and the upgrade of database files: files of the current format
// are left alone, a file of an older on-disk version is upgraded in place (and the
// home's log files go), missing and foreign files end the pass quietly, and a
// termination signal ends it with the signal's default action.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbut_fixture.h"
#include "dbutfiles.h"

namespace {

using dbuttest::Contains;
using dbuttest::LogCapture;

// Builds throwaway Berkeley DB homes, spoils them in chosen ways and checks what the upgrade pass
// returns, logs and leaves on disk. Each test creates its own Home first and then, where it needs
// them, a configuration and a LogCapture whose text shows how far the pass came. The tests cover
// the pass itself, the wrapper that picks a home by kind and deletes logs, and the handling of
// signals, for which one test runs the pass in a child process.
const char* const kSix[] = {"ovk50events.db", "ovk50todos.db", "ovk50calprops.db",
                            "ovk50journals.db", "ovk50gse.db",  "ovk50alarms.db"};

// A home with the six files of the upgrade list, each a B-tree with one record, and
// a log file.
class Home {
 public:
  // dir_ is declared before home_ because the home lies inside it. The files are made within a
  // transactional environment, so a log file comes into being beside them, which the tests of log
  // deletion need.
  Home() : dir_("dbutupgrade") {
    dbuttest::LogPath();
    home_ = dir_.file("db");
    mkdir(home_.c_str(), 0700);
    DB_ENV* env = nullptr;
    EXPECT_EQ(db_env_create(&env, 0), 0);
    EXPECT_EQ(env->open(env, home_.c_str(),
                        DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN,
                        0600),
              0);
    for (const char* name : kSix) {
      DB* db = nullptr;
      db_create(&db, env, 0);
      EXPECT_EQ(db->open(db, nullptr, name, nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0600),
                0);
      DBT k, v;
      memset(&k, 0, sizeof k);
      memset(&v, 0, sizeof v);
      char key[] = "key", value[] = "value";
      k.data = key;
      k.size = 3;
      v.data = value;
      v.size = 5;
      // Auto-commit gives the put a transaction of its own, so no handle has to be passed or
      // committed.
      EXPECT_EQ(db->put(db, nullptr, &k, &v, DB_AUTO_COMMIT), 0);
      db->close(db, 0);
    }
    // The checkpoint writes the cached pages to the files before the environment is closed, so
    // that the tests find complete files on disk.
    env->txn_checkpoint(env, 0, 0, 0);
    env->close(env, 0);
    // No environment is left for the upgrade to join.
    for (int i = 8; i < 13; i++) unlink(file(calDBFiles[i]).c_str());
  }
  const std::string& path() const { return home_; }
  std::string file(const std::string& name) const { return home_ + "/" + name; }
  const ovktest::TempDir& dir() const { return dir_; }

 private:
  ovktest::TempDir dir_;
  std::string home_;
};

// Overwrites the four bytes at offset 16, in host byte order, and nothing else. The file keeps its
// current contents and merely claims another version in its header.
void PatchVersion(const std::string& path, uint32_t version) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &version, sizeof version, 16), static_cast<ssize_t>(sizeof version));
  close(fd);
}

TEST(Upgrade, VersionCheckAcceptsTheLibrary) {
  // There is no result to test: the check passes by returning.
  version_check();
  int major = 0, minor = 0;
  db_version(&major, &minor, nullptr);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 3);
}

TEST(Upgrade, FilesOfTheCurrentFormatAreLeftAlone) {
  Home home;
  LogCapture logs;
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int upgraded = -1;
  EXPECT_EQ(dbut_upgrade_db(home.path().c_str(), oldcalDBFiles, 6, "Calendar", 1, nullptr,
                            &upgraded),
            0);
  EXPECT_EQ(upgraded, 0);
  for (const char* name : kSix) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Contains(logs.Text(), "Calendar database upgrading dbfile " + home.file(name)));
    EXPECT_TRUE(Contains(logs.Text(), "Dbfile " + home.file(name) + " is in new format - version 9"));
  }
}

TEST(Upgrade, MissingAndForeignFilesEndThePassWithoutError) {
  struct Case {
    const char* name;
    void (*spoil)(const Home&);
    std::string logged;
  };
  // The three cases fail at different points: no file to open, a file long enough for a header but
  // filled with x, and one cut to 64 bytes. The lambdas capture nothing, which lets them convert
  // to the plain function pointer in Case.
  const Case cases[] = {
      {"missing", [](const Home& h) { unlink(h.file("ovk50todos.db").c_str()); },
       " was not found or was not accessible"},
      {"not a database", [](const Home& h) { ovktest::WriteFile(h.file("ovk50todos.db"), std::string(512, 'x')); },
       "Unknown dbfile format"},
      {"truncated", [](const Home& h) { truncate(h.file("ovk50todos.db").c_str(), 64); },
       "Invalid db header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    // The file is spoiled after Home has closed its environment and before the log is captured, so
    // the messages examined come from the pass.
    c.spoil(home);
    LogCapture logs;
    int upgraded = -1;
    EXPECT_EQ(dbut_upgrade_db(home.path().c_str(), oldcalDBFiles, 6, "Calendar", 0, nullptr,
                              &upgraded),
              0);
    EXPECT_EQ(upgraded, 0);
    EXPECT_TRUE(Contains(logs.Text(), c.logged)) << logs.Text();
    // A missing line for ovk50calprops.db shows that the pass ended at the spoiled file and did
    // not skip over it.
    EXPECT_FALSE(Contains(logs.Text(), "upgrading dbfile " + home.file("ovk50calprops.db")))
        << "the pass stops at the file";
  }
}

TEST(Upgrade, AHomeOfDotWithABaseDirectoryUpgradesTheBaseDirectory) {
  Home home;
  LogCapture logs;
  int upgraded = -1;
  // The count of 2 takes in just the start of the list, enough to reach ovk50todos.db, whose
  // message carries the path under the base directory and not under the dot.
  EXPECT_EQ(dbut_upgrade_db(".", oldcalDBFiles, 2, "Calendar", 0, home.path().c_str(), &upgraded),
            0);
  EXPECT_TRUE(Contains(logs.Text(), "Dbfile " + home.file("ovk50todos.db") + " is in new format"));
}

TEST(Upgrade, AnOlderOnDiskVersionIsUpgradedAndTheLogsGo) {
  Home home;
  PatchVersion(home.file("ovk50todos.db"), 7);
  // Makes sure there is a log file beforehand; otherwise its absence after the upgrade would prove
  // nothing.
  ASSERT_TRUE(dbuttest::Exists(home.file("log.0000000001")));
  ovktest::TestConfig cfg;
  cfg.Set("local.instancedir", home.dir().path());
  LogCapture logs;
  int32_t err = -1;
  EXPECT_EQ(dbut_check_and_upgrade_db(home.path().c_str(), DBUT_KIND_CALENDAR, 1, &err), 0);
  EXPECT_TRUE(Contains(logs.Text(), "Dbfile " + home.file("ovk50todos.db") +
                                        " is in old format - version 7"))
      << logs.Text();
  EXPECT_TRUE(Contains(logs.Text(), "Deleted log file " + home.file("log.0000000001")));
  EXPECT_FALSE(dbuttest::Exists(home.file("log.0000000001")));
  EXPECT_EQ(err, 0);
  int kind = 0, version = 0;
  EXPECT_EQ(get_dbfile_info(home.file("ovk50todos.db").c_str(), &kind, &version), 0);
  EXPECT_GE(version, 8) << "rewritten by Berkeley DB's upgrade";
}

TEST(Upgrade, CheckAndUpgradeByKind) {
  Home home;
  ovktest::TestConfig cfg;
  cfg.Set("local.instancedir", home.dir().path())
      .Set("caldb.berkeleydb.homedir.path", home.path())
      .Set("caldb.cld.cache.homedir.path", home.dir().file("cld_cache"));
  // An arbitrary mark: it must survive the first call, since err is written only when there were
  // logs to delete.
  int32_t err = 7;
  EXPECT_EQ(dbut_check_and_upgrade_db(nullptr, DBUT_KIND_CALENDAR, 0, &err), 0);
  EXPECT_EQ(err, 7) << "nothing upgraded, nothing deleted";
  EXPECT_TRUE(dbuttest::Exists(home.file("log.0000000001")));
  // A home named by the caller has to exist, whereas a null home is taken from the configuration
  // set above.
  EXPECT_EQ(dbut_check_and_upgrade_db(home.dir().file("none").c_str(), DBUT_KIND_CALENDAR, 0, &err),
            -1);
  EXPECT_EQ(dbut_check_and_upgrade_db(nullptr, DBUT_KIND_COUNTER, 0, &err), 0);
  EXPECT_EQ(dbut_check_and_upgrade_db(nullptr, DBUT_KIND_CACHE, 0, &err), 0)
      << "a cache that is not used need not be there";
  // The cache is now in use, so the same missing directory that was accepted a moment ago becomes
  // an error.
  cfg.Set("caldb.cld.type", "directory").Set("caldb.cld.cache.enable", "yes");
  EXPECT_EQ(dbut_check_and_upgrade_db(nullptr, DBUT_KIND_CACHE, 0, &err), -1);
}

TEST(Upgrade, ASignalEndsThePassWithItsDefaultAction) {
  Home home;
  LogCapture logs;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Calls the handler directly, so the signal is already noted when the pass begins and the
    // outcome does not depend on timing.
    sig_handler(SIGTERM);
    int upgraded = 0;
    dbut_upgrade_db(home.path().c_str(), oldcalDBFiles, 6, "Calendar", 0, nullptr, &upgraded);
    // Reached only if the pass returns, in which case the parent sees a normal exit and fails the
    // test. _exit keeps the child from running exit handlers and flushing buffers copied from the
    // parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
  }
  EXPECT_TRUE(Contains(logs.Text(), "Received signal 15 - shutting down..."));
  EXPECT_TRUE(Contains(logs.Text(), "shutting down - done"));
  EXPECT_FALSE(Contains(logs.Text(), "upgrading dbfile")) << "no file after the signal";
}

TEST(Upgrade, WithoutASignalTheCallersHandlingComesBack) {
  Home home;
  struct sigaction mine, now;
  memset(&mine, 0, sizeof mine);
  // Ignoring the signal differs from the default action, so the check below can tell a restored
  // handler from one merely reset.
  mine.sa_handler = SIG_IGN;
  sigaction(SIGINT, &mine, nullptr);
  int upgraded = 0;
  EXPECT_EQ(dbut_upgrade_db(home.path().c_str(), oldcalDBFiles, 1, "Calendar", 0, nullptr, &upgraded),
            0);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  // The disposition belongs to the whole process, so it is put back for the tests that follow.
  signal(SIGINT, SIG_DFL);
  EXPECT_EQ(_shutdown_flag, 0);
}

}  // namespace
