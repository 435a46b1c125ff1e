// Recovery: a writer killed with SIGKILL in the middle of its transactions, then
// dbut_RecoverDB (normal, and catastrophic after the region files were deleted as a
// forced restart does), then an open: every committed record is there and the
// environment takes new writes. Failed recoveries end their process with the
// open-error report; session environments recover through Berkeley DB.

#include <unistd.h>

#include "dbut_fixture.h"
#include "dbutfiles.h"

namespace {

using dbuttest::Contains;
using dbuttest::Handle;
using dbuttest::Instance;
using dbuttest::RawFile;

const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

// Starts the writer on the instance's home, lets it commit at least `least` records
// and kills it; returns the last acknowledged commit.
long KillWriterAfter(const Instance& inst, long least) {
  dbuttest::Writer writer(inst);
  writer.WaitFor(least);
  EXPECT_TRUE(writer.running()) << writer.Errors();
  return writer.Kill();
}

TEST(RecoverDB, EveryCommittedRecordSurvivesAKilledWriter) {
  struct Case {
    const char* name;
    int fatal;
    bool delete_regions;  // as the forced restart does before it recovers
  };
  const Case cases[] = {{"normal recovery", 0, false},
                        {"catastrophic recovery without region files", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    long last = KillWriterAfter(inst, 300);
    ASSERT_GE(last, 300);
    if (c.delete_regions) {
      int32_t err = -1;
      EXPECT_EQ(dbut_delete_share_files(inst.home().c_str(), DBUT_KIND_CALENDAR, 1, &err), 1);
      EXPECT_EQ(err, 0);
      EXPECT_FALSE(dbuttest::Exists(inst.file("__db.001")));
    }
    EXPECT_EQ(dbut_recover_check_files(inst.home().c_str(), DBUT_KIND_CALENDAR, 1), 0);

    Handle h;
    EXPECT_EQ(dbut_RecoverDB(h.get(), inst.home().c_str(), c.fatal), 0);
    EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);
    EXPECT_EQ(caldb_GetCalDB(), nullptr) << "recovery leaves the database closed";

    dbut_CmdOpenDB(h.get(), 0);
    {
      RawFile events("ovk50events.db");
      ASSERT_NE(events.get(), nullptr);
      long missing = 0;
      for (long i = 0; i <= last; i++) {
        std::string key = dbuttest::WriterKey(i), value;
        if (events.Get(key.data(), key.size(), &value) != 0 || value != "value-" + std::to_string(i))
          missing++;
      }
      EXPECT_EQ(missing, 0) << "of " << last + 1 << " committed records";
      std::string key = dbuttest::WriterKey(last + 1000);
      EXPECT_EQ(events.Put(key.data(), key.size(), "after recovery"), 0);
    }
    dbut_CmdCloseDB(h.get());

    dbut_CmdOpenDB(h.get(), 0);
    {
      RawFile events("ovk50events.db");
      ASSERT_NE(events.get(), nullptr);
      std::string key = dbuttest::WriterKey(last + 1000), value;
      EXPECT_EQ(events.Get(key.data(), key.size(), &value), 0);
      EXPECT_EQ(value, "after recovery");
    }
    dbut_CmdCloseDB(h.get());
  }
}

TEST(RecoverDB, ReopenFlagsReachTheStore) {
  // The reopen asks for circular logging (0x20) in a normal recovery; the store's
  // open takes it and the database opens.
  Instance inst;
  dbuttest::CreateHome(inst);
  dbuttest::ProgResult r = dbuttest::RunProg(inst, {"recover", "0"});
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "recovered 0\n");
  r = dbuttest::RunProg(inst, {"recover", "1"});
  EXPECT_EQ(r.status.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "recovered 0\n");
}

TEST(RecoverDB, AFailedRecoveryIsReportedAndEndsTheProcess) {
  struct Case {
    const char* name;
    void (*spoil)(const Instance&);
    std::string home;  // empty: the instance's
    const char* out;
  };
  const Case cases[] = {
      {"home missing", [](const Instance&) {}, "/nonexistent/home",
       "Cannot open calendar database"},
      {"a log file that is not a log",
       [](const Instance& inst) {
         ovktest::WriteFile(inst.file("log.0000000001"), std::string(4096, 'x'));
       },
       "", "Cannot open calendar database"},
      {"version file mismatch",
       [](const Instance& inst) {
         ovktest::WriteFile(inst.file("ovk50caldb.conf"), "caldb.version= \"1.2.0\"\n");
       },
       "",
       "Failed dbversion check. Version numbers are mismatched.\n"
       "Please migrate the DB using tktransfer tool.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    dbuttest::CreateHome(inst);
    c.spoil(inst);
    dbuttest::ProgResult r = dbuttest::RunProg(inst, {"recover", "0"}, c.home);
    EXPECT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 255) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// ---- Session databases ---------------------------------------------------------

// A session environment with committed records in session.db.
void MakeSessionStore(const std::string& dir, int records) {
  dbuttest::MakeSessionStore(dir, records, "s", 100, false);
}

int SessionRecords(const std::string& dir) {
  DB* db = nullptr;
  db_create(&db, nullptr, 0);
  if (db->open(db, nullptr, (dir + "/session.db").c_str(), nullptr, DB_BTREE, DB_RDONLY, 0) != 0) {
    db->close(db, 0);
    return -1;
  }
  DB_BTREE_STAT* stat = nullptr;
  int n = db->stat(db, nullptr, &stat, 0) == 0 ? static_cast<int>(stat->bt_nkeys) : -1;
  free(stat);
  db->close(db, 0);
  return n;
}

TEST(RecoverSession, GivenDirectoryNormalAndCatastrophic) {
  ovktest::TempDir dir("dbutsession");
  std::string store = dir.file("session");
  MakeSessionStore(store, 50);
  EXPECT_EQ(dbut_recover_session(store.c_str(), 0, 1), 0);
  EXPECT_EQ(SessionRecords(store), 50);
  EXPECT_EQ(dbut_recover_session(store.c_str(), 1, 0), 0);
  EXPECT_EQ(SessionRecords(store), 50);
  EXPECT_EQ(dbut_recover_session(dir.file("none").c_str(), 0, 0), 2);
}

TEST(RecoverSession, TheDaemonsStoresWhenNoDirectoryIsGiven) {
  Instance inst;
  std::string http = inst.dir().file("http");
  std::string admin = inst.dir().file("admin");
  inst.cfg().Set("service.http.sessiondir.path", http).Set("service.admin.sessiondir.path", admin);
  EXPECT_EQ(dbut_recover_session(nullptr, 0, 0), -1) << "neither store exists";
  inst.cfg().Set("service.admin.port.enable", "off");
  EXPECT_EQ(dbut_recover_session(nullptr, 0, 0), 0) << "no administration store wanted";
  inst.cfg().Set("service.admin.port.enable", "on");
  mkdir(admin.c_str(), 0700);
  MakeSessionStore(admin + "/session", 5);
  EXPECT_EQ(dbut_recover_session(nullptr, 0, 0), 0);
  mkdir(http.c_str(), 0700);
  MakeSessionStore(http + "/session", 7);
  EXPECT_EQ(dbut_recover_session(nullptr, 1, 0), 0);
  EXPECT_EQ(SessionRecords(http + "/session"), 7);
}

// Berkeley DB's line for a process in the environment's list of processes.
std::string RegistryLine(unsigned long pid) {
  char line[32];
  snprintf(line, sizeof line, "%24lu\n", pid);
  return line;
}

// A process that leaves the environment without closing it (to start afresh with exec)
// turns its own line of the list into that of a dead process, so that the next open
// recovers the environment; also when its open has not made a handle yet, where it
// used to keep its line and its next open was refused as a second handle.
TEST(LeaveEnvironment, OwnLineBecomesThatOfADeadProcess) {
  const std::string own = RegistryLine(static_cast<unsigned long>(getpid()));
  const std::string dead = RegistryLine(0);
  const std::string free_line = "X" + RegistryLine(0).substr(1);
  struct Case {
    const char* name;
    bool open;          // through the store, which registers this process
    std::string lines;  // written first, without an open
    int result;
  };
  // A process whose id ends in this one's digits.
  const std::string near = RegistryLine(std::stoul("1" + std::to_string(getpid())));
  const Case cases[] = {
      {"the environment open", true, "", 0},
      {"no handle yet", false, free_line + near + own + RegistryLine(1), 0},
      {"no line of this process", false, near + RegistryLine(1), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    const std::string registry = inst.file("__db.register");
    Handle h;
    std::string before;
    if (c.open) {
      dbut_CmdOpenDB(h.get(), 0);
      ASSERT_EQ(dbut_DBIsOpen(h.get()), 1);
      before = ovktest::ReadFile(registry);
    } else {
      ovktest::WriteFile(registry, c.lines, 0600);
      before = c.lines;
    }
    const size_t at = before.find(own);
    EXPECT_EQ(dbut_LeaveEnvironment(), c.result);
    std::string expected = before;
    if (at != std::string::npos) expected.replace(at, own.size(), dead);
    EXPECT_EQ(ovktest::ReadFile(registry), expected);
    EXPECT_EQ(c.result == 0, at != std::string::npos);
  }
}

}  // namespace
