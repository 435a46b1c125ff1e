// Password verification: a simple bind as the user's entry, the authentication policy,
// proxy authorisation and the users' base DNs.

#include "verifypass.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "config.h"
#include "internal/ldfilter.h"
#include "ldappool.h"

namespace vpass {
namespace {

constexpr const char* kInvalidLogin = "Invalid login";
constexpr const char* kInvalidUser = "Invalid user id";
constexpr const char* kNoPassword = "Password required";
constexpr const char* kInactive = "Account inactive";
constexpr const char* kDeleted = "Account deleted";
constexpr const char* kUnavailable = "Directory unavailable";
constexpr const char* kNoDomain = "Unknown domain";
constexpr const char* kNoBase = "No base DN configured";
constexpr const char* kNoClearText = "No clear-text password";
constexpr const char* kNoMemory = "Out of memory";
constexpr const char* kNotAuthorized = "Not authorized to act as the requested user";

constexpr int kNetTimeout = 10;  // seconds to make a connection
constexpr int kOpTimeout = 30;   // seconds for a bind

struct Settings {
  std::string host;
  int port = 389;
  std::string basedn;
  std::string binddn;
  std::string bindcred;
  bool hosted = false;
  std::string default_domain;
  int schema = 1;
  std::string root;

  std::mutex mu;  // guards the late opening of pool and map
  LdPoolCtx* pool = nullptr;
  DomainMap* map = nullptr;

  ~Settings() {
    if (map) dmap_dispose_domain_map(map, nullptr);
    if (pool) LdPoolCtx_Delete(pool);
  }
};

std::unique_ptr<Settings> g_settings;

std::string Str(const char* name, const char* def = nullptr) {
  const char* v = config_get_string(config_getdefaultcache(), name, def);
  return v ? v : "";
}

std::string StrOr(const char* name, const char* fallback) {
  std::string v = Str(name);
  return v.empty() ? Str(fallback) : v;
}

void SetMessage(const char** out, const char* text) {
  if (out) *out = text;
}

using ldappool::EscapeFilterValue;

// The same host list as the pool's: names, host:port pairs or URLs.
std::string Uris(const Settings& s) {
  std::istringstream in(s.host);
  std::string word, uris;
  while (in >> word) {
    if (!uris.empty()) uris += ' ';
    if (word.find("://") != std::string::npos)
      uris += word;
    else if (word.find(':') != std::string::npos)
      uris += "ldap://" + word;
    else
      uris += "ldap://" + word + ":" + std::to_string(s.port);
  }
  return uris;
}

int OpenPool(Settings* s) {
  if (s->pool) return LDAP_SUCCESS;
  LdPoolCtx* pool = nullptr;
  int rc = LdPoolCtx_New(s->binddn.c_str(), s->bindcred.c_str(), s->host.c_str(),
                         s->basedn.empty() ? nullptr : s->basedn.c_str(), nullptr, s->port, 1, 8,
                         -1, kNetTimeout, kOpTimeout, 3, LDAP_VERSION3, 0, &pool);
  if (rc != LDAP_SUCCESS) return rc;
  s->pool = pool;
  if (s->hosted && !s->root.empty()) {
    dmap_parameters* params = dmap_initialize_parameters(pool);
    if (params) {
      params->schema_version = s->schema;
      params->root = strdup(s->root.c_str());
      s->map = dmap_initialize_domain_map(params, nullptr);
      dmap_free_parameters(params);
    }
  }
  return LDAP_SUCCESS;
}

// The settings with an open pool, or NULL (with *message) when there are none.
Settings* Ready(const char** message) {
  Settings* s = g_settings.get();
  if (!s) {
    SetMessage(message, kUnavailable);
    return nullptr;
  }
  std::lock_guard<std::mutex> lk(s->mu);
  if (OpenPool(s) != LDAP_SUCCESS) {
    SetMessage(message, kUnavailable);
    return nullptr;
  }
  return s;
}

bool Canonical(const char* user, std::string* out) {
  const char* c = user ? auth_canonifyid(user, 0) : nullptr;
  if (!c) return false;
  out->assign(c);
  return true;
}

// Splits a canonical login into uid and hosted domain.
void Split(const Settings& s, const std::string& login, std::string* uid, std::string* domain) {
  domain->clear();
  if (!s.hosted) {
    *uid = login;
    return;
  }
  size_t at = login.find('@');
  if (at == std::string::npos) {
    *uid = login;
    *domain = s.default_domain;
  } else {
    *uid = login.substr(0, at);
    *domain = login.substr(at + 1);
  }
}

bool UserBase(Settings& s, const std::string& domain, std::string* base, const char** message) {
  if (!s.hosted || domain.empty()) {
    if (s.hosted && !s.default_domain.empty())
      return UserBase(s, s.default_domain, base, message);
    if (s.basedn.empty()) {
      SetMessage(message, kNoBase);
      return false;
    }
    *base = s.basedn;
    return true;
  }
  int err = 0;
  char* dn = s.map ? verifypass_dmap_get_base_dn(s.map, DMAP_LOOKUP_NAME, domain.c_str(), nullptr,
                                                 DMAP_BASEDN_USERS, &err)
                   : nullptr;
  if (!dn) {
    SetMessage(message, kNoDomain);
    return false;
  }
  base->assign(dn);
  free(dn);
  return true;
}

struct Result {
  LDAPMessage* msg = nullptr;
  ~Result() {
    if (msg) ldap_msgfree(msg);
  }
};

// The one entry of uid below base; NULL with a message otherwise.
LDAPMessage* FindUser(Settings& s, const std::string& uid, const std::string& base,
                      char** attrs, Result* res, const char** message) {
  std::string filter = "(uid=" + EscapeFilterValue(uid) + ")";
  int rc = LdPool_Search_S(s.pool, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attrs, 0,
                           &res->msg);
  if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_OBJECT) {
    SetMessage(message, kUnavailable);
    return nullptr;
  }
  int count = 0;
  if (!res->msg || LdPool_Count_Entries(res->msg, &count) != LDAP_SUCCESS || count != 1) {
    SetMessage(message, kInvalidLogin);
    return nullptr;
  }
  LDAPMessage* entry = nullptr;
  LdPool_First_Entry(res->msg, &entry);
  if (!entry) SetMessage(message, kInvalidLogin);
  return entry;
}

bool HasValue(LDAPMessage* entry, const char* attr, const char* value) {
  char** values = nullptr;
  if (LdPool_Get_Values(entry, attr, &values) != LDAP_SUCCESS || !values) return false;
  bool found = false;
  for (char** v = values; *v && !found; ++v) found = strcasecmp(*v, value) == 0;
  ldap_value_free(values);
  return found;
}

const char* PolicyRefusal(LDAPMessage* entry) {
  for (const char* attr : {"ovkStatus", "inetUserStatus"}) {
    if (HasValue(entry, attr, "deleted")) return kDeleted;
    if (HasValue(entry, attr, "inactive")) return kInactive;
  }
  return nullptr;
}

// The hosted domain whose namespace holds dn, or empty.
std::string DomainOfDn(Settings& s, const char* dn) {
  if (!s.hosted || !s.map || !dn) return "";
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed) return "";
  std::string name;
  for (int i = 1; parsed[i] && name.empty(); ++i) {
    char* suffix = nullptr;
    if (ldap_dn2str(&parsed[i], &suffix, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !suffix)
      continue;
    DomainHandle* h = nullptr;
    int err = 0;
    char* ns = verifypass_dmap_get_base_dn(s.map, DMAP_LOOKUP_DN, suffix, &h,
                                           DMAP_BASEDN_NAMESPACE, &err);
    free(ns);
    if (err == 0 && h) {
      const char* n = dmap_get_canonical_name(h);
      if (n) name = n;
    }
    if (h) dmap_release_domain(h);
    ldap_memfree(suffix);
  }
  ldap_dnfree(parsed);
  return name;
}

int MakeAttrs(Settings& s, LDAPMessage* entry, userattrs** out, const char** message) {
  if (!out) return 0;
  *out = nullptr;
  char** uids = nullptr;
  char* dn = nullptr;
  LdPool_Get_Values(entry, "uid", &uids);
  LdPool_Get_DN(entry, &dn);
  if (!uids || !uids[0] || !dn) {
    if (uids) ldap_value_free(uids);
    if (dn) ldap_memfree(dn);
    SetMessage(message, kInvalidLogin);
    return 1;
  }
  std::string domain = DomainOfDn(s, dn);
  std::string id = uids[0];
  if (!domain.empty()) id += "@" + domain;
  auto* a = static_cast<userattrs*>(calloc(1, sizeof(userattrs)));
  if (a) {
    a->uid = strdup(id.c_str());
    a->dn = strdup(dn);
    a->domain = domain.empty() ? nullptr : strdup(domain.c_str());
  }
  ldap_value_free(uids);
  ldap_memfree(dn);
  if (!a || !a->uid || !a->dn || (!domain.empty() && !a->domain)) {
    userattrs_free(a);
    SetMessage(message, kNoMemory);
    return 1;
  }
  *out = a;
  return 0;
}

// A simple bind as dn on a connection of its own that follows no referrals.
int BindAs(const Settings& s, const char* dn, const char* password, size_t length) {
  LDAP* ld = nullptr;
  std::string uris = Uris(s);
  int rc = ldap_initialize(&ld, uris.c_str());
  if (rc != LDAP_SUCCESS) return rc;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  struct timeval net = {kNetTimeout, 0};
  struct timeval op = {kOpTimeout, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &net);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &op);
  struct berval cred;
  cred.bv_val = const_cast<char*>(password);
  cred.bv_len = length;
  rc = ldap_sasl_bind_s(ld, dn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return rc;
}

int Verify(const char* user, userattrs** attrs_out, const char* password, int length,
           const char** message) {
  std::string login, uid, domain, base;
  if (!Canonical(user, &login)) {
    SetMessage(message, kInvalidUser);
    return 1;
  }
  size_t n = password ? (length < 0 ? strlen(password) : static_cast<size_t>(length)) : 0;
  if (n == 0 || memchr(password, '\0', n)) {
    SetMessage(message, n == 0 ? kNoPassword : kInvalidLogin);
    return 1;
  }
  Settings* s = Ready(message);
  if (!s) return 1;
  Split(*s, login, &uid, &domain);
  if (!UserBase(*s, domain, &base, message)) return 1;
  const char* attrs[] = {"uid", "ovkStatus", "inetUserStatus", nullptr};
  Result res;
  LDAPMessage* entry = FindUser(*s, uid, base, const_cast<char**>(attrs), &res, message);
  if (!entry) return 1;
  char* dn = nullptr;
  if (LdPool_Get_DN(entry, &dn) != LDAP_SUCCESS || !dn) {
    SetMessage(message, kInvalidLogin);
    return 1;
  }
  int rc = BindAs(*s, dn, password, n);
  ldap_memfree(dn);
  if (rc != LDAP_SUCCESS) {
    SetMessage(message, rc == LDAP_INVALID_CREDENTIALS ? kInvalidLogin : kUnavailable);
    return 1;
  }
  if (const char* refusal = PolicyRefusal(entry)) {
    SetMessage(message, refusal);
    return 1;
  }
  return MakeAttrs(*s, entry, attrs_out, message);
}

// The user's entry with the policy applied; NULL with a message otherwise.
LDAPMessage* PolicyEntry(Settings& s, const char* user, char** attrs, Result* res,
                         const char** message) {
  std::string login, uid, domain, base;
  if (!Canonical(user, &login)) {
    SetMessage(message, kInvalidUser);
    return nullptr;
  }
  Split(s, login, &uid, &domain);
  if (!UserBase(s, domain, &base, message)) return nullptr;
  LDAPMessage* entry = FindUser(s, uid, base, attrs, res, message);
  if (!entry) return nullptr;
  if (const char* refusal = PolicyRefusal(entry)) {
    SetMessage(message, refusal);
    return nullptr;
  }
  return entry;
}

int GetPass(const char* user, userattrs** attrs, char** password_out, const char** message) {
  Settings* s = Ready(message);
  if (!s) return 1;
  const char* names[] = {"uid", "userPassword", "ovkStatus", "inetUserStatus", nullptr};
  Result res;
  LDAPMessage* entry = PolicyEntry(*s, user, const_cast<char**>(names), &res, message);
  if (!entry) return 1;
  struct berval** values = nullptr;
  LdPool_Get_Values_Len(entry, "userPassword", &values);
  char* copy = nullptr;
  bool clear = false;
  if (values && values[0] && values[0]->bv_len > 0) {
    const struct berval* v = values[0];
    bool scheme = v->bv_val[0] == '{' && memchr(v->bv_val, '}', v->bv_len) != nullptr;
    clear = !scheme && !memchr(v->bv_val, '\0', v->bv_len);
    if (clear) {
      copy = static_cast<char*>(malloc(v->bv_len + 1));
      if (copy) {
        memcpy(copy, v->bv_val, v->bv_len);
        copy[v->bv_len] = '\0';
      }
    }
  }
  if (values) ldap_value_free_len(values);
  if (!clear || !copy) {
    SetMessage(message, clear ? kNoMemory : kNoClearText);
    return 1;
  }
  if (attrs && MakeAttrs(*s, entry, attrs, message) != 0) {
    explicit_bzero(copy, strlen(copy));
    free(copy);
    return 1;
  }
  *password_out = copy;
  return 0;
}

}  // namespace
}  // namespace vpass

using namespace vpass;

extern "C" {

int verifypass_init(void* context) {
  (void)context;
  try {
    auto s = std::make_unique<Settings>();
    s->host = StrOr("local.authldaphost", "local.ugldaphost");
    int port = config_get_int(config_getdefaultcache(), "local.authldapport", 0);
    if (port <= 0) port = config_get_int(config_getdefaultcache(), "local.ugldapport", 389);
    s->port = port > 0 ? port : 389;
    s->basedn = StrOr("local.authldapbasedn", "local.ugldapbasedn");
    s->binddn = StrOr("local.authldapbinddn", "local.ugldapbinddn");
    s->bindcred = StrOr("local.authldapbindcred", "local.ugldapbindcred");
    if (s->binddn.empty() || s->bindcred.empty()) {
      s->binddn = Str("local.enduseradmindn");
      s->bindcred = Str("local.enduseradmincred");
    }
    s->hosted = config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0);
    s->default_domain = Str("service.defaultdomain");
    s->schema = config_get_int(config_getdefaultcache(), "local.schemaversion", 1);
    s->root = Str(s->schema == 2 ? "service.schema2root" : "service.dcroot");
    g_settings.reset();
    if (s->host.empty()) return 1;
    int rc = OpenPool(s.get());
    g_settings = std::move(s);
    return rc;
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

int verifypass(const char* user, const struct login_params* params, userattrs** attrs_out,
               const char* password, int length, void* context, const char** message_out) {
  (void)params;
  (void)context;
  if (attrs_out) *attrs_out = nullptr;
  try {
    return Verify(user, attrs_out, password, length, message_out);
  } catch (...) {
    SetMessage(message_out, kNoMemory);
    return 1;
  }
}

int verifypass_getpass(const char* user, void* vcontext, userattrs** attrs, char** password_out,
                       void* context, const char** message_out) {
  (void)vcontext;
  (void)context;
  if (attrs) *attrs = nullptr;
  if (!password_out) return 1;
  *password_out = nullptr;
  try {
    return GetPass(user, attrs, password_out, message_out);
  } catch (...) {
    SetMessage(message_out, kNoMemory);
    return 1;
  }
}

int verifypass_set(const char* user, const char* password, int length, int flags) {
  (void)user;
  (void)password;
  (void)length;
  (void)flags;
  return 0;
}

DomainMap* verifypass_get_dmap(void) {
  Settings* s = g_settings.get();
  if (!s) return nullptr;
  std::lock_guard<std::mutex> lk(s->mu);
  OpenPool(s);
  return s->map;
}

void userattrs_free(userattrs* attrs) {
  if (!attrs) return;
  free(attrs->uid);
  free(attrs->dn);
  free(attrs->domain);
  free(attrs);
}

int check_authpolicy(const struct login_params* params, userattrs** attrs_out, LDAPMessage* entry,
                     int flags, const char** message_out) {
  (void)params;
  (void)flags;
  if (attrs_out) *attrs_out = nullptr;
  if (!entry) {
    SetMessage(message_out, kInvalidLogin);
    return 1;
  }
  try {
    if (const char* refusal = PolicyRefusal(entry)) {
      SetMessage(message_out, refusal);
      return 1;
    }
    Settings* s = Ready(message_out);
    if (!s) return 1;
    return MakeAttrs(*s, entry, attrs_out, message_out);
  } catch (...) {
    SetMessage(message_out, kNoMemory);
    return 1;
  }
}

int check_proxyauth(const char* authenticated, const char* requested, int flags,
                    userattrs** attrs_out, const char** message_out) {
  (void)flags;
  if (attrs_out) *attrs_out = nullptr;
  try {
    std::string authn, req;
    if (!Canonical(authenticated, &authn) || !Canonical(requested, &req)) {
      SetMessage(message_out, kInvalidUser);
      return 1;
    }
    std::string admin = Str("service.siteadmin.userid");
    bool allowed = strcasecmp(authn.c_str(), req.c_str()) == 0 ||
                   (!admin.empty() && strcasecmp(authn.c_str(), admin.c_str()) == 0);
    if (!allowed) {
      SetMessage(message_out, kNotAuthorized);
      return 1;
    }
    Settings* s = Ready(message_out);
    if (!s) return 1;
    const char* names[] = {"uid", "ovkStatus", "inetUserStatus", nullptr};
    Result res;
    LDAPMessage* entry = PolicyEntry(*s, req.c_str(), const_cast<char**>(names), &res, message_out);
    if (!entry) return 1;
    return MakeAttrs(*s, entry, attrs_out, message_out);
  } catch (...) {
    SetMessage(message_out, kNoMemory);
    return 1;
  }
}

char* get_domain_basedn(const char* domain, const char** message_out, int flags) {
  (void)flags;
  try {
    Settings* s = Ready(message_out);
    if (!s) return nullptr;
    std::string base;
    if (!UserBase(*s, domain ? domain : "", &base, message_out)) return nullptr;
    char* copy = strdup(base.c_str());
    if (!copy) SetMessage(message_out, kNoMemory);
    return copy;
  } catch (...) {
    SetMessage(message_out, kNoMemory);
    return nullptr;
  }
}

char* auth_canonifyid(const char* identifier, size_t length) {
  thread_local char buffer[129];
  if (!identifier) return nullptr;
  size_t n = length ? strnlen(identifier, length) : strlen(identifier);
  const char* b = identifier;
  const char* e = identifier + n;
  while (b < e && isspace(static_cast<unsigned char>(*b))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(e[-1]))) --e;
  if (e == b || static_cast<size_t>(e - b) >= sizeof buffer) return nullptr;
  for (const char* p = b; p < e; ++p)
    if (iscntrl(static_cast<unsigned char>(*p))) return nullptr;
  memcpy(buffer, b, static_cast<size_t>(e - b));
  buffer[e - b] = '\0';
  return buffer;
}

int auth_checkprotocol(const char* value, const char* protocol) {
  if (value == nullptr || protocol == nullptr) return 1;
  const char* p = value;
  while (*p != '\0') {
    size_t n = strcspn(p, " \t,;$");
    if (n == strlen(protocol) && strncasecmp(p, protocol, n) == 0) return 0;
    p += n;
    if (*p != '\0') ++p;
  }
  return 1;
}

char* beautify_string(const char* text) {
  if (!text) return nullptr;
  char* copy = strdup(text);
  if (!copy) return nullptr;
  for (char* p = copy; *p; ++p)
    if (!isprint(static_cast<unsigned char>(*p))) *p = '?';
  return copy;
}

int login_is_siteadmin(const char* login) {
  std::string admin = Str("service.siteadmin.userid");
  std::string given;
  if (admin.empty() || !Canonical(login, &given)) return 0;
  return strcasecmp(given.c_str(), admin.c_str()) == 0 ? 1 : 0;
}

}  // extern "C"
