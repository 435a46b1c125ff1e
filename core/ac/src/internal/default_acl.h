// The default access-control list of a new calendar as both access layers make it:
// the text of the domain's preference (the setting without a directory), and the
// built-in list when that text is empty. Each layer decides what an unusable text
// gives.
#ifndef AC_INTERNAL_DEFAULT_ACL_H
#define AC_INTERNAL_DEFAULT_ACL_H

#include <stdlib.h>

#include <string>

#include "array.h"
#include "calacl.h"
#include "config.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"

namespace ac_acl {

constexpr int kPrefDefaultAcl = 43;

// "" when neither the domain nor the setting gives one.
inline std::string DefaultAclText(const char* login) {
  ovkDirectory* dir = ovk_directory_get_pref_global();
  if (dir == nullptr)
    return config_get_string(config_getdefaultcache(), "calstore.calendar.default.acl", "");
  std::string text;
  char* v = ovk_directory_get_domain_pref_string_login(dir, login, kPrefDefaultAcl, nullptr);
  if (v != nullptr) text = v;
  free(v);
  return text;
}

// A new list of the built-in entries: the owners read everything and write and delete
// components; everyone schedules and reads free/busy. 0, or -1 when memory ran out.
inline int BuiltInAcl(array_t** list) {
  *list = array_new();
  if (*list == nullptr) return -1;
  struct Entry {
    int components;
    int calprops;
    const char* who;
    const char* rights;
  };
  const Entry entries[] = {{1, 1, "@@o", "r"}, {1, 0, "@@o", "wd"}, {1, 1, "@", "sf"}};
  for (const Entry& e : entries) {
    CALDB_ACE* ace = acl_caldb_ace_NEW(1, e.components, e.calprops, e.who, e.rights);
    if (ace == nullptr) return -1;
    array_append(*list, ace);
  }
  return 0;
}

}  // namespace ac_acl

#endif
