// The pools and plug-in bindings of the user-attribute layer, the table of standard
// attributes and the release functions.

#include <cstdlib>
#include <cstring>

#include "internal/persona_internal.h"
#include "strarray.h"
#include "userattr.h"
#include "zrapi.h"

namespace persona {

LdPoolCtx* admin_ldpool = nullptr;
LdPoolCtx* lookup_ldpool = nullptr;
LdPoolCtx* maillookup_ldpool = nullptr;
UserFuncs* user_funcs = nullptr;
QCLFuncs* qcl_funcs = nullptr;

namespace {

int num_userattr_plugins = 0;
int num_qcl_plugins = 0;

}  // namespace

const char* const kStdAttrs[USERATTR_NUM_STD + 1] = {
    "cn",          "mail",        "preferredlanguage",       "ovkCalendar", "ovkTimezone",
    "ovkDefaultSet", "ovkFirstDay", "ovkSet",               "ovkSubscribed", "ovkFreeBusy",
    "ovkAllowedServiceAccess", "ovkStatus", "inetUserStatus", "inetResourceStatus",
    "givenName",   "sn",          "uid",         nullptr,
};

}  // namespace persona

using namespace persona;

extern "C" {

void userattr_set_ldpool(struct ovkDirectory*, LdPoolCtx* pool) { admin_ldpool = pool; }

void userattr_set_lookup_ldpool(struct ovkDirectory*, LdPoolCtx* pool) { lookup_ldpool = pool; }

void userattr_set_maillookup_ldpool(struct ovkDirectory*, LdPoolCtx* pool) {
  maillookup_ldpool = pool;
}

int userattr_init(void) {
  num_userattr_plugins = zrapi_get_plugin_count(ZRAPI_PLUGIN_USERPREFS);
  user_funcs = nullptr;
  if (num_userattr_plugins != 0) {
    zrapi_plugin_functions* record = nullptr;
    if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_USERPREFS, 0, &record) == 0 && record)
      user_funcs = &record->table.user;
  }
  check_qcl();
  return 0;
}

void userattr_uninit(void) {}

int check_qcl(void) {
  if (qcl_funcs) return 1;
  num_qcl_plugins = zrapi_get_plugin_count(ZRAPI_PLUGIN_QCLOOKUP);
  if (num_qcl_plugins != 0) {
    zrapi_plugin_functions* record = nullptr;
    if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_QCLOOKUP, 0, &record) == 0 && record)
      qcl_funcs = &record->table.qcl;
  }
  return 1;
}

char* string_from_index(int index) {
  if (index < 0 || index >= USERATTR_NUM_STD) return nullptr;
  return strdup(kStdAttrs[index]);
}

void userattr_free(char* text) { free(text); }

void userattr_free_multival(userattr_multival multi) { FreeMulti(multi); }

void userattr_free_all(userattr_result** result) {
  if (!result || !*result) return;
  userattr_result* r = *result;
  if (r->from_plugin && r->plugin_values)
    strarray_free_and_destroy(&r->plugin_values);
  else
    FreeMulti(r->values);
  free(r);
  *result = nullptr;
}

int userattr_free_valuelist(array_t* list) {
  if (!list) return 0;
  for (unsigned int i = 0; i < array_count(list); ++i) {
    auto* inner = static_cast<array_t*>(array_elementat(list, i));
    strarray_free_and_destroy(&inner);
  }
  array_delete(list);
  return 0;
}

}  // extern "C"
