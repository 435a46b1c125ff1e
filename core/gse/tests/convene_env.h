// The environment of the engine's tests, once per binary: a configuration of the
// binary's own, the process's log in a file, the real store plug-in loaded from a
// temporary plug-in directory with its default database opened in a temporary home,
// the method objects initialised; and builders of calendars, meetings and queue
// entries.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "calacl.h"
#include "caldb.h"
#include "compcmp.h"
#include "convene.h"
#include "convene_iface.h"
#include "gse.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "qzlog.h"
#include "smtp.h"
#include "strarray.h"
#include "test_config.h"
#include "zrapi.h"

namespace convenetest {

inline const std::string& LogPath() {
  static ovktest::TempDir dir("convene-log");
  static const std::string path = ovktest::LogToFile(dir, "convenetest");
  return path;
}

// What the process logged since construction.
using LogCapture = ovktest::LogSince<LogPath>;

class Env : public ::testing::Environment {
 public:
  static Env*& current() {
    static Env* e = nullptr;
    return e;
  }
  void SetUp() override {
    current() = this;
    LogPath();
    setenv("TZ", "UTC", 1);
    tzset();
    work_ = std::make_unique<ovktest::TempDir>("convene-work");
    mkdir(work_->file("db").c_str(), 0700);
    config_ = std::make_unique<ovktest::TestConfig>();
    config_->Set("local.instancedir", work_->path())
        .Set("local.instance.counter.path", work_->file("counter"))
        .Set("caldb.berkeleydb.homedir.path", work_->file("db"))
        .Set("caldb.serveralarms", "no")
        .Set("caldb.calmaster", "calmaster@example.com")
        .Set("gse.belowthresholdtimeout", "1")
        .Set("gse.spinninglever", "0")
        .Set("gse.autorefreshreplystatus", "n");
    plugins_ = std::make_unique<ovktest::PluginDir>("convene-plugins");
    plugins_->Copy(CONVENE_STORE_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(plugins_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(1, check_db()) << "the store plug-in did not load";
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    // The mail templates are found below config/ of the working directory.
    mkdir(work_->file("config").c_str(), 0700);
    mkdir(work_->file("config/en").c_str(), 0700);
    if (DIR* d = opendir(CONVENE_TEMPLATE_DIR "/en")) {
      while (dirent* f = readdir(d)) {
        std::string name = f->d_name;
        if (name.size() <= 4 || name.substr(name.size() - 4) != ".fmt") continue;
        ovktest::WriteFile(work_->file("config/en/" + name),
                           ovktest::ReadFile(std::string(CONVENE_TEMPLATE_DIR "/en/") + name));
        config_->Set(("calmail." + name.substr(0, name.size() - 4) + ".fname").c_str(), name);
      }
      closedir(d);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(work_->path().c_str()), 0);
    smtp_Init();
    ASSERT_EQ(0, Method_Initialize());
  }
  void TearDown() override {
    Method_UnInitialize();
    smtp_Exit();
    caldb_CloseDB(nullptr);
    zrapi_uninit();
    if (chdir(cwd_.c_str()) != 0) perror("chdir");
    plugins_.reset();
    config_.reset();
    work_.reset();
  }
  ovktest::TestConfig& config() { return *config_; }

 private:
  std::unique_ptr<ovktest::TempDir> work_;
  std::unique_ptr<ovktest::TestConfig> config_;
  std::unique_ptr<ovktest::PluginDir> plugins_;
  std::string cwd_;
};

inline ovktest::TestConfig& Config() { return Env::current()->config(); }

constexpr int32_t kStart = 1900000000;
constexpr int32_t kHour = 3600;
constexpr uint32_t kRequestPending = 0x20001;

inline void MakeCalendar(const char* id, bool no_overlap = false) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, id, &c));
  c->primaryowner = strdup(id);
  acl_misc_reset_ACL("@^a^rwsf^g", &c->acl);
  if (no_overlap) c->access |= CALDB_CALPROPS_NOOVERLAP;
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

inline CALDB_CALPROPS* OpenCalendar(const char* id) {
  CALDB_CALPROPS* c = nullptr;
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, id, &c));
  return c;
}

// An attendee: calid set for a local one, address "mailto:..." or the calid.
inline CALDB_ATTENDEE* Attendee(const char* calid, const char* address, bool rsvp = true) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  if (calid != nullptr) a->calid = strdup(calid);
  a->caladdress = strdup(address != nullptr ? address : calid);
  if (rsvp) a->flags |= CALDB_ATTENDEE_RSVP;
  return a;
}

// A meeting of organizer calendar org with the attendees (owned by the event).
inline CALDB_VEVENT* Meeting(const char* uid, const char* org, uint32_t state,
                             const std::vector<CALDB_ATTENDEE*>& attendees, uint32_t sequence = 1,
                             int32_t start = kStart) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  e->comp.calid = strdup(org);
  e->comp.start = start;
  e->end = start + kHour;
  e->comp.created = start - 86400;
  e->comp.dtstamp = start - 86400;
  e->comp.sequence = sequence;
  e->comp.state = state;
  e->comp.summary = strdup("Planning");
  e->comp.organizer = caldb_NewOrganizer();
  e->comp.organizer->caladdress = strdup(org);
  e->comp.orgemail = strdup((std::string(org) + "@example.com").c_str());
  e->comp.attendees = array_new();
  for (CALDB_ATTENDEE* a : attendees) array_append(e->comp.attendees, a);
  return e;
}

// One-component list that frees its components.
class Components {
 public:
  Components() : list_(array_new()) {}
  ~Components() { caldb_FreeList(&list_, CALDB_COMP_COMPONENT); }
  Components& Add(CALDB_COMPONENT* c) {
    array_append(list_, c);
    return *this;
  }
  array_t* get() { return list_; }
  CALDB_COMPONENT* at(unsigned i) { return static_cast<CALDB_COMPONENT*>(array_elementat(list_, i)); }

 private:
  array_t* list_;
};

// The stored component of uid in calendar id (the caller frees it), NULL when none.
inline CALDB_COMPONENT* ReadStored(const char* id, const char* uid) {
  CALDB_CALPROPS* cal = OpenCalendar(id);
  CALDB_COMPONENT* c = nullptr;
  if (caldb_ReadComponent(nullptr, cal, 0, uid, 0, 0, &c) != 0) c = nullptr;
  caldb_FreeCalProps(&cal);
  return c;
}

inline CALDB_ATTENDEE* Find(CALDB_COMPONENT* c, const char* address) {
  for (unsigned i = 0; c != nullptr && c->attendees != nullptr && i < array_count(c->attendees);
       i++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (a != nullptr && a->caladdress != nullptr && strcasecmp(a->caladdress, address) == 0)
      return a;
  }
  return nullptr;
}

// Every entry of the queue, in queue order (the caller frees them with Drop).
inline std::vector<CALDB_GSE_ENTRY*> Queue() {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = 6000;
  q.iMaxCount = 1000;
  array_t* list = nullptr;
  std::vector<CALDB_GSE_ENTRY*> out;
  if (caldb_QueryGseEntries(nullptr, &q, &list) == 0) {
    for (unsigned i = 0; i < array_count(list); i++)
      out.push_back(static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i)));
  }
  if (list != nullptr) array_delete(list);
  return out;
}

inline void Drop(std::vector<CALDB_GSE_ENTRY*>& entries) {
  for (CALDB_GSE_ENTRY*& e : entries) caldb_FreeGseEntry(&e);
  entries.clear();
}

inline int DeleteEntry(const CALDB_GSE_ENTRY* e) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.dtScheduleTime = e->scheduled;
  q.iOffset = e->offset;
  q.pCalID = e->calid;
  q.pUID = e->uid;
  q.dtRecurrenceID = e->rid;
  q.iSequence = e->sequence;
  return caldb_DeleteGseEntry(nullptr, &q);
}

inline void ClearQueue() {
  auto all = Queue();
  for (CALDB_GSE_ENTRY* e : all) DeleteEntry(e);
  Drop(all);
}

}  // namespace convenetest
