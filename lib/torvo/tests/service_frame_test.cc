// The service frame on real child processes: signals become control requests, the
// foreground/new-session choice, the command words, and the child reaper.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "torvo.h"

namespace {

using namespace std::chrono_literals;

// Runs service_frame_prog as a child, sends it signals and judges the frame by the child's exit
// and by the record file it appends to. The record is also the means of keeping step: a test waits
// for "ready" before it signals, and for a "control" line before it relies on that signal having
// been handled. Exit code 7 shows that the service's main returned by itself, as opposed to death
// by a signal. Tests that start several children remove the record between them, since old lines
// would satisfy the next wait.
const std::string kProg = OVK_TEST_PROGDIR "/service_frame_prog";

class ServiceFrameTest : public ::testing::Test {
 protected:
  ovktest::TempDir dir_{"torvo-frame"};
  std::string record_ = dir_.file("record");

  // The record path has to be the first argument, because the program opens argv[1] and looks for
  // behaviour words only after it.
  std::unique_ptr<ovktest::Child> Start(const std::vector<std::string>& words) {
    std::vector<std::string> argv = {kProg, record_};
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<ovktest::Child>(argv);
  }
  // Gives an empty string until the child has created the file, so it can be polled right after
  // Start.
  std::string Record() {
    return ovktest::FileExists(record_) ? ovktest::ReadFile(record_) : std::string();
  }
  // Counts occurrences in the whole record, not those added since the call. To see a second
  // "control 4" a caller therefore asks for 2 times. Returns false if the count is not reached
  // within five seconds.
  bool WaitFor(const std::string& text, size_t times = 1) {
    return ovktest::WaitUntil(
        [&] {
          std::string r = Record();
          size_t n = 0;
          for (size_t at = r.find(text); at != std::string::npos; at = r.find(text, at + 1)) n++;
          return n >= times;
        },
        5s);
  }
  // The value of key=<n> on the record's "main" line.
  long MainValue(const std::string& key) {
    // The key must start a word, so "pid" finds "pid=12" but not "pgid=12". The first match wins,
    // and -1 means no such word was found.
    std::istringstream in(Record());
    std::string word;
    while (in >> word)
      if (word.rfind(key + "=", 0) == 0) return std::stol(word.substr(key.size() + 1));
    return -1;
  }
};

TEST_F(ServiceFrameTest, HangupsReachControlAsRefreshOneEach) {
  auto child = Start({});
  ASSERT_TRUE(WaitFor("ready"));
  child->Signal(SIGHUP);
  // The second hangup is sent only after the first was recorded, because equal signals that are
  // pending together merge into one.
  ASSERT_TRUE(WaitFor("control 4"));
  child->Signal(SIGHUP);
  ASSERT_TRUE(WaitFor("control 4", 2));
  EXPECT_TRUE(child->running()) << "a refresh must not end the service";
  EXPECT_EQ(MainValue("running"), 0);
  child->Signal(SIGTERM);
  auto st = child->Wait(5s);
  ASSERT_TRUE(st && st->exited);
  EXPECT_EQ(st->code, 7);
  // Equal first and last positions mean a single occurrence. It cannot be absent: the program
  // returns 7 only after its control function has recorded the stop.
  EXPECT_EQ(Record().find("control 1"), Record().rfind("control 1"));
}

TEST_F(ServiceFrameTest, StopSignalsReachControlAndMainReturns) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // The program opens its record for appending, so the "ready" of the previous round would let
    // WaitFor pass before the new child is set up.
    unlink(record_.c_str());
    auto child = Start({});
    ASSERT_TRUE(WaitFor("ready"));
    child->Signal(sig);
    auto st = child->Wait(5s);
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(st->exited) << "killed by signal " << st->signal;
    EXPECT_EQ(st->code, 7);
    EXPECT_NE(Record().find("control 1\n"), std::string::npos);
  }
}

TEST_F(ServiceFrameTest, SecondStopSignalDuringSlowStopEndsProcess) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    unlink(record_.c_str());
    auto child = Start({"slow"});
    ASSERT_TRUE(WaitFor("ready"));
    child->Signal(sig);
    ASSERT_TRUE(WaitFor("control 1"));
    child->Signal(sig);
    // After a stop the "slow" main sleeps 30 s, so an end within 5 s, by the very signal sent,
    // shows that the second signal took its default action.
    auto st = child->Wait(5s);
    ASSERT_TRUE(st.has_value()) << "the second signal did not end the process";
    EXPECT_FALSE(st->exited);
    EXPECT_EQ(st->signal, sig);
  }
}

// A service that ignores SIGTERM once its stop has begun is not ended by a second SIGTERM
// that arrives while its control function is still running.
TEST_F(ServiceFrameTest, SecondStopSignalBeforeControlIgnoresItHasNoEffect) {
  auto child = Start({"ignoring"});
  ASSERT_TRUE(WaitFor("ready"));
  child->Signal(SIGTERM);
  // The line is written at the start of the control function, which then pauses 300 ms before it
  // ignores SIGTERM. The second signal is sent as soon as the line is seen, to land in that pause.
  ASSERT_TRUE(WaitFor("control 1"));
  child->Signal(SIGTERM);
  auto st = child->Wait(5s);
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->exited) << "killed by signal " << st->signal;
  EXPECT_EQ(st->code, 7);
  EXPECT_EQ(Record().find("control 1"), Record().rfind("control 1"));
}

TEST_F(ServiceFrameTest, ForegroundWordsKeepSessionOtherwiseNewSession) {
  struct Row {
    const char* name;
    std::vector<std::string> words;
    bool foreground;
  } rows[] = {
      {"console", {"console"}, true},
      {"-0", {"-0"}, true},
      {"after another word", {"x", "console"}, true},
      {"none", {}, false},
      {"Console is not the word", {"Console"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    unlink(record_.c_str());
    auto child = Start(row.words);
    ASSERT_TRUE(WaitFor("ready"));
    long pid = child->pid();
    // The recorded pid is that of the process started here, so the frame runs main in place and
    // does not hand it to a forked copy.
    EXPECT_EQ(MainValue("pid"), pid);
    if (row.foreground) {
      EXPECT_EQ(MainValue("sid"), getsid(0));
      EXPECT_EQ(MainValue("pgid"), getpgrp());
    } else {
      // A process that opens a new session leads both the session and its process group, so all
      // three numbers are equal.
      EXPECT_EQ(MainValue("sid"), pid);
      EXPECT_EQ(MainValue("pgid"), pid);
    }
    child->Signal(SIGTERM);
    auto st = child->Wait(5s);
    ASSERT_TRUE(st && st->exited);
    EXPECT_EQ(st->code, 7);
  }
}

TEST_F(ServiceFrameTest, CommandWordsExitZeroWithoutRunningMain) {
  const char* words[] = {"stop", "START", "install", "Uninstall", "pause", "refresh", "resume"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    unlink(record_.c_str());
    // The command word stands between two others and appears in mixed case, so neither its
    // position nor its case may matter. "console" beside it must not make main run.
    auto child = Start({"other", word, "console"});
    auto st = child->Wait(5s);
    ASSERT_TRUE(st && st->exited);
    EXPECT_EQ(st->code, 0);
    EXPECT_EQ(Record().find("main"), std::string::npos);
  }
}

// A program that starts itself afresh keeps its stop: one that its control function took
// before (lost with the old program, also when it ignored SIGTERM since) and one that
// arrives before the new program has its handlers (where the default action ended it).
// A hangup in that time is a refresh of the new program.
TEST_F(ServiceFrameTest, StopAroundAFreshStartReachesTheNewProgram) {
  // Each row sends a signal either to the first program or in the gap before its successor enters
  // the frame. For example, {0, SIGHUP, false} signals only in the gap, and the new program must
  // refresh and stay up.
  struct Row {
    const char* name;
    std::vector<std::string> words;
    int before;  // taken by the first program
    int during;  // sent once the new program runs, before it enters the frame
    bool stops;  // the new program stops without another signal
  } rows[] = {
      {"stop taken before", {}, SIGTERM, 0, true},
      {"interrupt taken before", {}, SIGINT, 0, true},
      {"stop taken before, SIGTERM ignored since", {"ignoring"}, SIGTERM, 0, true},
      {"stop while the new program starts", {}, 0, SIGTERM, true},
      {"interrupt while the new program starts", {}, 0, SIGINT, true},
      {"hangup while the new program starts", {}, 0, SIGHUP, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* suffix : {"", ".go", ".again"}) unlink((record_ + suffix).c_str());
    std::vector<std::string> words = row.words;
    words.push_back("reexec");
    auto child = Start(words);
    ASSERT_TRUE(WaitFor("ready"));
    if (row.before != 0) {
      child->Signal(row.before);
      ASSERT_TRUE(WaitFor("control 1"));
    }
    // This file releases the thread that calls service_reexec. In rows with an earlier signal it
    // is written only after "control 1" was seen, so the old program has already taken the stop.
    ovktest::WriteFile(record_ + ".go", "", 0600);
    ASSERT_TRUE(WaitFor("starting again")) << Record();
    // The new program has recorded "starting again" and now waits for the .again file, so the
    // signal is sent before service_start is called.
    if (row.during != 0) child->Signal(row.during);
    ovktest::WriteFile(record_ + ".again", "", 0600);
    // The first "ready" came from the old program; the second shows that the new one reached its
    // main.
    ASSERT_TRUE(WaitFor("ready", 2)) << Record();
    if (!row.stops) {
      ASSERT_TRUE(WaitFor("control 4")) << Record();
      EXPECT_TRUE(child->running());
      child->Signal(SIGTERM);
    }
    auto st = child->Wait(5s);
    ASSERT_TRUE(st.has_value()) << "the new program did not stop: " << Record();
    ASSERT_TRUE(st->exited) << "killed by signal " << st->signal;
    EXPECT_EQ(st->code, 7);
    // Executing a program keeps the process id, so the same pid must stand on two main lines. The
    // trailing space keeps pid 12 from matching 123.
    const std::string main_line = "main pid=" + std::to_string(child->pid()) + " ";
    const std::string record = Record();
    EXPECT_NE(record.find(main_line), record.rfind(main_line)) << record;
  }
}

TEST_F(ServiceFrameTest, FinishedChildrenAreReaped) {
  auto child = Start({"children"});
  ASSERT_TRUE(WaitFor("ready"));
  std::istringstream in(Record());
  std::string word;
  std::vector<pid_t> kids;
  while (in >> word)
    if (word == "child" && in >> word) kids.push_back(std::stoi(word));
  ASSERT_EQ(kids.size(), 3u);
  for (pid_t kid : kids) {
    std::string proc = "/proc/" + std::to_string(kid);
    struct stat st;
    // A finished child keeps its /proc entry until its parent collects it. These are children of
    // the service, so the entry's disappearance is how the test sees the reaping.
    EXPECT_TRUE(ovktest::WaitUntil([&] { return stat(proc.c_str(), &st) != 0; }, 5s))
        << "child " << kid << " lingers";
  }
  child->Signal(SIGTERM);
  auto st = child->Wait(5s);
  ASSERT_TRUE(st && st->exited);
}

}  // namespace

