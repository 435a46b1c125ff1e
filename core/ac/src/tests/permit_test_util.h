// Calendars, components and sessions made to measure for the access-layer tests.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "ac.h"
#include "calacl.h"
#include "caldb.h"
#include "calerr.h"
#include "strarray.h"

namespace permittest {

constexpr int32_t kT0 = 1700000000;  // 2023-11-14T22:13:20Z
constexpr int32_t kHour = 3600;

// unique_ptr does not call its deleter on a null pointer, so a session acstore_new failed to make
// is dropped without a call to acstore_delete.
struct StoreFree {
  void operator()(ac_store* s) const { acstore_delete(s); }
};
using Session = std::unique_ptr<ac_store, StoreFree>;

inline Session NewSession(const char* user, const char* calid = nullptr) {
  // Without a calid the user's name serves as one: NewSession("alice") opens on calendar "alice".
  return Session(acstore_new(user, calid != nullptr ? calid : user, 0, nullptr, nullptr, nullptr,
                             0, nullptr));
}

// A stored calendar owned by owner with the given access entries.
inline void MakeCalendar(const char* id, const char* owner, const char* acl) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, id, &c));
  c->primaryowner = strdup(owner);
  // With a null acl the record keeps whatever access list caldb_NewCalProps gave it.
  if (acl != nullptr) acl_misc_reset_ACL(acl, &c->acl);
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

// The calendar must be stored already, as its record is read first. StoreEvent("alice", "e1", kT0,
// kT0 + kHour) stores an event from 22:13:20Z to 23:13:20Z. A failing ASSERT leaves just this
// helper; the calling test runs on.
inline void StoreEvent(const char* calid, const char* uid, int32_t start, int32_t end) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, calid, &c));
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  e->comp.summary = strdup(uid);
  e->comp.start = start;
  e->end = end;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);
}

// A string array of calendar ids, freed at the end of the test.
class Ids {
 public:
  Ids(std::initializer_list<const char*> ids) : list_(strarray_new()) {
    for (const char* id : ids) strarray_append(list_, id);
  }
  ~Ids() { strarray_free_and_destroy(&list_); }
  array_t* get() const { return list_; }
  std::string at(unsigned i) const {
    // A null element reads as "", because a std::string must not be built from a null pointer.
    const char* s = strarray_elementat(list_, i);
    return s != nullptr ? s : "";
  }

 private:
  array_t* list_;
};

// What a fetch handed out, freed at the end of the test.
struct Fetched {
  // Both start null and are passed by address to the fetch; the destructor then releases what it
  // left there.
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  ~Fetched() {
    ac_FreeCalCompArray(&container);
    ac_err_FreeList(&errors);
  }
  std::vector<int> codes() const {
    std::vector<int> v;
    for (unsigned i = 0; i < array_count(errors); i++)
      v.push_back(static_cast<const ac_err*>(array_elementat(errors, i))->error);
    return v;
  }
  std::vector<std::string> calids() const {
    std::vector<std::string> v;
    // A fetch that failed may leave no container, which gives an empty vector here.
    for (unsigned i = 0; container != nullptr && i < array_count(container->calprops); i++) {
      auto* p = static_cast<const CALDB_CALPROPS*>(array_elementat(container->calprops, i));
      v.push_back(p->calid != nullptr ? p->calid : "");
    }
    return v;
  }
  unsigned events() const { return container ? array_count(container->events) : 0; }
  // Call with i below events(): unlike events(), this dereferences container unchecked.
  const CALDB_VEVENT* event(unsigned i) const {
    return static_cast<const CALDB_VEVENT*>(array_elementat(container->events, i));
  }
};

}  // namespace permittest
