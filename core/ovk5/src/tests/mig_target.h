// A target database of the migration tests: a second store database in the test's
// work directory, handed to the library as DBH, with calendars written into it.
#pragma once

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "ac.h"
#include "caldb.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "strarray.h"

namespace migtest {

class Target {
 public:
  explicit Target(const char* name) {
    const std::string home = permittest::Env::current()->work().file(name);
    mkdir(home.c_str(), 0700);
    EXPECT_EQ(0, caldb_OpenDB(0, 0, home.c_str(), &db_));
    DBH = db_;
  }
  ~Target() {
    DBH = nullptr;
    caldb_CloseDB(db_);
  }
  void* db() const { return db_; }
  // A calendar of the target owned by owner.
  void Calendar(const char* calid, const char* owner) {
    CALDB_CALPROPS* c = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(db_, calid, &c));
    c->primaryowner = strdup(owner);
    ASSERT_EQ(0, caldb_WriteCalProps(db_, c, 0));
    caldb_FreeCalProps(&c);
  }
  // The stored components of uid (master: only the master of a series), NULL when
  // there is none.
  array_t* Read(const char* calid, const char* uid, bool events = true, bool master = false) {
    CALDB_CALPROPS* c = nullptr;
    if (caldb_ReadCalProps(db_, calid, &c) != 0) return nullptr;
    array_t* out = nullptr;
    ac_ReadCompsByComponentIDHelper(nullptr, c, uid, nullptr, master ? 1 : 4, 0xffffffffu, &out,
                                    events, nullptr, master ? 0x20000 : 0);
    caldb_FreeCalProps(&c);
    return out;
  }

 private:
  void* db_ = nullptr;
};

// A list freed at the end of the scope.
struct List {
  array_t* l;
  explicit List(array_t* list) : l(list) {}
  ~List() { caldb_FreeList(&l, 8); }
  unsigned size() const { return array_count(l); }
  CALDB_COMPONENT* at(unsigned i) const {
    return static_cast<CALDB_COMPONENT*>(array_elementat(l, i));
  }
};

}  // namespace migtest
