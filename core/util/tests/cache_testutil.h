// Helpers of the cache tests: a home directory, raw access to a cache's Berkeley DB
// database from outside the cache, the peer process and the process's thread count.
#pragma once

#include <db.h>
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "cldcache.h"
#include "ovk_testsupport.h"

namespace cachetest {

const std::string kPeer = OVK_TEST_PROGDIR "/cachepeer";

// An existing directory is left as it is, so asking twice for the same name gives the same home.
inline std::string MakeHome(const ovktest::TempDir& tmp, const std::string& name) {
  std::string home = tmp.file(name);
  mkdir(home.c_str(), 0700);
  return home;
}

inline std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  // A directory that can't be opened gives an empty set, the same result as one without entries.
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

// The number of threads of this process.
inline size_t ThreadCount() { return Names("/proc/self/task").size(); }

// The cache's database opened from outside, joining its environment (the cache
// itself closed, or open in this or another process).
class RawDb {
 public:
  // The environment handle comes first because the database handle is created inside it. Failures
  // are recorded with EXPECT and do not stop the constructor.
  RawDb(const std::string& home, const char* dbfile) {
    EXPECT_EQ(db_env_create(&env_, 0), 0);
    int rc = env_->open(env_, home.c_str(),
                        DB_CREATE | DB_THREAD | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL |
                            DB_INIT_TXN,
                        0600);
    EXPECT_EQ(rc, 0) << db_strerror(rc);
    EXPECT_EQ(db_create(&db_, env_, 0), 0);
    // DB_CREATE is given for the environment but not here, so the database file must already exist
    // or the expectation below fails.
    rc = db_->open(db_, nullptr, dbfile, nullptr, DB_BTREE, DB_AUTO_COMMIT | DB_THREAD, 0);
    EXPECT_EQ(rc, 0) << db_strerror(rc);
  }
  ~RawDb() {
    // The database is closed before its environment, as Berkeley DB requires.
    if (db_ != nullptr) db_->close(db_, 0);
    if (env_ != nullptr) env_->close(env_, 0);
  }
  // A copy would hold the same two handles and close them a second time.
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void Put(const std::string& user, const std::string& bytes) {
    unsigned char digest[16];
    cld_cache_MD5Hash(user.c_str(), digest);
    DBT key{}, data{};
    key.data = digest;
    key.size = 16;
    data.data = const_cast<char*>(bytes.data());
    // The length is passed explicitly, so values with zero bytes inside are stored whole.
    data.size = static_cast<u_int32_t>(bytes.size());
    EXPECT_EQ(db_->put(db_, nullptr, &key, &data, DB_AUTO_COMMIT), 0);
  }
  // The stored bytes, or "<none>".
  std::string Get(const std::string& user) {
    unsigned char digest[16];
    cld_cache_MD5Hash(user.c_str(), digest);
    DBT key{}, data{};
    key.data = digest;
    key.size = 16;
    key.ulen = 16;
    key.flags = DB_DBT_USERMEM;
    // A handle opened with DB_THREAD needs the caller to say where returned data goes.
    // DB_DBT_MALLOC makes the library allocate it, hence the free below once the bytes are copied.
    data.flags = DB_DBT_MALLOC;
    int rc = db_->get(db_, nullptr, &key, &data, 0);
    if (rc != 0) return "<none>";
    std::string out(static_cast<char*>(data.data), data.size);
    free(data.data);
    return out;
  }

 private:
  DB_ENV* env_ = nullptr;
  DB* db_ = nullptr;
};

// The high byte comes first whatever the host's byte order: 258 becomes the bytes 0, 0, 1, 2.
inline std::string U32(uint32_t v) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(v >> 24);
  s[1] = static_cast<char>(v >> 16);
  s[2] = static_cast<char>(v >> 8);
  s[3] = static_cast<char>(v);
  return s;
}

// The terminating zero becomes part of the string's length, so "jo" gives three bytes.
inline std::string Str(const std::string& s) { return s + std::string(1, '\0'); }

struct PeerResult {
  // The value stays -1 unless the peer is seen to exit by itself within the time limit of Wait().
  int code = -1;
  std::string output;
};

// Starts the peer process with args; Wait() collects it.
class Peer {
 public:
  // The counter gives each peer of this process its own output file, so several can run at once
  // without mixing their output.
  Peer(const ovktest::TempDir& tmp, const std::vector<std::string>& args)
      : out_(tmp.file("peer" + std::to_string(++counter_) + ".out")) {
    std::vector<std::string> argv{kPeer};
    argv.insert(argv.end(), args.begin(), args.end());
    ovktest::Child::Options o;
    o.stdout_path = out_;
    child_ = std::make_unique<ovktest::Child>(argv, o);
  }
  PeerResult Wait() {
    PeerResult r;
    auto st = child_->Wait(std::chrono::seconds(20));
    if (st && st->exited) r.code = st->code;
    // The file is read only after waiting, when a peer that has ended can no longer add to it.
    r.output = ovktest::FileExists(out_) ? ovktest::ReadFile(out_) : "";
    return r;
  }

 private:
  static inline int counter_ = 0;
  std::string out_;
  std::unique_ptr<ovktest::Child> child_;
};

inline PeerResult RunPeer(const ovktest::TempDir& tmp, const std::vector<std::string>& args) {
  return Peer(tmp, args).Wait();
}

}  // namespace cachetest
