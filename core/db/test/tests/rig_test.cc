// The rig's operations in the test process, on the real store in a temporary home.
#include <prio.h>
#include <prmon.h>
#include <strings.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dbenv.h"
#include "rig.h"
#include "store_home.h"

namespace {

::testing::Environment* const kStore =
    ::testing::AddGlobalTestEnvironment(new ovktest::StoreModule(ZRLEDGER_MODULE));

class Rig : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.file("db");
    mkdir(home_.c_str(), 0700);
    cfg_.Set("local.instancedir", dir_.path())
        .Set("local.instance.counter.path", dir_.file("counter"))
        .Set("caldb.berkeleydb.homedir.path", home_)
        .Set("caldb.berkeleydb.circularlogging", "no");
    fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
    ASSERT_EQ(dbut_Init(&gDBut), 0);
  }
  void TearDown() override {
    dbut_CmdCloseDB(gDBut);
    dbut_Exit(&gDBut);
  }

  ovktest::TempDir dir_{"rig"};
  std::string home_;
  ovktest::TestConfig cfg_;
};

// The recovery commands pass Berkeley DB's own recovery flags; the numbers of an older
// release meant circular logging to the store.
TEST_F(Rig, RecoveryOpensAreNotTakenForCircularLogging) {
  const struct {
    const char* name;
    rig_handler open;
  } rows[] = {{"RECOVER", rig_CmdOpenDBWithFlagsREC}, {"RECOVERFATAL", rig_CmdOpenDBWithFlagsFAT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.open(nullptr, 0, 0);
    auto* db = static_cast<DB_SUBSYSTEM*>(caldb_GetCalDB());
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->bOpen);
    EXPECT_EQ(db->bCircularLogging, 0);
    dbut_CmdCloseDB(gDBut);
  }
}

// A recovery open starts the threads of a plain open, no deadlock detector; the
// detector starts when it is named.
TEST_F(Rig, RecoveryOpensStartNoDeadlockDetector) {
  auto threads = [](rig_handler open, char** argv) {
    open(argv, 0, 0);
    auto* db = static_cast<DB_SUBSYSTEM*>(caldb_GetCalDB());
    int32_t n = db != nullptr && db->bOpen ? db->iThreadsLaunched : -1;
    dbut_CmdCloseDB(gDBut);
    return n;
  };
  char odbwf[] = "odbwf";
  char deadlock[] = "CALDB_BERKELEY_DEADLOCKDETECTION";
  char* plain_argv[] = {odbwf, nullptr};
  char* deadlock_argv[] = {odbwf, deadlock, nullptr};
  const int32_t plain = threads(rig_CmdOpenDBWithNamedFlags, plain_argv);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(threads(rig_CmdOpenDBWithNamedFlags, deadlock_argv), plain + 1);
  EXPECT_EQ(threads(rig_CmdOpenDBWithFlagsREC, plain_argv), plain) << "RECOVER";
  EXPECT_EQ(threads(rig_CmdOpenDBWithFlagsFAT, plain_argv), plain) << "RECOVERFATAL";
}

// The timed stress run and its thread bodies under their own names: a run of no
// minutes with two threads on a store without calendars ends without errors; the
// program exports them.
TEST_F(Rig, TimedStressRunAndThreadBodiesByName) {
  StressRun run{};
  EXPECT_EQ(0, rig_TimedThreadTestCore(0, 2, &run));
  EXPECT_EQ(gStoreProbe.iThreadsAlive, 0);
  EXPECT_EQ(gStoreProbe.nErrorCount, 0);
  FILE* nm = popen((std::string("nm -D --defined-only ") + OVK_STOREPROBE).c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, nm) != nullptr) {
    std::string l(line);
    size_t sp = l.find_last_of(' ');
    if (sp != std::string::npos) names.insert(l.substr(sp + 1, l.size() - sp - 2));
  }
  pclose(nm);
  for (const char* name : {"rig_StressThread", "rig_TimedThreadTestCore",
                           "rig_WorkerThreadReadWrite", "rig_WorkerThreadReadWrite2"})
    EXPECT_EQ(names.count(name), 1u) << name;
}

// A stress thread picking a calendar from a run without calendars gets none.
TEST(RigStress, PickFromARunWithoutCalendarsGivesNone) {
  gpCalPropsMon = PR_NewMonitor();
  ASSERT_NE(gpCalPropsMon, nullptr);
  for (bool with_list : {false, true}) {
    SCOPED_TRACE(with_list ? "empty list" : "no list");
    gpCalPropsList = with_list ? array_new() : nullptr;
    CALDB_CALPROPS* picked = reinterpret_cast<CALDB_CALPROPS*>(&gpCalPropsList);
    EXPECT_EQ(rig_GetRandCalendar(&picked), 0);
    EXPECT_EQ(picked, nullptr);
    array_delete(gpCalPropsList);
    gpCalPropsList = nullptr;
  }
  PR_DestroyMonitor(gpCalPropsMon);
  gpCalPropsMon = nullptr;
}

// Every row of the command table runs from a script without its arguments: each reports
// what is missing or does its work, and none is unknown to the dispatcher.
TEST(RigTable, EveryCommandRunsWithoutArguments) {
  ovktest::TempDir dir("rigwalk");
  for (const char* d : {"/config", "/plugins", "/db"}) mkdir((dir.path() + d).c_str(), 0755);
  ovktest::WriteFile(dir.file("plugins/zrledger.so"), ovktest::ReadFile(ZRLEDGER_MODULE), 0755);
  ovktest::WriteFile(dir.file("config/ovk.conf"),
                     "local.instancedir = \"" + dir.path() + "\"\n" + "logfile.logdir = \"" +
                         dir.path() + "\"\n" + "caldb.berkeleydb.homedir.path = \"" +
                         dir.file("db") + "\"\n");
  // Long runs, and the mail server that a test machine does not have.
  const std::set<std::string> skipped = {"SLEEP", "TimedThreadTest", "ThreadTest", "ThreadTest2",
                                         "ShutDownTServ"};
  std::string script =
      "cdbo\ncc 1\nec 3\nCreate walker 0\nFind walker\n"
      "AddEventUid 20270105T090000Z 20270105T100000Z w-1 Walk\nfe w-1\n"
      "AddToDoUid 20270105T090000Z w-2 Task\nftd w-2\n";
  int rows = 0;
  for (const rig_cmd* row = gCmds; row->handler != nullptr; ++row, ++rows)
    if (skipped.count(row->name) == 0) script += std::string(row->name) + "\n";
  EXPECT_EQ(rows, 177);
  ovktest::WriteFile(dir.file("walk.txt"), script);
  std::string out;
  int code = ovktest::RunShell("cd '" + dir.path() + "' && timeout 300 " OVK_STOREPROBE
                               " -I walk.txt < /dev/null",
                               &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("Unrecognized command"), std::string::npos) << out;
  EXPECT_NE(out.find("in> UID\n"), std::string::npos) << out;
}

// The help text: its length, an entry for every command but those that have none, the
// entries that other tools and scripts quote, and continuation lines under each entry.
TEST(RigTable, HelpTextEntries) {
  std::vector<std::string> lines;
  for (int i = 0; gtasHelp[i] != nullptr; ++i) lines.push_back(gtasHelp[i]);
  EXPECT_EQ(lines.size(), 448u);

  // An entry: a line that begins with the name and a blank, and the lines after it that
  // begin with a blank.
  auto entries = [&](const std::string& name) {
    std::vector<std::vector<std::string>> found;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (strncasecmp(lines[i].c_str(), name.c_str(), name.size()) != 0 ||
          lines[i].size() <= name.size() || lines[i][name.size()] != ' ')
        continue;
      found.push_back({lines[i]});
      while (i + 1 < lines.size() && lines[i + 1][0] == ' ') found.back().push_back(lines[++i]);
    }
    return found;
  };

  const std::set<std::string> without = {
      "AddEventUidRid", "AddToDoAttendee", "Create", "CPDB", "DeleteAccess", "DeleteCOMP",
      "DeleteOwner", "DeletePrimaryOwner", "DeleteToDoFilterConfidential", "DeleteToDoRange",
      "DISABLECALendar", "DTDIDTOMB", "DTDTOMBR", "ENABLECALendar", "FetchEventMaster",
      "FetchToDoMaster", "HelpDetail", "InvalidComponentTest", "INDEX", "InitStatCounters",
      "LIST", "Hash", "NDet", "OpenClosedb", "PublishEvent", "QueryGseEntriesByPosition",
      "ReadToDosbyID", "ReadEventsByAttendeeError", "ReadEventsByLastModified",
      "ReadFilterPrivConf", "ReadOpaqueRange", "ReadToDosByCompletedRange",
      "ReadToDosByLastModified", "SetName", "SetNoOverlap", "SetPrimaryOwner", "SetReadAccess",
      "SetTZID", "SetWriteAccess", "StoreEventFilterConfidential", "StoreEventFilterPrivate",
      "StoreEventFilterPrivConf", "StoreTD", "StoreToDoFilterConfidential",
      "StoreToDoFilterPrivate", "StoreToDoFilterPrivConf", "ThreadTest2"};
  EXPECT_EQ(without.size(), 47u);

  const struct {
    const char* name;
    std::vector<std::string> entry;
  } quoted[] = {
      {"AddEvent",
       {"AddEvent st e s     - add a new event with the supplied dtStart, dtEnd, and",
        "                      Summary"}},
      {"DBInfo", {"DBInfo              - show information about the database files"}},
      {"TimerSTART", {"TimerSTART          - start the rig timer"}},
      {"DisableAlarms", {"DisableAlarms       - disable the DB alarm thread"}},
      {"help", {"help or ?           - this information"}},
      {"import", {"import script       - import commands from script"}},
      {"info", {"info                - print current settings"}},
      {"verbose", {"verbose on|off      - verbose mode"}},
  };
  std::set<std::string> exact;
  for (const auto& q : quoted) {
    SCOPED_TRACE(q.name);
    exact.insert(q.name);
    auto found = entries(q.name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], q.entry);
  }
  auto search = entries("??");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0][0], "?? [[*]s]           - search for a specific command or a shortcut");
  EXPECT_EQ(search[0].size(), 4u);
  exact.insert("??");

  int with = 0;
  for (const rig_cmd* row = gCmds; row->handler != nullptr; ++row) {
    SCOPED_TRACE(row->name);
    auto found = entries(row->name);
    if (without.count(row->name) != 0) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ++with;
    ASSERT_FALSE(found.empty());
    // Beyond the quoted ones, each entry describes its arguments and its output below.
    if (exact.count(row->name) == 0) {
      EXPECT_GE(found[0].size(), 2u) << found[0][0];
    }
  }
  EXPECT_EQ(with, 130);
}

}  // namespace
