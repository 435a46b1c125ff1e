// The directory pools of the front end: user group, lookup and mail lookup.
#include <stdlib.h>

#include <string>

#include "calparser_comp.h"
#include "calservice.h"
#include "dirsup.h"
#include "internal/frontend.h"
#include "ovklogin.h"
#include "pageview.h"
#include "qzlog.h"
#include "torvo.h"
#include "userattr.h"
#include "webfrontd.h"
#include "wireshared.h"

namespace webfrontd {
namespace {

// Each pointer is set when its pool is built and cleared by the matching exit function. NULL means
// that there is no pool.
LdPoolCtx* ug_ldpool = nullptr;
LdPoolCtx* lookup_ldpool = nullptr;
LdPoolCtx* maillookup_ldpool = nullptr;

// A setting that is missing and one that is empty look the same to callers.
std::string Str(const char* key) {
  const char* v = config_get_string(config_getdefaultcache(), key, nullptr);
  return v != nullptr ? v : "";
}

int Int(const char* key, int def) { return config_get_int(config_getdefaultcache(), key, def); }

// The result points into s, so the string must outlive the call it is passed to.
const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// The pool's parameters, as the settings name them.
struct PoolKind {
  // The string members are names of settings, not their values. Attempt() reads the values anew on
  // each try.
  const char* binddn;
  const char* bindcred;
  const char* host;
  const char* basedn;
  const char* port;
  const char* initial;  // NULL: fixed
  int initial_default;
  const char* maximum;  // NULL: fixed
  int maximum_default;
  const char* failure;  // "Failed to connect to ... LDAP Server: %s"
  const char* retrying; // "Failed to connect to ... retrying LDAP connection for %ld seconds"
  // Must be the same variable that exit_fn deletes and clears.
  LdPoolCtx** pool;
  void (*exit_fn)(void);
};

// The sizes have no setting here: the pool starts with 2 connections and may grow to 128. The
// other two pools take theirs from the settings, with 1 and 1024 as defaults.
const PoolKind kUserGroup = {
    "local.enduseradmindn", "local.enduseradmincred", "local.ugldaphost",
    "local.ugldapbasedn", "local.ugldapport", nullptr, 2, nullptr, 128,
    "Failed to connect to User Group LDAP Server: %s",
    "Failed to connect to LDAP server, retrying LDAP connection for %ld seconds", &ug_ldpool,
    UG_LdPool_Exit};
const PoolKind kLookup = {
    "local.lookupldapbinddn", "local.lookupldapbindcred", "local.lookupldaphost",
    "local.lookupldapbasedn", "local.lookupldapport", "local.lookupldappoolsize", 1,
    "local.lookupldapmaxpool", 1024, "Failed to connect to User Lookup LDAP Server: %s",
    "Failed to connect to lookup LDAP server, retrying LDAP connection for %ld seconds",
    &lookup_ldpool, Lookup_LdPool_Exit};
const PoolKind kMailLookup = {
    "local.maillookupldapbinddn", "local.maillookupldapbindcred", "local.maillookupldaphost",
    "local.maillookupldapbasedn", "local.maillookupldapport", "local.maillookupldappoolsize", 1,
    "local.maillookupldapmaxpool", 1024, "Failed to connect to Mail Lookup LDAP Server: %s",
    "Failed to connect to mail lookup LDAP server, retrying LDAP connection for %ld seconds",
    &maillookup_ldpool, MailLookup_LdPool_Exit};

int Attempt(const PoolKind& k) {
  std::string binddn = Str(k.binddn);
  std::string bindcred = Str(k.bindcred);
  std::string host = Str(k.host);
  std::string basedn = Str(k.basedn);
  // The rows are told apart by address, so k must refer to the constants above and not to a copy.
  // Each of these two pools has settings it cannot do without, and the check comes before any
  // connection is tried.
  if (&k == &kUserGroup && (binddn.empty() || bindcred.empty())) {
    qzlog(nullptr, QZLOG_WARNING, "local.enduseradmindn and local.enduseradmincred not defined");
    return -1;
  }
  if (&k == &kMailLookup && basedn.empty()) {
    qzlog(nullptr, QZLOG_WARNING, "Base dn not specified for maillookupldaphost ");
    return -1;
  }
  int initial = k.initial ? Int(k.initial, k.initial_default) : k.initial_default;
  int maximum = k.maximum ? Int(k.maximum, k.maximum_default) : k.maximum_default;
  LdPoolCtx* pool = nullptr;
  int rc = LdPoolCtx_New(OrNull(binddn), OrNull(bindcred), host.c_str(), OrNull(basedn),
                         nullptr, Int(k.port, 389), initial, maximum, -1, -1, -1, 3, 3, 1,
                         &pool);
  if (rc != 0) {
    qzlog(nullptr, QZLOG_WARNING, k.failure, ldap_err2string(rc));
    return -1;
  }
  *k.pool = pool;
  // Registered only after the pool is stored, so a failed attempt leaves nothing to undo at exit.
  atexit(k.exit_fn);
  return 0;
}

// With the defaults of 2 and 60, it sleeps while waited is 0, 2, up to 60, which makes 31 retries
// over 62 seconds after the first attempt. Only the sleeps are counted, not the time the attempts
// take.
int WithRetries(const PoolKind& k) {
  long interval = Int("service.ldapretryinterval", 2);
  long limit = Int("service.ldapmaxretryinterval", 60);
  long waited = 0;
  int rc = Attempt(k);
  while (rc != 0 && waited <= limit) {
    if (waited == 0) qzlog(nullptr, QZLOG_WARNING, k.retrying, limit);
    torvo_sleep(static_cast<unsigned>(interval > 0 ? interval : 0));
    // An interval of 0 or less still counts as 1, otherwise waited would never pass the limit and
    // the loop would not end.
    waited += interval > 0 ? interval : 1;
    rc = Attempt(k);
  }
  return rc == 0 ? 0 : -1;
}

// The users of the user-group pool, in order (the login layer apart).
void HandOutUserGroup(LdPoolCtx* pool) {
  // Also kept here for a pool that came from outside, since webfrontd_assign_lookup_ldpools() and
  // UG_LdPool_Exit() read this variable.
  ug_ldpool = pool;
  Access_set_ldpool(httpinst, pool);
  parser_set_ldpool(nullptr, pool);
  userattr_set_ldpool(nullptr, pool);
  core_html_set_ldpool(httpinst, pool);
  core_dirsup_set_ldpool(nullptr, pool);
}

}  // namespace

bool ReachUserGroupDirectory() {
  long interval = Int("service.ldapretryinterval", 2);
  long limit = Int("service.ldapmaxretryinterval", 60);
  std::string host = Str("local.ugldaphost");
  std::string binddn = Str("local.ugldapbinddn");
  std::string bindcred = Str("local.ugldapbindcred");
  for (long waited = 0;; waited += interval > 0 ? interval : 1) {
    LdPoolCtx* pool = nullptr;
    // A pool of exactly one connection serves as the probe. It is deleted at once, and the real
    // pool is built separately.
    if (LdPoolCtx_New(OrNull(binddn), OrNull(bindcred), host.empty() ? "localhost" : host.c_str(),
                      nullptr, nullptr, Int("local.ugldapport", 389), 1, 1, -1, -1, -1, 1, 3, 0,
                      &pool) == 0) {
      LdPoolCtx_Delete(pool);
      return true;
    }
    // Tested after the attempt, so there is one last try once the limit has been passed.
    if (waited > limit) return false;
    // Sleeps in steps of one second, so that a stop request is noticed between steps and not only
    // after the whole interval.
    for (long slept = 0; slept < interval && !stop_requested; slept++) torvo_sleep(1);
    if (stop_requested) return false;
  }
}

}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

// Tries once, while UG_LdPool_Init() retries. Both hand the pool out only on success, so the users
// never receive a pool that failed to connect.
int UG_LdPool_InitInternal(void) {
  if (Attempt(kUserGroup) != 0) return -1;
  HandOutUserGroup(ug_ldpool);
  return 0;
}
int Lookup_LdPool_InitInternal(void) { return Attempt(kLookup); }
int MailLookup_LdPool_InitInternal(void) { return Attempt(kMailLookup); }

int UG_LdPool_Init(void) {
  if (WithRetries(kUserGroup) != 0) return -1;
  HandOutUserGroup(ug_ldpool);
  return 0;
}
int Lookup_LdPool_Init(void) { return WithRetries(kLookup); }
int MailLookup_LdPool_Init(void) { return WithRetries(kMailLookup); }

void UG_LdPool_Exit(void) {
  LdPoolCtx_Delete(ug_ldpool);
  // Cleared so that no later reader gets the deleted pool.
  ug_ldpool = nullptr;
}
void Lookup_LdPool_Exit(void) {
  LdPoolCtx_Delete(lookup_ldpool);
  lookup_ldpool = nullptr;
}
void MailLookup_LdPool_Exit(void) {
  LdPoolCtx_Delete(maillookup_ldpool);
  maillookup_ldpool = nullptr;
}

// Unlike the two init functions, this one also gives the pool to the login layer.
void webfrontd_assign_ug_ldpool(LdPoolCtx* pool) {
  HandOutUserGroup(pool);
  login_setldpool(pool);
}

// Needs the user-group pool to be assigned first, because that pool stands in for the lookup pool
// when no lookup host is set.
void webfrontd_assign_lookup_ldpools(void) {
  LdPoolCtx* lookup = ug_ldpool;
  if (!Str("local.lookupldaphost").empty()) {
    // A lookup host that is set must be reachable: a failure is fatal with code 78 and does not
    // fall back to the user-group pool.
    if (Lookup_LdPool_Init() != 0) calservice_exit_fatal("Cannot connect to Lookup LDAP Server", 78);
    lookup = lookup_ldpool;
  }
  core_html_set_lookup_ldpool(httpinst, lookup);
  parser_set_lookup_ldpool(nullptr, lookup);
  userattr_set_lookup_ldpool(nullptr, ug_ldpool);
  if (!Str("local.maillookupldaphost").empty()) {
    if (MailLookup_LdPool_Init() != 0)
      calservice_exit_fatal("Cannot connect to Mail Lookup LDAP Server", 78);
    userattr_set_maillookup_ldpool(nullptr, maillookup_ldpool);
  }
}

}  // extern "C"
