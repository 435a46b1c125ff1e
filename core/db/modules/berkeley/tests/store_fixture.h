// Fixtures of the component and calendar-properties tests: an open record in a
// temporary home, a calendar, events and todos made to measure, a calendar lookup
// that names a server of the test's choosing, and counts of a file's records.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "caldb.h"
#include "calprops.h"
#include "compquery.h"
#include "compstore.h"
#include "dbstats.h"
#include "ledger_fixture.h"
#include "strarray.h"

namespace storetest {

// Two days after the epoch of the tests' own calendar: every time is an offset.
constexpr int32_t kT0 = 1700000000;
constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;

inline int Records(DB* db) { return static_cast<int>(ledgertest::Keys(db).size()); }

struct CalPropsFree {
  void operator()(CALDB_CALPROPS* c) const { caldb_FreeCalProps(&c); }
};
using CalPropsPtr = std::unique_ptr<CALDB_CALPROPS, CalPropsFree>;
struct CompFree {
  void operator()(CALDB_COMPONENT* c) const { caldb_FreeComponent(&c); }
};
using CompPtr = std::unique_ptr<CALDB_COMPONENT, CompFree>;

// A list of components released at the end of the test.
class List {
 public:
  ~List() { caldb_FreeList(&list_, CALDB_COMP_COMPONENT); }
  array_t** out() { return &list_; }
  unsigned size() const { return array_count(list_); }
  CALDB_COMPONENT* at(unsigned i) const {
    return static_cast<CALDB_COMPONENT*>(array_elementat(list_, i));
  }
  std::vector<std::string> uids() const {
    std::vector<std::string> v;
    for (unsigned i = 0; i < size(); i++) v.push_back(at(i)->uid ? at(i)->uid : "");
    return v;
  }

 private:
  array_t* list_ = nullptr;
};

inline CalPropsPtr NewCal(const char* calid) {
  CALDB_CALPROPS* c = nullptr;
  EXPECT_EQ(caldb_pvt_CreateCalProps(nullptr, calid, &c), 0);
  return CalPropsPtr(c);
}

// An event from start to end (a timed one unless all_day).
inline CompPtr Event(const char* uid, int32_t start, int32_t end, bool all_day = false) {
  CALDB_VEVENT* e = caldb_NewEvent();
  if (uid != nullptr) e->comp.uid = strdup(uid);
  e->comp.start = start;
  e->end = end;
  e->comp.flags.startdate = all_day ? 1 : 0;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  return CompPtr(&e->comp);
}

inline CompPtr Todo(const char* uid, int32_t start, int32_t due, int32_t completed) {
  CALDB_VTODO* t = caldb_NewToDo();
  if (uid != nullptr) t->comp.uid = strdup(uid);
  t->comp.start = start;
  t->due = due;
  t->completed = completed;
  t->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  return CompPtr(&t->comp);
}

inline void AddAlarm(CALDB_COMPONENT* c, const char* id, int32_t trigger, int action = 0) {
  CALDB_VALARM* a = caldb_NewAlarm();
  a->alarmid = id ? strdup(id) : nullptr;
  a->trigger = trigger;
  a->action = action;
  if (c->alarms == nullptr) c->alarms = array_new();
  array_append(c->alarms, a);
}

inline void AddString(array_t** list, const char* text) {
  if (*list == nullptr) *list = strarray_new();
  strarray_append(*list, text);
}

// What f writes on standard output (file descriptor 1) while it runs.
template <typename F>
std::string Printed(F f) {
  ovktest::TempDir dir("stdout");
  std::string path = dir.file("out");
  fflush(stdout);
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  f();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return ovktest::ReadFile(path);
}

// An open record in a home of its own, with a calendar "jo@example.com".
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rec_.Open(0, inst_.home().c_str()), 0);
    cal_ = NewCal("jo@example.com");
  }
  void TearDown() override {
    cal_.reset();
    other_.reset();
  }
  DB_SUBSYSTEM* r() { return rec_.get(); }
  CALDB_CALPROPS* cal() { return cal_.get(); }

  int Write(CALDB_COMPONENT* c, uint32_t options = 0, CALDB_CALPROPS* cal = nullptr) {
    return caldb_pvt_WriteComponent(r(), cal ? cal : cal_.get(), c, options, nullptr);
  }
  int Read(const char* uid, int32_t rid, uint32_t flags, CompPtr* out, int type = 0,
           CALDB_CALPROPS* cal = nullptr) {
    CALDB_COMPONENT* c = nullptr;
    int rc = caldb_pvt_ReadComponent(r(), cal ? cal : cal_.get(), type, uid, rid, flags, nullptr,
                                     &c);
    out->reset(c);
    return rc;
  }
  int Query(int id, CALDB_COMPQUERYDATA* q, List* list, CALDB_CALPROPS* cal = nullptr) {
    return caldb_pvt_QueryComponents(r(), cal ? cal : cal_.get(), id, q, list->out());
  }
  static CALDB_COMPQUERYDATA Q(int32_t start = 0, int32_t end = 0, uint32_t options = 0) {
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.start = start;
    q.end = end;
    q.options = options;
    return q;
  }

  ledgertest::Instance inst_;
  ledgertest::OpenRecord rec_;
  CalPropsPtr cal_;
  CalPropsPtr other_;
};

// A calendar lookup plug-in's table whose qualified id is "dwp://" + host + "/" +
// calendar id, or that fails with 11002 when host is empty.
class FakeLookup {
 public:
  explicit FakeLookup(DB_SUBSYSTEM* r) : r_(r) {
    memset(&table_, 0, sizeof table_);
    table_.qualifycalid = Qualify;
    table_.freecalid = Free;
    current() = this;
    saved_host_ = r->psHostName;
    r->psHostName = host_name_;
    r->pCldFuncs = &table_;
  }
  ~FakeLookup() {
    r_->pCldFuncs = nullptr;
    r_->psHostName = saved_host_;
    current() = nullptr;
  }
  // Where the calendars live, and the name this server goes by.
  void Place(const std::string& host) { host_ = host; }
  void ThisHost(const char* name) { snprintf(host_name_, sizeof host_name_, "%s", name); }

 private:
  static FakeLookup*& current() {
    static FakeLookup* c = nullptr;
    return c;
  }
  static void Qualify(CLFuncs*, const char* calid, char** qualified, int* err) {
    FakeLookup* f = current();
    if (f->host_.empty()) {
      *err = 11002;
      return;
    }
    *qualified = strdup(("dwp://" + f->host_ + "/" + (calid ? calid : "")).c_str());
    *err = 0;
  }
  static void Free(CLFuncs*, char** qualified, int* err) {
    free(*qualified);
    *qualified = nullptr;
    *err = 0;
  }

  DB_SUBSYSTEM* r_;
  CLFuncs table_;
  std::string host_;
  char host_name_[1024] = "this-server.example";
  char* saved_host_ = nullptr;
};

// Ends the lock waits that outlast their timeout, every 10 ms while it lives.
class ExpiredLockDetector {
 public:
  explicit ExpiredLockDetector(DB_ENV* env)
      : thread_([this, env] {
          while (!done_) {
            env->lock_detect(env, 0, DB_LOCK_EXPIRE, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~ExpiredLockDetector() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace storetest
