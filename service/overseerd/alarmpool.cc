// The directory pool of the store's alarm queries, and the queries.
#include <ldap.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "alarms.h"
#include "internal/overseer.h"
#include "overseerd.h"
#include "qzlog.h"
#include "torvo.h"
#include "userattr.h"

namespace overseerd {
namespace {

// Kind 1 of an alarm query: the user's preferred language.
constexpr int kQueryLanguage = 1;
// The directory's "no such value".
constexpr int kNoValue = 94;

// Returns a copy, so the result does not depend on the cache's storage. An undefined key and an
// empty value both give "".
std::string Str(const char* key) {
  const char* v = config_get_string(config_getdefaultcache(), key, nullptr);
  return v != nullptr ? v : "";
}

long Int(const char* key, long fallback) {
  return config_get_int(config_getdefaultcache(), key, static_cast<int>(fallback));
}

// The pointer belongs to s and is valid only while s lives unchanged.
const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace
}  // namespace overseerd

using namespace overseerd;

extern "C" {

int Admin_LdPool_InitInternal(void) {
  std::string binddn = Str("local.enduseradmindn");
  std::string bindcred = Str("local.enduseradmincred");
  if (binddn.empty() || bindcred.empty()) {
    qzlog(nullptr, QZLOG_WARNING, "local.enduseradmindn and local.enduseradmincred not defined");
    return -1;
  }
  std::string host = Str("local.ugldaphost");
  std::string basedn = Str("local.ugldapbasedn");
  LdPoolCtx* pool = nullptr;
  int rc = LdPoolCtx_New(binddn.c_str(), bindcred.c_str(), host.c_str(), OrNull(basedn), nullptr,
                         static_cast<int>(Int("local.ugldapport", 389)), 2, 128, -1, -1, -1, 3,
                         3, 1, &pool);
  if (rc != 0) {
    qzlog(nullptr, QZLOG_WARNING, "Failed to connect to User Group LDAP Server: %s",
          ldap_err2string(rc));
    return -1;
  }
  // Set only after success, so a failed attempt leaves admin_ldpool as it was. The exit handler is
  // registered once, since Admin_LdPool_Init stops trying after the first success.
  admin_ldpool = pool;
  atexit(Admin_LdPool_Exit);
  return 0;
}

int Admin_LdPool_Init(void) {
  long interval = Int("service.ldapretryinterval", 2);
  long limit = Int("service.ldapmaxretryinterval", 60);
  long waited = 0;
  int rc = Admin_LdPool_InitInternal();
  while (rc != 0 && waited <= limit) {
    if (waited == 0)
      qzlog(nullptr, QZLOG_WARNING,
            "Failed to connect to LDAP server, retrying LDAP connection for %ld seconds", limit);
    torvo_sleep(static_cast<unsigned>(interval > 0 ? interval : 0));
    // With the defaults 2 and 60 the loop runs for waited = 0, 2, ... 60: 31 retries after the
    // first attempt. An interval of 0 or less does not sleep but still adds 1, so the loop ends.
    waited += interval > 0 ? interval : 1;
    rc = Admin_LdPool_InitInternal();
  }
  return rc == 0 ? 0 : -1;
}

void Admin_LdPool_Exit(void) {
  LdPoolCtx_Delete(admin_ldpool);
  admin_ldpool = nullptr;
}

// Returns 0 without touching pResult when the user has no preferred language, so the caller must
// set it beforehand. Other lookup errors are passed on.
int zradm_HandleAlarmQueries(CALDB_EXTERNAL_INFO_QUERY* query) {
  if (query == nullptr || query->iQueryKind != kQueryLanguage) return -1;
  char* value = nullptr;
  userattr_multival values = nullptr;
  int rc = userattr_get_by_string(admin_ldpool, query->pUserID, "preferredlanguage", &value,
                                  &values);
  if (rc == kNoValue) return 0;
  if (rc != 0) return rc;
  // Copied because value is released below; the copy comes from strdup and is the query owner's to
  // free.
  query->pResult = value != nullptr ? strdup(value) : nullptr;
  userattr_free_multival(values);
  userattr_free(value);
  return 0;
}

}  // extern "C"
