// The password change, and connections of their own to the authentication directory.

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "internal/persona_internal.h"
#include "internal/uy_internal.h"
#include "ovklogin.h"
#include "uyattrs.h"
#include "verifypass.h"

namespace persona {

std::string AuthLdapUri() {
  std::string host = CfgStr("local.authldaphost");
  if (host.empty()) host = CfgStr("local.ugldaphost");
  int port = CfgInt("local.authldapport", 0);
  if (port == 0) port = CfgInt("local.ugldapport", 389);
  bool ssl = CfgSwitch("local.authldapusessl", CfgSwitch("local.ugldapusessl", false));
  if (host.empty() || port < 0) return "";
  std::istringstream in(host);
  std::string word, uris;
  while (in >> word) {
    if (!uris.empty()) uris += ' ';
    if (word.find("://") != std::string::npos)
      uris += word;
    else
      uris += std::string(ssl ? "ldaps://" : "ldap://") + word + ":" + std::to_string(port);
  }
  return uris;
}

LDAP* OpenOwnConnection(const std::string& uri) {
  LDAP* ld = nullptr;
  if (uri.empty() || ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS) return nullptr;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // A referral is an error here: the credentials of this connection go to no other
  // server.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  struct timeval net = {10, 0};
  struct timeval op = {60, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &net);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &op);
  return ld;
}

}  // namespace persona

using namespace persona;

namespace {

int SimpleBind(LDAP* ld, const char* dn, const char* password) {
  struct berval cred;
  cred.bv_val = const_cast<char*>(password);
  cred.bv_len = strlen(password);
  return ldap_sasl_bind_s(ld, dn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
}

char* ChangePassword(const char* uid, const char* old_password, const char* new_password) {
  if (user_funcs) return Err("Change password not supported by ZRAPI plugins");
  if (!old_password || !*old_password) return Err("Change password requires an old password");
  if (!new_password || !*new_password) return Err("Change password requires a new password");
  char* dn = nullptr;
  if (char* err = UY_GetUidEntryDN(login_getldpool(), uid, &dn, nullptr)) return err;
  std::string uri = AuthLdapUri();
  if (uri.empty()) {
    free(dn);
    return Err("Bad LDAP configuration");
  }
  LDAP* ld = OpenOwnConnection(uri);
  if (!ld) {
    free(dn);
    return Err("ldap_init failed");
  }
  char* err = nullptr;
  if (SimpleBind(ld, dn, old_password) != LDAP_SUCCESS) {
    err = Err("Incorrect Password");
  } else {
    char* values[] = {const_cast<char*>(new_password), nullptr};
    LDAPMod mod;
    memset(&mod, 0, sizeof mod);
    mod.mod_op = LDAP_MOD_REPLACE;
    mod.mod_type = const_cast<char*>("userpassword");
    mod.mod_values = values;
    LDAPMod* mods[] = {&mod, nullptr};
    if (ldap_modify_ext_s(ld, dn, mods, nullptr, nullptr) != LDAP_SUCCESS) {
      err = Err("Error modifying password");
    } else {
      std::string user(uid, strnlen(uid, 127));
      verifypass_set(user.c_str(), new_password, static_cast<int>(strlen(new_password)), 0);
    }
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  free(dn);
  return err;
}

}  // namespace

extern "C" {

char* UYChangePassword(const char* uid, const char* old_password, const char* new_password) {
  if (!uid) return Err("Missing UID");
  try {
    return ChangePassword(uid, old_password, new_password);
  } catch (...) {
    return Err("Memory allocation failure");
  }
}

}  // extern "C"
