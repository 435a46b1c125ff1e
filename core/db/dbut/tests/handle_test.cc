// The utility handle: its settings, the open/close policy of each mode against the
// real store, and the open-error report of a failed open (in a process of its own).

#include <fcntl.h>
#include <unistd.h>

#include "dbut_fixture.h"
#include "dbutlistings.h"

namespace {

using dbuttest::Contains;
using dbuttest::Handle;
using dbuttest::Instance;

const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

// Asks the store itself, not the handle. The tests check this beside dbut_DBIsOpen because the
// handle's flag can be set without an open.
bool StoreOpen() { return caldb_GetCalDB() != nullptr; }

TEST(Handle, InitSettersAndNullHandles) {
  Handle h;
  ASSERT_NE(h.get(), nullptr);
  EXPECT_EQ(h->iOpenClosePerCall, 1);
  EXPECT_EQ(h->bOpen, 0);
  EXPECT_EQ(h->bDeferWrites, 0);
  EXPECT_EQ(h->iOpenFlags, 0u);
  EXPECT_EQ(h->pSecondaryDB, nullptr);

  // Called twice to show that the flag is set and not added: the result stays 4 instead of
  // reaching 8.
  dbut_SetDWPflag(h.get());
  dbut_SetDWPflag(h.get());
  EXPECT_EQ(h->iOpenFlags, 4u);
  // Any nonzero value should turn fast mode on, so 7 is used; dbut_SafeOpenClose then reports the
  // opposite, 0.
  dbut_FastDB(h.get(), 7);
  EXPECT_EQ(dbut_SafeOpenClose(h.get()), 0);
  dbut_FastDB(h.get(), 0);
  EXPECT_EQ(dbut_SafeOpenClose(h.get()), 1);
  // The 3 must be stored as 1.
  dbut_FastWrite(h.get(), 3);
  EXPECT_EQ(h->bDeferWrites, 1);
  dbut_FastWrite(h.get(), 0);
  EXPECT_EQ(h->bDeferWrites, 0);
  dbut_SetOpenFlag(h.get());
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 1);
  // The flag was set without an open. Left at 1, it would make the Handle destructor call
  // dbut_CmdCloseDB for a database that was never opened.
  h->bOpen = 0;

  dbut_SetDWPflag(nullptr);
  dbut_SetOpenFlag(nullptr);
  dbut_handle* none = nullptr;
  // dbut_Exit has to accept both a pointer to a null handle and a null pointer.
  dbut_Exit(&none);
  dbut_Exit(nullptr);
}

TEST(Handle, PerCallModeOpensAndClosesAroundEachChore) {
  // The instance is declared before the handle, so the handle is destroyed first and closes the
  // store while its home directory still exists. The other tests keep this order too.
  Instance inst;
  Handle h;
  dbut_OpenDB(h.get(), 0);
  EXPECT_TRUE(StoreOpen());
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 1);
  EXPECT_TRUE(dbuttest::Exists(inst.file("ovk50events.db")));
  dbut_CloseDB(h.get());
  EXPECT_FALSE(StoreOpen());
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);

  // The combined call returns 0 for a working database and leaves the store closed.
  EXPECT_EQ(dbut_OpenCloseDB(h.get()), 0);
  EXPECT_FALSE(StoreOpen());
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);
}

TEST(Handle, FastModeLeavesTheBracketToTheCaller) {
  Instance inst;
  Handle h;
  dbut_FastDB(h.get(), 1);
  dbut_OpenDB(h.get(), 0);
  EXPECT_FALSE(StoreOpen()) << "the bracket opens nothing in fast mode";

  // The Cmd calls act in fast mode as well, so the caller opens and closes with them around its
  // whole run, while dbut_OpenDB and dbut_CloseDB do nothing.
  dbut_CmdOpenDB(h.get(), 0);
  EXPECT_TRUE(StoreOpen());
  dbut_CloseDB(h.get());
  EXPECT_TRUE(StoreOpen()) << "the bracket closes nothing in fast mode";
  EXPECT_EQ(dbut_CmdOpenDBNew(h.get(), 0), 0) << "already open";
  dbut_CmdCloseDB(h.get());
  EXPECT_FALSE(StoreOpen());
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);
}

// A tool that keeps the database open for its run (an import of many components) does
// not wait for the disk at every commit; a database opened per call (the daemons'
// and the single chores' way) does.
TEST(Handle, OnlyAHandleKeptOpenCommitsWithoutSyncingTheLog) {
  Instance inst;
  struct Row {
    const char* name;
    bool fast;
    bool nosync;
  } rows[] = {{"kept open for the run", true, true}, {"opened per call", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Handle h;
    dbut_FastDB(h.get(), row.fast ? 1 : 0);
    // This setting takes no handle, so a new handle does not reset it. The second row has to
    // switch it off explicitly, which also leaves it off for later tests. It is set before the
    // open.
    dbut_CommitWithoutSync(row.fast ? 1 : 0);
    if (row.fast)
      dbut_CmdOpenDB(h.get(), 0);
    else
      dbut_OpenDB(h.get(), 0);
    DB_ENV* env = dbuttest::DefaultEnv();
    ASSERT_NE(env, nullptr);
    u_int32_t flags = 0;
    env->get_flags(env, &flags);
    // With DB_TXN_WRITE_NOSYNC a commit is written to the log file but not flushed to disk, so it
    // outlives a crash of the process but perhaps not one of the system.
    EXPECT_EQ((flags & DB_TXN_WRITE_NOSYNC) != 0, row.nosync);
    EXPECT_EQ(flags & DB_TXN_NOSYNC, 0u) << "every commit reaches the log file";
    CALDB_CALPROPS* cal = nullptr;
    // The row's name doubles as the calendar id, so the two rows do not collide in the shared
    // instance.
    ASSERT_EQ(dbut_CreateCalendar(h.get(), row.name, &cal, 1, 0), 0);
    caldb_FreeCalProps(&cal);
    dbut_CmdCloseDB(h.get());
    EXPECT_FALSE(StoreOpen());
    // Reading the calendar after a close and a new open shows that the commit was kept in both
    // modes.
    dbut_CmdOpenDB(h.get(), 0);
    EXPECT_EQ(dbut_ReadCalProps(h.get(), row.name, &cal), 0);
    caldb_FreeCalProps(&cal);
    dbut_CmdCloseDB(h.get());
  }
}

TEST(Handle, FastWriteWithoutOpenCallsTheStoreClosed) {
  Instance inst;
  Handle h;
  dbut_FastDB(h.get(), 1);
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  // The expected result comes from calling the closed store directly, so the test does not depend
  // on a particular error value.
  int direct = caldb_WriteCalProps(nullptr, &cal, 0);
  EXPECT_EQ(dbut_WriteCalProps(h.get(), &cal), direct);
  EXPECT_FALSE(StoreOpen());
  CALDB_CALPROPS* read = nullptr;
  EXPECT_EQ(dbut_ReadCalProps(h.get(), "nobody", &read), caldb_ReadCalProps(nullptr, "nobody", &read));
}

TEST(Handle, SetOpenFlagInFastModeMakesTheBracketANoOp) {
  Instance inst;
  Handle h;
  dbut_CmdOpenDB(h.get(), 0);  // the daemon's own open
  dbut_FastDB(h.get(), 1);
  dbut_SetOpenFlag(h.get());
  // With fast mode on and the flag set, this pair must leave the daemon's open untouched; the
  // store closes at dbut_CmdCloseDB below.
  dbut_OpenDB(h.get(), 0);
  dbut_CloseDB(h.get());
  EXPECT_TRUE(StoreOpen());
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 1);
  dbut_CmdCloseDB(h.get());
  EXPECT_FALSE(StoreOpen());
}

TEST(Handle, CmdCloseClosesTheSecondaryDatabaseOfAClosedHandle) {
  Instance inst;
  std::string second = inst.dir().file("second");
  mkdir(second.c_str(), 0700);
  void* record = nullptr;
  // Opened past the handle, whose own bOpen therefore stays 0. The close below must release the
  // secondary record all the same.
  ASSERT_EQ(caldb_OpenDB(0, 0, second.c_str(), &record), 0);
  ASSERT_EQ(caldb_GetCalDB(), record) << "the first record is the default one";
  Handle h;
  h->pSecondaryDB = record;
  dbut_CmdCloseDB(h.get());
  EXPECT_EQ(caldb_GetCalDB(), nullptr) << "the secondary record was released";
  EXPECT_EQ(h->pSecondaryDB, record) << "the pointer stays";
  // The pointer now refers to a released record, so it is cleared before the handle is destroyed.
  h->pSecondaryDB = nullptr;
}

TEST(Handle, OpenDBdirReopensInTheGivenHome) {
  Instance inst;
  std::string other = inst.dir().file("other");
  mkdir(other.c_str(), 0700);
  Handle h;
  dbut_CmdOpenDB(h.get(), 0);
  // Called while the first home is still open. A single dbut_CmdCloseDB afterwards leaves the
  // store closed, so the first open is not left behind.
  EXPECT_EQ(dbut_OpenDBdir(h.get(), 0, other.c_str()), 0);
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 1);
  EXPECT_TRUE(dbuttest::Exists(other + "/ovk50events.db"));
  dbut_CmdCloseDB(h.get());
  EXPECT_FALSE(StoreOpen());
}

// ---- The open-error report --------------------------------------------------------

// Sets the on-disk version in the metadata page of a database file.
void PatchVersion(const std::string& path, uint32_t version) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // In a Berkeley DB metadata page the version follows the 8-byte log position, the 4-byte page
  // number and the 4-byte magic number: 8 + 4 + 4 = 16.
  ASSERT_EQ(pwrite(fd, &version, sizeof version, 16), static_cast<ssize_t>(sizeof version));
  close(fd);
}

// A failed open ends its process, so the helper program performs it and the test looks at its
// output and exit status.
TEST(Handle, FailedOpensPrintTheReportAndExitMinusOne) {
  struct Case {
    const char* name;
    void (*spoil)(const Instance&);
    const char* out;
  };
  const Case cases[] = {
      {"older on-disk version",
       [](const Instance& inst) { PatchVersion(inst.file("ovk50todos.db"), 7); },
       "The calendar database requires a upgrade.\n"
       "Please run tkuplift and then restart the service.\n"
       "Sites must backup their calendar database before upgrading them to the new "
       "version.\n"},
      {"version file mismatch",
       [](const Instance& inst) {
         ovktest::WriteFile(inst.file("ovk50caldb.conf"), "caldb.version= \"1.2.0\"\n");
       },
       "Failed dbversion check. Version numbers are mismatched.\n"
       "Please migrate the DB using tktransfer tool.\n"},
      {"not a database file",
       [](const Instance& inst) {
         // A file full of "x" has no valid metadata page, so it is not recognised as a database.
         ovktest::WriteFile(inst.file("ovk50events.db"), std::string(8192, 'x'));
       },
       "Cannot open calendar database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new instance, so the damage done by one cannot reach the next. The helper
    // creates the database and ends before spoil changes a file.
    Instance inst;
    dbuttest::CreateHome(inst);
    c.spoil(inst);
    dbuttest::ProgResult r = dbuttest::RunProg(inst, {"open", "0"});
    EXPECT_TRUE(r.status.exited);
    // An exit status keeps the low 8 bits, so -1 arrives as 255.
    EXPECT_EQ(r.status.code, 255);
    // The whole output is compared, so any extra line or a missing final newline fails the case.
    EXPECT_EQ(r.out, c.out);
  }
}

// The counterpart of the failing cases: the same command on an empty home creates the database,
// prints its line and ends with 0.
TEST(Handle, OpenThatSucceedsReturns) {
  Instance inst;
  dbuttest::ProgResult r = dbuttest::RunProg(inst, {"open", "0"});
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0);
  EXPECT_EQ(r.out, "opened\n");
}

}  // namespace
