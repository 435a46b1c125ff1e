// Fixtures of the store's tests: a configuration of the test's own whose counter
// registry and database home lie in a temporary directory, the process's log in a
// file, raw Berkeley DB access to a record's files, and the store plug-in loaded
// through the plug-in framework.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "caldb.h"
#include "dbenv.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "progs/prog_session.h"
#include "test_config.h"
#include "zrapi.h"

namespace ledgertest {

// The default log of the test process, in a file of its own.
inline const std::string& LogPath() {
  static ovktest::TempDir dir("ledgerlog");
  static const std::string path = ovktest::LogToFile(dir, "ledgertest");
  return path;
}
using LogCapture = ovktest::LogSince<LogPath>;

// A temporary instance: the configuration points the counter registry, the instance
// directory and the database home into it.
class Instance {
 public:
  Instance() : dir_("ledger") {
    LogPath();
    home_ = dir_.file("db");
    mkdir(home_.c_str(), 0700);
    cfg_.Set("local.instancedir", dir_.path())
        .Set("local.instance.counter.path", dir_.file("counter"))
        .Set("caldb.berkeleydb.homedir.path", home_);
  }
  ovktest::TestConfig& cfg() { return cfg_; }
  const std::string& home() const { return home_; }
  std::string file(const std::string& name) const { return home_ + "/" + name; }
  const ovktest::TempDir& dir() const { return dir_; }

 private:
  ovktest::TempDir dir_;
  ovktest::TestConfig cfg_;
  std::string home_;
};

// A record opened for one test and closed (every holder) at its end.
class OpenRecord {
 public:
  OpenRecord() = default;
  ~OpenRecord() {
    for (int n = caldb_pvt_RegistryCount(record_); n > 0; n--) caldb_pvt_CloseDB(record_);
  }
  int Open(uint32_t flags, const char* home) {
    return caldb_pvt_OpenDB(&record_, flags, 0, home);
  }
  DB_SUBSYSTEM* get() const { return record_; }
  DB_SUBSYSTEM* operator->() const { return record_; }
  DB_SUBSYSTEM** slot() { return &record_; }
  void Forget() { record_ = nullptr; }

 private:
  DB_SUBSYSTEM* record_ = nullptr;
};

using progsession::Put;

// Catastrophe-free recovery of the home, as before a service starts.
inline int Recover(const std::string& home) {
  DB_ENV* env = nullptr;
  int rc = db_env_create(&env, 0);
  if (rc != 0) return rc;
  rc = env->open(env, home.c_str(),
                 DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_RECOVER,
                 0600);
  int close_rc = env->close(env, 0);
  return rc != 0 ? rc : close_rc;
}

// The value under key, or the store's code of the failed read.
inline int Get(DB* db, const std::string& key, std::string* value) {
  DBT k, v;
  memset(&k, 0, sizeof k);
  memset(&v, 0, sizeof v);
  k.data = const_cast<char*>(key.data());
  k.size = static_cast<u_int32_t>(key.size());
  k.ulen = k.size;
  k.flags = DB_DBT_USERMEM;  // DB_THREAD handles insist on it
  v.flags = DB_DBT_MALLOC;
  int rc = db->get(db, nullptr, &k, &v, 0);
  if (rc == 0) {
    value->assign(static_cast<char*>(v.data), v.size);
    free(v.data);
  }
  return caldb_pvt_DbCode(rc);
}

// Every key of a database in cursor order.
inline std::vector<std::string> Keys(DB* db) {
  std::vector<std::string> keys;
  DBC* cursor = nullptr;
  if (db->cursor(db, nullptr, &cursor, 0) != 0) return keys;
  DBT k, v;
  memset(&k, 0, sizeof k);
  memset(&v, 0, sizeof v);
  k.flags = DB_DBT_REALLOC;
  v.flags = DB_DBT_REALLOC;
  while (cursor->get(cursor, &k, &v, DB_NEXT) == 0)
    keys.emplace_back(static_cast<char*>(k.data), k.size);
  cursor->close(cursor);
  free(k.data);
  free(v.data);
  return keys;
}

inline std::string Bytes(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Hexadecimal digits (blanks ignored) as bytes.
inline std::string Hex(const char* digits) {
  std::string out, pending;
  for (const char* p = digits; *p; ++p) {
    if (*p == ' ') continue;
    pending += *p;
    if (pending.size() == 2) {
      out += static_cast<char>(std::stoi(pending, nullptr, 16));
      pending.clear();
    }
  }
  return out;
}

inline mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The store plug-in loaded through the plug-in framework once for the test binary
// (calendar records are created and released through it).
class StoreLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ovktest::PluginDir>("zrledger");
    path_ = dir_->Copy(ZRLEDGER_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(1, check_db()) << "the store plug-in did not load";
  }
  void TearDown() override {
    zrapi_uninit();
    dir_.reset();
  }
  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<ovktest::PluginDir> dir_;
  std::string path_;
};

}  // namespace ledgertest
