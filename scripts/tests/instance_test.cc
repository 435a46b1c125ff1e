// The functions of scripts/instance.sh that scripts/run stop and start rely on, sourced
// into bash over a temporary instance prefix: what they find running, what they say.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;

// A temporary instance prefix whose lib/webfrontd is a copy of sleep, so that a process
// runs "the instance's webfrontd" without a master, a pidfile or a port.
class ScriptInstance {
 public:
  ScriptInstance() : dir_("scripts-instance") {
    prefix_ = std::filesystem::canonical(dir_.path()).string();
    std::filesystem::create_directories(prefix_ + "/lib/config");
    std::filesystem::copy_file("/bin/sleep", program());
    chmod(program().c_str(), 0755);
  }

  std::string program() const { return prefix_ + "/lib/webfrontd"; }
  std::string pidfile() const { return prefix_ + "/lib/config/pidfile.http"; }
  const std::string& prefix() const { return prefix_; }

  // Output (stdout and stderr) of the bash commands run with the scripts sourced, in a
  // session of their own (no terminal).
  std::string Run(const std::string& commands, int* code = nullptr) {
    std::string script = dir_.file("commands.sh");
    ovktest::WriteFile(script,
                       "export OVK_INSTANCE='" + prefix_ + "'\n"
                       "source '" OVK_SOURCE_DIR "/scripts/lib.sh'\n"
                       "source '" OVK_SOURCE_DIR "/scripts/instance.sh'\n" +
                           commands + "\n",
                       0644);
    std::string out;
    int rc = ovktest::RunShell("setsid bash '" + script + "' </dev/null 2>&1", &out);
    if (code != nullptr) *code = rc;
    return out;
  }

 private:
  ovktest::TempDir dir_;
  std::string prefix_;
};

bool Gone(pid_t pid) {
  char state = ovktest::ProcessState(pid);
  return state == '?' || state == 'Z';
}

TEST(RunScriptStop, FindsWhatRunsTheInstancesWebfrontdWhateverThePidfileSays) {
  struct Row {
    const char* name;
    const char* pidfile;  // nullptr: none
    bool running;
    std::vector<std::string> said;
  };
  const Row rows[] = {
      {"worker left without master or pidfile", nullptr, true, {"stopped webfrontd\n"}},
      {"pidfile written over by another start", "4208 init\n", true,
       {"pidfile.http (\"4208 init\") names no running webfrontd of this instance; not trusted\n",
        "stopped webfrontd\n"}},
      {"stale pidfile, nothing running", "4208 ready\n", false,
       {"not trusted\n", "nothing was running\n"}},
      {"nothing at all", nullptr, false, {"nothing was running\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptInstance inst;
    if (row.pidfile != nullptr) ovktest::WriteFile(inst.pidfile(), row.pidfile, 0644);
    std::unique_ptr<ovktest::Child> worker;
    if (row.running) {
      ovktest::Child::Options o;
      o.new_session = true;
      worker = std::make_unique<ovktest::Child>(std::vector<std::string>{inst.program(), "300"}, o);
    }
    std::string out = inst.Run("demo_stop");
    // Each text in order.
    std::string rest = out;
    for (const std::string& text : row.said) {
      size_t at = rest.find(text);
      ASSERT_NE(at, std::string::npos) << text << " not in:\n" << out;
      rest = rest.substr(at + text.size());
    }
    if (worker) {
      EXPECT_TRUE(ovktest::WaitUntil([&] { return Gone(worker->pid()); }, 10s)) << out;
    }
  }
}

// With the instance's stop tool (here a script that answers its check as told, says
// what a stop says and notes how it was called): what runs is stopped through it and
// said; when its check finds every service stopped and no watcher runs, the stop says
// that nothing was running and the tool only clears up, quietly.
TEST(RunScriptStop, SaysSoWhenTheStopToolFindsNothingRunning) {
  struct Row {
    const char* name;
    int check;     // the exit status of the tool's check
    bool watcher;  // the instance's sentineld runs
    std::string said;
    std::string calls;
  };
  const Row rows[] = {
      {"nothing running", 0, false, "nothing was running\n", "-q check\n-q service\n"},
      {"a service running", 1, false,
       "Stopping all calendar services\nCalendar service(s) were stopped\n",
       "-q check\nservice\n"},
      {"only a watcher running", 0, true,
       "Stopping all calendar services\nCalendar service(s) were stopped\n",
       "-q check\nservice\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptInstance inst;
    const std::string lib = inst.prefix() + "/lib";
    ovktest::WriteFile(lib + "/config/ovk.conf", "", 0644);
    ovktest::WriteFile(lib + "/tkhalt",
                       "#!/bin/sh\n"
                       "echo \"$*\" >>'" + lib + "/calls'\n"
                       "case \"$*\" in\n"
                       "  *check) exit " + std::to_string(row.check) + " ;;\n"
                       "esac\n"
                       "echo 'Stopping all calendar services'\n"
                       "echo 'Calendar service(s) were stopped'\n",
                       0755);
    std::unique_ptr<ovktest::Child> watcher;
    if (row.watcher) {
      std::filesystem::copy_file("/bin/sleep", lib + "/sentineld");
      chmod((lib + "/sentineld").c_str(), 0755);
      ovktest::Child::Options o;
      o.new_session = true;
      watcher = std::make_unique<ovktest::Child>(
          std::vector<std::string>{lib + "/sentineld", "300"}, o);
      ASSERT_TRUE(ovktest::WaitUntil(
          [&] { return inst.Run("demo_pids sentineld") == std::to_string(watcher->pid()) + "\n"; },
          10s));
    }
    int code = -1;
    EXPECT_EQ(inst.Run("demo_stop", &code), row.said);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ovktest::ReadFile(lib + "/calls"), row.calls);
  }
}

TEST(RunScriptPasswords, WithoutTerminalGoToAnOwnerOnlyFileNeverToTheOutput) {
  ScriptInstance inst;
  std::string out = inst.Run(
      "mkdir -p \"$LDAPDIR\"\n"
      "DEMO_PASSWORDS=([alice]=pw-of-alice [bob]=pw-of-bob [carol]=pw-of-carol)\n"
      "demo_save_passwords\n"
      "HTTP_PORT=1 LDAP_PORT=2 demo_summary");
  const std::string file = inst.prefix() + "/ldap/demo-passwords";
  EXPECT_EQ(ovktest::ReadFile(file), "alice pw-of-alice\nbob pw-of-bob\ncarol pw-of-carol\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(out.find("passwords written to " + file), std::string::npos) << out;
  EXPECT_EQ(out.find("pw-of-"), std::string::npos) << out;
  EXPECT_NE(out.find("password=<alice's password>"), std::string::npos) << out;
}

// What scripts/run prints names the port of the SMTP sink that keeps the mail.
TEST(RunScriptSummary, NamesTheSmtpSinksPort) {
  ScriptInstance inst;
  std::string out = inst.Run("HTTP_PORT=1 LDAP_PORT=2 SMTP_PORT=10099 demo_summary");
  EXPECT_NE(out.find("the SMTP sink on 127.0.0.1:10099 "), std::string::npos) << out;
}

// A failed start shows what this start wrote, not the failures of earlier ones.
TEST(RunScriptStart, FailedStartShowsOnlyItsOwnOutput) {
  ScriptInstance inst;
  std::filesystem::create_directories(inst.prefix() + "/lib/logs");
  ovktest::WriteFile(inst.prefix() + "/lib/logs/services.out", "failure of an earlier start\n",
                     0644);
  ovktest::WriteFile(inst.prefix() + "/lib/tklaunch",
                     "#!/bin/sh\necho 'failure of this start'\nexit 255\n", 0755);
  int code = 0;
  // slapd counts as running; the port is one nothing listens on.
  std::string out = inst.Run("demo_running() { [ \"$1\" = slapd ]; }\n"
                             "HTTP_PORT=" + std::to_string(ovktest::FreeLoopbackPort()) +
                                 "\ndemo_start",
                             &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("the services did not start"), std::string::npos) << out;
  EXPECT_NE(out.find("failure of this start"), std::string::npos) << out;
  EXPECT_EQ(out.find("earlier start"), std::string::npos) << out;
}

TEST(RunScriptStopHint, NamesTheInstanceItWasGiven) {
  ScriptInstance inst;
  EXPECT_EQ(inst.Run("demo_stop_hint"), "OVK_INSTANCE=" + inst.prefix() + " scripts/run stop\n");
  EXPECT_EQ(inst.Run("unset OVK_INSTANCE; demo_stop_hint"), "scripts/run stop\n");
}

}  // namespace
