// Saving one user preference from a form: the directory entry, the request's
// preferences and the session's access store.
#include <cstdlib>
#include <cstring>

#include "pageprefs.h"
#include "pageview.h"
#include "qzlog.h"
#include "uyattrs.h"

extern "C" {

void save_pref_with_value(void* attributes, const char* name, const char* attribute,
                          const char* value, int slot) {
  if (value != nullptr && attributes != nullptr && attribute != nullptr) {
    char* err = UYSetUserAttribute(static_cast<UYUserAttributes*>(attributes), nullptr, attribute,
                                   value);
    if (err != nullptr) {
      qzlog(nullptr, 3, "save_pref_with_value: UYSetUserAttribute(%s): %s", attribute, err);
      free(err);
    }
  }
  cal_SetUserPref(name, value, slot);
  StoreUserPrefs_inAC(name, value, slot);
}

void save_pref(void* attributes, _CALDICT* arguments, const char* name, const char* attribute,
               int slot) {
  if (name == nullptr) return;
  auto* value = static_cast<const char*>(caldict_get(arguments, name, 0));
  if (value == nullptr) return;
  const char* current = cal_GetUserPref(name, slot);
  if (value[0] != '\0') {
    if (strcmp(value, current) != 0) save_pref_with_value(attributes, name, attribute, value, slot);
    return;
  }
  if (strcmp(name, "ovkTimeZone") != 0 && current[0] != '\0')
    save_pref_with_value(attributes, name, attribute, "", slot);
}

}  // extern "C"
