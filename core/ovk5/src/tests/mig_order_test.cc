// A program linked against libledgerbase calls libledgerbase's operations, also those
// libpermit exports under the same names, whichever of the two libraries the process
// loaded first and whichever its link line names first. The tests run once as linked
// (libledgerbase first), once with libpermit preloaded and once linked with libpermit
// named first.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ac.h"
#include "ovk5import.h"
#include "ovk5mig.h"
#include "ovk5recur.h"

OVK_EXPORT int sourceIs511 = 0;

// The suite, and the library the process loaded first when its link line decides.
#ifndef MIG_ORDER_SUITE
#define MIG_ORDER_SUITE MigOrder
#endif

namespace {

std::string DefinerOf(void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

// The library the process loaded first.
std::string First() {
#ifdef MIG_ORDER_FIRST
  return MIG_ORDER_FIRST;
#endif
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

TEST(MIG_ORDER_SUITE, TheRunLoadsTheLibraryItMeansFirst) {
  EXPECT_EQ(First(), DefinerOf(dlsym(RTLD_DEFAULT, "ac_fetch")));
}

TEST(MIG_ORDER_SUITE, EachLibraryTagsTheSharedNamesWithItsOwnVersion) {
  for (const Shared& s : kShared) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ("libledgerbase.so", DefinerOf(dlvsym(RTLD_DEFAULT, s.name, "LEDGERBASE")));
    EXPECT_EQ("libpermit.so", DefinerOf(dlvsym(RTLD_DEFAULT, s.name, "PERMIT")));
  }
}

TEST(MIG_ORDER_SUITE, AProgramsCallsOfTheSharedNamesReachLibledgerbase) {
  for (const Shared& s : kShared) {
    if (s.address == nullptr) continue;
    SCOPED_TRACE(s.name);
    EXPECT_EQ("libledgerbase.so", DefinerOf(s.address));
  }
}

// The functions and objects the loaded library exports, read from its file's dynamic
// symbol table.
std::set<std::string> Exports(const char* library) {
  std::set<std::string> names;
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    ADD_FAILURE() << library << " is not loaded";
    if (handle != nullptr) dlclose(handle);
    return names;
  }
  std::ifstream in(map->l_name, std::ios::binary);
  dlclose(handle);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  if (eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr) > file.size()) return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; i++) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); k++) {
      const int type = ELF64_ST_TYPE(syms[k].st_info);
      // Weak and unique names (inline functions, template statics) are one per program.
      if (syms[k].st_shndx == SHN_UNDEF || ELF64_ST_BIND(syms[k].st_info) != STB_GLOBAL ||
          (type != STT_FUNC && type != STT_OBJECT))
        continue;
      names.insert(file.data() + strings.sh_offset + syms[k].st_name);
    }
  }
  return names;
}

// Every name both libraries export has this library's own version, which the
// library's headers make a program's calls refer to.
TEST(MIG_ORDER_SUITE, EverySharedNameHasTheVersionTheHeadersBindTo) {
  std::set<std::string> bound;
#define OVK5_TEST_NAME(name) bound.insert(#name);
  OVK5_SHARED_NAMES(OVK5_TEST_NAME)
#undef OVK5_TEST_NAME
  const std::set<std::string> ledgerbase = Exports("libledgerbase.so");
  std::set<std::string> shared;
  for (const std::string& name : Exports("libpermit.so"))
    if (ledgerbase.count(name) != 0) shared.insert(name);
  EXPECT_EQ(sizeof kShared / sizeof kShared[0], shared.size()) << "the table above";
  EXPECT_EQ(shared, bound);
  for (const std::string& name : bound) {
    SCOPED_TRACE(name);
    EXPECT_EQ("libledgerbase.so", DefinerOf(dlvsym(RTLD_DEFAULT, name.c_str(), "LEDGERBASE_OWN")));
  }
}

}  // namespace
