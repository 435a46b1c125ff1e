// The environment of the access-layer tests, once per test binary: a configuration
// of the binary's own (database home, instance directory and counters in a temporary
// directory), the process's log in a file, the real store plug-in loaded from a
// temporary plug-in directory and its default database opened, the generated zone
// file as data/timezones.ics of the working directory and, when asked for, a private
// slapd with the sample directory handed to the directory and user-attribute layers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "caldb.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "qzlog.h"
#include "test_config.h"
#include "zrapi.h"
#ifdef PERMIT_WITH_DIRECTORY
#include "ldappool.h"
#include "ovk_directory.h"
#include "slapd_fixture.h"
#include "userattr.h"
#endif

namespace permittest {

inline const std::string& LogPath() {
  static ovktest::TempDir dir("permit-log");
  static const std::string path = ovktest::LogToFile(dir, "permittest");
  return path;
}

// What the process logged since construction.
using LogCapture = ovktest::LogSince<LogPath>;

class Env : public ::testing::Environment {
 public:
  // module: the store plug-in to load (the real one unless a test injects faults).
  explicit Env(bool directory, const char* module = PERMIT_STORE_MODULE)
      : directory_(directory), module_(module) {}
  static Env*& current() {
    static Env* e = nullptr;
    return e;
  }
  void SetUp() override {
    current() = this;
    LogPath();
    setenv("TZ", "UTC", 1);
    tzset();
    work_ = std::make_unique<ovktest::TempDir>("permit-work");
    mkdir(work_->file("db").c_str(), 0700);
    config_ = std::make_unique<ovktest::TestConfig>();
    config_->Set("local.instancedir", work_->path())
        .Set("local.instance.counter.path", work_->file("counter"))
        .Set("caldb.berkeleydb.homedir.path", work_->file("db"))
        .Set("caldb.serveralarms", "no");
#ifdef PERMIT_WITH_DIRECTORY
    if (directory_) {
      slapd_ = std::make_unique<ovktest::Slapd>(true);
      ASSERT_TRUE(slapd_->ok()) << slapd_->error();
      config_->Set("local.ugldaphost", ovktest::Slapd::kHost)
          .Set("local.ugldapport", std::to_string(slapd_->port()))
          .Set("local.ugldapbasedn", ovktest::Slapd::kSuffix)
          .Set("local.ugldapbinddn", ovktest::Slapd::kRootDn)
          .Set("local.ugldapbindcred", slapd_->root_pw())
          .Set("service.ldapretryinterval", "1")
          .Set("service.ldapmaxretryinterval", "0");
      dir_ = ovk_directory_new(3, 6, nullptr);
      ASSERT_NE(dir_, nullptr);
      ovk_directory_set_pref_global(dir_);
      ASSERT_EQ(0, LdPoolCtx_New(ovktest::Slapd::kRootDn, slapd_->root_pw().c_str(),
                                 ovktest::Slapd::kHost, ovktest::Slapd::kSuffix, nullptr,
                                 slapd_->port(), 1, 4, -1, 5, 10, 2, 3, 0, &pool_));
      userattr_set_ldpool(nullptr, pool_);
      userattr_set_lookup_ldpool(nullptr, pool_);
      userattr_set_maillookup_ldpool(nullptr, pool_);
    }
#endif
    plugins_ = std::make_unique<ovktest::PluginDir>("permit-plugins");
    plugin_path_ = plugins_->Copy(module_, "zrledger.so");
#ifdef PERMIT_XML_MODULE
    plugins_->Copy(PERMIT_XML_MODULE, "zrmarkup.so");
#endif
    ASSERT_EQ(NS_OK, zrapi_init(plugins_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(1, check_db()) << "the store plug-in did not load";
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
#ifdef PERMIT_TIMEZONES_FILE
    mkdir(work_->file("data").c_str(), 0700);
    ovktest::WriteFile(work_->file("data/timezones.ics"),
                       ovktest::ReadFile(PERMIT_TIMEZONES_FILE));
#endif
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(work_->path().c_str()), 0);
  }
  void TearDown() override {
    caldb_CloseDB(nullptr);
    zrapi_uninit();
#ifdef PERMIT_WITH_DIRECTORY
    if (directory_) {
      userattr_set_ldpool(nullptr, nullptr);
      userattr_set_lookup_ldpool(nullptr, nullptr);
      userattr_set_maillookup_ldpool(nullptr, nullptr);
      if (pool_) LdPoolCtx_Delete(pool_);
      ovk_directory_set_pref_global(nullptr);
      ovk_directory_free(&dir_);
      slapd_.reset();
    }
#endif
    if (chdir(cwd_.c_str()) != 0) perror("chdir");
    plugins_.reset();
    config_.reset();
    work_.reset();
  }
  ovktest::TestConfig& config() { return *config_; }
  const ovktest::TempDir& work() const { return *work_; }
  // The loaded copy of the store plug-in.
  const std::string& plugin_path() const { return plugin_path_; }
#ifdef PERMIT_WITH_DIRECTORY
  ovktest::Slapd& slapd() { return *slapd_; }
  LdPoolCtx* pool() const { return pool_; }
#endif

 private:
  bool directory_;
  std::string module_;
  std::unique_ptr<ovktest::TempDir> work_;
  std::unique_ptr<ovktest::TestConfig> config_;
  std::unique_ptr<ovktest::PluginDir> plugins_;
  std::string cwd_;
  std::string plugin_path_;
#ifdef PERMIT_WITH_DIRECTORY
  std::unique_ptr<ovktest::Slapd> slapd_;
  ovkDirectory* dir_ = nullptr;
  LdPoolCtx* pool_ = nullptr;
#endif
};

inline ovktest::TestConfig& Config() { return Env::current()->config(); }

}  // namespace permittest
