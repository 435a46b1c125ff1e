// The environment record: opening a home (version file, eight files, page size,
// comparators, modes), the registry of holders, failed opens, read-only opens,
// settings, transactions, the threads, removal of a database directory, and a second
// process on the same home.

#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <prinrval.h>
#include <prthread.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbenv.h"
#include "dbkeys.h"
#include "ledger_fixture.h"

namespace {

using ledgertest::Get;
using ledgertest::Instance;
using ledgertest::Mode;
using ledgertest::OpenRecord;
using ledgertest::Put;

// The exact bytes of a new home's version file, newline included. Tests compare the file with it
// and also write it themselves to make a home that passes the version check.
const char* const kVersionLine = "caldb.version= \"3.0.0 [BerkeleyDB]\"\n";

// Returns a set, so comparisons do not depend on the order in which readdir yields entries.
// Skipping a leading dot drops "." and "..", and hidden files with them. A directory that cannot
// be opened gives the same empty set as an empty one.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// The test framework builds a new fixture for each test, so inst_ gives every test an Instance of
// its own with its own home and settings.
class Environment : public ::testing::Test {
 protected:
  // Runs after the test body has returned and its local OpenRecord objects are destroyed, but
  // while inst_ still exists. A holder left behind by one test would keep gpCalDB set and change
  // what the next test opens.
  void TearDown() override { EXPECT_EQ(gpCalDB, nullptr) << "a record outlived its test"; }
  Instance inst_;
};

TEST_F(Environment, FirstOpenCreatesTheVersionFileAndTheEightFiles) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  EXPECT_EQ(gpCalDB, r.get()) << "the first record is the default";
  EXPECT_EQ(ovktest::ReadFile(inst_.file("ovk50caldb.conf")), kVersionLine);
  for (const caldb_dbfile& f : caldb_pvt_DBFiles()) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(ovktest::FileExists(inst_.file(f.name)));
    // The table names the record's field through a pointer to member, so this loop reaches each
    // handle by the same entry that gives the file name and the comparator.
    DB* db = r.get()->*f.handle;
    ASSERT_NE(db, nullptr);
    u_int32_t pagesize = 0;
    db->get_pagesize(db, &pagesize);
    EXPECT_EQ(pagesize, 4096u);
    DBTYPE type;
    db->get_type(db, &type);
    EXPECT_EQ(type, DB_BTREE);
    u_int32_t flags = 0;
    db->get_flags(db, &flags);
    // With neither flag set a key has one record, and a later put of the same key replaces the
    // earlier value.
    EXPECT_EQ(flags & (DB_DUP | DB_DUPSORT), 0u);
    int (*compare)(DB*, const DBT*, const DBT*) = nullptr;
    // A B-tree is laid out in the order its comparator defines, so the file must be opened with
    // the same function each time or lookups go astray.
    db->get_bt_compare(db, &compare);
    EXPECT_EQ(compare, f.compare);
  }
  // No file of the home is readable by anyone but its owner.
  for (const std::string& name : Names(inst_.home())) {
    SCOPED_TRACE(name);
    // The mask 077 keeps the group and other bits: 0600 gives 0 and passes, while 0640 would give
    // 040. Names lists the whole home, so log and environment files are covered as well as the
    // databases.
    EXPECT_EQ(Mode(inst_.file(name)) & 077, 0u);
  }
  EXPECT_EQ(Mode(inst_.file("ovk50events.db")), 0600u);
  EXPECT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  // Forget goes with each explicit close: it makes the holder let go of the record, so that its
  // destructor does not close it a second time.
  r.Forget();
}

TEST_F(Environment, FilesOpenInTheirOrderWithTheirComparators) {
  const char* const expected[] = {"ovk50events.db",   "ovk50todos.db", "ovk50calprops.db",
                                  "ovk50alarms.db",   "ovk50journals.db", "ovk50gse.db",
                                  "ovk50recurring.db", "ovk50deletelog.db"};
  int i = 0;
  for (const caldb_dbfile& f : caldb_pvt_DBFiles()) EXPECT_STREQ(f.name, expected[i++]);
  // A table with fewer entries would pass the comparisons in the loop, so the count is checked
  // too.
  EXPECT_EQ(i, 8);
  // The list of all files starts with the eight databases in the same order, then has the version
  // file and the five region files of the environment. A new database file changes both lists in
  // this test.
  const char* const all[] = {"ovk50events.db", "ovk50todos.db",    "ovk50calprops.db",
                             "ovk50alarms.db", "ovk50journals.db", "ovk50gse.db",
                             "ovk50recurring.db", "ovk50deletelog.db", "ovk50caldb.conf",
                             "__db.001", "__db.002", "__db.003", "__db.004", "__db.005"};
  for (int j = 0; j < CALDB_ALL_FILE_COUNT; j++) EXPECT_STREQ(asDBFiles[j], all[j]);
}

// The cases are a different version, the right value under another key, and the right number
// without its suffix. The third shows that the whole value is compared, not just the leading
// digits.
TEST_F(Environment, VersionMismatchOpensNoFileAndLeavesNothingRegistered) {
  struct Case {
    const char* text;
  } cases[] = {{"caldb.version= \"1.2.0\"\n"}, {"other.key= \"3.0.0 [BerkeleyDB]\"\n"},
               {"caldb.version= \"3.0.0\"\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ovktest::WriteFile(inst_.file("ovk50caldb.conf"), c.text);
    ledgertest::LogCapture log;
    OpenRecord r;
    EXPECT_EQ(r.Open(0, inst_.home().c_str()), 10012);
    EXPECT_EQ(r.get(), nullptr);
    EXPECT_EQ(gpCalDB, nullptr);
    // The version is checked before any database is created, so a refused home gains no database
    // file.
    EXPECT_FALSE(ovktest::FileExists(inst_.file("ovk50events.db")));
    EXPECT_NE(log.Text().find("Failed dbversion check. Version numbers are mismatched."),
              std::string::npos);
    EXPECT_NE(log.Text().find("Please migrate the DB using tktransfer tool."), std::string::npos);
  }
  // Once the version file is right the home opens with one holder.
  ovktest::WriteFile(inst_.file("ovk50caldb.conf"), kVersionLine);
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  // A count of 1 also shows that the three refused opens left no holder behind for this home.
  EXPECT_EQ(caldb_pvt_RegistryCount(r.get()), 1);
}

// Two opens of one home give one shared record with a count of 2. The first close only lowers the
// count to 1 and leaves the environment and handles open; the second takes the record out of the
// registry.
TEST_F(Environment, AHomeOpenedTwiceStaysUsableUntilItsLastClose) {
  OpenRecord first, second;
  ASSERT_EQ(first.Open(0, inst_.home().c_str()), 0);
  ASSERT_EQ(second.Open(0, inst_.home().c_str()), 0);
  ASSERT_EQ(first.get(), second.get());
  DB_SUBSYSTEM* r = first.get();
  EXPECT_EQ(caldb_pvt_RegistryCount(r), 2);

  EXPECT_EQ(caldb_pvt_CloseDB(r), 0);
  first.Forget();
  EXPECT_EQ(caldb_pvt_RegistryCount(r), 1);
  EXPECT_EQ(gpCalDB, r);
  ASSERT_NE(r->pEnv, nullptr) << "the other holder still has its environment";
  ASSERT_NE(r->pEventsDB, nullptr);
  EXPECT_EQ(Put(r, r->pEventsDB, "k", "v"), 0);
  std::string value;
  EXPECT_EQ(Get(r->pEventsDB, "k", &value), 0);
  EXPECT_EQ(value, "v");

  EXPECT_EQ(caldb_pvt_CloseDB(r), 0);
  second.Forget();
  EXPECT_EQ(gpCalDB, nullptr);
  // After the last close r is just a pointer value: it can be passed for lookup but no longer
  // dereferenced. The answer for an unregistered record is 1.
  EXPECT_EQ(caldb_pvt_CloseDB(r), 1) << "no longer registered";
}

TEST_F(Environment, DataOutlivesTheRecord) {
  {
    // The inner scope closes this record before the second open. Without it the second open would
    // share the live record and prove nothing about what reached the disk.
    OpenRecord r;
    ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
    ASSERT_EQ(Put(r.get(), r->pCalPropsDB, std::string(16, 'x'), "props"), 0);
  }
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  std::string value;
  EXPECT_EQ(Get(r->pCalPropsDB, std::string(16, 'x'), &value), 0);
  EXPECT_EQ(value, "props");
  EXPECT_EQ(Get(r->pCalPropsDB, std::string(16, 'y'), &value), -30990) << "4.2 numbering";
}

TEST_F(Environment, DefaultPointerAndConfiguredHome) {
  // A NULL record pointer fills gpCalDB; a NULL home is the configured one.
  ASSERT_EQ(caldb_pvt_OpenDB(nullptr, 0, 0, nullptr), 0);
  ASSERT_NE(gpCalDB, nullptr);
  EXPECT_EQ(std::string(gpCalDB->psHomeDir), inst_.home());
  EXPECT_TRUE(ovktest::FileExists(inst_.file("ovk50todos.db")));
  EXPECT_EQ(caldb_pvt_CloseDB(nullptr), 0) << "NULL closes the default";
  EXPECT_EQ(gpCalDB, nullptr);
  // The close before this one cleared the default, so NULL now stands for no record and the result
  // is 1.
  EXPECT_EQ(caldb_pvt_CloseDB(nullptr), 1);
}

// An open through a pointer that already holds a record of another home fails with -1. Replacing
// the pointer would lose the caller's only way to close the first record, so both the pointer and
// the count stay as they were.
TEST_F(Environment, APointerHoldingAnotherHomesRecordIsNotOverwritten) {
  OpenRecord a;
  ASSERT_EQ(a.Open(0, inst_.home().c_str()), 0);
  std::string other = inst_.dir().file("other");
  mkdir(other.c_str(), 0700);
  // A copy of the pointer is handed to the open, so that a itself keeps the original for the
  // comparisons and for its own close.
  DB_SUBSYSTEM* slot = a.get();
  EXPECT_EQ(caldb_pvt_OpenDB(&slot, 0, 0, other.c_str()), -1);
  EXPECT_EQ(slot, a.get());
  EXPECT_EQ(caldb_pvt_RegistryCount(a.get()), 1);
  // Through a pointer of its own the second home opens beside the first.
  OpenRecord b;
  ASSERT_EQ(b.Open(0, other.c_str()), 0);
  EXPECT_NE(b.get(), a.get());
  // The default stays with the record opened first; opening a second home does not move it.
  EXPECT_EQ(gpCalDB, a.get());
}

TEST_F(Environment, ReadOnlyCreatesNoMissingFile) {
  inst_.cfg().Set("caldb.berkeleydb.readonly", "yes");
  // The version file is supplied so that the open does not stop at the version check. The failure
  // then comes from the missing database, reported as ENOENT.
  ovktest::WriteFile(inst_.file("ovk50caldb.conf"), kVersionLine);
  OpenRecord r;
  EXPECT_EQ(r.Open(0, inst_.home().c_str()), ENOENT);
  EXPECT_FALSE(ovktest::FileExists(inst_.file("ovk50events.db")));
  EXPECT_EQ(gpCalDB, nullptr);
}

// The database is made with the setting off and closed, and only then is the setting changed.
// Opening while the first record was still held would have shared its writable handles.
TEST_F(Environment, ReadOnlyOpensAnExistingDatabase) {
  {
    OpenRecord r;
    ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
    ASSERT_EQ(Put(r.get(), r->pEventsDB, std::string(36, 'e'), "event"), 0);
  }
  inst_.cfg().Set("caldb.berkeleydb.readonly", "yes");
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  std::string value;
  EXPECT_EQ(Get(r->pEventsDB, std::string(36, 'e'), &value), 0);
  EXPECT_EQ(value, "event");
  DBT k, v;
  // Berkeley DB requires the unused fields of a DBT to be zero, so both are cleared before data
  // and size are set.
  memset(&k, 0, sizeof k);
  memset(&v, 0, sizeof v);
  k.data = const_cast<char*>("x");
  k.size = 1;
  v.data = const_cast<char*>("y");
  v.size = 1;
  // The put goes straight to the handle, without the Put helper, so the refusal comes from the
  // database itself. Any nonzero result will do.
  EXPECT_NE(r->pEventsDB->put(r->pEventsDB, nullptr, &k, &v, 0), 0);
}

// With this flag the environment and database handles exist but nothing is opened on disk. Even
// the version file is not written, so the home stays empty.
TEST_F(Environment, HandlesOnlyOpensNoFile) {
  OpenRecord r;
  ASSERT_EQ(r.Open(CALDB_OPEN_HANDLES_ONLY, inst_.home().c_str()), 0);
  EXPECT_NE(r->pEnv, nullptr);
  EXPECT_NE(r->pDeleteLogDB, nullptr);
  EXPECT_TRUE(Names(inst_.home()).empty());
}

TEST_F(Environment, AnUnusableHomeFailsTheOpenAndLeavesNothingRegistered) {
  OpenRecord r;
  EXPECT_EQ(r.Open(0, inst_.dir().file("missing").c_str()), 2) << "environment open failed";
  EXPECT_EQ(gpCalDB, nullptr);
  EXPECT_EQ(r.get(), nullptr);
}

TEST_F(Environment, SettingsAndTheirDefaults) {
  // These settings are made before the open because the record takes them in while it is opened.
  // The settings not named here show their defaults in the checks that follow.
  inst_.cfg().Set("caldb.berkeleydb.checkpointinterval", "7");
  inst_.cfg().Set("caldb.berkeleydb.ensmsg.deletetodo", "yes");
  inst_.cfg().Set("caldb.berkeleydb.ensmsg.modifycal.url", "enp:///other/topic");
  inst_.cfg().Set("caldb.serveralarms.dispatchtype", "ens");
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  EXPECT_EQ(r->iCheckpointInterval, 7);
  EXPECT_EQ(r->bTransactions, 1);
  EXPECT_EQ(r->bServerAlarms, 1);
  EXPECT_EQ(r->bCircularLogging, 1);
  EXPECT_EQ(r->bCounters, 0);
  EXPECT_EQ(r->iCacheSizeMB, 4);
  EXPECT_EQ(r->iLogFileSizeMB, 10);
  EXPECT_EQ(r->iMaxTransactions, 10000);
  EXPECT_EQ(r->iPurgeInterval, 60);
  EXPECT_EQ(r->iPurgeBeforeTime, 86400);
  EXPECT_EQ(r->iAlarmDispatchType, 2);
  EXPECT_EQ(r->bTxnNoSync, 0) << "commits are flushed unless asked otherwise";
  const char* const topics[] = {"caleventcreate",  "caleventdelete", "caleventmodify",
                                "caleventrefresh", "caleventreply",  "caltodocreate",
                                "caltododelete",   "caltodomodify",  "caltodorefresh",
                                "caltodoreply",    "calendarcreate", "calendarmodify",
                                "calendardelete"};
  for (int k = 0; k < CALDB_ENS_KINDS; k++) {
    SCOPED_TRACE(topics[k]);
    EXPECT_EQ(r->abEnsMsg[k], k == 6 ? 1 : 0);
    EXPECT_STREQ(r->apsEnsContentType[k], "text/xml");
    if (k == 11) {
      EXPECT_STREQ(r->apsEnsUrl[k], "enp:///other/topic");
    } else {
      EXPECT_EQ(std::string(r->apsEnsUrl[k]), std::string("enp:///ovk/") + topics[k]);
    }
  }
  // A reload takes the changed settings; the sizes stay as the record was created.
  inst_.cfg().Set("caldb.enabletransactions", "no");
  inst_.cfg().Set("caldb.berkeleydb.mempoolsizemb", "8");
  inst_.cfg().Set("caldb.berkeleydb.ensmsg.deletetodo", "no");
  EXPECT_EQ(caldb_pvt_ReloadPrefs(r.get()), 0);
  EXPECT_EQ(r->bTransactions, 0);
  // The pool size was changed to 8 before the reload, yet the record keeps the 4 it was created
  // with.
  EXPECT_EQ(r->iCacheSizeMB, 4);
  EXPECT_EQ(r->abEnsMsg[6], 0);
  EXPECT_EQ(caldb_pvt_ReloadPrefs(nullptr), 0);
}

// The value is matched with its case, so "smtp" gives 1 but "SMTP" gives 0, the same as an unknown
// word.
TEST_F(Environment, DispatchTypes) {
  struct Case {
    const char* value;
    int type;
  } cases[] = {{"smtp", 1}, {"ens", 2}, {"SMTP", 0}, {"other", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    inst_.cfg().Set("caldb.serveralarms.dispatchtype", c.value);
    // The record lives for one pass of the loop. If it stayed open, the next open would share it
    // and might not show the new setting.
    OpenRecord r;
    ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
    EXPECT_EQ(r->iAlarmDispatchType, c.type);
  }
}

// The setting says no but the open flag asks for circular logging, and the flag wins. The no-sync
// setting is checked twice, in the record and in the flags of the environment, where it takes
// effect.
TEST_F(Environment, CircularLoggingFlagAndNoSyncSetting) {
  inst_.cfg().Set("caldb.berkeleydb.circularlogging", "no");
  inst_.cfg().Set("caldb.berkeleydb.txnnosync", "yes");
  OpenRecord r;
  ASSERT_EQ(r.Open(CALDB_OPEN_CIRCULAR, inst_.home().c_str()), 0);
  EXPECT_EQ(r->bCircularLogging, 1);
  EXPECT_EQ(r->bTxnNoSync, 1);
  u_int32_t flags = 0;
  r->pEnv->get_flags(r->pEnv, &flags);
  EXPECT_NE(flags & DB_TXN_NOSYNC, 0u);
}

TEST_F(Environment, CommitsAreDurableByDefault) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  u_int32_t flags = 0;
  r->pEnv->get_flags(r->pEnv, &flags);
  // DB_TXN_NOSYNC neither writes nor flushes the log at commit, and DB_TXN_WRITE_NOSYNC writes it
  // without flushing. Either one could lose a committed transaction in a system crash, so both
  // must be clear.
  EXPECT_EQ(flags & (DB_TXN_NOSYNC | DB_TXN_WRITE_NOSYNC), 0u);
}

// Lookup counts as initialised even when no plugin is loaded: the count is 0 and the function
// table stays NULL, so callers must test pCldFuncs before using it.
TEST_F(Environment, CalendarLookupWithoutPlugins) {
  inst_.cfg().Set("caldb.cld.type", "directory");
  OpenRecord r;
  ASSERT_EQ(r.Open(CALDB_OPEN_CLD, inst_.home().c_str()), 0);
  EXPECT_EQ(r->bCldInitialised, 1);
  EXPECT_EQ(r->iCldCount, 0);
  EXPECT_EQ(r->pCldFuncs, nullptr) << "every calendar is local";
  EXPECT_NE(r->pDwp, nullptr) << "the DWP client, with no server to ask";
  ASSERT_NE(r->psHostName, nullptr);
  EXPECT_NE(r->psHostName[0], '\0');
  EXPECT_STREQ(r->psCldType, "directory");
}

TEST_F(Environment, TransactionsOnAndOff) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  DB_TXN* txn = nullptr;
  ASSERT_EQ(caldb_pvt_TxnBegin(r.get(), nullptr, &txn), 0);
  ASSERT_NE(txn, nullptr);
  // The third argument is the result of the work done so far: 0 commits, anything else aborts.
  EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r.get(), &txn, 0), 0);
  // The handle is invalid after a commit or an abort, so the pointer is cleared to keep it from
  // being used again.
  EXPECT_EQ(txn, nullptr);

  // An aborted write leaves nothing; the result comes back unchanged.
  ASSERT_EQ(caldb_pvt_TxnBegin(r.get(), nullptr, &txn), 0);
  DBT k, v;
  memset(&k, 0, sizeof k);
  memset(&v, 0, sizeof v);
  k.data = const_cast<char*>("gone");
  k.size = 4;
  v.data = const_cast<char*>("v");
  v.size = 1;
  // The transaction is passed to the put directly, which ties this write to the abort that
  // follows.
  ASSERT_EQ(r->pToDosDB->put(r->pToDosDB, txn, &k, &v, 0), 0);
  EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r.get(), &txn, 10002), 10002);
  EXPECT_EQ(txn, nullptr);
  std::string value;
  EXPECT_EQ(Get(r->pToDosDB, "gone", &value), -30990);
  EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r.get(), &txn, 7), 7) << "no transaction: unchanged";

  // Switched off, a begin yields no transaction and writes run without one.
  inst_.cfg().Set("caldb.enabletransactions", "no");
  caldb_pvt_ReloadPrefs(r.get());
  // A non-null junk value shows that begin itself stores NULL when transactions are off. Callers
  // can then pass the result on as it is, since a NULL transaction means none to Berkeley DB.
  txn = reinterpret_cast<DB_TXN*>(1);
  EXPECT_EQ(caldb_pvt_TxnBegin(r.get(), nullptr, &txn), 0);
  EXPECT_EQ(txn, nullptr);
  EXPECT_EQ(Put(r.get(), r->pToDosDB, "plain", "write"), 0);
  EXPECT_EQ(Get(r->pToDosDB, "plain", &value), 0);
}

TEST_F(Environment, DatabaseVersionTexts) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  char buffer[64];
  EXPECT_EQ(caldb_pvt_GetDBVersion(r.get(), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "3.0.0 [BerkeleyDB]");
  // A size of 4 leaves room for three characters and the terminator, so "3.0.0 [BerkeleyDB]" is
  // cut to "3.0" and the call still returns 0.
  EXPECT_EQ(caldb_pvt_GetDBVersion(nullptr, buffer, 4), 0) << "NULL: the default record";
  EXPECT_STREQ(buffer, "3.0");
  EXPECT_EQ(caldb_pvt_GetDBPluginVersion(r.get(), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "1.2.0");
  // The file is changed under an open record to show that the version is read from disk at each
  // call, not kept from the open.
  ovktest::WriteFile(inst_.file("ovk50caldb.conf"), "other.key= \"x\"\n");
  // The marker text proves that a missing key empties the buffer instead of leaving it alone.
  strcpy(buffer, "unchanged");
  EXPECT_EQ(caldb_pvt_GetDBVersion(r.get(), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "") << "missing key";
  unlink(inst_.file("ovk50caldb.conf").c_str());
  EXPECT_EQ(caldb_pvt_GetDBVersion(r.get(), buffer, sizeof buffer), 2);
}

// With no record given and no default registered the call returns 1 and leaves the buffer
// untouched, unlike the missing key, which returns 0 and empties it.
TEST_F(Environment, VersionWithoutRecord) {
  char buffer[16] = "unchanged";
  EXPECT_EQ(caldb_pvt_GetDBVersion(nullptr, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "unchanged");
}

TEST_F(Environment, RemovingADatabaseDirectory) {
  // An empty directory gives 2, since there was nothing to remove. Log files count whatever their
  // case, so LOG.0000000002 goes while notes.txt stays. Database, version and region files go by
  // name; cldcache.db is not among them and is kept.
  struct Case {
    std::vector<std::string> files;
    int result;
    std::set<std::string> left;
  } cases[] = {
      {{}, 2, {}},
      {{"log.0000000001"}, 0, {}},
      {{"LOG.0000000002", "notes.txt"}, 0, {"notes.txt"}},
      {{"ovk50events.db", "ovk50caldb.conf", "__db.003", "cldcache.db"}, 0, {"cldcache.db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    for (const std::string& f : c.files) ovktest::WriteFile(inst_.file(f), f);
    EXPECT_EQ(caldb_pvt_DeleteDB(nullptr, inst_.home().c_str()), c.result);
    EXPECT_EQ(Names(inst_.home()), c.left);
    // Files that were rightly kept are removed here, so that the next case starts from an empty
    // home.
    for (const std::string& f : c.left) unlink(inst_.file(f).c_str());
  }
  EXPECT_EQ(caldb_pvt_DeleteDB(nullptr, inst_.dir().file("missing").c_str()), 2);
}

TEST_F(Environment, RemovingAClosedDatabase) {
  {
    OpenRecord r;
    ASSERT_EQ(r.Open(0, nullptr), 0);
    ASSERT_EQ(Put(r.get(), r->pGseDB, std::string(48, 'g'), "entry"), 0);
  }
  EXPECT_EQ(caldb_pvt_DeleteDB(nullptr, nullptr), 0) << "NULL: the configured home";
  EXPECT_TRUE(Names(inst_.home()).empty());
  // The directory is now empty, so the second removal gives the same 2 as the empty case in the
  // test before.
  EXPECT_EQ(caldb_pvt_DeleteDB(nullptr, nullptr), 2);
}

TEST_F(Environment, ThreadsRunUntilTheClose) {
  inst_.cfg().Set("caldb.berkeleydb.checkpointinterval", "0");
  inst_.cfg().Set("caldb.berkeleydb.deadlockinterval", "10");
  ledgertest::LogCapture log;
  OpenRecord r;
  ASSERT_EQ(r.Open(CALDB_BERKELEY_CHECKPOINTING | CALDB_BERKELEY_DEADLOCKDETECTION, inst_.home().c_str()), 0);
  // Other threads change this count, so it is read atomically. Both threads are already in it when
  // the open returns, which lets a close that follows at once know about them.
  EXPECT_EQ(__atomic_load_n(&r->iThreadCount, __ATOMIC_SEQ_CST), 2) << "both counted";
  EXPECT_NE(log.Text().find("(caldb): starting deadlock detection thread"), std::string::npos);
  EXPECT_NE(log.Text().find("(caldb): starting checkpoint thread"), std::string::npos);
  ASSERT_EQ(Put(r.get(), r->pEventsDB, "k", "v"), 0);
  // The checkpoint thread checkpoints once a second has passed.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 50 ms and gives up after 30 seconds, so a slow machine does not fail the test and
  // a missing checkpoint does not hang it. The check after the loop tells the two endings apart.
  while (log.Text().find("Checkpoint Done") == std::string::npos &&
         std::chrono::steady_clock::now() < limit) {
    PR_Sleep(PR_MillisecondsToInterval(50));
  }
  EXPECT_NE(log.Text().find("Checkpoint Done"), std::string::npos);
  DB_SUBSYSTEM* record = r.get();
  // The close is made while both threads are still running; there is no separate call to stop them
  // first.
  ASSERT_EQ(caldb_pvt_CloseDB(record), 0);
  r.Forget();
  EXPECT_EQ(gpCalDB, nullptr);
}

TEST_F(Environment, ThreadsStayIdleWithoutTransactions) {
  inst_.cfg().Set("caldb.enabletransactions", "no");
  inst_.cfg().Set("caldb.berkeleydb.checkpointinterval", "0");
  // Declared before the record, so it is destroyed after it and still captures while the close
  // ends the thread.
  ledgertest::LogCapture log;
  OpenRecord r;
  ASSERT_EQ(r.Open(CALDB_BERKELEY_CHECKPOINTING, inst_.home().c_str()), 0);
  // Something that must not happen cannot be polled for, so the test waits the full time. 2.5
  // seconds is well past the one second after which the thread would checkpoint with an interval
  // of 0.
  PR_Sleep(PR_MillisecondsToInterval(2500));
  EXPECT_EQ(log.Text().find("Starting checkpoint"), std::string::npos);
}

TEST_F(Environment, CircularLoggingRemovesLogFilesNoLongerNeeded) {
  inst_.cfg().Set("caldb.berkeleydb.logfilesizemb", "1");
  inst_.cfg().Set("caldb.berkeleydb.checkpointinterval", "0");
  OpenRecord r;
  ASSERT_EQ(r.Open(CALDB_BERKELEY_CHECKPOINTING, inst_.home().c_str()), 0);
  std::string value(4000, 'v');
  // 1000 values of 4000 bytes make about 4 MB of log against a file size of 1 MB, so the log moves
  // on through several files and the first one is no longer needed after a checkpoint.
  for (int i = 0; i < 1000; i++) ASSERT_EQ(Put(r.get(), r->pEventsDB, std::to_string(i), value), 0);
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ovktest::FileExists(inst_.file("log.0000000001")) &&
         std::chrono::steady_clock::now() < limit) {
    PR_Sleep(PR_MillisecondsToInterval(50));
  }
  EXPECT_FALSE(ovktest::FileExists(inst_.file("log.0000000001")));
  int logs = 0;
  // rfind with position 0 matches only at the start of the name, and the comparison adds 1 for
  // each log file.
  for (const std::string& name : Names(inst_.home())) logs += name.rfind("log.", 0) == 0;
  EXPECT_GE(logs, 1) << "the log in use stays";
  EXPECT_EQ(Get(r->pEventsDB, "999", &value), 0);
}

// A second process opens the home while this one holds it open; each sees the
// other's committed writes.
TEST_F(Environment, ASecondProcessSharesTheHome) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  // Written before the child starts, so the child can be required to find it.
  ASSERT_EQ(Put(r.get(), r->pEventsDB, "parent", "first"), 0);
  std::string out = inst_.dir().file("writer.out");
  ovktest::Child::Options options;
  options.cwd = inst_.dir().path();
  options.stdout_path = out;
  options.stderr_path = inst_.dir().file("writer.err");
  // The arguments are the home, the number of records to write and the key to look up. The child
  // answers the last one on its standard output, which is checked below.
  ovktest::Child child({std::string(ZRLEDGER_TEST_PROGDIR) + "/ledgerwriter", inst_.home(), "5",
                        "parent"},
                       options);
  auto status = child.Wait(std::chrono::seconds(60));
  // The status is empty if the child has not ended within 60 seconds, so this must hold before it
  // is dereferenced.
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0) << ovktest::ReadFile(out);
  EXPECT_NE(ovktest::ReadFile(out).find("found parent=first"), std::string::npos);
  // The handles opened before the child started are used for these reads, so its commits are seen
  // without reopening.
  for (int i = 0; i < 5; i++) {
    std::string value;
    EXPECT_EQ(Get(r->pEventsDB, "writer-" + std::to_string(i), &value), 0);
    EXPECT_EQ(value, "value-" + std::to_string(i));
  }
}

}  // namespace

namespace {

// The processes of a service open a new home together: none of them may find the
// version file before it holds its line.
TEST_F(Environment, ProcessesOpeningANewHomeTogetherAllFindTheVersion) {
  // Whether the processes collide is a matter of timing, so the race is run 20 times with six
  // writers, each time on a new home.
  constexpr int kRounds = 20;
  constexpr int kWriters = 6;
  for (int round = 0; round < kRounds; round++) {
    SCOPED_TRACE(round);
    std::string home = inst_.dir().file("home" + std::to_string(round));
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    std::vector<std::unique_ptr<ovktest::Child>> writers;
    for (int i = 0; i < kWriters; i++) {
      ovktest::Child::Options options;
      options.cwd = inst_.dir().path();
      // The error files lie beside the home, as in home0.err3, so the home holds nothing but what
      // the writers put there.
      options.stderr_path = home + ".err" + std::to_string(i);
      writers.push_back(std::make_unique<ovktest::Child>(
          std::vector<std::string>{std::string(ZRLEDGER_TEST_PROGDIR) + "/ledgerwriter", home,
                                   "0"},
          options));
    }
    // Waiting starts only after all six are running. Waiting inside the loop above would run them
    // one after another and remove the race.
    for (int i = 0; i < kWriters; i++) {
      auto status = writers[i]->Wait(std::chrono::seconds(120));
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(status->exited && status->code == 0)
          << ovktest::ReadFile(home + ".err" + std::to_string(i));
    }
    // Comparing the whole file also shows that the line is there once, not added by each process.
    EXPECT_EQ(ovktest::ReadFile(home + "/ovk50caldb.conf"), kVersionLine);
  }
}

}  // namespace
