// A temporary instance for the service-control tests: config/ovk.conf as the default
// configuration cache, the default log in the instance's logs/, and real child
// services (tests/progs/calsvc_child) started in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calservice.h"
#include "config.h"
#include "ovk_testsupport.h"
#include "qzlog.h"

namespace calsvc_test {

using namespace std::chrono_literals;

inline std::string Prog(const char* name) { return std::string(OVK_TEST_PROGDIR) + "/" + name; }

class ServiceInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(dir_.path()).string();
    std::filesystem::create_directories(root_ + "/config");
    UseConfig("");
    // The default log keeps the directory and name it first gets for the life of the
    // process, so all tests of a process share one log; each sees what it added.
    static ovktest::TempDir logs("calsvc_logs");
    log_path_ = logs.path() + "/test.log";
    std::string logdir = logs.path();
    qzlog_option log[] = {{const_cast<char*>("logdir"), logdir.data()},
                          {const_cast<char*>("servicename"), const_cast<char*>("test.log")},
                          {const_cast<char*>("processname"), const_cast<char*>("tester")},
                          {const_cast<char*>("loglevel"), const_cast<char*>("Debug")},
                          {nullptr, nullptr}};
    qzlog_config(nullptr, log);
    log_start_ = ovktest::ReadFile(log_path_).size();
  }

  void TearDown() override {
    children_.clear();
    config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }

  // Replaces the instance's configuration (and the default cache) with the base lines
  // plus extra.
  void UseConfig(const std::string& extra, int stoptime_next = 30) {
    ovktest::WriteFile(root_ + "/config/ovk.conf",
                       "local.instancedir = \"" + root_ + "\"\n"
                       "service.admin.sleeptime = 1\n"
                       "service.admin.stoptime.next = " + std::to_string(stoptime_next) + "\n" +
                           extra);
    config_cache* fresh = config_newcache_fromfile((root_ + "/config/ovk.conf").c_str(), nullptr);
    ASSERT_NE(fresh, nullptr);
    config_setdefaultcache(fresh);
    config_freecache(cache_);
    cache_ = fresh;
  }

  std::string Pidfile(const char* service) const {
    return root_ + "/config/pidfile." + service;
  }
  std::string File(const char* name) const { return root_ + "/" + name; }
  // The default log's lines written since the test began.
  std::string LogText() const {
    std::string text = ovktest::ReadFile(log_path_);
    return text.size() > log_start_ ? text.substr(log_start_) : std::string();
  }
  void Go() { ovktest::WriteFile(File("go"), "go\n"); }

  // Starts the child service in the instance; program may be a copy of it under
  // another name.
  ovktest::Child* Start(const std::string& mode, const std::string& service = "calsvc_child",
                        const std::string& program = Prog("calsvc_child")) {
    ovktest::Child::Options options;
    options.cwd = root_;
    options.stdout_path = File("child.out");
    options.stderr_path = File("child.out");
    children_.push_back(
        std::make_unique<ovktest::Child>(std::vector<std::string>{program, mode, service}, options));
    return children_.back().get();
  }

  // Waits for the pidfile to read "ready" with the given pid.
  bool WaitReady(const char* service, pid_t pid) {
    return ovktest::WaitUntil(
        [&] {
          pid_t p = 0;
          int state = -1;
          return calservice_get_state(service, &p, &state) == 0 && state == CALSERVICE_READY &&
                 p == pid;
        },
        10s);
  }

  // A process id that certainly names no process: a child that has ended and was reaped.
  static pid_t DeadPid() {
    ovktest::Child child({"/bin/true"});
    pid_t pid = child.pid();
    child.Wait(5s);
    return pid;
  }

  ovktest::TempDir dir_{"calsvc"};
  std::string root_;
  std::string log_path_;
  size_t log_start_ = 0;
  config_cache* cache_ = nullptr;
  std::vector<std::unique_ptr<ovktest::Child>> children_;
};

}  // namespace calsvc_test
