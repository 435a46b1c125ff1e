// Argument vectors, store results and read-backs of stored events and queued scheduling
// entries for the access-layer tests that store through ac_storecomponents.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ac_store.h"
#include "caldb.h"
#include "compquery.h"
#include "gse.h"
#include "permit_test_util.h"

namespace permittest {

// Open to everyone: read, write, delete, schedule and free/busy.
constexpr const char* kStoreAcl = "@^a^rwdsf^g";

// The access layer started once a suite, with open calendars of alice and bob.
class AliceAndBob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ac_init();
    MakeCalendar("alice", "alice", kStoreAcl);
    MakeCalendar("bob", "bob", kStoreAcl);
  }
  static void TearDownTestSuite() { ac_uninit(); }
};

// A NULL-terminated argument vector.
class Argv {
 public:
  Argv(std::initializer_list<std::string> args) : Argv(std::vector<std::string>(args)) {}
  explicit Argv(std::vector<std::string> args) : texts_(std::move(args)) {
    for (std::string& s : texts_) ptrs_.push_back(s.data());
    ptrs_.push_back(nullptr);
  }
  char** get() { return ptrs_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> ptrs_;
};

// What a store handed out, freed at the end of the test.
struct Stored {
  char* uid = nullptr;
  int32_t rid = -1;
  int modifier = -1;
  array_t* errors = nullptr;
  ~Stored() {
    free(uid);
    ac_err_FreeList(&errors);
  }
  std::vector<int> codes() const {
    std::vector<int> v;
    for (unsigned i = 0; i < array_count(errors); i++)
      v.push_back(static_cast<const ac_err*>(array_elementat(errors, i))->error);
    return v;
  }
};

// Every stored event of uid in calendar id (master excluded), sorted by recurrence id.
inline std::vector<CALDB_VEVENT*> Instances(const char* id, const char* uid) {
  CALDB_CALPROPS* cal = nullptr;
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, id, &cal));
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.options = 0x818;
  q.uid = const_cast<char*>(uid);
  array_t* list = nullptr;
  caldb_QueryComponents(nullptr, cal, 1000, &q, &list);
  std::vector<CALDB_VEVENT*> v;
  for (unsigned i = 0; i < array_count(list); i++)
    v.push_back(static_cast<CALDB_VEVENT*>(array_elementat(list, i)));
  array_delete(list);
  caldb_FreeCalProps(&cal);
  std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->comp.rid < b->comp.rid; });
  return v;
}

inline void Free(std::vector<CALDB_VEVENT*>& v) {
  for (CALDB_VEVENT*& e : v) caldb_FreeEvent(&e);
  v.clear();
}

// The stored master of uid (NULL when none).
inline CALDB_COMPONENT* Master(const char* id, const char* uid) {
  CALDB_CALPROPS* cal = nullptr;
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, id, &cal));
  CALDB_COMPONENT* c = nullptr;
  if (caldb_ReadComponent(nullptr, cal, CALDB_COMP_EVENT, uid, 0, 0x820000, &c) != 0) c = nullptr;
  caldb_FreeCalProps(&cal);
  return c;
}

// The state words of the queued scheduling entries of uid, in queue order.
inline std::vector<uint32_t> QueuedStates(const char* uid) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = CALDB_GSE_QUERY_ALL;
  q.iMaxCount = 1000;
  array_t* list = nullptr;
  EXPECT_EQ(0, caldb_QueryGseEntries(nullptr, &q, &list));
  std::vector<uint32_t> v;
  for (unsigned i = 0; i < array_count(list); i++) {
    auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
    if (e->uid != nullptr && strcmp(e->uid, uid) == 0) v.push_back(e->state);
    caldb_FreeGseEntry(&e);
  }
  array_delete(list);
  return v;
}

}  // namespace permittest
