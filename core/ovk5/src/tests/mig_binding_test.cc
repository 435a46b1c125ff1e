// libledgerbase and libpermit export operations of the same names; in a process that
// holds both, each library's own calls reach its own definition, whichever library
// the process loaded first. The store entry of each library is called, and each write
// must land where that library's writer puts it: libpermit's in the default database,
// libledgerbase's in DBH. The migration store's changes of a stored series and its
// import read and write the target alone, while the default database holds a calendar
// of the same id with another series of the same uid.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "mig_target.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "strarray.h"

OVK_EXPORT int sourceIs511 = 0;

// The library the process loaded first, whose definitions of the shared names the
// process's own look-ups find.
#ifndef MIG_BINDING_SUITE
#define MIG_BINDING_SUITE MigBinding
#define MIG_BINDING_FIRST "libledgerbase.so"
#endif

namespace {

using migtest::Target;
using permittest::Ids;
using permittest::kHour;
using permittest::kT0;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

// libpermit's store entry (its ac_store.h, which this file cannot include beside
// ovk5mig.h: both declare an ac_storecomponents of their own).
using PermitStore = int (*)(CALDB_COMPONENT*, const char*, const char*, int, int, int,
                            const char*, array_t*, ac_store*, char**, int32_t*, int*, array_t**,
                            int, const char*, int, int);

PermitStore PermitStoreEntry() {
  void* permit = dlopen("libpermit.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(nullptr, permit) << "the process holds libpermit";
  if (permit == nullptr) return nullptr;
  auto entry = reinterpret_cast<PermitStore>(dlsym(permit, "ac_storecomponents_with_comp"));
  dlclose(permit);
  return entry;
}

bool Holds(void* db, const char* calid, const char* uid) {
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(db, calid, &p) != 0) return false;
  CALDB_VEVENT* e = nullptr;
  caldb_ReadEvent(db, p, uid, 0, 0, &e);
  caldb_FreeCalProps(&p);
  const bool found = e != nullptr;
  caldb_FreeEvent(&e);
  return found;
}

CALDB_VEVENT* NewEvent(const char* uid) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  e->comp.summary = strdup(uid);
  e->comp.start = kT0;
  e->end = kT0 + kHour;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  return e;
}

// The library that defines what dlsym finds for name in handle ("" for nothing).
std::string Definer(void* handle, const char* name) {
  Dl_info info;
  void* found = dlsym(handle, name);
  if (found == nullptr || dladdr(found, &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

TEST(MIG_BINDING_SUITE, InternalOperationsAreExportedByName) {
  void* ledgerbase = dlopen("libledgerbase.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, ledgerbase);
  for (const char* name :
       {"ac_WriteComponentsToDBandGSE", "ovk_ac_DeleteCompsByComponentIDHelperGSE",
        "importOrganizerAndOrganizerEmailIfNecessary", "ac_zrll_import_helper_writeComponentList",
        "haveRulesChanged", "ac_UpdateComponentListStateToCancelOrReplyDeleted",
        "ac_UpdateMasterWithNewExDateAndRDate", "ac_UpdateRecurrenceFlags",
        "ac_FetchAndModifyMasterComponent",
        "ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary",
        "ac_FetchAndModifyExistingCompsThatMatch", "ac_FetchAllCompsWithUID",
        "ac_modify_calprops"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("libledgerbase.so", Definer(ledgerbase, name));
  }
  dlclose(ledgerbase);
}

TEST(MIG_BINDING_SUITE, EachLibrarysStoreWritesThroughItsOwnWriter) {
  ASSERT_EQ(MIG_BINDING_FIRST, Definer(RTLD_DEFAULT, "ac_WriteComponentsToDBandGSE"));
  // libpermit's writes hand components to the scheduling engine, which its start-up
  // brings up.
  ac_init();
  permittest::MakeCalendar("bind-cal", "alice", "@^a^rwdsf^g");
  Target target("binding-target");
  target.Calendar("bind-cal", "alice");
  PermitStore permit_store = PermitStoreEntry();
  ASSERT_NE(nullptr, permit_store);
  auto alice = permittest::NewSession("alice");
  Ids ids{"bind-cal"};

  struct Row {
    const char* name;
    const char* uid;
    bool permit;
    bool in_default, in_target;
  };
  const Row rows[] = {
      {"libpermit's store: the default database", "bind-permit", true, true, false},
      {"libledgerbase's store: DBH", "bind-ledgerbase", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VEVENT* e = NewEvent(row.uid);
    array_t* errors = nullptr;
    char* out_uid = nullptr;
    int mod = 0;
    if (row.permit) {
      int32_t out_rid = 0;
      EXPECT_EQ(0, permit_store(&e->comp, nullptr, nullptr, 4, 0, 1, nullptr, ids.get(),
                                alice.get(), &out_uid, &out_rid, &mod, &errors, 0, "WCAP", 0, 1));
    } else {
      char* out_rid = nullptr;
      EXPECT_EQ(0, ovk_ac_storecomponents_with_comp(&e->comp, row.uid, nullptr, 0, 0, 1, "UTC",
                                                    ids.get(), nullptr, &out_uid, &out_rid, &mod,
                                                    &errors, 0, "en", 0, 0, 0, nullptr));
      free(out_rid);
    }
    ac_err_FreeList(&errors);
    free(out_uid);
    caldb_FreeEvent(&e);
    EXPECT_EQ(row.in_default, Holds(nullptr, "bind-cal", row.uid));
    EXPECT_EQ(row.in_target, Holds(target.db(), "bind-cal", row.uid));
  }
  ac_uninit();
}

// The by-id fetch wrappers of each library read through that library's fetch:
// libledgerbase's the target (DBH), libpermit's the default database, whichever library
// the process loaded first.
TEST(MIG_BINDING_SUITE, EachLibrarysByIdFetchesReadThroughItsOwnFetch) {
  permittest::MakeCalendar("bind-byid", "alice", "@^a^rwdsf^g");
  Target target("binding-byid-target");
  target.Calendar("bind-byid", "alice");
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "bind-byid", &p));
  CALDB_VEVENT* e = NewEvent("bind-byid-ev");
  free(e->comp.summary);
  e->comp.summary = strdup("in the default database");
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, p, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&p);
  ASSERT_EQ(0, caldb_ReadCalProps(target.db(), "bind-byid", &p));
  e = NewEvent("bind-byid-ev");
  free(e->comp.summary);
  e->comp.summary = strdup("in the target");
  ASSERT_EQ(0, caldb_WriteComponent(target.db(), p, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&p);

  using ById = int (*)(const char*, const char*, int, const char*, const char*, ac_store*, int,
                       cal_comparray**, array_t**);
  using ByIdAll = int (*)(const char*, const char*, int, uint32_t, const char*, const char*,
                          ac_store*, int, int, cal_comparray**, array_t**, int);
  auto alice = permittest::NewSession("alice");
  const struct {
    const char* library;
    const char* summary;
  } rows[] = {{"libledgerbase.so", "in the target"}, {"libpermit.so", "in the default database"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library);
    void* lib = dlopen(row.library, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, lib);
    EXPECT_EQ(row.library, Definer(lib, "ac_fetchevents_by_id"));
    EXPECT_EQ(row.library, Definer(lib, "ac_fetchcomponents_by_id"));
    auto events = reinterpret_cast<ById>(dlsym(lib, "ac_fetchevents_by_id"));
    auto any = reinterpret_cast<ByIdAll>(dlsym(lib, "ac_fetchcomponents_by_id"));
    ASSERT_NE(nullptr, events);
    ASSERT_NE(nullptr, any);
    for (int form = 0; form < 2; form++) {
      cal_comparray* found = nullptr;
      array_t* errors = nullptr;
      const int rc =
          form == 0 ? events("bind-byid-ev", nullptr, 4, "UTC", "bind-byid", alice.get(), 0,
                             &found, &errors)
                    : any("bind-byid-ev", nullptr, 4, 0xfff7ffffu, "UTC", "bind-byid",
                          alice.get(), 1, 0, &found, &errors, 0);
      EXPECT_EQ(0, rc) << form;
      ASSERT_NE(nullptr, found);
      ASSERT_EQ(1u, array_count(found->events)) << form;
      EXPECT_STREQ(row.summary,
                   static_cast<CALDB_COMPONENT*>(array_elementat(found->events, 0))->summary)
          << form;
      ac_FreeCalCompArray(&found);
      ac_err_FreeList(&errors);
    }
    dlclose(lib);
  }
}

constexpr int32_t kDay = 86400;

// The stored event of uid at rid (0: the master or a single event) in db, NULL when
// there is none.
CALDB_VEVENT* ReadStored(void* db, const char* calid, const char* uid, int32_t rid) {
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(db, calid, &p) != 0) return nullptr;
  CALDB_VEVENT* e = nullptr;
  caldb_ReadEvent(db, p, uid, rid, rid == 0 ? 0x20000 : 0, &e);
  caldb_FreeCalProps(&p);
  return e;
}

// A daily series of uid stored by the migration store into DBH (db: the database DBH
// names meanwhile) with its description and rule.
void StoreSeries(void* db, const char* calid, const char* uid, const char* description,
                 const char* rule) {
  void* dbh = DBH;
  DBH = db;
  CALDB_VEVENT* e = NewEvent(uid);
  e->comp.description = strdup(description);
  e->comp.rrules = strarray_new();
  strarray_append(e->comp.rrules, rule);
  Ids ids{calid};
  array_t* errors = nullptr;
  char* out_uid = nullptr;
  char* out_rid = nullptr;
  int mod = 0;
  EXPECT_EQ(0, ovk_ac_storecomponents_with_comp(&e->comp, uid, nullptr, 4, 0, 1, "UTC", ids.get(),
                                                nullptr, &out_uid, &out_rid, &mod, &errors, 0,
                                                "en", 0, 0, 0, nullptr));
  ac_err_FreeList(&errors);
  free(out_uid);
  free(out_rid);
  caldb_FreeEvent(&e);
  DBH = dbh;
}

TEST(MIG_BINDING_SUITE, ChangesOfAStoredSeriesReadTheTargetsSeries) {
  permittest::MakeCalendar("bind-series", "alice", "@^a^rwdsf^g");
  Target target("binding-series-target");
  target.Calendar("bind-series", "alice");
  struct Row {
    const char* name;
    const char* uid;
    int modifier;
    const char* rule;  // of the change, NULL for none
    int want;
    bool changed[3];  // which occurrences carry the change afterwards
  };
  const Row rows[] = {
      {"this instance, from the target's instance and master", "bind-one", 1, nullptr, 0,
       {false, true, false}},
      {"this and the following under the stored rule", "bind-same-rule", 2, "FREQ=DAILY;COUNT=3",
       0, {false, true, true}},
      {"this and the following under another rule: refused", "bind-new-rule", 2,
       "FREQ=DAILY;COUNT=5", 14, {false, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoreSeries(target.db(), "bind-series", row.uid, "target", "FREQ=DAILY;COUNT=3");
    // The default database's series of the uid, its master standing for the whole
    // series as the current store's masters do.
    StoreSeries(nullptr, "bind-series", row.uid, "default", "FREQ=DAILY;COUNT=4");
    CALDB_VEVENT* other = ReadStored(nullptr, "bind-series", row.uid, 0);
    ASSERT_NE(nullptr, other);
    other->comp.flags2 |= 0x0010;
    CALDB_CALPROPS* p = nullptr;
    ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "bind-series", &p));
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, p, &other->comp, 0));
    caldb_FreeCalProps(&p);
    caldb_FreeEvent(&other);

    CALDB_VEVENT* change = NewEvent(row.uid);
    change->comp.start = kT0 + kDay;
    change->end = kT0 + kDay + kHour;
    free(change->comp.summary);
    change->comp.summary = strdup("changed");
    change->comp.description = strdup("target");
    if (row.rule != nullptr) {
      change->comp.rrules = strarray_new();
      strarray_append(change->comp.rrules, row.rule);
    }
    Ids ids{"bind-series"};
    array_t* errors = nullptr;
    char* out_uid = nullptr;
    char* out_rid = nullptr;
    int mod = 0;
    EXPECT_EQ(row.want, ovk_ac_storecomponents_with_comp(
                            &change->comp, row.uid, "20231115T221320Z", row.modifier, 0, 1, "UTC",
                            ids.get(), nullptr, &out_uid, &out_rid, &mod, &errors, 0, "en", 0, 0,
                            0, nullptr));
    ac_err_FreeList(&errors);
    free(out_uid);
    free(out_rid);
    caldb_FreeEvent(&change);

    for (int day = 0; day < 3; day++) {
      SCOPED_TRACE(day);
      CALDB_VEVENT* e = ReadStored(target.db(), "bind-series", row.uid, kT0 + day * kDay);
      ASSERT_NE(nullptr, e);
      EXPECT_STREQ(row.changed[day] ? "changed" : row.uid, e->comp.summary);
      EXPECT_STREQ("target", e->comp.description);
      caldb_FreeEvent(&e);
    }
    CALDB_VEVENT* master = ReadStored(target.db(), "bind-series", row.uid, 0);
    ASSERT_NE(nullptr, master);
    EXPECT_STREQ("target", master->comp.description);
    ASSERT_EQ(1u, array_count(master->comp.rrules));
    EXPECT_STREQ("FREQ=DAILY;COUNT=3", strarray_elementat(master->comp.rrules, 0));
    EXPECT_EQ(nullptr, ReadStored(target.db(), "bind-series", row.uid, kT0 + 3 * kDay));
    caldb_FreeEvent(&master);
  }
}

// The import writes through the migration side's writer, which passes no handle: each
// component carries sequence 0 and the import's language, and its organizer is the
// calendar with its primary owner.
TEST(MIG_BINDING_SUITE, TheImportFillsInOrganizersAndWritesWithItsOwnHelpers) {
  permittest::MakeCalendar("bind-import", "alice", "@^a^rwdsf^g");
  Target target("binding-import-target");
  const char* data =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
      "UID:bind-imported\r\nSEQUENCE:4\r\nDTSTART:20231114T100000Z\r\n"
      "DTEND:20231114T110000Z\r\nSUMMARY:imported\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  // libpermit defines an ac_zrll_import of its own.
  void* ledgerbase = dlopen("libledgerbase.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, ledgerbase);
  auto import = reinterpret_cast<decltype(&ac_zrll_import)>(dlsym(ledgerbase, "ac_zrll_import"));
  dlclose(ledgerbase);
  ASSERT_NE(nullptr, import);
  EXPECT_EQ(0, import("bind-import", nullptr, nullptr, "a.ics", data, nullptr, nullptr, "UTC", 1,
                      nullptr, "alice@orvalen.test", "de", "alice"));
  CALDB_VEVENT* e = ReadStored(nullptr, "bind-import", "bind-imported", 0);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0u, e->comp.sequence);
  EXPECT_STREQ("de", e->comp.language);
  EXPECT_STREQ("alice@orvalen.test", e->comp.orgemail);
  ASSERT_NE(nullptr, e->comp.organizer);
  EXPECT_STREQ("bind-import", e->comp.organizer->caladdress);
  EXPECT_STREQ("alice", e->comp.organizer->userid);
  caldb_FreeEvent(&e);
}

// A deleted attendee's copy is asked for new replies by libpermit's rule whatever its
// organizer, by the migration side's only under an organizer with a calendar id.
TEST(MIG_BINDING_SUITE, DeletedCopiesAskForNewRepliesUnderEachLibrarysRule) {
  using StateUpdate = void (*)(array_t*, uint32_t, ac_store*, int, int);
  struct Row {
    const char* name;
    const char* library;
    const char* organizer;
    bool asked;
  };
  const Row rows[] = {
      {"libledgerbase, organizer with a calendar", "libledgerbase.so", "bob", true},
      {"libledgerbase, organizer by mail", "libledgerbase.so", "mailto:bob@elsewhere.test", false},
      {"libpermit, organizer by mail", "libpermit.so", "mailto:bob@elsewhere.test", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    void* library = dlopen(row.library, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, library);
    auto update = reinterpret_cast<StateUpdate>(
        dlsym(library, "ac_UpdateComponentListStateToCancelOrReplyDeleted"));
    dlclose(library);
    ASSERT_NE(nullptr, update);
    CALDB_VEVENT* e = NewEvent("bind-deleted");
    e->comp.calid = strdup("bind-cal");
    e->comp.organizer = caldb_NewOrganizer();
    e->comp.organizer->caladdress = strdup(row.organizer);
    e->comp.attendees = array_new();
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    a->calid = strdup("bind-cal");
    a->caladdress = strdup("bind-cal");
    array_append(e->comp.attendees, a);
    array_t* list = array_new();
    array_append(list, &e->comp);
    update(list, 5, nullptr, 0, 1);
    EXPECT_EQ(0x00040080u, e->comp.state);
    EXPECT_EQ(5u, e->comp.sequence);
    EXPECT_EQ(row.asked, (a->flags & CALDB_ATTENDEE_RSVP) != 0);
    caldb_FreeList(&list, 8);
  }
}

}  // namespace
