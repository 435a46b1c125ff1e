// A program linked against libledgerbase calls libledgerbase's operations, also those
// libpermit exports under the same names, whichever of the two libraries the process
// loaded first. The tests run once as linked (libledgerbase first) and once with
// libpermit preloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ac.h"
#include "ovk5import.h"
#include "ovk5mig.h"
#include "ovk5recur.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

std::string DefinerOf(void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

// The library the process loaded first.
std::string First() {
  const char* preload = getenv("LD_PRELOAD");
  return preload != nullptr && strstr(preload, "libpermit.so") != nullptr ? "libpermit.so"
                                                                           : "libledgerbase.so";
}

// Every name both libraries export, with the address this program's reference to it
// resolved to.
struct Shared {
  const char* name;
  void* address;
};
#define SHARED(name) {#name, reinterpret_cast<void*>(&name)}
const Shared kShared[] = {
    SHARED(ac_fetch),
    SHARED(ac_fetch_deletedcomponents),
    SHARED(ac_get_calprops),
    SHARED(ac_get_freebusy),
    SHARED(ac_fetchcomponents_by_ID_helper),
    SHARED(ac_fetchcomponents_by_id),
    SHARED(ac_fetchevents_by_id),
    SHARED(ac_fetchtodos_by_id),
    SHARED(getFetchCommandName),
    SHARED(getFetchError),
    SHARED(getFetchErrorFromCommand),
    SHARED(ac_copyCalPropsOnlyAndACL),
    SHARED(ac_WriteComponentsToDBandGSE),
    SHARED(ac_storecomponents),
    SHARED(ac_deletecomponents_by_range),
    SHARED(ac_set_calprops),
    SHARED(ac_modify_calprops),
    SHARED(ac_set_calprops_no_argv),
    SHARED(ac_getDefaultACL),
    SHARED(ac_createcalendar),
    SHARED(ac_deletecalendar),
    SHARED(ac_WriteOrLinkComponent),
    SHARED(ac_zrll_import),
    SHARED(ac_import),
    SHARED(ac_zrll_import_helper_writeComponentList),
    SHARED(importOrganizerAndOrganizerEmailIfNecessary),
    SHARED(haveRulesChanged),
    SHARED(ac_ReadCompsByComponentIDHelper),
    SHARED(ac_FetchAndModifyMasterComponent),
    SHARED(ac_UpdateComponentListStateToCancelOrReplyDeleted),
    // Exported by both, declared by neither library's headers for this program.
    {"ac_FetchAllCompsWithUID", nullptr},
    {"ac_FetchAndModifyExistingCompsThatMatch", nullptr},
    {"ac_ReadEvent", nullptr},
    {"ac_UpdateMasterWithNewExDateAndRDate", nullptr},
    {"ac_UpdateRecurrenceFlags", nullptr},
    {"ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary", nullptr},
};
#undef SHARED

TEST(MigOrder, TheRunLoadsTheLibraryItMeansFirst) {
  EXPECT_EQ(First(), DefinerOf(dlsym(RTLD_DEFAULT, "ac_fetch")));
}

TEST(MigOrder, EachLibraryTagsTheSharedNamesWithItsOwnVersion) {
  for (const Shared& s : kShared) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ("libledgerbase.so", DefinerOf(dlvsym(RTLD_DEFAULT, s.name, "LEDGERBASE")));
    EXPECT_EQ("libpermit.so", DefinerOf(dlvsym(RTLD_DEFAULT, s.name, "PERMIT")));
  }
}

TEST(MigOrder, AProgramsCallsOfTheSharedNamesReachLibledgerbase) {
  for (const Shared& s : kShared) {
    if (s.address == nullptr) continue;
    SCOPED_TRACE(s.name);
    EXPECT_EQ("libledgerbase.so", DefinerOf(s.address));
  }
}

}  // namespace
