// Creating hosted domains in the directory, and the single-entry lookups it uses.

#include "ovk_provision.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/dirlink_internal.h"
#include "ovk_dn.h"
#include "ovk_searchinfo.h"

extern "C" {
// The class ovkCalendarDomain must stay in both lists: ovkEntry_isCalendarDomain looks for it, and
// without it a second create call would treat a domain made here as one still lacking the calendar
// service. The closing nullptr is needed because AddList passes the array on without a count.
const char* const gObjectClassValues_schema1[] = {
    "top", "domain", "inetDomain", "qzManagedDomain", "inetDomainAuthInfo", "ovkCalendarDomain",
    nullptr};
const char* const gObjectClassValues_schema2[] = {"top",
                                                  "inetdomainauthinfo",
                                                  "vornismanagedorganization",
                                                  "vornnamespace",
                                                  "vornmanagedorganization",
                                                  "organization",
                                                  "ovkCalendarDomain",
                                                  nullptr};
// Fallback for the configuration key domain.default.acl. It is stored in new schema 1 domain
// entries as the domainAccess item of the extended preferences.
const char* const gDomainDefaultAcl = "@@d^a^slfrwd^g;anonymous^a^r^g;@^a^s^g";
}

using namespace dirlink;

namespace {

// RFC 4514 escaping of an attribute value placed into a DN.
std::string DnValue(const std::string& v) {
  // Works on one RDN value, not a whole DN, since the separators of a DN would be escaped too. For
  // example "a,b" becomes "a\,b" and "#x" becomes "\#x", while a "#" further in stays as it is.
  // Blanks are escaped only at either end.
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (strchr(",+\"\\<>;=", c) || (i == 0 && (c == '#' || c == ' ')) ||
        (i + 1 == v.size() && c == ' '))
      out += '\\';
    out += c;
  }
  return out;
}

// A name that becomes a whole RDN value of a domain DN: the DN walk splits at every
// comma, so a name holding a DN special character is refused rather than escaped.
bool PlainRdnValue(const char* v) {
  // The test for an empty text has to come first, as v[strlen(v) - 1] would otherwise read before
  // the start of the text. v must not be NULL.
  return *v && !strpbrk(v, ",+\"\\<>;=") && v[0] != '#' && v[0] != ' ' &&
         v[strlen(v) - 1] != ' ';
}

// Attribute ids of the name table, with their names so that entries are right also
// before ovkAttribute_prime.
struct Attr {
  // -1 marks an attribute without an id, which is then identified by its name alone, as kOu is.
  int id;
  const char* name;
};
constexpr Attr kDc = {53, "dc"};
constexpr Attr kO = {59, "o"};
constexpr Attr kOu = {-1, "ou"};
constexpr Attr kObjectClass = {54, "objectclass"};
constexpr Attr kStatus = {21, "ovkStatus"};
constexpr Attr kBaseDn = {52, "inetdomainbasedn"};
constexpr Attr kExtendedPrefs = {41, "ovkExtendedDomainPrefs"};
constexpr Attr kDomainStatus = {60, "inetdomainstatus"};
constexpr Attr kUniqueAttrs = {61, "vornnamespaceuniqueattrs"};
constexpr Attr kPreferredDomain = {55, "vornpreferreddomain"};
constexpr Attr kServices = {58, "vornRegisteredServiceName"};

// One mode serves both uses of these entries: in a new entry it supplies the values, and in a
// modification it adds values beside those the directory already holds.
constexpr int kAdd = OVK_ATTR_MODE_ADD;

// Takes the vector by value so that it can append the NULL that ends the array. A failure that
// leaves err at 0 is turned into -1, so the rc == 0 chains of the callers never mistake it for
// success.
int Add(ovkEntry* e, const Attr& a, std::vector<const char*> values) {
  values.push_back(nullptr);
  int err = 0;
  if (!ovkEntry_addAttribute_byValues(e, a.id, a.name, kAdd, const_cast<char**>(values.data()),
                                      &err))
    return err ? err : -1;
  return 0;
}

// For constant lists that already end in NULL; Add would need them as a vector.
int AddList(ovkEntry* e, const Attr& a, const char* const* values) {
  int err = 0;
  if (!ovkEntry_addAttribute_byValues(e, a.id, a.name, kAdd, const_cast<char**>(values), &err))
    return err ? err : -1;
  return 0;
}

// Only version 1 counts as schema 1; every other value takes the schema 2 path throughout.
bool IsSchema1(const ovkDirectory* dir) { return dir->schemaVersion == 1; }

// Runs a search that should find at most one entry.
ovkEntry* FindOne(ovkDirectory* dir, int type, const char* base, const char* arg, int* err) {
  // The result has three forms: an entry with *err 0, NULL with *err 0 for nothing found, and NULL
  // with a code for an error. arg may be NULL for search types whose filter takes no argument.
  ovkLdapSearchInfo si;
  char* args[] = {const_cast<char*>(arg), nullptr};
  *err = ovkLdapSearchInfo_init(&si, type, base, nullptr, arg ? args : nullptr);
  array_t* list = nullptr;
  if (*err == 0) *err = ovk_ldap_server_search(&dir->ldapServer, &si, &list);
  ovkLdapSearchInfo_clear(&si);
  ovkEntry* found = nullptr;
  if (*err == 0 && list) {
    if (array_count(list) > 1) {
      *err = 164;
    } else {
      // The entry is taken out of the list before the list is freed, because freeing the list
      // frees the entries in it. From here on the entry belongs to the caller.
      found = static_cast<ovkEntry*>(array_elementat(list, 0));
      array_removeat(list, 0);
    }
  }
  ovkLdapServer_freeEntryList(&list);
  return found;
}

// 1 when an entry exists at dn, 0 when not, -1 with *err on a lookup error.
int Exists(ovkDirectory* dir, const char* dn, int* err) {
  // The error is tested before the pointer, since find_by_dn gives NULL both for a missing entry
  // and for a failed lookup. Reading a failure as "missing" would make the callers try to create
  // nodes that may already exist.
  ovkEntry* e = ovk_directory_find_by_dn(dir, dn, err);
  if (*err != 0) return -1;
  int found = e ? 1 : 0;
  ovkEntry_free(&e);
  return found;
}

// Number of RDNs of a DN text, 0 when it does not parse.
int RdnCount(const char* text) {
  // checkDomainDcNode uses this count to tell CreateMissing how many suffixes belong to the DC
  // root: "o=internet" gives 1, "dc=hosting,o=internet" gives 2.
  ovkDn dn;
  if (!text || ovkDn_init(&dn, text) != 0) return 0;
  int n = static_cast<int>(array_count(dn.rdns));
  ovkDn_clear(&dn);
  return n;
}

// Works on a copy because ovkDn_squeezeString changes its buffer in place. NULL is treated as an
// empty text.
std::string Squeezed(const char* text) {
  std::string s = text ? text : "";
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  ovkDn_squeezeString(buf.data());
  return buf.data();
}

// Creates the missing nodes of dn below its first `keep` suffixes, which must exist;
// make(value, parent) builds and adds one node.
template <class Make>
int CreateMissing(ovkDirectory* dir, const char* text, int keep, Make make) {
  // The suffixes are walked from the shortest up, so that each parent exists before its child is
  // added. With text "dc=example,dc=com,o=internet" and keep 1, "o=internet" is only looked up,
  // then "dc=com,o=internet" and the full text are each created if missing. The first error ends
  // the walk, and nodes made before it stay.
  ovkDn dn;
  int rc = ovkDn_init(&dn, text);
  if (rc != 0) return rc;
  int k = 0;
  for (const char* suffix = ovkDn_readSuffixFirst(&dn); suffix; suffix = ovkDn_readSuffixNext(&dn)) {
    ++k;
    if (k < keep) continue;
    int err = 0;
    int exists = Exists(dir, suffix, &err);
    if (exists < 0) {
      rc = err;
      break;
    }
    if (k == keep) {
      if (!exists) {
        // err is 0 here because the lookup itself succeeded, so a missing root ends the walk with
        // 0 and nothing created. A caller that depends on the target has to look it up afterwards,
        // as ovk_directory_constructNode does.
        rc = err;  // nothing is created under a missing root
        break;
      }
      continue;
    }
    if (exists) continue;
    // The suffix is parsed by itself to get the value of its leftmost RDN; the text after the
    // first comma is the parent. part is cleared only after make has used that value.
    ovkDn part;
    rc = ovkDn_init(&part, suffix);
    if (rc != 0) break;
    const char* comma = strchr(suffix, ',');
    rc = make(ovkDn_getFirstRdnValue(&part), comma ? comma + 1 : "");
    ovkDn_clear(&part);
    if (rc != 0) break;
  }
  ovkDn_clear(&dn);
  return rc;
}

// Only asks whether something matches, so unlike FindOne it accepts several entries. The search
// has no base of its own, and *found is meaningful only when the result is 0.
int HasEntries(ovkDirectory* dir, int type, const char* arg, int* found) {
  ovkLdapSearchInfo si;
  char* args[] = {const_cast<char*>(arg), nullptr};
  int rc = ovkLdapSearchInfo_init(&si, type, nullptr, nullptr, args);
  array_t* list = nullptr;
  if (rc == 0) rc = ovk_ldap_server_search(&dir->ldapServer, &si, &list);
  ovkLdapSearchInfo_clear(&si);
  *found = list && array_count(list) > 0;
  ovkLdapServer_freeEntryList(&list);
  return rc;
}

// The namespace DN that ovk_directory_constructNode would give, without creating it.
char* NamespaceCandidate(ovkDirectory* dir, const char* nameSpace) {
  // These steps must match those of ovk_directory_constructNode, or the overlap test would be made
  // on another DN than the one created. The result is new text; NULL covers failed lookups as well
  // as a namespace that does not parse.
  int err = 0;
  int exists = Exists(dir, nameSpace, &err);
  if (exists < 0) return nullptr;
  if (exists) return Dup(nameSpace);
  ovkDn dn;
  if (ovkDn_init(&dn, nameSpace) != 0) return nullptr;
  char* org = ovkDn_convertDnToOrganizations(&dn);
  ovkDn_clear(&dn);
  return org;
}

// Builds the entry in memory only; CreateNode adds it to the directory. The value is escaped in
// the DN but stored unescaped in the attribute. Parent is appended as it stands, so it must
// already be a valid DN.
ovkEntry* NodeEntry(const char* rdn_attr, const Attr& value_attr, const char* structural,
                    const char* value, const char* parent, int* err) {
  int local;
  if (!err) err = &local;
  if (!value || !parent) {
    *err = 101;
    return nullptr;
  }
  ovkEntry* e = ovkEntry_new(0, err);
  if (!e) return nullptr;
  std::string dn;
  try {
    dn = std::string(rdn_attr) + "=" + DnValue(value) + "," + parent;
  } catch (...) {
    *err = -1;
    ovkEntry_free(&e);
    return nullptr;
  }
  // ovkEntry_setDn returns nothing, so a DN that could not be stored shows only as a NULL dn.
  ovkEntry_setDn(e, dn.c_str());
  *err = e->dn ? 0 : -1;
  if (*err == 0) *err = Add(e, kObjectClass, {"top", structural});
  if (*err == 0) *err = Add(e, value_attr, {value});
  // ovkEntry_free also sets e to NULL, which makes the return below give NULL on failure.
  if (*err != 0) ovkEntry_free(&e);
  return e;
}

// rdn carries its own trailing comma, so "ou=People," and "o=example,o=isp" join to
// "ou=People,o=example,o=isp". The managed class is added for schema 2 only. On failure after the
// reset, e is left cleared.
int ContainerEntry(ovkEntry* e, const char* rdn, const char* ou, const char* managed,
                   const char* ns, int schema) {
  if (!e || !ns) return 101;
  int rc = ovkEntry_reInit(e, 0);
  if (rc != 0) return rc;
  ovkEntry_setDn(e, (std::string(rdn) + ns).c_str());
  if (!e->dn) return -1;
  if (schema == 1)
    rc = Add(e, kObjectClass, {"top", "organizationalUnit"});
  else
    rc = Add(e, kObjectClass, {"top", managed, "organizationalUnit"});
  if (rc == 0) rc = Add(e, kOu, {ou});
  if (rc != 0) ovkEntry_clear(e);
  return rc;
}

// Starts a domain entry: resets e, gives it the DN that make_dn returns (malloc'ed;
// none gives 156 with the entry cleared) and parses that DN into *dn. False, with
// *rc, when the caller stops at once; true when *dn is to be cleared, *rc holding
// the parse result.
template <class MakeDn>
bool BeginDomainEntry(ovkEntry* e, MakeDn make_dn, ovkDn* dn, int* rc) {
  *rc = ovkEntry_reInit(e, 0);
  if (*rc != 0) return false;
  // The code 156 therefore stands for a name from which no DN could be made, while a DN that was
  // made but does not parse gives the parser's code through *rc.
  char* dn_text = make_dn();
  if (!dn_text) {
    ovkEntry_clear(e);
    *rc = 156;
    return false;
  }
  ovkEntry_setDn(e, dn_text);
  *rc = ovkDn_init(dn, dn_text);
  free(dn_text);
  return true;
}

// Makes a node entry with init and adds it to the directory; *err (may be NULL)
// receives the first failure.
ovkEntry* CreateNode(ovkDirectory* dir, ovkEntry* (*init)(const char*, const char*, int*),
                     const char* value, const char* parent, int* err) {
  int local;
  if (!err) err = &local;
  // When init fails its code stays in *err and nothing is sent. When the add fails the entry is
  // still returned, so the caller frees it in both cases and decides by *err.
  ovkEntry* e = init(value, parent, err);
  if (e) *err = ovk_ldap_server_addEntry(dir ? &dir->ldapServer : nullptr, e);
  return e;
}

}  // namespace

extern "C" {

ovkEntry* ovk_directory_find_domain(ovkDirectory* dir, const char* domainName, int* err) {
  int local;
  if (!err) err = &local;
  if (!dir || !domainName) {
    *err = 101;
    return nullptr;
  }
  // In schema 1 the domain name sets the search base, and the filter needs no argument. In schema
  // 2 there is no base and the name is matched by the filter against the preferred domain.
  if (IsSchema1(dir)) return FindOne(dir, OVK_SEARCH_DC_DOMAIN, domainName, nullptr, err);
  return FindOne(dir, OVK_SEARCH_SCHEMA2_DOMAIN, nullptr, domainName, err);
}

ovkEntry* ovk_directory_find_by_dn(ovkDirectory* dir, const char* dn, int* err) {
  int local;
  if (!err) err = &local;
  if (!dir || !dn) {
    *err = 101;
    return nullptr;
  }
  return FindOne(dir, OVK_SEARCH_DN, dn, nullptr, err);
}

int ovk_directory_checkDomainDcNode(ovkDirectory* dir, const char* domainName) {
  if (!dir || !domainName) return 101;
  char* dn = ovk_directory_get_dcdn_domain(dir, domainName);
  if (!dn) return -1;
  // The leftmost RDN is the domain's own node, which create_domain adds later with its full set of
  // classes. Creating it here as a plain node would make that add fail. From
  // "dc=mail,dc=example,dc=com,o=internet" only "dc=example,dc=com,o=internet" is handed on.
  const char* comma = strchr(dn, ',');
  if (!comma) {
    free(dn);
    return -1;
  }
  const char* parent = comma + 1;
  while (*parent == ' ') ++parent;
  // The walk starts at the DC tree root, which must exist.
  int rc = CreateMissing(dir, parent, RdnCount(dir->dcRoot), [&](const char* value, const char* up) {
    int err = 0;
    ovkEntry* e = ovk_directory_createDcNode(dir, value, up, &err);
    ovkEntry_free(&e);
    return err;
  });
  free(dn);
  return rc;
}

char* ovk_directory_constructNode(ovkDirectory* dir, const char* nameSpace, int* err) {
  int local;
  if (!err) err = &local;
  if (!dir || !nameSpace) {
    *err = 101;
    return nullptr;
  }
  // An existing namespace is used exactly as given, whatever its RDN types. Only a missing one is
  // converted to organisations, looked up again in that form and then created below its topmost
  // node, which must exist.
  int exists = Exists(dir, nameSpace, err);
  if (exists < 0) return nullptr;
  if (exists) return Dup(nameSpace);
  ovkDn dn;
  *err = ovkDn_init(&dn, nameSpace);
  if (*err != 0) return nullptr;
  char* org = ovkDn_convertDnToOrganizations(&dn);
  ovkDn_clear(&dn);
  if (!org) {
    *err = -1;
    return nullptr;
  }
  exists = Exists(dir, org, err);
  if (exists == 0) {
    *err = CreateMissing(dir, org, 1, [&](const char* value, const char* up) {
      int e_err = 0;
      ovkEntry* e = ovk_directory_createOrganizationNode(dir, value, up, &e_err);
      ovkEntry_free(&e);
      return e_err;
    });
    // A missing top node creates nothing: the namespace is not there.
    if (*err == 0 && Exists(dir, org, err) != 1 && *err == 0) *err = -1;
  }
  // Reached with an error from the second lookup, the creation or the final check. org is released
  // here since it is returned only on success.
  if (*err != 0) {
    free(org);
    return nullptr;
  }
  return org;
}

int ovk_directory_isDisjointNamespace(ovkDirectory* dir, const char* nameSpace) {
  if (!dir || !nameSpace) return 101;
  int found = 0;
  // The first search finds domains whose namespace is nameSpace itself or lies below it. The walk
  // that follows asks about each DN above it, so both directions of overlap are covered. For
  // "o=sales,o=example,o=isp" a domain at "o=east,o=sales,o=example,o=isp" is found here, and one
  // at "o=example,o=isp" by the walk.
  int rc = HasEntries(dir, OVK_SEARCH_DC_IN_OTHER_BASEDN, nameSpace, &found);
  if (rc != 0) return rc;
  if (found) return 157;
  ovkDn dn;
  rc = ovkDn_init(&dn, nameSpace);
  if (rc != 0) return rc;
  // Called for its effect on the walk, not its result: the partial DNs that follow start from the
  // full DN.
  ovkDn_getFullDn(&dn);
  for (const char* up = ovkDn_getNextPartialDn(&dn); up; up = ovkDn_getNextPartialDn(&dn)) {
    rc = HasEntries(dir, OVK_SEARCH_DC_BY_BASEDN, up, &found);
    if (rc != 0 || found) break;
  }
  ovkDn_clear(&dn);
  if (rc != 0) return rc;
  return found ? 157 : 0;
}

ovkEntry* ovk_directory_createDcNode(ovkDirectory* dir, const char* value, const char* parent,
                                     int* err) {
  return CreateNode(dir, ovkEntry_initDcNodeEntry, value, parent, err);
}

ovkEntry* ovk_directory_createOrganizationNode(ovkDirectory* dir, const char* value,
                                               const char* parent, int* err) {
  return CreateNode(dir, ovkEntry_initOrganizationEntry, value, parent, err);
}

ovkEntry* ovkEntry_initDcNodeEntry(const char* value, const char* parent, int* err) {
  return NodeEntry("dc", kDc, "domain", value, parent, err);
}

ovkEntry* ovkEntry_initOrganizationEntry(const char* value, const char* parent, int* err) {
  return NodeEntry("o", kO, "organization", value, parent, err);
}

int ovkEntry_initDomainEntry_schema_1(ovkEntry* e, const char* domainName, const char* nameSpace) {
  if (!e || !domainName || !nameSpace) return 101;
  ovkDn dn;
  int rc;
  auto make_dn = [&] { return ovkLdapSearchInfo_util_DnFromDns(domainName); };
  // False means that dn was never parsed, so the return must skip ovkDn_clear. True can still come
  // with a parse error in rc, which then skips the steps below but reaches the clear.
  if (!BeginDomainEntry(e, make_dn, &dn, &rc)) return rc;
  std::string acl = CfgStr("domain.default.acl", gDomainDefaultAcl);
  if (rc == 0) rc = AddList(e, kObjectClass, gObjectClassValues_schema1);
  if (rc == 0) rc = Add(e, kStatus, {"active"});
  // The dc attribute has to agree with the leftmost RDN of the entry's DN: for mail.example.com
  // both are "mail".
  if (rc == 0) rc = Add(e, kDc, {ovkDn_getFirstRdnValue(&dn)});
  if (rc == 0) rc = Add(e, kBaseDn, {nameSpace});
  if (rc == 0) {
    int err = 0;
    // For this id the text "domainAccess" is the item name, so the stored value is "domainAccess="
    // followed by the ACL.
    if (!ovkEntry_addAttribute_byAValue(e, kExtendedPrefs.id, "domainAccess", kAdd, acl.c_str(),
                                        &err))
      rc = err ? err : -1;
  }
  ovkDn_clear(&dn);
  if (rc != 0) ovkEntry_clear(e);
  return rc;
}

int ovkEntry_initDomainEntry_schema_2(ovkEntry* e, const char* domainName, const char* root,
                                      const char* nameSpace) {
  if (!e || !root || !domainName) return 101;
  ovkDn dn;
  int rc;
  auto make_dn = [&] { return ovkEntry_setDomainDn_schema2(root, domainName, nameSpace); };
  if (!BeginDomainEntry(e, make_dn, &dn, &rc)) return rc;
  // The value comes from the DN rather than from domainName, because with a nameSpace the entry is
  // named after that: "o=sales,o=isp" gives o the value "sales".
  if (rc == 0) rc = Add(e, kO, {ovkDn_getFirstRdnValue(&dn)});
  if (rc == 0) rc = AddList(e, kObjectClass, gObjectClassValues_schema2);
  if (rc == 0) rc = Add(e, kStatus, {"active"});
  if (rc == 0) rc = Add(e, kDomainStatus, {"active"});
  if (rc == 0) rc = Add(e, kUniqueAttrs, {"uid"});
  // ovk_directory_find_domain matches this attribute in schema 2. Without it the new domain could
  // not be found by name.
  if (rc == 0) rc = Add(e, kPreferredDomain, {domainName});
  if (rc == 0)
    rc = Add(e, kServices,
             {"DomainCalendarService", "UserCalendarService", "OrvalenWJAuthService",
              "OrvalenWJAuthLDAPService"});
  ovkDn_clear(&dn);
  if (rc != 0) ovkEntry_clear(e);
  return rc;
}

char* ovkEntry_setDomainDn_schema2(const char* root, const char* domainName, const char* nameSpace) {
  // With root "o=isp", domain "example.com" without a namespace gives "o=example.com,o=isp";
  // namespace "sales" or "o=sales" gives "o=sales,o=isp"; "o=sales,o=isp" is kept; "o=isp" gives
  // NULL.
  if (!root || (!domainName && !nameSpace)) return nullptr;
  try {
    if (!nameSpace) {
      if (!PlainRdnValue(domainName)) return nullptr;
      return Dup(std::string("o=") + domainName + "," + root);
    }
    if (!strchr(nameSpace, ',') && !strchr(nameSpace, '=')) {
      if (!PlainRdnValue(nameSpace)) return nullptr;
      return Dup(std::string("o=") + nameSpace + "," + root);
    }
    // Does the namespace end with the root (RDN by RDN, blanks and case ignored)?
    ovkDn ns, rt;
    if (ovkDn_init(&ns, nameSpace) != 0) return nullptr;
    if (ovkDn_init(&rt, root) != 0) {
      ovkDn_clear(&ns);
      return nullptr;
    }
    unsigned int n = array_count(ns.rdns), r = array_count(rt.rdns);
    bool ends_with_root = n >= r;
    // Compares the last r RDNs of the namespace with the whole root: with n 3 and r 1, index 2
    // against index 0. When n is below r the loop does not run, so the unsigned n - r cannot wrap.
    for (unsigned int i = 0; ends_with_root && i < r; ++i) {
      auto* a = static_cast<ovkRdn*>(array_elementat(ns.rdns, n - r + i));
      auto* b = static_cast<ovkRdn*>(array_elementat(rt.rdns, i));
      ends_with_root = strcasecmp(Squeezed(a->rdnText).c_str(), Squeezed(b->rdnText).c_str()) == 0;
    }
    ovkDn_clear(&ns);
    ovkDn_clear(&rt);
    if (!ends_with_root) return Dup(std::string(nameSpace) + "," + root);
    // Equal counts mean that the namespace is the root itself, which cannot serve as a domain's
    // entry.
    return n > r ? Dup(nameSpace) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

int ovkEntry_initPeopleEntry(ovkEntry* e, const char* nameSpace, int schema) {
  return ContainerEntry(e, "ou=People,", "people", "orvalen-wj-managed-people-container",
                        nameSpace, schema);
}

int ovkEntry_initGroupEntry(ovkEntry* e, const char* nameSpace, int schema) {
  return ContainerEntry(e, "ou=Groups,", "groups", "orvalen-wj-managed-group-container",
                        nameSpace, schema);
}

int ovkEntry_isCalendarDomain(const ovkEntry* e) {
  int err = 0;
  // Looks by id first and then by name, so that a class list not held under the id is still found.
  ovkAttribute* classes = ovkEntry_getAttribute(e, kObjectClass.id, nullptr, &err);
  if (!classes) classes = ovkEntry_getAttribute(e, -1, "objectClass", &err);
  return classes && ovkAttribute_findValue(classes, "ovkCalendarDomain") >= 0 ? 1 : 0;
}

int ovkEntry_domain_setCalendarService(ovkEntry* e, const char* dn, int schema) {
  if (!e || !dn) return 101;
  ovkEntry_setDn(e, dn);
  // Holds just the values to add, not the entry's present ones. Schema 1 entries get no service
  // names.
  int rc = Add(e, kObjectClass, {"ovkCalendarDomain"});
  if (rc == 0) rc = Add(e, kStatus, {"active"});
  if (rc == 0 && schema != 1) rc = Add(e, kServices, {"DomainCalendarService", "UserCalendarService"});
  if (rc != 0) ovkEntry_clear(e);
  return rc;
}

int ovk_directory_create_domain(ovkDirectory* dir, const char* domainName, const char* nameSpace) {
  if (!dir || !domainName) return 101;
  int schema = IsSchema1(dir) ? 1 : 2;
  int err = 0;
  // The lookup decides the path: an error ends the call, a found domain is at most upgraded, and
  // only a clean "not found" goes on to create entries.
  ovkEntry* found = ovk_directory_find_domain(dir, domainName, &err);
  if (err != 0) return err;
  if (found) {
    int rc = 165;
    if (!ovkEntry_isCalendarDomain(found)) {
      // A separate entry is used so that the modification carries the new values only, not
      // everything read into found.
      ovkEntry upgrade;
      if (ovkEntry_init(&upgrade, 0) == 0 &&
          ovkEntry_domain_setCalendarService(&upgrade, ovkEntry_getDn(found), schema) == 0)
        ovk_ldap_server_modEntry(&dir->ldapServer, &upgrade);
      ovkEntry_clear(&upgrade);
      rc = 166;
    }
    ovkEntry_free(&found);
    return rc;
  }

  char* ns_dn = nullptr;
  if (schema == 1) {
    // The overlap test comes before any node is created, so a refusal writes nothing.
    char* candidate = nameSpace ? NamespaceCandidate(dir, nameSpace) : nullptr;
    // A missing namespace, a failed lookup and a real overlap all leave ns_dn NULL in schema 1,
    // and so all end in 157.
    int disjoint = candidate ? ovk_directory_isDisjointNamespace(dir, candidate) : -1;
    free(candidate);
    if (disjoint == 0) ns_dn = ovk_directory_constructNode(dir, nameSpace, &err);
    if (!ns_dn) return 157;
  }
  ovkEntry domain, groups, people;
  // Zeroed first because the builders reset the entries with ovkEntry_reInit, which releases what
  // they hold, and because all three are cleared at the end even if a failure kept some from being
  // built.
  memset(&domain, 0, sizeof domain);
  memset(&groups, 0, sizeof groups);
  memset(&people, 0, sizeof people);
  int rc;
  if (schema == 1) {
    rc = ovk_directory_checkDomainDcNode(dir, domainName);
    if (rc == 0) rc = ovkEntry_initDomainEntry_schema_1(&domain, domainName, ns_dn);
  } else {
    rc = ovkEntry_initDomainEntry_schema_2(&domain, domainName, dir->schema2Root, nameSpace);
    // In schema 2 the domain entry is itself the namespace, so the two containers go below its DN.
    // In schema 1 ns_dn was set above.
    if (rc == 0) ns_dn = Dup(ovkEntry_getDn(&domain));
  }
  // The domain goes first since an LDAP entry needs an existing parent, and in schema 2 it is the
  // parent of the containers. After a failure rc skips the remaining steps, and the clean-up still
  // runs.
  if (rc == 0) rc = ovk_ldap_server_addEntry(&dir->ldapServer, &domain);
  if (rc == 0) rc = ovkEntry_initGroupEntry(&groups, ns_dn, schema);
  if (rc == 0) rc = ovk_ldap_server_addEntry(&dir->ldapServer, &groups);
  if (rc == 0) rc = ovkEntry_initPeopleEntry(&people, ns_dn, schema);
  if (rc == 0) rc = ovk_ldap_server_addEntry(&dir->ldapServer, &people);
  ovkEntry_clear(&domain);
  ovkEntry_clear(&groups);
  ovkEntry_clear(&people);
  free(ns_dn);
  return rc;
}

}  // extern "C"
