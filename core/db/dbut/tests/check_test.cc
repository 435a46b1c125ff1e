// Berkeley DB file headers and the checks that a database's files are there, on
// real homes made by the store and on files that are missing, foreign or cut short.

#include <fcntl.h>
#include <unistd.h>

#include "dbut_fixture.h"
#include "dbutfiles.h"

namespace {

using dbuttest::Contains;
using dbuttest::Instance;
using dbuttest::LogCapture;

// Registered while globals are initialized, ahead of the tests. GoogleTest owns and deletes the
// environment.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

// A database file of the access method, outside any environment, with a record.
void MakeFile(const std::string& path, DBTYPE type) {
  DB* db = nullptr;
  ASSERT_EQ(db_create(&db, nullptr, 0), 0);
  // A queue has fixed-length records, and Berkeley DB wants the length set before the file is
  // created.
  if (type == DB_QUEUE) db->set_re_len(db, 16);
  ASSERT_EQ(db->open(db, nullptr, path.c_str(), nullptr, type, DB_CREATE, 0600), 0);
  db_recno_t recno = 1;
  char keytext[] = "key";
  DBT k, v;
  // Berkeley DB requires unused DBT fields to be zero, so both are cleared before they are filled.
  memset(&k, 0, sizeof k);
  memset(&v, 0, sizeof v);
  if (type == DB_QUEUE) {
    // Queues are addressed by record number, not by bytes, so the key points to a db_recno_t.
    // Numbers start at 1.
    k.data = &recno;
    k.size = sizeof recno;
  } else {
    k.data = keytext;
    k.size = 3;
  }
  char value[] = "value";
  v.data = value;
  v.size = 5;
  ASSERT_EQ(db->put(db, nullptr, &k, &v, 0), 0);
  // Closing flushes the cached pages, so the header is on disk before a caller reads the file by
  // name.
  ASSERT_EQ(db->close(db, 0), 0);
}

// An environment with one committed transaction: its first log file.
std::string MakeLog(const std::string& dir) {
  DB_ENV* env = nullptr;
  EXPECT_EQ(db_env_create(&env, 0), 0);
  EXPECT_EQ(env->open(env, dir.c_str(),
                      DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN, 0600),
            0);
  DB* db = nullptr;
  db_create(&db, env, 0);
  // Auto-commit wraps the file's creation in a transaction of its own, and that is what gets
  // logged.
  EXPECT_EQ(db->open(db, nullptr, "t.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0600), 0);
  db->close(db, 0);
  env->close(env, 0);
  // Berkeley DB numbers its log files from 1, padded to ten digits.
  return dir + "/log.0000000001";
}

TEST(FileInfo, KindsAndVersionsOfRealFiles) {
  ovktest::TempDir dir("dbutinfo");
  MakeFile(dir.file("b.db"), DB_BTREE);
  MakeFile(dir.file("h.db"), DB_HASH);
  MakeFile(dir.file("q.db"), DB_QUEUE);
  std::string log = MakeLog(dir.path());
  struct Case {
    std::string path;
    int kind;
    // Taken from the library's headers, whereas the logged text spells the number out. A library
    // with another format version would pass the version check and fail on the text.
    int version;
    const char* logged;
  };
  const Case cases[] = {
      {dir.file("b.db"), DBUT_DBFILE_BTREE, DB_BTREEVERSION, "version is 9 and type is Btree"},
      {dir.file("h.db"), DBUT_DBFILE_HASH, DB_HASHVERSION, "version is 9 and type is Hash"},
      {dir.file("q.db"), DBUT_DBFILE_QAM, DB_QAMVERSION, "version is 4 and type is QAM"},
      {log, DBUT_DBFILE_LOG, DB_LOGVERSION, "version is 19 and type is Log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LogCapture logs;
    // Starts at a value that is not expected back, so an output left unset shows up.
    int kind = -1, version = -1;
    EXPECT_EQ(get_dbfile_info(c.path.c_str(), &kind, &version), 0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(version, c.version);
    EXPECT_TRUE(Contains(logs.Text(), "dbfile " + c.path + " - " + c.logged)) << logs.Text();
  }
}

TEST(FileInfo, AHeaderWrittenInTheOtherByteOrder) {
  ovktest::TempDir dir("dbutinfo");
  std::string header(256, '\0');
  const unsigned char be[] = {0x00, 0x05, 0x31, 0x62, 0x00, 0x00, 0x00, 0x08};
  // Puts four bytes at offset 12 and four at offset 16, most significant byte first. The explicit
  // length is needed because the zero bytes would end a C string. On a little-endian machine both
  // numbers have to be swapped before the type is recognized and the version reads as 8.
  header.replace(12, 8, reinterpret_cast<const char*>(be), 8);
  ovktest::WriteFile(dir.file("sparc.db"), header);
  int kind = 0, version = 0;
  EXPECT_EQ(get_dbfile_info(dir.file("sparc.db").c_str(), &kind, &version), 0);
  EXPECT_EQ(kind, DBUT_DBFILE_BTREE);
  EXPECT_EQ(version, 8);
}

TEST(FileInfo, FilesThatAreNotDatabases) {
  ovktest::TempDir dir("dbutinfo");
  // Long enough for a complete header, so it is refused for its content and not for its length.
  ovktest::WriteFile(dir.file("text.db"), std::string(4096, 'x'));
  MakeFile(dir.file("cut.db"), DB_BTREE);
  // The 100 bytes left still include offset 12, where the type is read, yet the file is refused as
  // too short. The 256 bytes of the previous test are enough.
  ASSERT_EQ(truncate(dir.file("cut.db").c_str(), 100), 0);
  struct Case {
    const char* name;
    std::string path;
    int kind;  // -1: left alone
    std::string logged;
  };
  const Case cases[] = {
      {"not a database", dir.file("text.db"), DBUT_DBFILE_UNKNOWN, "Unknown dbfile format"},
      {"truncated", dir.file("cut.db"), -1, "Invalid db header"},
      {"missing", dir.file("none.db"), -1, "Cannot open dbfile"},
      {"empty name", "", -1, "Empty dbfile name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    int kind = -1, version = -1;
    EXPECT_EQ(get_dbfile_info(c.path.c_str(), &kind, &version), 1);
    // Unrecognized content sets the kind to unknown although the call fails. The other failures
    // happen earlier and leave the caller's -1 in place.
    EXPECT_EQ(kind, c.kind);
    EXPECT_TRUE(Contains(logs.Text(), c.logged)) << logs.Text();
  }
  // A null name is refused before the outputs are used, so null outputs do no harm here.
  EXPECT_EQ(get_dbfile_info(nullptr, nullptr, nullptr), 1);
}

// The blocks share one directory and build on each other, so their order matters: a.db is added
// first, then b.db, then the broken log link. Here 1 means that the files are there and 0 that
// something is missing.
TEST(CheckAccess, ListedFilesAndLogFiles) {
  ovktest::TempDir dir("dbutcheck");
  const char* const list[] = {"a.db", "b.db", nullptr};
  ovktest::WriteFile(dir.file("log.0000000001"), "x");
  {
    SCOPED_TRACE("no listed file, only logs");
    // A log file alone is not enough, since neither listed file exists yet.
    EXPECT_EQ(dbut_check_access(dir.path().c_str(), list, 2, "log.", "Test", 1), 0);
  }
  ovktest::WriteFile(dir.file("a.db"), "x");
  {
    SCOPED_TRACE("one of two");
    LogCapture logs;
    EXPECT_EQ(dbut_check_access(dir.path().c_str(), list, 2, "log.", "Test", 1), 0);
    EXPECT_TRUE(Contains(logs.Text(), "Test database file " + dir.file("b.db") +
                                          " was not found or was not accessible"));
  }
  {
    SCOPED_TRACE("count stops before the missing one");
    // With a count of 1 the check ends after a.db, so the absent b.db is not noticed.
    EXPECT_EQ(dbut_check_access(dir.path().c_str(), list, 1, "log.", "Test", 1), 1);
  }
  {
    SCOPED_TRACE("count past the list's end");
    ovktest::WriteFile(dir.file("b.db"), "x");
    // The null entry ends the list before the count does: 9 is passed, two names are checked, and
    // both now exist.
    EXPECT_EQ(dbut_check_access(dir.path().c_str(), list, 9, "log.", "Test", 0), 1);
  }
  {
    SCOPED_TRACE("a dangling log file");
    // The link is listed in the directory but its target doesn't exist, so it is found and then
    // fails the access check. Its upper-case name shows that the "log." prefix is matched without
    // regard to case.
    ASSERT_EQ(symlink("/nonexistent/log", dir.file("LOG.0000000002").c_str()), 0);
    LogCapture logs;
    EXPECT_EQ(dbut_check_access(dir.path().c_str(), list, 2, "log.", "Test", 1), 0);
    EXPECT_TRUE(Contains(logs.Text(), "Test database log file " + dir.file("LOG.0000000002") +
                                          " was not found or was not accessible"));
  }
  {
    SCOPED_TRACE("no directory");
    LogCapture logs;
    EXPECT_EQ(dbut_check_access(dir.file("none").c_str(), list, 2, "log.", "Test", 0), 0);
    EXPECT_TRUE(Contains(logs.Text(), "Test database was not found or was not accessible"));
  }
}

TEST(RecoverCheckFiles, CalendarHomeMissingOneOfItsEightFiles) {
  Instance inst;
  dbuttest::CreateHome(inst);
  // Run on the intact home first, so the failures below can be blamed on the renamed file. Results
  // run the other way from dbut_check_access: 0 is success and -1 a missing file.
  EXPECT_EQ(dbut_recover_check_files(nullptr, DBUT_KIND_CALENDAR, 1), 0) << "the configured home";
  const char* const files[] = {"ovk50events.db",   "ovk50todos.db",  "ovk50calprops.db",
                               "ovk50alarms.db",   "ovk50journals.db", "ovk50gse.db",
                               "ovk50recurring.db", "ovk50deletelog.db"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::string path = inst.file(name);
    std::string kept = path + ".kept";
    // Renamed instead of deleted, so the file can be put back at the end of the pass and exactly
    // one is missing each time.
    ASSERT_EQ(rename(path.c_str(), kept.c_str()), 0);
    LogCapture logs;
    EXPECT_EQ(dbut_recover_check_files(inst.home().c_str(), DBUT_KIND_CALENDAR, 1), -1);
    EXPECT_TRUE(Contains(logs.Text(), "Calendar database file " + path +
                                          " was not found or was not accessible"))
        << logs.Text();
    ASSERT_EQ(rename(kept.c_str(), path.c_str()), 0);
  }
}

TEST(RecoverCheckFiles, VersionAndRegionFilesDoNotCount) {
  Instance inst;
  dbuttest::CreateHome(inst);
  unlink(inst.file("ovk50caldb.conf").c_str());
  // Entries 8 to 12 of calDBFiles go as well as the configuration file, and the check still
  // succeeds without them.
  for (int i = 8; i < 13; i++) unlink(inst.file(calDBFiles[i]).c_str());
  EXPECT_EQ(dbut_recover_check_files(inst.home().c_str(), DBUT_KIND_CALENDAR, 1), 0);
}

TEST(RecoverCheckFiles, ForeignAndTruncatedFilesAreOnlyCheckedForPresence) {
  Instance inst;
  dbuttest::CreateHome(inst);
  ovktest::WriteFile(inst.file("ovk50todos.db"), "not a database");
  // Ten bytes end before offset 12, where the type is read, so get_dbfile_info refuses this file
  // while the presence check accepts it.
  ASSERT_EQ(truncate(inst.file("ovk50events.db").c_str(), 10), 0);
  EXPECT_EQ(dbut_recover_check_files(inst.home().c_str(), DBUT_KIND_CALENDAR, 1), 0);
  int kind = 0, version = 0;
  EXPECT_EQ(get_dbfile_info(inst.file("ovk50todos.db").c_str(), &kind, &version), 1);
  EXPECT_EQ(get_dbfile_info(inst.file("ovk50events.db").c_str(), &kind, &version), 1);
  // What the header reading cannot tell, the store's open does.
  dbuttest::ProgResult r = dbuttest::RunProg(inst, {"open", "0"});
  EXPECT_EQ(r.status.code, 255);
  EXPECT_EQ(r.out, "Cannot open calendar database");
}

TEST(RecoverCheckFiles, SessionCounterAndOtherKinds) {
  Instance inst;
  std::string http = inst.dir().file("http");
  std::string admin = inst.dir().file("admin");
  // These settings name the parent directories. The session files are looked for in a "session"
  // directory below each.
  inst.cfg().Set("service.http.sessiondir.path", http).Set("service.admin.sessiondir.path", admin);
  std::string counter = inst.dir().file("counter");
  mkdir(counter.c_str(), 0700);
  mkdir(http.c_str(), 0700);
  mkdir((http + "/session").c_str(), 0700);

  // The directory exists but session.db does not, which counts as missing. One byte of arbitrary
  // content is enough to pass afterwards.
  EXPECT_EQ(dbut_recover_check_files((http + "/session").c_str(), DBUT_KIND_SESSION, 0), -1);
  ovktest::WriteFile(http + "/session/session.db", "x");
  EXPECT_EQ(dbut_recover_check_files((http + "/session").c_str(), DBUT_KIND_SESSION, 0), 0);
  {
    SCOPED_TRACE("both daemons: the administration store does not exist");
    // With a null path the configured stores are checked. An administration store whose directory
    // was never created is passed over, not reported.
    EXPECT_EQ(dbut_recover_check_files(nullptr, DBUT_KIND_SESSION, 1), 0);
  }
  {
    SCOPED_TRACE("both daemons: the administration store lacks its file");
    mkdir(admin.c_str(), 0700);
    mkdir((admin + "/session").c_str(), 0700);
    // Once its directory exists, the administration store is expected to hold its file, so the
    // same call now fails.
    EXPECT_EQ(dbut_recover_check_files(nullptr, DBUT_KIND_SESSION, 1), -1);
    // Turning the administration port off takes that store out of the check, so the result is 0
    // again with its file still missing.
    inst.cfg().Set("service.admin.port.enable", "no");
    EXPECT_EQ(dbut_recover_check_files(nullptr, DBUT_KIND_SESSION, 1), 0);
  }
  EXPECT_EQ(dbut_recover_check_files(counter.c_str(), DBUT_KIND_COUNTER, 0), -1);
  ovktest::WriteFile(counter + "/counter", "x");
  EXPECT_EQ(dbut_recover_check_files(counter.c_str(), DBUT_KIND_COUNTER, 0), 0);
  // The directory holds a valid counter file, but that does not satisfy a check for another kind.
  EXPECT_EQ(dbut_recover_check_files(counter.c_str(), DBUT_KIND_CACHE, 0), -1);
  // An unknown kind gives -1 as well, so the result alone does not tell it from a missing file.
  EXPECT_EQ(dbut_recover_check_files(counter.c_str(), 99, 0), -1);
}

}  // namespace
