// The login check and the authentication state of the process.

#include <cstdint>
#include <string>

#include "calcounter.h"
#include "calsasl.h"
#include "internal/persona_internal.h"
#include "ovklogin.h"
#include "perfcount.h"
#include "verifypass.h"
#include "zrapi.h"

namespace persona {
namespace {

// Decides plaintext logins and holds the process's authentication state: the directory pool, one
// plug-in's function table and the authstat counter handles. login_initialize fills this state, so
// it has to run before the counter functions, which use the handles as they are.
// ovklogin_plaintext applies the cipher rule and the reserved-id check first, then asks the
// plug-in if one is bound, and otherwise leaves the decision to verifypass.
LdPoolCtx* auth_ldpool = nullptr;
int num_authentication_plugins = 0;
AuthFuncs* auth_funcs = nullptr;
counter_object* authstatobj = nullptr;
counter_instance* authstathdl = nullptr;
counter_handle authstat_numFailedLogins = 0;
counter_handle authstat_numSuccessfulLogins = 0;
counter_handle authstat_lastLoginTime = 0;

}  // namespace
}  // namespace persona

using namespace persona;

extern "C" {

int login_initialize(int full, LdPoolCtx* pool) {
  authstathdl = calcounter_createinstance("authstat", 1, &authstatobj);
  authstat_numFailedLogins = calcounter_getcounter(authstathdl, "numFailedLogins");
  authstat_numSuccessfulLogins = calcounter_getcounter(authstathdl, "numSuccessfulLogins");
  authstat_lastLoginTime = calcounter_getcounter(authstathdl, "lastLoginTime");
  Log(QZLOG_DEBUG, "login_initialize: authstat instance %p, numFailedLogins %u, "
      "numSuccessfulLogins %u, lastLoginTime %u",
      static_cast<void*>(authstathdl), authstat_numFailedLogins, authstat_numSuccessfulLogins,
      authstat_lastLoginTime);
  auth_ldpool = pool;
  int rc = 0;
  // The return code can only come from external_init, so a call with full 0 returns 0 whether or
  // not a plug-in gets bound below.
  if (full) {
    bool usessl = CfgSwitch("service.http.ssl.usessl", false);
    std::string svrroot = CfgStr("local.instancedir", ".");
    std::string basedn = CfgStr("local.authldapbasedn", "");
    if (basedn.empty()) basedn = CfgStr("local.ugldapbasedn", "");
    Log(QZLOG_DEBUG, "login_initialize:2:values => usessl : %d ^ svrroot : %s ^ basedn : %s",
        usessl ? 1 : 0, svrroot.c_str(), basedn.c_str());
    rc = external_init(svrroot.c_str(), "ovk");
    int zero = 0;
    verifypass_init(&zero);
  }
  num_authentication_plugins = zrapi_get_plugin_count(ZRAPI_PLUGIN_AUTHENTICATION);
  // Cleared first so that a repeated initialization can't keep an earlier table. Only plug-in 0 is
  // bound, however many are counted; if its table can't be fetched, the pointer stays null and
  // logins go to verifypass.
  auth_funcs = nullptr;
  if (num_authentication_plugins != 0) {
    zrapi_plugin_functions* record = nullptr;
    if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_AUTHENTICATION, 0, &record) == 0 && record)
      auth_funcs = &record->table.auth;
  }
  return rc;
}

void login_initcounters(void) {
  counter_setint(authstathdl, authstat_numFailedLogins, 0);
  counter_setint(authstathdl, authstat_numSuccessfulLogins, 0);
  // The last login time starts at the current time, not at 0 like the two counts.
  counter_setint(authstathdl, authstat_lastLoginTime, static_cast<long>(time(nullptr)));
}

void login_uninit(void) {}

void login_setldpool(LdPoolCtx* pool) { auth_ldpool = pool; }

LdPoolCtx* login_getldpool(void) { return auth_ldpool; }

int ovklogin_plaintext(const char* user, login_params* params, struct userattrs** attrs_out,
                       const char* password, int flags, const char** message_out) {
  if (!params) return 1;
  // The minimum is set per service: "http" reads service.http.plaintextmincipher. With a minimum
  // of 128, strength 0 is told that SSL is required, 56 that stronger SSL is required, and 128
  // passes. A value of -1 refuses every plaintext login, and 0 skips the check.
  std::string key = std::string("service.") + (params->service ? params->service : "") +
                    ".plaintextmincipher";
  int minimum = CfgInt(key.c_str(), 0);
  if (minimum != 0) {
    const char* refusal = nullptr;
    if (minimum == -1)
      refusal = "Plaintext passwords not accepted";
    else if (params->cipher_strength == 0)
      refusal = "SSL encryption required for plaintext passwords";
    else if (params->cipher_strength < minimum)
      refusal = "Stronger SSL encryption required for plaintext passwords";
    if (refusal) {
      // The caller receives a pointer to a string literal and must not free it.
      if (message_out) *message_out = refusal;
      return 1;
    }
  }
  // A login written as an access-control who form could pass for that form.
  if (login_reserved_id(user)) {
    if (message_out) *message_out = "Invalid login";
    return 1;
  }
  int handled = 0;
  if (auth_funcs) {
    int rc = auth_funcs->login(auth_funcs, user, password, &handled);
    // The plug-in's result counts only when it sets handled; otherwise rc is dropped and
    // verifypass decides. The plug-in isn't given attrs_out or message_out, so a login it handles
    // leaves both as the caller set them.
    if (handled) return rc;
  }
  return verifypass(user, params, attrs_out, password, -1,
                    reinterpret_cast<void*>(static_cast<intptr_t>(flags)), message_out);
}

int login_addint_authstat_numFailedLogins(int n) {
  return counter_addint(authstathdl, authstat_numFailedLogins, n);
}

int login_addint_authstat_numSuccessfulLogins(int n) {
  return counter_addint(authstathdl, authstat_numSuccessfulLogins, n);
}

int login_setint_authstat_lastLoginTime(time_t t) {
  return counter_setint(authstathdl, authstat_lastLoginTime, static_cast<long>(t));
}

}  // extern "C"
