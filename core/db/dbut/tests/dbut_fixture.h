// Fixtures of the utility layer's tests: the process's log in a file, a temporary
// instance whose calendar home and counter registry lie in a temporary directory,
// the store plug-in loaded from a temporary plug-in directory, raw Berkeley DB
// access to the files of the open default environment, and the helper program that
// runs the chores which end their process.
#pragma once

#include <db.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <prinrval.h>
#include <prthread.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "caldb.h"
#include "dbut.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "test_config.h"
#include "zrapi.h"

namespace dbuttest {

inline const std::string& LogPath() {
  static ovktest::TempDir dir("dbutlog");
  static const std::string path = ovktest::LogToFile(dir, "dbuttest");
  return path;
}
using LogCapture = ovktest::LogSince<LogPath>;

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The store plug-in, loaded once for the test binary from a plug-in directory of
// its own, which the helper program loads too.
class StoreLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    LogPath();
    dir_ = std::make_unique<ovktest::PluginDir>("dbutplugins");
    dir_->Copy(ZRLEDGER_MODULE, "zrledger.so");
    Dir() = dir_->path();
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(1, check_db()) << "the store plug-in did not load";
  }
  void TearDown() override {
    zrapi_uninit();
    dir_.reset();
  }
  static std::string& Dir() {
    static std::string dir;
    return dir;
  }

 private:
  std::unique_ptr<ovktest::PluginDir> dir_;
};

// A temporary instance: the configuration points the instance directory, the counter
// registry and the calendar home into it.
class Instance {
 public:
  explicit Instance(const char* tag = "dbut") : dir_(tag) {
    LogPath();
    home_ = dir_.file("db");
    counter_ = dir_.file("counterreg");
    mkdir(home_.c_str(), 0700);
    cfg_.Set("local.instancedir", dir_.path())
        .Set("local.instance.counter.path", counter_)
        .Set("caldb.berkeleydb.homedir.path", home_);
  }
  ovktest::TestConfig& cfg() { return cfg_; }
  const std::string& home() const { return home_; }
  const std::string& counter() const { return counter_; }
  std::string file(const std::string& name) const { return home_ + "/" + name; }
  const ovktest::TempDir& dir() const { return dir_; }

 private:
  ovktest::TempDir dir_;
  ovktest::TestConfig cfg_;
  std::string home_;
  std::string counter_;
};

// A handle freed at the end of the test, closing what it holds.
class Handle {
 public:
  Handle() { dbut_Init(&h_); }
  ~Handle() {
    if (h_ != nullptr && h_->bOpen) dbut_CmdCloseDB(h_);
    dbut_Exit(&h_);
  }
  dbut_handle* get() const { return h_; }
  dbut_handle* operator->() const { return h_; }

 private:
  dbut_handle* h_ = nullptr;
};

// The Berkeley DB environment of the open default record.
inline DB_ENV* DefaultEnv() {
  void* record = caldb_GetCalDB();
  return record != nullptr ? *static_cast<DB_ENV**>(record) : nullptr;
}

// A database file of the open default environment, opened by name.
class RawFile {
 public:
  explicit RawFile(const char* name) {
    DB_ENV* env = DefaultEnv();
    if (env == nullptr || db_create(&db_, env, 0) != 0) return;
    if (db_->open(db_, nullptr, name, nullptr, DB_BTREE, DB_AUTO_COMMIT | DB_THREAD, 0) != 0) {
      db_->close(db_, 0);
      db_ = nullptr;
    }
  }
  ~RawFile() {
    if (db_ != nullptr) db_->close(db_, 0);
  }
  DB* get() const { return db_; }
  // 0 and the value, or Berkeley DB's result.
  int Get(const void* key, size_t size, std::string* value) const {
    DBT k, v;
    memset(&k, 0, sizeof k);
    memset(&v, 0, sizeof v);
    k.data = const_cast<void*>(key);
    k.size = static_cast<u_int32_t>(size);
    k.ulen = k.size;
    k.flags = DB_DBT_USERMEM;
    v.flags = DB_DBT_MALLOC;
    int rc = db_->get(db_, nullptr, &k, &v, 0);
    if (rc == 0) {
      value->assign(static_cast<char*>(v.data), v.size);
      free(v.data);
    }
    return rc;
  }
  int Put(const void* key, size_t size, const std::string& value) const {
    DB_ENV* env = DefaultEnv();
    DB_TXN* txn = nullptr;
    int rc = env->txn_begin(env, nullptr, &txn, 0);
    if (rc != 0) return rc;
    DBT k, v;
    memset(&k, 0, sizeof k);
    memset(&v, 0, sizeof v);
    k.data = const_cast<void*>(key);
    k.size = static_cast<u_int32_t>(size);
    v.data = const_cast<char*>(value.data());
    v.size = static_cast<u_int32_t>(value.size());
    rc = db_->put(db_, txn, &k, &v, 0);
    if (rc != 0) {
      txn->abort(txn);
      return rc;
    }
    return txn->commit(txn, 0);
  }

 private:
  DB* db_ = nullptr;
};

// A session environment with committed records in session.db (B-tree): keys
// key_prefix + i, values of value_size bytes; checkpointed before closing when asked.
inline void MakeSessionStore(const std::string& dir, int records, const std::string& key_prefix,
                             size_t value_size, bool checkpoint) {
  mkdir(dir.c_str(), 0700);
  DB_ENV* env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  ASSERT_EQ(env->open(env, dir.c_str(),
                      DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN, 0600),
            0);
  DB* db = nullptr;
  ASSERT_EQ(db_create(&db, env, 0), 0);
  ASSERT_EQ(db->open(db, nullptr, "session.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT,
                     0600),
            0);
  for (int i = 0; i < records; i++) {
    std::string key = key_prefix + std::to_string(i), value(value_size, 'v');
    DBT k, v;
    memset(&k, 0, sizeof k);
    memset(&v, 0, sizeof v);
    k.data = key.data();
    k.size = static_cast<u_int32_t>(key.size());
    v.data = value.data();
    v.size = static_cast<u_int32_t>(value.size());
    ASSERT_EQ(db->put(db, nullptr, &k, &v, DB_AUTO_COMMIT), 0);
  }
  db->close(db, 0);
  if (checkpoint) env->txn_checkpoint(env, 0, 0, 0);
  env->close(env, 0);
}

// The key the helper program's writer gives to record i.
inline std::string WriterKey(long i) {
  CALDB_COMP_HASH hash;
  dbut_MD5Hash("writer@example.com", hash.calidhash);
  dbut_MD5Hash(("rec-" + std::to_string(i)).c_str(), hash.uidhash);
  std::string key(reinterpret_cast<const char*>(hash.calidhash), 16);
  key.append(reinterpret_cast<const char*>(hash.uidhash), 16);
  key.append(4, '\0');
  return key;
}

inline std::string ProgPath() { return std::string(OVK_TEST_PROGDIR) + "/dbutcmd"; }

struct ProgResult {
  ovktest::ExitStatus status;
  std::string out;
  std::string err;
};

// Runs the helper program on the instance (home: the instance's unless given) to its
// end.
inline ProgResult RunProg(const Instance& inst, const std::vector<std::string>& command,
                          const std::string& home = std::string()) {
  static int runs = 0;
  runs++;
  std::string out = inst.dir().file("prog" + std::to_string(runs) + ".out");
  std::string err = inst.dir().file("prog" + std::to_string(runs) + ".err");
  ovktest::Child::Options options;
  options.cwd = inst.dir().path();
  options.stdout_path = out;
  options.stderr_path = err;
  std::vector<std::string> argv = {ProgPath(), StoreLoaded::Dir(),
                                   home.empty() ? inst.home() : home, inst.counter()};
  argv.insert(argv.end(), command.begin(), command.end());
  ProgResult result;
  ovktest::Child child(argv, options);
  auto status = child.Wait(std::chrono::seconds(120));
  EXPECT_TRUE(status.has_value()) << "the helper did not end";
  if (status) result.status = *status;
  result.out = ovktest::ReadFile(out);
  result.err = ovktest::ReadFile(err);
  return result;
}

// The number of the last complete "committed <i>" line, -1 for none.
inline long LastCommitted(const std::string& out) {
  long last = -1;
  std::istringstream lines(out.substr(0, out.rfind('\n') + 1));
  std::string word;
  long i = 0;
  while (lines >> word >> i) last = i;
  return last;
}

// The helper program's writer on the instance's home.
class Writer {
 public:
  explicit Writer(const Instance& inst)
      : out_(inst.dir().file("writer.out")),
        err_(inst.dir().file("writer.err")),
        child_({ProgPath(), StoreLoaded::Dir(), inst.home(), inst.counter(), "write"},
               Options(inst, out_, err_)) {}
  // Waits until the writer has committed record `least`; false when it ended first.
  bool WaitFor(long least) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Last() < least && child_.running() && std::chrono::steady_clock::now() < limit)
      PR_Sleep(PR_MillisecondsToInterval(20));
    return Last() >= least;
  }
  long Last() const { return LastCommitted(ovktest::ReadFile(out_)); }
  std::string Errors() const { return ovktest::ReadFile(err_); }
  bool running() { return child_.running(); }
  // Kills the writer with SIGKILL; the last acknowledged commit.
  long Kill() {
    child_.Signal(SIGKILL);
    auto status = child_.Wait(std::chrono::seconds(30));
    EXPECT_TRUE(status.has_value());
    if (status) {
      EXPECT_EQ(status->signal, SIGKILL);
    }
    return Last();
  }

 private:
  static ovktest::Child::Options Options(const Instance& inst, const std::string& out,
                                         const std::string& err) {
    ovktest::Child::Options options;
    options.cwd = inst.dir().path();
    options.stdout_path = out;
    options.stderr_path = err;
    return options;
  }
  std::string out_;
  std::string err_;
  ovktest::Child child_;
};

// Creates the calendar database in the instance's home through the layer.
inline void CreateHome(const Instance& inst) {
  ProgResult r = RunProg(inst, {"open", "0"});
  ASSERT_TRUE(r.status.exited && r.status.code == 0) << r.out << r.err;
}

}  // namespace dbuttest
