// Writing attributes by name, by index and by list: the plug-in first, else the context.

#include <cstdlib>

#include "internal/persona_internal.h"
#include "userattr.h"
#include "uyattrs.h"

using namespace persona;

namespace {

bool PluginTakes(const char* uid, const char* name, const char* value) {
  if (!user_funcs) return false;
  int handled = 0;
  user_funcs->set_attribute(user_funcs, uid, name, value, &handled);
  return handled != 0;
}

}  // namespace

extern "C" {

char* userattr_set_by_string(UYUserAttributes* handle, const char* uid, const char* name,
                             const char* value) {
  if (PluginTakes(uid, name, value)) return nullptr;
  return UYSetUserAttribute(handle, uid, name, value);
}

char* userattr_add_by_string(UYUserAttributes* handle, const char* uid, const char* name,
                             const char* value) {
  if (PluginTakes(uid, name, value)) return nullptr;
  return UYAddUserAttribute(handle, uid, name, value);
}

char* userattr_remove_by_string(UYUserAttributes* handle, const char* uid, const char* name,
                                const char* value, int n) {
  return UYDelUserAttribute(handle, uid, name, value, n);
}

int userattr_set_by_index(UYUserAttributes* handle, const char* uid, int index,
                          const char* value) {
  char* name = string_from_index(index);
  char* err = userattr_set_by_string(handle, uid, name, value);
  free(name);
  if (!err) return 0;
  free(err);
  return 1;
}

int userattr_set_by_list(UYUserAttributes* handle, const char* uid, array_t* names,
                         array_t* values) {
  unsigned int n = array_count(names);
  if (n != array_count(values)) return 1;
  for (unsigned int i = 0; i < n; ++i) {
    char* err = userattr_set_by_string(handle, uid,
                                       static_cast<const char*>(array_elementat(names, i)),
                                       static_cast<const char*>(array_elementat(values, i)));
    if (err) {
      free(err);
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
