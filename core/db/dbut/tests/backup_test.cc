// Backup and restore: round trips of a populated database, a backup taken while a
// writer process commits, a backup whose data files are older than its logs, restores
// from unreadable or partial backups, and the whole-database deletes and creates.

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <map>

#include "calfile.h"
#include "dbstats.h"
#include "dbut_fixture.h"
#include "dbutchores.h"

// fsync of this process, counted for the files of one directory (not its
// subdirectories), and failing there when asked.
std::string g_sync_dir;
// Atomic, because the fsync below may be called from whichever thread of the process flushes a
// file.
std::atomic<int> g_syncs{0};
std::atomic<bool> g_fail_syncs{false};

// Defined in the test program with C linkage and default visibility, so that the dynamic linker
// binds calls from shared libraries to this function ahead of the C library's. An empty g_sync_dir
// turns the counting off and leaves a plain fsync.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  // readlink writes no terminating NUL, so the path is built from the returned length.
  if (n > 0 && !g_sync_dir.empty()) {
    std::string p(path, static_cast<size_t>(n));
    // With g_sync_dir "/t/home", a file "/t/home/a.db" and the directory itself count.
    // "/t/home/sub/a.db" does not, since a slash is found after the separator, nor does
    // "/t/home2/a.db", since the compared prefix ends in a slash.
    bool here = p == g_sync_dir || (p.rfind(g_sync_dir + "/", 0) == 0 &&
                                    p.find('/', g_sync_dir.size() + 1) == std::string::npos);
    if (here) {
      // Counted before the failure is decided, so a failing run also shows that the flush was
      // attempted.
      g_syncs++;
      if (g_fail_syncs) {
        errno = EIO;
        return -1;
      }
    }
  }
  // The system call is made directly, as calling fsync here would come back to this function.
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

using dbuttest::Handle;
using dbuttest::Instance;
using dbuttest::RawFile;

// The initializer registers the environment before main runs the tests; googletest owns the
// object, so nothing here deletes it.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

const char* const kDataFiles[] = {"ovk50events.db",   "ovk50todos.db", "ovk50calprops.db",
                                  "ovk50alarms.db",   "ovk50journals.db", "ovk50gse.db",
                                  "ovk50recurring.db", "ovk50deletelog.db"};

// Sorted, since readdir gives no order; callers rely on that to find the highest log name last.
// Subdirectories are listed too, and a directory that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasLogFile(const std::string& dir) {
  for (const std::string& n : Names(dir))
    if (n.rfind("log.", 0) == 0) return true;
  return false;
}

// The regular files of a directory and their bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& n : Names(dir)) {
    struct stat st;
    std::string path = dir + "/" + n;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files[n] = ovktest::ReadFile(path);
  }
  return files;
}

// The data, version and log files of a snapshot (not the regions, which a restore
// makes anew).
std::map<std::string, std::string> DatabaseFiles(const std::map<std::string, std::string>& all) {
  // Names are matched by their endings, so a "saved_ovk50events.db" is also taken. A set-aside
  // file that a failed restore left behind therefore shows up as an additional key in the
  // comparison.
  std::map<std::string, std::string> out;
  for (const auto& [name, bytes] : all) {
    // The size test keeps size() - 3 from wrapping around for names shorter than the suffix.
    bool data = name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0;
    if (data || name == "ovk50caldb.conf" || name.rfind("log.", 0) == 0) out[name] = bytes;
  }
  return out;
}

// Compared before the whole maps, so that a missing or additional file is reported by name and not
// among the bytes of every file.
std::vector<std::string> Keys(const std::map<std::string, std::string>& files) {
  std::vector<std::string> keys;
  for (const auto& f : files) keys.push_back(f.first);
  return keys;
}

// Calendars cal<i>@example.com with events ev<j> each, written through the store.
void Populate(int calendars, int events) {
  // An ASSERT that fails here leaves only this function; the calling test runs on and fails at its
  // own counts.
  for (int i = 0; i < calendars; i++) {
    std::string calid = "cal" + std::to_string(i) + "@example.com";
    CALDB_CALPROPS* cal = nullptr;
    ASSERT_EQ(caldb_NewCalProps(nullptr, calid.c_str(), &cal), 0);
    ASSERT_EQ(caldb_WriteCalProps(nullptr, cal, 0), 0);
    for (int j = 0; j < events; j++) {
      CALDB_VEVENT* e = caldb_NewEvent();
      e->comp.uid = strdup(("ev" + std::to_string(j)).c_str());
      e->comp.summary = strdup((calid + " event " + std::to_string(j)).c_str());
      // Events start an hour apart and last half an hour: ev1 runs from 1700003600 to 1700005400.
      e->comp.start = 1700000000 + j * 3600;
      e->end = e->comp.start + 1800;
      e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
      ASSERT_EQ(caldb_WriteEvent(nullptr, cal, e, 0), 0);
      caldb_FreeEvent(&e);
    }
    caldb_FreeCalProps(&cal);
  }
}

// How many of the populated calendars and events read back.
int Readable(int calendars, int events) {
  // Each calendar counts one and each of its events one, so a full set gives calendars * (1 +
  // events): Readable(2, 5) is 12 when nothing is missing.
  int found = 0;
  for (int i = 0; i < calendars; i++) {
    std::string calid = "cal" + std::to_string(i) + "@example.com";
    CALDB_CALPROPS* cal = nullptr;
    // A calendar that cannot be read also loses the count of its events, since their read needs
    // its properties record.
    if (caldb_ReadCalProps(nullptr, calid.c_str(), &cal) != 0) continue;
    found++;
    for (int j = 0; j < events; j++) {
      CALDB_VEVENT* e = nullptr;
      std::string uid = "ev" + std::to_string(j);
      if (caldb_ReadEvent(nullptr, cal, uid.c_str(), 0, 0, &e) == 0) {
        // The summary holds the calendar id, so an event that came back under the wrong calendar
        // or with other content is not counted.
        if (e->comp.summary != nullptr && calid + " event " + std::to_string(j) == e->comp.summary)
          found++;
        caldb_FreeEvent(&e);
      }
    }
    caldb_FreeCalProps(&cal);
  }
  return found;
}

// Every data file of the home passes Berkeley DB's structure check (key order is the
// store's comparators', which the check does not know).
void ExpectVerifies(const std::string& home) {
  for (const char* name : kDataFiles) {
    SCOPED_TRACE(name);
    DB* db = nullptr;
    // A new handle for each file: Berkeley DB's verify destroys the handle whatever its result, so
    // it must be neither reused nor closed.
    ASSERT_EQ(db_create(&db, nullptr, 0), 0);
    EXPECT_EQ(db->verify(db, (home + "/" + name).c_str(), nullptr, nullptr, DB_NOORDERCHK), 0);
  }
}

// The writer's records 0 .. n-1 that read back, and whether they are the whole set
// present among the first `upto` (no record after a missing one).
struct Prefix {
  // Length of the unbroken run from record 0; records after the first gap are not added.
  long count = 0;
  bool contiguous = true;
};
// Looks at records 0 to upto inclusive. If 0, 1 and 3 are present, count is 2 and contiguous is
// false. A record with the wrong value is treated as missing.
Prefix WriterRecords(long upto) {
  Prefix p;
  RawFile events("ovk50events.db");
  EXPECT_NE(events.get(), nullptr);
  if (events.get() == nullptr) return p;
  bool gap = false;
  for (long i = 0; i <= upto; i++) {
    std::string key = dbuttest::WriterKey(i), value;
    bool there = events.Get(key.data(), key.size(), &value) == 0;
    if (there && value != "value-" + std::to_string(i)) there = false;
    if (there && gap) p.contiguous = false;
    if (there && !gap) p.count++;
    if (!there) gap = true;
  }
  return p;
}

// Writes the half-open range from..to-1, so consecutive calls can share a bound without writing a
// record twice.
void PutWriterRecords(long from, long to) {
  RawFile events("ovk50events.db");
  ASSERT_NE(events.get(), nullptr);
  for (long i = from; i < to; i++) {
    std::string key = dbuttest::WriterKey(i);
    ASSERT_EQ(events.Put(key.data(), key.size(), "value-" + std::to_string(i)), 0);
  }
}

void Checkpoint() {
  DB_ENV* env = dbuttest::DefaultEnv();
  ASSERT_NE(env, nullptr);
  // DB_FORCE writes a checkpoint record even when there was no activity since the last one.
  ASSERT_EQ(env->txn_checkpoint(env, 0, 0, DB_FORCE), 0);
}

TEST(BackupRestore, RoundTripOfAPopulatedDatabase) {
  Instance inst;
  ovktest::TempDir backup("dbutbackup");
  Handle h;
  dbut_CmdOpenDB(h.get(), 0);
  Populate(3, 20);
  dbut_CmdCloseDB(h.get());
  // Left over from an earlier restore, and a database file named in capitals.
  ovktest::WriteFile(inst.file("saved_ovk50events.db"), "older events");
  ovktest::WriteFile(inst.file("EXTRA.DB"), "extra");

  ASSERT_EQ(dbut_BackupDB(h.get(), backup.path().c_str()), 0);
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);
  EXPECT_EQ(caldb_GetCalDB(), nullptr) << "the backup leaves the database closed";
  for (const char* name : kDataFiles) EXPECT_TRUE(dbuttest::Exists(backup.file(name))) << name;
  EXPECT_TRUE(dbuttest::Exists(backup.file("ovk50caldb.conf")));
  EXPECT_TRUE(dbuttest::Exists(backup.file("EXTRA.DB")));
  EXPECT_TRUE(HasLogFile(backup.path()));
  EXPECT_FALSE(dbuttest::Exists(backup.file("saved_ovk50events.db")));
  EXPECT_FALSE(dbuttest::Exists(backup.file("__db.001")));

  // Changes after the backup: a calendar deleted, another event added.
  dbut_CmdOpenDB(h.get(), 0);
  // Together with the next call this makes the home differ from the backup both ways: cal1
  // disappears, and cal0 is written again with ev0 to ev20, where ev20 is new.
  ASSERT_EQ(caldb_DeleteCalProps(nullptr, "cal1@example.com"), 0);
  Populate(1, 21);
  // cal0 with 21 events gives 22 and cal2 with its 20 gives 21, 43 in all; cal1 gives nothing.
  EXPECT_EQ(Readable(3, 21), (1 + 21) + (1 + 20));
  dbut_CmdCloseDB(h.get());

  ASSERT_EQ(dbut_RestoreDB(h.get(), backup.path().c_str()), 0);
  EXPECT_EQ(ovktest::ReadFile(inst.file("EXTRA.DB")), "extra");
  EXPECT_NE(ovktest::ReadFile(inst.file("saved_ovk50events.db")), "older events")
      << "the events file set aside replaces the older one";
  EXPECT_TRUE(dbuttest::Exists(inst.file("saved_ovk50calprops.db")));
  EXPECT_TRUE(dbuttest::Exists(inst.file("saved_ovk50caldb.conf")));
  EXPECT_FALSE(dbuttest::Exists(inst.file("saved_saved_ovk50events.db")));
  EXPECT_FALSE(dbuttest::Exists(inst.file("saved_restore")));
  ExpectVerifies(inst.home());
  dbut_CmdOpenDB(h.get(), 0);
  // Asks for 21 events per calendar although 20 were backed up: an ev20 surviving from after the
  // backup would make the count 64 instead of 63.
  EXPECT_EQ(Readable(3, 21), 3 + 3 * 20) << "the database as it was backed up";
  dbut_CmdCloseDB(h.get());
}

TEST(BackupRestore, ABackupTakenWhileAWriterCommitsRestoresEveryRecordCommittedBefore) {
  Instance inst;
  ovktest::TempDir backup("dbutbackup");
  dbuttest::CreateHome(inst);
  long before = 0;
  {
    dbuttest::Writer writer(inst);
    ASSERT_TRUE(writer.WaitFor(300)) << writer.Errors();
    // Read before the backup starts, so that every record up to this one was committed by then and
    // must survive the restore.
    before = writer.Last();
    Handle h;
    ASSERT_EQ(dbut_BackupDB(h.get(), backup.path().c_str()), 0);
    // A further 100 records after the backup show that it left the writer able to commit.
    ASSERT_TRUE(writer.WaitFor(writer.Last() + 100)) << writer.Errors();
    EXPECT_TRUE(writer.running()) << writer.Errors();
    // The writer must be gone before the restore below replaces the files it has open.
    writer.Kill();
  }
  Handle h;
  ASSERT_EQ(dbut_RestoreDB(h.get(), backup.path().c_str()), 0);
  ExpectVerifies(inst.home());
  dbut_CmdOpenDB(h.get(), 0);
  // The bound lies far beyond before, because the backup may also hold records committed while it
  // ran, and a gap is noticed only within the range looked at.
  Prefix p = WriterRecords(before + 100000);
  // Records are numbered from 0, so a last record of 300 means 301 records.
  EXPECT_GE(p.count, before + 1) << "records committed before the backup began";
  EXPECT_TRUE(p.contiguous) << "a later record without an earlier one";
  dbut_CmdCloseDB(h.get());
}

TEST(BackupRestore, LogsNewerThanTheDataFilesAreReplayed) {
  // What a writer leaves between the copy of the data files and that of the logs:
  // commits, and a checkpoint that wrote pages the copied data files lack.
  Instance inst;
  ovktest::TempDir backup("dbutbackup");
  Handle h;
  dbut_CmdOpenDB(h.get(), 0);
  PutWriterRecords(0, 100);
  // Brings records 0 to 99 into the data files, which are copied in this state.
  Checkpoint();
  for (const std::string& n : Names(inst.home())) {
    bool data = n.size() > 3 && n.compare(n.size() - 3, 3, ".db") == 0;
    if (data || n == "ovk50caldb.conf") {
      ASSERT_EQ(calfile_CopySourceFile(n.c_str(), inst.home().c_str(), backup.path().c_str()), 0);
    }
  }
  PutWriterRecords(100, 200);
  // This checkpoint puts records 100 to 199 into the home's data files but not into the copies. A
  // recovery starting at the last checkpoint in the logs would take those pages as written and
  // lose the records; the logs have to be replayed from further back.
  Checkpoint();
  // These records follow the last checkpoint, so in the backup they exist only in the logs.
  PutWriterRecords(200, 250);
  for (const std::string& n : Names(inst.home())) {
    if (n.rfind("log.", 0) == 0) {
      ASSERT_EQ(calfile_CopySourceFile(n.c_str(), inst.home().c_str(), backup.path().c_str()), 0);
    }
  }
  dbut_CmdCloseDB(h.get());

  ASSERT_EQ(dbut_RestoreDB(h.get(), backup.path().c_str()), 0);
  ExpectVerifies(inst.home());
  dbut_CmdOpenDB(h.get(), 0);
  // Reads past the last record, 249, so the count of 250 is exact and not cut off by the bound.
  Prefix p = WriterRecords(300);
  EXPECT_EQ(p.count, 250);
  EXPECT_TRUE(p.contiguous);
  dbut_CmdCloseDB(h.get());
}

TEST(BackupRestore, ARestoreFromAnUnreadableOrPartialBackupLeavesTheHomeUntouched) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*spoil)(const std::string& backup);
  };
  const Case cases[] = {
      {"no backup directory", [](const std::string& b) { ovktest::RemoveTree(b); }},
      {"a data file missing",
       [](const std::string& b) { unlink((b + "/ovk50calprops.db").c_str()); }},
      {"a data file that cannot be read",
       [](const std::string& b) {
         // A directory under the file's name exists but cannot be read as a file, even when the
         // tests run as root.
         unlink((b + "/ovk50todos.db").c_str());
         mkdir((b + "/ovk50todos.db").c_str(), 0700);
       }},
      {"a log file that is not a log",
       [](const std::string& b) {
         for (const std::string& n : Names(b))
           if (n.rfind("log.", 0) == 0) ovktest::WriteFile(b + "/" + n, std::string(8192, 'x'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    ovktest::TempDir backup("dbutbackup");
    Handle h;
    dbut_CmdOpenDB(h.get(), 0);
    Populate(2, 5);
    dbut_CmdCloseDB(h.get());
    ASSERT_EQ(dbut_BackupDB(h.get(), backup.path().c_str()), 0);
    c.spoil(backup.path());
    // Taken after the backup and the spoiling, so that a difference found later comes from the
    // restore alone.
    std::map<std::string, std::string> before = Snapshot(inst.home());

    EXPECT_EQ(dbut_RestoreDB(h.get(), backup.path().c_str()), -1);
    // Taken before the database is opened again, since an open may itself change files in the
    // home.
    std::map<std::string, std::string> after = Snapshot(inst.home());
    EXPECT_EQ(Keys(after), Keys(before));
    EXPECT_TRUE(after == before) << "the home's files changed";
    EXPECT_FALSE(dbuttest::Exists(inst.file("saved_restore")));
    dbut_CmdOpenDB(h.get(), 0);
    EXPECT_EQ(Readable(2, 5), 2 + 2 * 5);
    dbut_CmdCloseDB(h.get());
  }
}

TEST(BackupRestore, TheRestoredFilesReachTheDiskBeforeTheRestoreIsDone) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "a failing flush" : "flushes");
    Instance inst;
    ovktest::TempDir backup("dbutbackup");
    Handle h;
    dbut_CmdOpenDB(h.get(), 0);
    Populate(2, 5);
    dbut_CmdCloseDB(h.get());
    ASSERT_EQ(dbut_BackupDB(h.get(), backup.path().c_str()), 0);
    dbut_CmdOpenDB(h.get(), 0);
    // Makes success and failure tell apart by count: the backup holds two calendars (12), the home
    // is left with one (6).
    ASSERT_EQ(caldb_DeleteCalProps(nullptr, "cal1@example.com"), 0);
    dbut_CmdCloseDB(h.get());
    std::map<std::string, std::string> before = Snapshot(inst.home());

    char real[4096];
    // The links under /proc/self/fd give resolved paths, so the directory must be resolved too or
    // a symbolic link in the temporary path would prevent any match.
    ASSERT_NE(realpath(inst.home().c_str(), real), nullptr);
    g_sync_dir = real;
    g_syncs = 0;
    g_fail_syncs = fail;
    int rc = dbut_RestoreDB(h.get(), backup.path().c_str());
    // Switched off before the database is opened again, or the store's own flushes would fail as
    // well.
    g_fail_syncs = false;
    g_sync_dir.clear();
    EXPECT_GT(g_syncs.load(), 0);
    // Only the database files are compared, as the environment's region files may be made anew.
    std::map<std::string, std::string> now = DatabaseFiles(Snapshot(inst.home()));
    dbut_CmdOpenDB(h.get(), 0);
    if (fail) {
      EXPECT_EQ(rc, -1) << "a restore not on the disk is no restore";
      EXPECT_EQ(Keys(now), Keys(DatabaseFiles(before)));
      EXPECT_TRUE(now == DatabaseFiles(before)) << "the home's database changed";
      EXPECT_EQ(Readable(2, 5), 1 + 5);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(Readable(2, 5), 2 + 2 * 5);
    }
    dbut_CmdCloseDB(h.get());
  }
}

TEST(BackupDB, CopyFailuresAndEmptyHomes) {
  {
    SCOPED_TRACE("a backup directory that already holds the events file");
    Instance inst;
    dbuttest::CreateHome(inst);
    ovktest::TempDir backup("dbutbackup");
    ovktest::WriteFile(backup.file("ovk50events.db"), "kept");
    Handle h;
    EXPECT_EQ(dbut_BackupDB(h.get(), backup.path().c_str()), -1);
    // The copy must not overwrite: the earlier content stays and the backup reports failure.
    EXPECT_EQ(ovktest::ReadFile(backup.file("ovk50events.db")), "kept");
    EXPECT_FALSE(HasLogFile(backup.path())) << "logs come after the data files";
  }
  {
    SCOPED_TRACE("a backup directory that does not exist");
    Instance inst;
    dbuttest::CreateHome(inst);
    Handle h;
    EXPECT_EQ(dbut_BackupDB(h.get(), inst.dir().file("none").c_str()), -1);
  }
  {
    SCOPED_TRACE("a home without files");
    Instance inst;
    ovktest::TempDir backup("dbutbackup");
    Handle h;
    dbut_SetOpenFlag(h.get());  // nothing to open: the home holds no database
    dbut_FastDB(h.get(), 1);
    EXPECT_EQ(dbut_BackupDB(h.get(), backup.path().c_str()), 0);
    EXPECT_TRUE(Names(backup.path()).empty());
  }
}

TEST(DeleteDB, CreateOnAnEmptyDirectoryAndDeleteTwice) {
  Instance inst;
  std::string dir = inst.dir().file("fresh");
  mkdir(dir.c_str(), 0700);
  Handle h;
  EXPECT_EQ(dbut_DeleteDB(h.get(), dir.c_str()), 2) << "nothing to delete";
  EXPECT_EQ(dbut_CreateDB(h.get(), dir.c_str()), 0);
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);
  for (const char* name : kDataFiles) EXPECT_TRUE(dbuttest::Exists(dir + "/" + name)) << name;
  EXPECT_EQ(dbut_DeleteDB(h.get(), dir.c_str()), 0);
  EXPECT_FALSE(dbuttest::Exists(dir + "/ovk50events.db"));
  EXPECT_EQ(dbut_DeleteDB(h.get(), dir.c_str()), 2);
}

TEST(DBStats, OpensTheGivenHomeAndClosesInPerCallMode) {
  Instance inst;
  dbuttest::CreateHome(inst);
  Handle h;
  DB_STATISTICS stats;
  memset(&stats, 0, sizeof stats);
  // No dbut_FastDB call has been made on this handle yet, so this runs in the mode a new handle
  // starts with.
  EXPECT_EQ(dbut_DBStats(h.get(), &stats, 1, inst.home().c_str()), 0);
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0) << "per-call mode closes";
  dbut_FastDB(h.get(), 1);
  EXPECT_EQ(dbut_DBStats(h.get(), &stats, 65535, inst.home().c_str()), 0);
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 1) << "fast mode keeps it open";
  // Fast mode left the database open, so the test has to close it itself.
  dbut_CmdCloseDB(h.get());
}

// A log file the store had just begun when the backup was copied (empty, or cut within
// its header): the recovery of the copy drops it, and the restore moves what the
// recovered copy holds, not what the backup listed.
TEST(BackupRestore, TheRestoreMovesWhatTheRecoveredCopyHolds) {
  const struct {
    const char* name;
    size_t size;
  } cases[] = {{"an empty log file", 0}, {"a log file cut within its header", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    ovktest::TempDir backup("dbutbackup");
    Handle h;
    dbut_CmdOpenDB(h.get(), 0);
    Populate(2, 5);
    dbut_CmdCloseDB(h.get());
    ASSERT_EQ(dbut_BackupDB(h.get(), backup.path().c_str()), 0);
    std::string last;
    for (const std::string& n : Names(backup.path()))
      if (n.rfind("log.", 0) == 0) last = n;
    // Makes sure the backup ends with the first log, so that the file written next is the
    // following number and does not replace a real log.
    ASSERT_EQ(last, "log.0000000001");
    // Size 0 makes an empty file, size 10 a file of ten zero bytes.
    ovktest::WriteFile(backup.file("log.0000000002"), std::string(c.size, '\0'));

    ASSERT_EQ(dbut_RestoreDB(h.get(), backup.path().c_str()), 0);
    EXPECT_TRUE(dbuttest::Exists(inst.file("log.0000000001")));
    EXPECT_FALSE(dbuttest::Exists(inst.file("saved_restore")));
    ExpectVerifies(inst.home());
    dbut_CmdOpenDB(h.get(), 0);
    EXPECT_EQ(Readable(2, 5), 2 + 2 * 5);
    dbut_CmdCloseDB(h.get());
  }
}

}  // namespace
