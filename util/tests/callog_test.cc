// Service logs against the real logger. The test binary also interposes qzlog_config
// (forwarding to the logger) to see exactly which options each log receives.
#include "callog.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "ovk_testsupport.h"

namespace {

struct ConfigCall {
  qzlog_handle* handle;
  std::vector<std::pair<std::string, std::string>> options;
};
std::vector<ConfigCall> g_calls;

}  // namespace

extern "C" __attribute__((visibility("default"))) qzlog_handle* qzlog_config(
    qzlog_handle* handle, const qzlog_option* options) {
  using Fn = qzlog_handle* (*)(qzlog_handle*, const qzlog_option*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "qzlog_config"));
  ConfigCall call{handle, {}};
  for (const qzlog_option* o = options; o != nullptr && o->name != nullptr; o++) {
    call.options.emplace_back(o->name, o->value != nullptr ? o->value : "(null)");
  }
  g_calls.push_back(call);
  return real(handle, options);
}

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

const Options kDefaultOptions = {
    {"loglevel", "Notice"},         {"logfacility", "General"},     {"rollovertime", "86400"},
    {"expirytime", "604800"},       {"maxlogfilesize", "2097152"},  {"maxlogfiles", "10"},
    {"maxlogsize", "20971520"},     {"minfreediskspace", "5242880"}, {"flushinterval", "60"},
    {"buffersize", "0"},
};

class CallogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    callog_uninit();
    g_calls.clear();
    conf_ = dir_.file("ovk.conf");
    owns_default_log_ = ++tests_in_process_ == 1;
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_cwd_), 0);
    callog_uninit();
    config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }

  // The configuration text, with the instance (and its lock directory) in this test's
  // directory.
  void UseConfig(const std::string& text) {
    ovktest::WriteFile(conf_, "local.instancedir = \"" + dir_.path() + "\"\n" + text);
    if (cache_ == nullptr) {
      cache_ = config_newcache_fromfile(conf_.c_str(), nullptr);
      ASSERT_NE(cache_, nullptr);
      config_setdefaultcache(cache_);
    } else {
      ASSERT_EQ(config_refresh(cache_), 0);
    }
  }

  std::string LogDir() const { return dir_.file("logs"); }
  std::string Log(const char* name) const { return ovktest::ReadFile(LogDir() + "/" + name); }
  std::string LogDirOption() const { return "logfile.logdir = \"" + LogDir() + "\"\n"; }

  ovktest::TempDir dir_{"callog"};
  std::string conf_;
  config_cache* cache_ = nullptr;
  // The default log keeps the first directory and name it is given for the life of the
  // process: only the first test of a process can look at its file.
  bool owns_default_log_ = false;
  static inline int tests_in_process_ = 0;
  char saved_cwd_[4096] = "";
};

TEST_F(CallogTest, WithoutLogfileKeysTheLoggerGetsTheDefaultsAsText) {
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);  // the default log directory is relative
  UseConfig("local.other = 1\n");
  EXPECT_NE(callog_init("server.log", "webfrontd", 0), 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].handle, nullptr);
  EXPECT_EQ(g_calls[0].options, (Options{{"logdir", "logs"},
                                         {"servicename", "server.log"},
                                         {"processname", "webfrontd"}}));
  EXPECT_EQ(g_calls[1].handle, nullptr);
  EXPECT_EQ(g_calls[1].options, kDefaultOptions);
  if (!owns_default_log_) return;
  qzlog(nullptr, QZLOG_NOTICE, "hello default");
  EXPECT_NE(Log("server.log").find("webfrontd["), std::string::npos);
  EXPECT_NE(Log("server.log").find("hello default"), std::string::npos);
}

TEST_F(CallogTest, ConfiguredValuesReachTheLogger) {
  UseConfig(LogDirOption() + "logfile.minfreediskspace = 1000\nlogfile.loglevel = Debug\n");
  callog_init("admin.log", "overseerd", 0);
  ASSERT_EQ(g_calls.size(), 2u);
  std::map<std::string, std::string> got(g_calls[1].options.begin(), g_calls[1].options.end());
  EXPECT_EQ(got["minfreediskspace"], "1000");
  EXPECT_EQ(got["loglevel"], "Debug");
  EXPECT_EQ(got["maxlogfiles"], "10");
  EXPECT_EQ(g_calls[0].options[0], (std::pair<std::string, std::string>{"logdir", LogDir()}));
}

TEST_F(CallogTest, SecondInitChangesNothing) {
  UseConfig(LogDirOption());
  EXPECT_NE(callog_init("first.log", "p", 0), 0);
  size_t calls = g_calls.size();
  EXPECT_EQ(callog_init("second.log", "q", 0), 0);
  EXPECT_EQ(g_calls.size(), calls);
  if (!owns_default_log_) return;
  qzlog(nullptr, QZLOG_ERR, "still the first");
  EXPECT_NE(Log("first.log").find("still the first"), std::string::npos);
  EXPECT_FALSE(ovktest::FileExists(LogDir() + "/second.log"));
}

TEST_F(CallogTest, OpenBeforeInitMakesTheDefaultLogThenGivesHandles) {
  UseConfig(LogDirOption());
  EXPECT_EQ(callog_open("dwpd.log", "ledgerd"), nullptr);
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls[0].handle, nullptr);
  EXPECT_EQ(g_calls[0].options[1], (std::pair<std::string, std::string>{"servicename", "dwpd.log"}));
  if (owns_default_log_) {
    qzlog(nullptr, QZLOG_ERR, "to the default");
    EXPECT_NE(Log("dwpd.log").find("to the default"), std::string::npos);
  }

  qzlog_handle* cmd = callog_open("commandlog.txt", "webfrontd");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(g_calls.back().handle, cmd);
  EXPECT_EQ(g_calls.back().options, kDefaultOptions);
  qzlog(cmd, QZLOG_ERR, "to the command log");
  EXPECT_NE(Log("commandlog.txt").find("to the command log"), std::string::npos);
  if (owns_default_log_) {
    EXPECT_EQ(Log("dwpd.log").find("to the command log"), std::string::npos);
  }
}

TEST_F(CallogTest, CloseLeavesHandlesItDidNotOpen) {
  UseConfig(LogDirOption());
  callog_init("main.log", "p", 0);
  qzlog_handle* foreign = qzlog_open();
  ASSERT_NE(foreign, nullptr);
  std::string logdir = LogDir();
  qzlog_option identity[] = {{const_cast<char*>("logdir"), const_cast<char*>(logdir.c_str())},
                             {const_cast<char*>("servicename"), const_cast<char*>("foreign.log")},
                             {nullptr, nullptr}};
  qzlog_config(foreign, identity);
  callog_close(foreign);
  callog_close(nullptr);
  qzlog(foreign, QZLOG_ERR, "foreign still open");
  EXPECT_NE(Log("foreign.log").find("foreign still open"), std::string::npos);
  if (owns_default_log_) {
    qzlog(nullptr, QZLOG_ERR, "default still open");
    EXPECT_NE(Log("main.log").find("default still open"), std::string::npos);
  }
  qzlog_close(foreign);
}

TEST_F(CallogTest, RefreshAppliesNewLevelToEveryLogHandlesFirst) {
  UseConfig(LogDirOption() + "logfile.loglevel = Notice\n");
  callog_init("main.log", "p", 0);
  qzlog_handle* extra = callog_open("extra.log", "p");
  ASSERT_NE(extra, nullptr);
  qzlog(nullptr, QZLOG_INFO, "info before");
  qzlog(extra, QZLOG_INFO, "info before");

  UseConfig(LogDirOption() + "logfile.loglevel = Debug\n");
  g_calls.clear();
  callog_refresh();
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].handle, extra);
  EXPECT_EQ(g_calls[1].handle, nullptr);
  EXPECT_EQ(g_calls[1].options[0], (std::pair<std::string, std::string>{"loglevel", "Debug"}));

  qzlog(nullptr, QZLOG_INFO, "info after");
  qzlog(extra, QZLOG_INFO, "info after");
  std::vector<const char*> logs = {"extra.log"};
  if (owns_default_log_) logs.push_back("main.log");
  for (const char* log : logs) {
    SCOPED_TRACE(log);
    EXPECT_EQ(Log(log).find("info before"), std::string::npos);
    EXPECT_NE(Log(log).find("info after"), std::string::npos);
  }

  g_calls.clear();
  callog_refresh_choice(nullptr);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].handle, nullptr);
  callog_refresh_choice(extra);
  EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(CallogTest, UninitForgetsHandlesAndAllowsAFreshStart) {
  UseConfig(LogDirOption());
  callog_init("main.log", "p", 0);
  ASSERT_NE(callog_open("extra.log", "p"), nullptr);
  callog_uninit();
  g_calls.clear();
  callog_refresh();
  EXPECT_TRUE(g_calls.empty());  // uninitialised: nothing to refresh
  EXPECT_NE(callog_init("main.log", "p", 0), 0);
  g_calls.clear();
  callog_refresh();
  EXPECT_EQ(g_calls.size(), 1u);  // only the default log is left
}

}  // namespace
