// Subscriptions, owned calendars and the default calendar of a user's entry.

#include "dirsup.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "callang.h"
#include "config.h"
#include "userattr.h"
#include "uyattrs.h"

namespace follow {
namespace {

LdPoolCtx* dirsup_admin_ldpool = nullptr;

bool DbOnly() {
  return config_get_switch(config_getdefaultcache(), "service.wcap.createcalendars.dbonly", 0) !=
         0;
}

std::string Language(int language_id) {
  const char* tag = cal_i18n_get_sessionlanguagestring(language_id);
  return tag ? tag : "";
}

void Discard(char* err) { free(err); }

// One read-modify-write of the user's entry: remove (by prefix, when prefix > 0) and/or
// add one value of one attribute, then commit.
void Change(const char* uid, int language_id, const char* attr, const std::string* remove,
            size_t prefix, const std::string* add) {
  std::string lang = Language(language_id);
  UYUserAttributes* h = nullptr;
  char* err = UYInitUserAttributes(dirsup_admin_ldpool, &h, uid, lang.empty() ? nullptr : lang.c_str());
  if (err) {
    Discard(err);
    return;
  }
  bool ok = true;
  if (remove) {
    err = userattr_remove_by_string(h, uid, attr, remove->c_str(), static_cast<int>(prefix));
    ok = !err;
    Discard(err);
  }
  if (ok && add) {
    err = userattr_add_by_string(h, uid, attr, add->c_str());
    ok = !err;
    Discard(err);
  }
  if (ok) Discard(UYCommitUserAttributes(dirsup_admin_ldpool, &h, uid));
  UYFreeUserAttributes(&h);
}

std::string ListValue(const char* calid, const char* name, const char* empty_name) {
  return std::string(calid) + "$" + (name && *name ? name : empty_name);
}

// The attribute as the direct operations name it: a language form gets the tag.
std::string DirectAttribute(const char* attr, int language_id) {
  std::string lang = Language(language_id);
  if ((calattr_getFlag(attr) & UY_ATTR_LANGUAGE) && !lang.empty() &&
      strcasecmp(lang.c_str(), "en") != 0)
    return std::string(attr) + ";lang-" + lang;
  return attr;
}

void DirectDelete(const char* uid, const std::string& attr, const std::string& value) {
  UYUserAttributes* h = nullptr;
  UYDelUserAttribute_directLdap(&h, uid, attr.c_str(), value.c_str());
  if (h) Discard(UYCommitUserAttributes_dnOnly(dirsup_admin_ldpool, &h, uid));
  UYFreeUserAttributes(&h);
}

void DirectAdd(const char* uid, const std::string& attr, const std::string& value) {
  UYUserAttributes* h = nullptr;
  UYAddUserAttribute_addOnly(&h, uid, attr.c_str(), value.c_str());
  if (h) Discard(UYCommitUserAttributes_dnOnly(dirsup_admin_ldpool, &h, uid));
  UYFreeUserAttributes(&h);
}

template <class F>
int Guarded(F f) {
  try {
    f();
  } catch (...) {
  }
  return 0;
}

}  // namespace
}  // namespace follow

using namespace follow;

extern "C" {

void core_dirsup_set_ldpool(struct ovkDirectory*, LdPoolCtx* pool) { dirsup_admin_ldpool = pool; }

int subscribeCalendar(const char* calid, const char* name, int language_id, const char* uid) {
  if (!calid || !uid) return 0;
  return Guarded([&] {
    std::string value = ListValue(calid, name, calid);
    Change(uid, language_id, "ovkSubscribed", &value, strlen(calid) + 1, &value);
  });
}

int unsubscribeCalendar(const char* calid, const char* name, int language_id, const char* uid) {
  if (!calid || !uid) return 0;
  return Guarded([&] {
    std::string text = name ? ListValue(calid, name, "") : std::string(calid);
    Change(uid, language_id, "ovkSubscribed", &text, strlen(calid) + 1, nullptr);
  });
}

int setDefaultCalendar(const char* calid, int language_id, const char* uid) {
  if (!calid || !uid) return 0;
  return Guarded([&] {
    std::string value = calid;
    Change(uid, language_id, "ovkCalendar", nullptr, 0, &value);
  });
}

int AddCalendarToOwnerList(const char* calid, const char* name, int language_id,
                           const char* uid) {
  if (!calid || !uid || DbOnly()) return 0;
  return Guarded([&] {
    std::string value = ListValue(calid, name, "");
    Change(uid, language_id, "ovkCalendarOwned", &value, strlen(calid) + 1, &value);
  });
}

int RemoveCalendarFromOwnerList(const char* calid, const char* name, int language_id,
                                const char* uid) {
  if (!calid || !uid) return 0;
  return Guarded([&] {
    std::string text = name ? ListValue(calid, name, "") : std::string(calid);
    Change(uid, language_id, "ovkCalendarOwned", &text, strlen(calid) + 1, nullptr);
  });
}

int AddCalendarToOwnerList_simpleLdap(const char* uid, const char* calid, const char* old_name,
                                      const char* new_name, int language_id) {
  if (!calid || !uid || DbOnly()) return 0;
  return Guarded([&] {
    std::string attr = DirectAttribute("ovkCalendarOwned", language_id);
    DirectDelete(uid, attr, std::string(calid) + "$" + (old_name ? old_name : ""));
    DirectAdd(uid, attr, ListValue(calid, new_name, ""));
  });
}

int RemoveCalendarFromOwnerList_simpleLdap(const char* calid, const char* name, int language_id,
                                           const char* uid) {
  if (!calid || !uid || DbOnly()) return 0;
  return Guarded([&] {
    DirectDelete(uid, DirectAttribute("ovkCalendarOwned", language_id),
                 std::string(calid) + "$" + (name ? name : ""));
  });
}

int RemoveCalendarFromSubscribeList_simpleLdap(const char* calid, const char* name,
                                               int language_id, const char* uid) {
  if (!calid || !uid || DbOnly()) return 0;
  return Guarded([&] {
    DirectDelete(uid, DirectAttribute("ovkSubscribed", language_id),
                 std::string(calid) + "$" + (name ? name : ""));
  });
}

}  // extern "C"
