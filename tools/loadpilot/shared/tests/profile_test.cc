// Profiles and command arrays, the run loops and their reports, the timing log.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "lp_fixture.h"

namespace {

using lptest::Peer;

class ProfileTest : public lptest::Library {
 protected:
  std::string Profile(const std::string& name, const std::string& text) {
    std::string path = dir_.file(name);
    ovktest::WriteFile(path, text);
    return path;
  }
  // A timing log in the temporary directory, handed to the library.
  FILE* TimingLog() {
    log_path_ = dir_.file("timing.log");
    log_ = fopen(log_path_.c_str(), "w+");
    loadpilotshared_setLogFile(log_, log_path_.c_str());
    return log_;
  }
  void TearDown() override {
    lptest::Library::TearDown();
    if (log_ != nullptr) fclose(log_);
  }
  std::string log_path_;
  FILE* log_ = nullptr;
};

TEST_F(ProfileTest, ReadingKeepsOnlyProfileWords) {
  std::string p = Profile("p", "wc /ping.wcap 3\n# note\n\nag myagent\nsl 2\nSleep 2\n"
                               "Logname x\nslr 1 2\n");
  char** array = nullptr;
  int n = generateCommandArray(&array, p.c_str(), 1);
  ASSERT_EQ(n, 5);
  EXPECT_STREQ(array[0], p.c_str());
  EXPECT_STREQ(array[1], "wc /ping.wcap 3\n");
  EXPECT_STREQ(array[2], "Sleep 2\n");
  EXPECT_STREQ(array[3], "Logname x\n");
  EXPECT_STREQ(array[4], "slr 1 2\n");
  lp::FreeCommandArray(&array, n);
  EXPECT_EQ(-2, generateCommandArray(&array, dir_.file("none").c_str(), 1));
  EXPECT_EQ(-1, generateCommandArray(&array, nullptr, 1));
}

TEST_F(ProfileTest, CountWords) {
  struct Row {
    const char* word;
    int count;
    int byTime;
  };
  const Row rows[] = {{nullptr, 1, 0}, {"", 1, 0},       {"time=2", 2, 1},
                      {"TIME", 1, 0},  {"7", 7, 0},      {"x", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word != nullptr ? row.word : "NULL");
    int byTime = -1;
    EXPECT_EQ(pickupCount(row.word, &byTime), row.count);
    EXPECT_EQ(byTime, row.byTime);
  }
}

TEST_F(ProfileTest, ArrayRunsRequestsSettingsAndCallback) {
  Peer peer(lptest::Reply("X-QDMB-WCAP-SESSION-ID:abc123\r\n"));
  std::string p = Profile("p", "Port " + std::to_string(peer.port()) +
                                   "\nwc /login.wcap 3\nwc /x.wcap?id=${SESSIONID}\n"
                                   "Logname someone\n");
  char** array = nullptr;
  int n = generateCommandArray(&array, p.c_str(), 1);
  gLPRig.keepAlive = 1;
  LPInterval elapsed = 0;
  CmdStats stats{};
  EXPECT_EQ(0, DoCommandArray(array, n, 0, &elapsed, &gLPRig, &stats, nullptr));
  lp::FreeCommandArray(&array, n);
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(peer.Connections(), 1);
  EXPECT_EQ(requests[3].rfind("GET /x.wcap?id=abc123 HTTP/1.1\r\n", 0), 0u) << requests[3];
  EXPECT_GT(elapsed, 0u);
  EXPECT_EQ(stats.classes[0].count, 3);
  EXPECT_EQ(stats.classes[3].count, 4);
  ASSERT_EQ(lptest::CallbackLines().size(), 1u);
  EXPECT_EQ(lptest::CallbackLines()[0], "Logname someone\n");
}

TEST_F(ProfileTest, ArrayStopsAtNestedProfileWithoutFileAndAtSleepInSimulation) {
  std::string p = Profile("p", "Port 1\nProFile\nPort 2\n");
  char** array = nullptr;
  int n = generateCommandArray(&array, p.c_str(), 1);
  LPInterval elapsed = 0;
  EXPECT_EQ(5, DoCommandArray(array, n, 0, &elapsed, &gLPRig, nullptr, nullptr));
  EXPECT_EQ(gLPRig.port, 1);
  lp::FreeCommandArray(&array, n);

  p = Profile("q", "Port 3\nSleep 30\nPort 4\nSLeepR 5 5\n");
  n = generateCommandArray(&array, p.c_str(), 1);
  SleepResume resume{0, 1};
  EXPECT_EQ(0, DoCommandArray(array, n, 0, &elapsed, &gLPRig, nullptr, &resume));
  EXPECT_EQ(resume.position, 2);
  EXPECT_EQ(resume.seconds, 30);
  EXPECT_EQ(gLPRig.port, 3);
  EXPECT_EQ(0, DoCommandArray(array, n, resume.position, &elapsed, &gLPRig, nullptr, &resume));
  EXPECT_EQ(resume.position, 4);
  EXPECT_EQ(resume.seconds, 0);
  EXPECT_EQ(gLPRig.port, 4);
  lp::FreeCommandArray(&array, n);
}

// Reversed bounds of a random sleep are refused, in a run and in a user simulation,
// and the profile goes on with its next line.
TEST_F(ProfileTest, ReversedSleepBoundsAreRefused) {
  std::string p = Profile("r", "Port 5\nSleepR 5 2\nPort 6\n");
  char** array = nullptr;
  int n = generateCommandArray(&array, p.c_str(), 1);
  LPInterval elapsed = 0;
  EXPECT_EQ(0, DoCommandArray(array, n, 0, &elapsed, &gLPRig, nullptr, nullptr));
  EXPECT_EQ(gLPRig.port, 6);
  SleepResume resume{0, 1};
  EXPECT_EQ(0, DoCommandArray(array, n, 0, &elapsed, &gLPRig, nullptr, &resume));
  EXPECT_EQ(resume.position, 2);
  EXPECT_EQ(resume.seconds, 0);
  lp::FreeCommandArray(&array, n);
  std::string out = Output();
  size_t first = out.find("ERROR: bad sleep range: 5, 2\n");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: bad sleep range: 5, 2\n", first + 1), std::string::npos) << out;
}

TEST_F(ProfileTest, ListPercentages) {
  std::string a = Profile("a", "wc /a.wcap\n");
  std::string b = Profile("b", "wc /b.wcap\nSleep 3\n");
  struct Row {
    const char* name;
    std::string list;
    double first;
    double second;
  };
  const Row rows[] = {
      {"over 100", a + " 70\n" + b + " 50\n", 70, 30},
      {"none given", a + "\n" + b + "\n", 50, 50},
      {"short of 100", a + " 20\n" + b + " 30\n", 20, 80},
      {"negative", a + " -5\n" + b + " 40\n", 0, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int n = 0;
    ProfileFile* files = nullptr;
    EXPECT_EQ(2, createCommandArrays(Profile("list", row.list).c_str(), &n, &files));
    ASSERT_EQ(n, 2);
    EXPECT_DOUBLE_EQ(files[0].percentage, row.first);
    EXPECT_DOUBLE_EQ(files[1].percentage, row.second);
    EXPECT_EQ(files[1].count, 3);
    EXPECT_EQ(pickupDelayTime(files[1].array, files[1].count), 3);
    EXPECT_EQ(pickupDelayTime(files[0].array, files[0].count), 60);
    cleanupCommandArrays(&files, n);
    EXPECT_EQ(files, nullptr);
  }
  int n = 0;
  ProfileFile* files = nullptr;
  EXPECT_EQ(0, createCommandArrays(Profile("bad", a + "\n" + dir_.file("none") + "\n").c_str(),
                                   &n, &files));
  EXPECT_EQ(files, nullptr);
}

TEST_F(ProfileTest, TimingLogStatistics) {
  FILE* log = TimingLog();
  fputs("login.wcap 3 30 10 20 \nAll_WCAP_Commands 2 5 7 \nAll_WCAP_Commands 1 6 \n", log);
  ProcessLogOutput();
  std::string out = Output();
  EXPECT_NE(out.find("3 login.wcap commands counted\n     Median Value: 20 microseconds\n"
                     "     95% are better than: 30 microseconds\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("0 fetchcomponents_by_range.wcap commands counted\n0 storeevents.wcap"),
            std::string::npos);
  EXPECT_NE(out.find("3 All_WCAP_Commands commands counted\n     Median Value: 6 microseconds\n"),
            std::string::npos);
}

// The log is emptied in place: its stream goes on, and what its name names meanwhile
// is not touched.
TEST_F(ProfileTest, TimingLogEmptiedInPlace) {
  FILE* log = TimingLog();
  fputs("login.wcap 1 42 \n", log);
  fflush(log);
  std::string other = dir_.file("other");
  ovktest::WriteFile(other, "keep\n");
  std::string moved = dir_.file("moved.log");
  ASSERT_EQ(0, rename(log_path_.c_str(), moved.c_str()));
  ASSERT_EQ(0, symlink(other.c_str(), log_path_.c_str()));
  ProcessLogOutput();
  EXPECT_NE(Output().find("1 login.wcap commands counted\n"), std::string::npos);
  EXPECT_EQ(ovktest::ReadFile(other), "keep\n");
  EXPECT_EQ(ovktest::ReadFile(moved), "");
  EXPECT_EQ(lp::fd_logout, log);
  CmdStats stats{};
  StuffCommandTiming(&stats, 2, 9);
  lp::SpewAllToFile(&stats);
  EXPECT_NE(ovktest::ReadFile(moved).find("fetchcomponents_by_range.wcap 1 9 \n"), std::string::npos);
}

TEST_F(ProfileTest, TimesSortedIntoClasses) {
  struct Row {
    const char* command;
    int cls;
  };
  const Row rows[] = {{"/login.wcap?user=a", 1},   {"/fetchcomponents_by_range.wcap", 2},
                      {"/storeevents.wcap?x", 3}, {"/logout.wcap", 4},
                      {"/command.shtml?view=day", 5}, {"/index.html", 0}};
  CmdStats stats{};
  for (const Row& row : rows) EXPECT_EQ(CheckCommandTiming(&stats, row.command), row.cls) << row.command;
  EXPECT_EQ(CheckCommandTiming(nullptr, "/login.wcap"), 0);

  TimingLog();
  for (int i = 0; i < 101; i++) StuffCommandTiming(&stats, 5, static_cast<LPInterval>(i));
  EXPECT_EQ(stats.classes[4].count, 1) << "a full block went to the log";
  EXPECT_EQ(stats.classes[3].count, 1);
  std::string log = ovktest::ReadFile(log_path_);
  EXPECT_EQ(log.rfind("command.shtml 100 0 1 2 ", 0), 0u) << log.substr(0, 60);
  EXPECT_NE(log.find("\nAll_WCAP_Commands 100 0 1 2 "), std::string::npos);
}

TEST_F(ProfileTest, SingleThreadReportTimesFastRequestsAndMasksPasswords) {
  Peer peer(lptest::Reply("ok\r\n"));
  gLPRig.port = peer.port();
  gLPRig.timing = 1;
  TimingLog();
  EXPECT_EQ(0, loadpilotshared_DoCommandLoop("wc /login.wcap?user=a&password=pw9", 4, 0, 0));
  std::string out = Output();
  EXPECT_NE(out.find("Executing the wc /login.wcap?user=a&password=*** command\n4 times on 1 threads\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("TIME: wc /login.wcap?user=a&password=***\n"), std::string::npos);
  EXPECT_NE(out.find("The average time is: "), std::string::npos);
  EXPECT_EQ(out.find("There were no valid timing results"), std::string::npos);
  EXPECT_NE(out.find("4 login.wcap commands counted\n"), std::string::npos);
  EXPECT_EQ(out.find("pw9"), std::string::npos);
}

TEST_F(ProfileTest, MultiThreadReportCountsEveryThread) {
  Peer peer(lptest::Reply("ok\r\n"));
  gLPRig.port = peer.port();
  gLPRig.timing = 1;
  loadpilotshared_setThreadCount(3);
  std::string p = Profile("p", "wc /a.wcap 2\n");
  EXPECT_EQ(0, loadpilotshared_DoCommandLoop(p.c_str(), 2, 0, 1));
  EXPECT_EQ(peer.Requests().size(), 12u);
  std::string out = Output();
  for (int k = 0; k < 3; k++)
    EXPECT_NE(out.find("Time: Thread " + std::to_string(k) + " for " + p + "\n"), std::string::npos);
  EXPECT_NE(out.find("The Total Thread Average time is: "), std::string::npos) << out;
  EXPECT_NE(out.find("This test file was executed 6 times\n"), std::string::npos);
}

// Each thread of a random-file run takes one of the listed profiles with equal chances.
TEST_F(ProfileTest, RandomFileRunTakesEveryProfile) {
  Peer peer(lptest::Reply("ok\r\n"));
  gLPRig.port = peer.port();
  std::string list = Profile("list", Profile("a", "wc /a.wcap\n") + "\n" +
                                         Profile("b", "wc /b.wcap\n") + "\n");
  loadpilotshared_setThreadCount(40);
  EXPECT_EQ(0, loadpilotshared_DoRandomFileLoop(list.c_str(), 1, 0));
  int a = 0, b = 0;
  for (const std::string& r : peer.Requests()) {
    a += r.rfind("GET /a.wcap ", 0) == 0;
    b += r.rfind("GET /b.wcap ", 0) == 0;
  }
  EXPECT_EQ(a + b, 40);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
}

TEST_F(ProfileTest, NoTimingResultsWhenEveryRequestFails) {
  gLPRig.timing = 1;
  setLPRigHost("", &gLPRig);
  EXPECT_EQ(2, loadpilotshared_DoCommandLoop("wc /a.wcap", 2, 0, 0));
  std::string out = Output();
  EXPECT_NE(out.find("Error: A hostname is required\n"), std::string::npos);
  EXPECT_NE(out.find("There were no valid timing results due to errors\n"), std::string::npos);
}

// The concurrency log lives in /tmp by default: it is made afresh, never through a link.
TEST_F(ProfileTest, ConcurrencyLogNeverFollowsALink) {
  std::string target = dir_.file("target");
  ovktest::WriteFile(target, "keep\n");
  std::string link = dir_.file("testiming.out");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  std::string saved = lp::gTimeFileName;
  lp::gTimeFileName = link;
  loadpilotshared_setTestTiming(1);
  EXPECT_EQ(lp::gTimeFile, nullptr);
  EXPECT_EQ(ovktest::ReadFile(target), "keep\n");
  unlink(link.c_str());
  loadpilotshared_setTestTiming(1);
  EXPECT_NE(lp::gTimeFile, nullptr);
  lp::gTimeFileName = saved;
}

}  // namespace
