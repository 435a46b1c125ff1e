// The shared session records in Berkeley DB.
#pragma once

#include <db.h>

#include <cstdint>
#include <functional>
#include <string>

#include "visitstate.h"

namespace visitstate {

// One session as the processes share it.
struct Record {
  uint32_t magic = kMagic;
  int32_t languageid = 0;
  int64_t logintime = 0;
  int64_t lasttime = 0;
  int32_t adminflag = 0;
  int32_t siteadminflag = 0;
  uint32_t ipaddr = 0;
  int32_t word = 0;
  char userid[128] = {};
  int64_t last_access = 0;
  static constexpr uint32_t kMagic = 0x56535331;  // layout version
};

void ToRecord(const session_user& u, time_t last_access, Record* r);
void FromRecord(const Record& r, session_user* u);

class Store {
 public:
  ~Store();
  // Opens the environment in dir (created when missing); the master recovers it.
  int Open(const std::string& dir, bool master, const std::string& process);
  // 0 stored, 1 the table is full, -1 failure.
  int Add(session_key key, const Record& rec, int max);
  int Put(session_key key, const Record& rec);
  // 0 found, 1 not found, -1 failure.
  int Get(session_key key, Record* rec);
  // 0 deleted, 1 not there (or, with idle_before, used since then), -1 failure.
  int Del(session_key key, int64_t idle_before = 0);
  // Deletes the records idle since before cutoff; the number left, -1 on failure.
  int Expire(int64_t cutoff);
  int Count();
  // fn(key, record) for every record; false stops.
  int Walk(const std::function<bool(session_key, const Record&)>& fn);

 private:
  template <class F>
  int InTxn(F&& body);
  DB_ENV* env_ = nullptr;
  DB* db_ = nullptr;
  std::string process_;
};

}  // namespace visitstate
