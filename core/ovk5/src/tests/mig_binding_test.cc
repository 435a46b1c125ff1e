// libledgerbase and libpermit export operations of the same names; in a process that
// holds both, each library's own calls reach its own definition, whichever library
// the process loaded first. The store entry of each library is called, and each write
// must land where that library's writer puts it: libpermit's in the default database,
// libledgerbase's in DBH.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "mig_target.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"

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

TEST(MIG_BINDING_SUITE, StoreAndImportHelpersAreExportedByName) {
  void* ledgerbase = dlopen("libledgerbase.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, ledgerbase);
  for (const char* name :
       {"ac_WriteComponentsToDBandGSE", "ovk_ac_DeleteCompsByComponentIDHelperGSE",
        "importOrganizerAndOrganizerEmailIfNecessary",
        "ac_zrll_import_helper_writeComponentList"}) {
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

}  // namespace
