// The hosted-domain map over the two directory layouts.

#include "domainmap.h"
#include "internal/ldfilter.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Answers domain lookups by searching the directory and turning the matching entry into a
// caller-owned snapshot. The exported functions check arguments, call Load and hand out copies,
// while Load picks one of four searches from the layout and the kind of key. Settings stay
// unchanged once a map is made; the text of the last initialisation failure is the one piece of
// process-wide state, guarded by a mutex. Exceptions are caught before they reach C callers and
// become error codes or null. A map must exist before any lookup, and each located domain has to
// be released separately.
struct DomainMap {
  LdPoolCtx* pool = nullptr;
  bool owns_pool = false;
  int schema = 1;
  std::string root;
};

// Holds no reference to the LDAP message or the map it came from. The attributes keep the order
// and spelling the directory returned, so they are searched ignoring case.
struct DomainHandle {
  std::string name;
  std::string ns;
  std::vector<std::pair<std::string, std::vector<std::string>>> attrs;
};

namespace dmap {
namespace {

std::mutex g_reason_mu;
char g_reason[512] = "no error";

// Text longer than 511 bytes is cut to fit the buffer.
void SetReason(const std::string& text) {
  std::lock_guard<std::mutex> lk(g_reason_mu);
  snprintf(g_reason, sizeof g_reason, "%s", text.c_str());
}

char* Dup(const std::string& s) { return strdup(s.c_str()); }

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 0x7F.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

using ldappool::EscapeFilterValue;

// RFC 4514 escaping of an attribute value in a DN.
std::string DnValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    bool special = strchr(",+\"\\<>;=", c) != nullptr || c == '\0' ||
                   (i == 0 && (c == '#' || c == ' ')) || (i + 1 == v.size() && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

struct MsgFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using Msg = std::unique_ptr<LDAPMessage, MsgFree>;

int Search(DomainMap* map, const std::string& base, int scope, const std::string& filter,
           Msg* out) {
  LDAPMessage* res = nullptr;
  int rc = LdPool_Search_Ext_S(map->pool, base.c_str(), scope, filter.c_str(), nullptr, 0,
                               nullptr, nullptr, nullptr, 0, &res);
  // Takes over whatever result came back, even beside an error code, so that the caller's Msg
  // frees it on every path.
  out->reset(res);
  return rc;
}

std::unique_ptr<DomainHandle> FromEntry(LDAPMessage* entry) {
  auto h = std::make_unique<DomainHandle>();
  BerElement* pos = nullptr;
  char* attr = nullptr;
  int rc = LdPool_First_Attribute(entry, &pos, &attr);
  while (rc == LDAP_SUCCESS && attr) {
    struct berval** vals = nullptr;
    std::vector<std::string> list;
    // When the values cannot be read, the attribute is still recorded with an empty list, which
    // later reads the same as having no value.
    if (LdPool_Get_Values_Len(entry, attr, &vals) == LDAP_SUCCESS) {
      for (int i = 0; vals[i]; ++i) list.emplace_back(vals[i]->bv_val, vals[i]->bv_len);
      ldap_value_free_len(vals);
    }
    h->attrs.emplace_back(attr, std::move(list));
    ldap_memfree(attr);
    rc = LdPool_Next_Attribute(entry, pos, &attr);
  }
  // The 0 leaves the underlying buffer alone, since it belongs to the message; only the cursor is
  // freed.
  if (pos) ber_free(pos, 0);
  // A failure part way through discards the attributes gathered so far, so a handle never holds a
  // silently shortened entry.
  if (rc != LDAP_SUCCESS) return nullptr;
  return h;
}

// The pointer reaches into the handle and dies with it.
const std::vector<std::string>* Values(const DomainHandle* h, const char* name) {
  for (auto& [attr, vals] : h->attrs)
    if (strcasecmp(attr.c_str(), name) == 0) return &vals;
  return nullptr;
}

std::string FirstValue(const DomainHandle* h, const char* name) {
  auto* v = Values(h, name);
  return v && !v->empty() ? (*v)[0] : std::string();
}

// The DNS name of a DC tree entry below the root, or empty when it is not one.
std::string NameFromDcDn(const char* dn, const std::string& root) {
  LDAPDN entry_dn = nullptr, root_dn = nullptr;
  std::string name;
  if (ldap_str2dn(dn, &entry_dn, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS &&
      ldap_str2dn(root.c_str(), &root_dn, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && entry_dn) {
    // Counts the RDNs of both names; the ones in front of the root form the domain. With root
    // "o=x", the entry "dc=a,dc=b,o=x" gives n = 3 and r = 1, so the first two RDNs yield "a.b".
    // The root itself gives no name. Only the counts are compared, which relies on the entry
    // having been found under the root.
    int n = 0, r = 0;
    while (entry_dn[n]) ++n;
    while (root_dn && root_dn[r]) ++r;
    bool ok = n > r;
    for (int i = 0; ok && i < n - r; ++i) {
      LDAPRDN rdn = entry_dn[i];
      // Refuses an RDN with several attributes. The separate length test is needed because
      // comparing only bv_len characters would let "d" pass for "dc".
      if (!rdn[0] || rdn[1] || strncasecmp(rdn[0]->la_attr.bv_val, "dc", rdn[0]->la_attr.bv_len) ||
          rdn[0]->la_attr.bv_len != 2) {
        ok = false;
        break;
      }
      if (!name.empty()) name += '.';
      name.append(rdn[0]->la_value.bv_val, rdn[0]->la_value.bv_len);
    }
    if (!ok) name.clear();
  }
  if (entry_dn) ldap_dnfree(entry_dn);
  if (root_dn) ldap_dnfree(root_dn);
  return Lower(name);
}

// Finds the domain; nullptr with *err set when it is not there.
std::unique_ptr<DomainHandle> Load(DomainMap* map, int lookup, const std::string& key, int* err) {
  *err = DMAP_ERR_NOT_FOUND;
  if (key.empty()) {
    *err = DMAP_ERR_ARGUMENT;
    return nullptr;
  }
  Msg res;
  int rc;
  if (lookup == DMAP_LOOKUP_NAME && map->schema == 1) {
    // In schema 1 the name alone determines the entry's DN, so one base read is enough. A name
    // with an empty label, such as "a..b", has no DN and counts as not found.
    char* dn = dns_to_domain_dn(key.c_str(), map->root.c_str());
    if (!dn) return nullptr;
    rc = Search(map, dn, LDAP_SCOPE_BASE, "(objectClass=inetDomain)", &res);
    free(dn);
  } else if (lookup == DMAP_LOOKUP_NAME) {
    // In schema 2 the name is an attribute, so the subtree is searched. Escaping keeps characters
    // such as '*' or ')' in the key from changing the filter.
    rc = Search(map, map->root, LDAP_SCOPE_SUBTREE,
                "(&(objectClass=organization)(vornPreferredDomain=" + EscapeFilterValue(key) + "))",
                &res);
  } else if (lookup == DMAP_LOOKUP_DN && map->schema == 1) {
    rc = Search(map, map->root, LDAP_SCOPE_SUBTREE,
                "(&(objectClass=inetDomain)(inetDomainBaseDN=" + EscapeFilterValue(key) + "))", &res);
  } else if (lookup == DMAP_LOOKUP_DN) {
    // Here the key is itself the entry's DN. The presence test on vornPreferredDomain keeps an
    // organisation that hosts no domain from matching.
    rc = Search(map, key, LDAP_SCOPE_BASE,
                "(&(objectClass=organization)(vornPreferredDomain=*))", &res);
  } else {
    *err = DMAP_ERR_ARGUMENT;
    return nullptr;
  }
  // A missing base entry or a malformed DN means there is no such domain, so both keep the
  // not-found code instead of reporting a directory error.
  if (rc == LDAP_NO_SUCH_OBJECT || rc == LDAP_INVALID_DN_SYNTAX) return nullptr;
  if (rc != LDAP_SUCCESS) {
    *err = DMAP_ERR_LDAP;
    return nullptr;
  }
  LDAPMessage* entry = nullptr;
  // If several entries match, the first one returned is used.
  if (LdPool_First_Entry(res.get(), &entry) != LDAP_SUCCESS || !entry) return nullptr;
  char* dn = nullptr;
  if (LdPool_Get_DN(entry, &dn) != LDAP_SUCCESS) {
    *err = DMAP_ERR_LDAP;
    return nullptr;
  }
  std::string entry_dn = dn;
  ldap_memfree(dn);
  auto h = FromEntry(entry);
  if (!h) {
    *err = DMAP_ERR_LDAP;
    return nullptr;
  }
  if (map->schema == 1) {
    h->ns = FirstValue(h.get(), "inetDomainBaseDN");
    // A lookup by name already has the domain name in its key. A lookup by namespace has to
    // rebuild it from the DN of the entry found.
    h->name = lookup == DMAP_LOOKUP_NAME ? Lower(key) : NameFromDcDn(entry_dn.c_str(), map->root);
  } else {
    h->ns = entry_dn;
    // With several preferred domains the first value becomes the name, which may differ from the
    // one looked up.
    h->name = FirstValue(h.get(), "vornPreferredDomain");
  }
  // A DC node without a namespace is not a hosted domain.
  if (h->ns.empty() || h->name.empty()) return nullptr;
  *err = 0;
  return h;
}

// An unknown kind sets *err, while a failed copy leaves it untouched. verifypass_dmap_get_base_dn
// relies on that difference to recognise lack of memory.
char* BaseDn(const DomainHandle* h, int kind, int* err) {
  if (kind == DMAP_BASEDN_NAMESPACE) return Dup(h->ns);
  if (kind == DMAP_BASEDN_USERS) return Dup("ou=People," + h->ns);
  *err = DMAP_ERR_ARGUMENT;
  return nullptr;
}

char** CopyList(const std::vector<std::string>& vals) {
  // The zeroed extra slot ends the list, and also ends it early while it is being filled, so a
  // half-built list can go to dmap_free_values.
  char** list = static_cast<char**>(calloc(vals.size() + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < vals.size(); ++i) {
    list[i] = Dup(vals[i]);
    if (!list[i]) {
      dmap_free_values(list);
      return nullptr;
    }
  }
  return list;
}

}  // namespace
}  // namespace dmap

using namespace dmap;

extern "C" {

dmap_parameters* dmap_initialize_parameters(LdPoolCtx* pool) {
  auto* p = static_cast<dmap_parameters*>(calloc(1, sizeof(dmap_parameters)));
  if (!p) return nullptr;
  p->pool = pool;
  p->schema_version = 1;
  return p;
}

void dmap_free_parameters(dmap_parameters* params) {
  if (!params) return;
  free(params->host);
  free(params->binddn);
  free(params->bindcred);
  free(params->root);
  free(params);
}

DomainMap* dmap_initialize_domain_map(const dmap_parameters* params, void* /*debug*/) {
  if (!params) {
    SetReason("no parameters");
    return nullptr;
  }
  if (!params->root || !*params->root) {
    SetReason("no domain root configured");
    return nullptr;
  }
  try {
    auto map = std::make_unique<DomainMap>();
    map->schema = params->schema_version == 1 ? 1 : 2;
    map->root = params->root;
    map->pool = params->pool;
    if (!map->pool) {
      if (!params->host || !*params->host) {
        SetReason("no directory pool and no directory host");
        return nullptr;
      }
      int rc = LdPoolCtx_New(params->binddn, params->bindcred, params->host, nullptr, nullptr,
                             params->port, 1, 8, -1, -1, -1, 3, 3, 1, &map->pool);
      if (rc != LDAP_SUCCESS) {
        SetReason(std::string("cannot connect to ") + params->host + ": " + ldap_err2string(rc));
        return nullptr;
      }
      // Set only once the pool exists. DomainMap has no destructor that closes it, so the failure
      // path below and dmap_dispose_domain_map do so when this flag is set.
      map->owns_pool = true;
    }
    Msg res;
    // Reads the root once, so a wrong root or an unreadable directory shows up here and not at the
    // first lookup.
    int rc = Search(map.get(), map->root, LDAP_SCOPE_BASE, "(objectClass=*)", &res);
    if (rc != LDAP_SUCCESS) {
      SetReason("cannot read the domain root " + map->root + ": " + ldap_err2string(rc));
      if (map->owns_pool) LdPoolCtx_Delete(map->pool);
      return nullptr;
    }
    return map.release();
  } catch (...) {
    SetReason("out of memory");
    return nullptr;
  }
}

void dmap_dispose_domain_map(DomainMap* map, void* /*debug*/) {
  if (!map) return;
  // A pool passed in through the parameters stays open, as it belongs to the caller.
  if (map->owns_pool) LdPoolCtx_Delete(map->pool);
  delete map;
}

const char* domainMap_err2string(int code) {
  switch (code) {
    case 0: {
      std::lock_guard<std::mutex> lk(g_reason_mu);
      return g_reason;
    }
    case DMAP_ERR_ARGUMENT:
      return "missing or bad argument";
    case DMAP_ERR_NOT_FOUND:
      return "domain not found";
    case DMAP_ERR_LDAP:
      return "directory error";
    case DMAP_ERR_NO_MEMORY:
      return "out of memory";
    case DMAP_ERR_NO_VALUE:
      return "the domain has no such value";
    case DMAP_ERR_NO_ROOT:
      return "no domain root configured";
    default:
      return "unknown domain map error";
  }
}

int dmap_locate_domain(DomainMap* map, const char* name, size_t length, DomainHandle** handle,
                       void* /*debug*/, int* err) {
  // Preset so that a missing argument needs no branch of its own. Load overwrites it, with 0 when
  // the domain is found.
  int code = DMAP_ERR_ARGUMENT;
  if (handle) *handle = nullptr;
  if (map && name && handle) {
    try {
      // Reads at most length bytes, so name need not be terminated, and stops at an earlier NUL. A
      // length of 0 gives an empty key, which Load rejects as a bad argument.
      auto h = Load(map, DMAP_LOOKUP_NAME, std::string(name, strnlen(name, length)), &code);
      if (h) *handle = h.release();
    } catch (...) {
      code = DMAP_ERR_NO_MEMORY;
    }
  }
  if (err) *err = code;
  return code;
}

int dmap_get_values_copy(DomainHandle* domain, const char* attribute, char*** values, int* count,
                         int /*index*/, void* /*debug*/) {
  if (values) *values = nullptr;
  if (count) *count = 0;
  if (!domain || !attribute || !values) return DMAP_ERR_ARGUMENT;
  auto* v = Values(domain, attribute);
  // An attribute recorded with no values gets the same answer as one that is absent.
  if (!v || v->empty()) return DMAP_ERR_NO_VALUE;
  *values = CopyList(*v);
  if (!*values) return DMAP_ERR_NO_MEMORY;
  if (count) *count = static_cast<int>(v->size());
  return 0;
}

void dmap_free_values(char** values) {
  if (!values) return;
  for (char** v = values; *v; ++v) free(*v);
  free(values);
}

void dmap_release_domain(DomainHandle* domain) { delete domain; }

const char* dmap_get_canonical_name(DomainHandle* domain) {
  return domain ? domain->name.c_str() : nullptr;
}

char* verifypass_dmap_get_base_dn(DomainMap* map, int lookup, const char* key,
                                  DomainHandle** handle, int kind, int* err) {
  int code = DMAP_ERR_ARGUMENT;
  char* dn = nullptr;
  if (handle) *handle = nullptr;
  if (map && key) {
    try {
      auto h = Load(map, lookup, key, &code);
      if (h) {
        dn = BaseDn(h.get(), kind, &code);
        // Load left the code at 0 and BaseDn did not change it, so the only thing that can have
        // failed is the copy of the text.
        if (!dn && code == 0) code = DMAP_ERR_NO_MEMORY;
        // Ownership passes to the caller only along with a DN; otherwise the snapshot is freed
        // here and *handle stays null.
        if (dn && handle) *handle = h.release();
      }
    } catch (...) {
      code = DMAP_ERR_NO_MEMORY;
    }
  }
  if (err) *err = dn ? 0 : code;
  return dn;
}

int verifypass_dmap_get_values(DomainMap* map, int lookup, const char* key,
                               DomainHandle** handle, const char* attribute, int /*reserved*/,
                               char*** values) {
  if (handle) *handle = nullptr;
  if (values) *values = nullptr;
  if (!map || !key || !attribute || !values) return DMAP_ERR_ARGUMENT;
  try {
    int code;
    auto h = Load(map, lookup, key, &code);
    if (!h) return code;
    // The list is made of copies, so it stays valid after the handle is released, or freed here
    // when the caller asked for none.
    code = dmap_get_values_copy(h.get(), attribute, values, nullptr, 0, nullptr);
    if (code == 0 && handle) *handle = h.release();
    return code;
  } catch (...) {
    return DMAP_ERR_NO_MEMORY;
  }
}

char* dns_to_domain_dn(const char* domain, const char* root) {
  if (!domain || !*domain || !root || !*root) return nullptr;
  try {
    std::string dn, label;
    std::string text = domain;
    size_t start = 0;
    for (;;) {
      size_t dot = text.find('.', start);
      label = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      // Catches a leading, doubled or trailing dot. For "a." the second pass starts at the end of
      // the text and gets an empty label.
      if (label.empty()) return nullptr;
      dn += "dc=" + DnValue(label) + ",";
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    // The root is already a DN and is appended unescaped: "a.b" with root "o=x" gives
    // "dc=a,dc=b,o=x".
    return Dup(dn + root);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
