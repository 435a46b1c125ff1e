// The LDAP parameter-set drivers: one entry "cn=<option>,<configuration DN>" per option,
// its description values being the option's values.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ldap.h>

#include "internal/state.h"

namespace {

struct Pset {
  std::string host;
  int port = 0;
  std::string siedn;
  std::string cred;
  bool has_cred = false;
  std::string configdn;
  int flags = 0;
};

Pset Copy(const CONFIGMSG_PSET_PARAMS* p, int flags) {
  Pset s;
  s.host = p->host;
  s.port = p->port;
  s.siedn = p->siedn;
  s.has_cred = p->cred != nullptr;
  if (s.has_cred) s.cred = p->cred;
  s.configdn = p->configdn != nullptr ? p->configdn : "cn=configuration, " + s.siedn;
  s.flags = flags;
  return s;
}

// A bound connection, or NULL.
LDAP* Connect(const Pset& s) {
  std::string uri = "ldap://" + s.host + ":" + std::to_string(s.port != 0 ? s.port : LDAP_PORT);
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS) return nullptr;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  struct berval cred = {0, nullptr};
  if (s.has_cred) {
    cred.bv_val = const_cast<char*>(s.cred.c_str());
    cred.bv_len = s.cred.size();
  }
  int rc = ldap_sasl_bind_s(ld, s.siedn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr,
                            nullptr);
  if (rc != LDAP_SUCCESS) {
    qzlog(nullptr, QZLOG_ERR, "func=config_readdriver_psetinit; error=cannot bind; dn=%s; msg=%s",
          s.siedn.c_str(), ldap_err2string(rc));
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return nullptr;
  }
  return ld;
}

// An RDN value escaped as RFC 4514 requires.
std::string EscapeRdnValue(const char* v) {
  std::string out;
  for (size_t i = 0; v[i] != '\0'; ++i) {
    char c = v[i];
    bool special = std::strchr(",+\"\\<>;=", c) != nullptr || (i == 0 && (c == ' ' || c == '#')) ||
                   (v[i + 1] == '\0' && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

int Fetch(config_driver* driver, config_setoption_fn set, void* context) {
  const Pset& s = *static_cast<Pset*>(driver->data);
  LDAP* ld = Connect(s);
  if (ld == nullptr) return (s.flags & CONFIGMSG_PSET_OPTIONAL) ? 0 : 1;
  char cn[] = "cn", description[] = "description";
  char* attrs[] = {cn, description, nullptr};
  LDAPMessage* res = nullptr;
  int rc = ldap_search_ext_s(ld, s.configdn.c_str(), LDAP_SCOPE_ONELEVEL,
                             "(objectClass=applicationProcess)", attrs, 0, nullptr, nullptr,
                             nullptr, LDAP_NO_LIMIT, &res);
  int result = 0;
  if (rc == LDAP_NO_SUCH_OBJECT) {
    result = 0;
  } else if (rc != LDAP_SUCCESS) {
    qzlog(nullptr, QZLOG_ERR, "func=config_readdriver_psetinit; error=search failed; dn=%s; msg=%s",
          s.configdn.c_str(), ldap_err2string(rc));
    result = 1;
  } else {
    for (LDAPMessage* e = ldap_first_entry(ld, res); e != nullptr && result == 0;
         e = ldap_next_entry(ld, e)) {
      struct berval** names = ldap_get_values_len(ld, e, "cn");
      struct berval** vals = ldap_get_values_len(ld, e, "description");
      if (names != nullptr && names[0] != nullptr) {
        std::string name(names[0]->bv_val, names[0]->bv_len);
        std::vector<std::string> texts;
        for (int i = 0; vals != nullptr && vals[i] != nullptr; ++i)
          texts.emplace_back(vals[i]->bv_val, vals[i]->bv_len);
        std::vector<char*> ptrs;
        for (std::string& t : texts) ptrs.push_back(t.data());
        ptrs.push_back(nullptr);
        if (set(context, name.c_str(), ptrs.data()) != 0) result = 1;
      }
      ldap_value_free_len(names);
      ldap_value_free_len(vals);
    }
  }
  ldap_msgfree(res);
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return result;
}

void FreeReader(config_driver* driver) {
  if (driver == nullptr) return;
  delete static_cast<Pset*>(driver->data);
  delete driver;
}

struct Writer {
  config_writedriver base;
  Pset pset;
  LDAP* ld = nullptr;
};

Writer* Self(config_writedriver* d) { return static_cast<Writer*>(d->data); }

int StoreList(config_writedriver* driver, const char* name, char** values);

int Store(config_writedriver* driver, const char* name, const char* value, int* out_replaced) {
  if (out_replaced != nullptr) *out_replaced = 0;
  char* one[] = {const_cast<char*>(value), nullptr};
  int rc = StoreList(driver, name, value != nullptr ? one : nullptr);
  if (rc == 0 && out_replaced != nullptr && value != nullptr && value[0] != '\0')
    *out_replaced = 1;
  return rc;
}

// Gives the option every value of the NULL-terminated list; none (or one empty value)
// removes it.
int StoreList(config_writedriver* driver, const char* name, char** values) {
  Writer* w = Self(driver);
  if (values == nullptr || values[0] == nullptr || (values[0][0] == '\0' && values[1] == nullptr))
    return driver->remove(driver, name, nullptr);
  if (w->ld == nullptr && (w->ld = Connect(w->pset)) == nullptr) return -1;
  std::string dn = "cn=" + EscapeRdnValue(name) + "," + w->pset.configdn;
  char description[] = "description";
  char** vals = values;
  LDAPMod mod = {LDAP_MOD_REPLACE, description, {vals}};
  LDAPMod* mods[] = {&mod, nullptr};
  int rc = ldap_modify_ext_s(w->ld, dn.c_str(), mods, nullptr, nullptr);
  if (rc == LDAP_SUCCESS) return 0;
  if (rc != LDAP_NO_SUCH_OBJECT) return -1;
  char objectclass[] = "objectClass", cn[] = "cn", app[] = "applicationProcess";
  char* ocs[] = {app, nullptr};
  char* cns[] = {const_cast<char*>(name), nullptr};
  LDAPMod m1 = {LDAP_MOD_ADD, objectclass, {ocs}};
  LDAPMod m2 = {LDAP_MOD_ADD, cn, {cns}};
  LDAPMod m3 = {LDAP_MOD_ADD, description, {vals}};
  LDAPMod* add[] = {&m1, &m2, &m3, nullptr};
  return ldap_add_ext_s(w->ld, dn.c_str(), add, nullptr, nullptr) == LDAP_SUCCESS ? 0 : -1;
}

int Remove(config_writedriver* driver, const char* name, int* out_removed) {
  Writer* w = Self(driver);
  if (out_removed != nullptr) *out_removed = 0;
  if (w->ld == nullptr && (w->ld = Connect(w->pset)) == nullptr) return -1;
  std::string dn = "cn=" + EscapeRdnValue(name) + "," + w->pset.configdn;
  int rc = ldap_delete_ext_s(w->ld, dn.c_str(), nullptr, nullptr);
  if (rc == LDAP_NO_SUCH_OBJECT) return 0;
  if (rc != LDAP_SUCCESS) return -1;
  if (out_removed != nullptr) *out_removed = 1;
  return 0;
}

void FreeWriter(config_writedriver* driver) {
  if (driver == nullptr) return;
  Writer* w = Self(driver);
  if (w->ld != nullptr) ldap_unbind_ext_s(w->ld, nullptr, nullptr);
  delete w;
}

}  // namespace

int confnotes::StoreValues(config_writedriver* driver, const char* name, char** values) {
  return driver != nullptr && name != nullptr ? StoreList(driver, name, values) : -1;
}

extern "C" config_driver* config_readdriver_psetinit(int flags,
                                                     const CONFIGMSG_PSET_PARAMS* params) {
  if (params == nullptr || params->host == nullptr || params->siedn == nullptr) return nullptr;
  return new config_driver{Fetch, FreeReader, new Pset(Copy(params, flags))};
}

extern "C" config_writedriver* config_writedriver_psetinit2(const CONFIGMSG_PSET_PARAMS* params) {
  if (params == nullptr || params->host == nullptr || params->siedn == nullptr) return nullptr;
  auto* w = new Writer;
  w->pset = Copy(params, 0);
  w->base = {Store, FreeWriter, Remove, w};
  return &w->base;
}
