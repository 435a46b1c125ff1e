// Directory entries to qualified-calendar records, group expansion inside the
// conversion, and the search in the domains of a login.

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calacl.h"
#include "internal/lookup_internal.h"
#include "internal/persona_internal.h"
#include "ovk_directory.h"
#include "ovk_domain.h"
#include "ovk_domainprefs.h"
#include "qclrec.h"
#include "userlookup.h"

namespace persona {
namespace {

// Turns directory entries into calendar records and gathers them in one list, across the entries
// of a search result and the domains of a login. A result goes from HandleSearch to
// userattr_return_vals, which passes entries through userattr_get_vals to Convert. Convert reads
// the entry into an EntryData, expands its members by nested lookups and adds the entry's own
// records last. The DistListInfo handed along carries the expansion state into the nested lookups.
// The return value and return_code are separate answers: a search base that does not exist gives 0
// with return_code 1.
constexpr int kPrefCreateLowercase = 25;
constexpr int kCommandLookup = 19;

// The strings are copied because ldap_value_free releases them together with the array. A failed
// read gives an empty vector, so callers check for that before taking v[0].
std::vector<std::string> Values(LDAPMessage* entry, const char* attr) {
  std::vector<std::string> out;
  char** values = nullptr;
  if (LdPool_Get_Values(entry, attr, &values) == LDAP_SUCCESS && values) {
    for (char** v = values; *v; ++v) out.emplace_back(*v);
    ldap_value_free(values);
  }
  return out;
}

// What one entry holds for its records.
struct EntryData {
  std::string uid, mail, calid, cn, givenname, sn, notify_address;
  // An attribute that is absent and one that is present but empty are different: by these flags
  // Record passes null for the first and an empty string for the second.
  bool has_uid = false, has_mail = false, has_calid = false, has_cn = false;
  bool has_givenname = false, has_sn = false, has_notify_address = false;
  int notify = 0;
  int kind = CAL_QCL_PERSON;
  bool deleted = false;
  std::vector<std::string> freebusy, member_urls, unique_members;
};

// The pointer belongs to s, so it is good only while the EntryData lives unchanged.
const char* Opt(bool has, const std::string& s) { return has ? s.c_str() : nullptr; }

// Reads the entry in one walk over its attributes and returns the result of the walk's last step.
// is_group is only ever set to 1 here, never back to 0, so a group seen earlier stays noted.
int ReadEntry(LDAPMessage* entry, const char* domain_name, int* is_group, EntryData* d) {
  SearchAttrs names;
  BerElement* pos = nullptr;
  char* attr = nullptr;
  int rc = LdPool_First_Attribute(entry, &pos, &attr);
  while (rc == LDAP_SUCCESS && attr) {
    // LDAP attribute names ignore case. The branches below are tried in order, so when two
    // configured names are equal only the earlier branch gets the attribute.
    auto is = [&](const std::string& n) { return strcasecmp(attr, n.c_str()) == 0; };
    std::vector<std::string> v = Values(entry, attr);
    if (is("ovkExtendedUserPrefs")) {
      for (const auto& item : v) {
        // Items look like name=value and are split at the first '='. "uyNotifyEmail=x" gives the
        // address "x"; without '=' the address is present but empty. "uyNotifyEnable=1" switches
        // notification on, and any other first character after '=' switches it off.
        size_t eq = item.find('=');
        if (item.find("uyNotifyEmail") != std::string::npos) {
          d->notify_address = eq == std::string::npos ? "" : item.substr(eq + 1);
          d->has_notify_address = true;
        } else if (item.find("uyNotifyEnable") != std::string::npos) {
          d->notify = eq != std::string::npos && eq + 1 < item.size() && item[eq + 1] == '1';
        }
      }
    } else if (is(names.uid)) {
      if (!v.empty()) {
        d->uid = v[0];
        if (domain_name && *domain_name) d->uid += std::string("@") + domain_name;
        // The limit of 255 bytes covers the id together with the "@domain" just added.
        if (d->uid.size() > 255) d->uid.resize(255);
        d->has_uid = true;
      }
    } else if (is(names.status)) {
      if (!v.empty() && strcasecmp(v[0].c_str(), "deleted") == 0) d->deleted = true;
    } else if (is(names.mail)) {
      if (!v.empty()) d->mail = v[0], d->has_mail = true;
    } else if (is(names.calendar)) {
      if (!v.empty()) {
        d->calid = v[0];
        d->has_calid = true;
        if (ovk_directory_get_domain_pref_switch_domain(ovk_directory_get_pref_global(),
                                                        domain_name, kPrefCreateLowercase, 0))
          d->calid = Lower(d->calid);
      }
    } else if (is(names.cn)) {
      if (!v.empty()) d->cn = v[0], d->has_cn = true;
    } else if (is(names.givenname)) {
      if (!v.empty()) d->givenname = v[0], d->has_givenname = true;
    } else if (is(names.sn)) {
      if (!v.empty()) d->sn = v[0], d->has_sn = true;
    } else if (is(names.memberurl)) {
      d->member_urls = v;
    } else if (is(names.objectclass)) {
      // The first value that names a known class decides the kind, so the order of the values
      // matters: "top", "person", then the group class gives a person. With no known class the
      // kind stays CAL_QCL_PERSON.
      for (const auto& c : v) {
        const char* cls = c.c_str();
        if (strcasecmp(cls, names.person.c_str()) == 0) {
          d->kind = CAL_QCL_PERSON;
          break;
        }
        if (strcasecmp(cls, names.group.c_str()) == 0) {
          d->kind = CAL_QCL_GROUP;
          if (is_group) *is_group = 1;
          break;
        }
        if (strcasecmp(cls, names.resource.c_str()) == 0) {
          d->kind = CAL_QCL_RESOURCE;
          break;
        }
      }
    } else if (is("ovkFreeBusy")) {
      d->freebusy = v;
    } else if (is(names.uniquemember)) {
      d->unique_members = v;
    }
    ldap_memfree(attr);
    attr = nullptr;
    rc = LdPool_Next_Attribute(entry, pos, &attr);
  }
  if (attr) ldap_memfree(attr);
  // The 0 keeps ber_free from releasing the buffer, which belongs to the LDAP message.
  if (pos) ber_free(pos, 0);
  return rc;
}

cal_qclstruct* Record(const EntryData& d, const char* calid) {
  return cal_qclstruct_new_with_param(
      Opt(d.has_uid, d.uid), Opt(d.has_mail, d.mail), calid, Opt(d.has_cn, d.cn), 0,
      d.kind == CAL_QCL_GROUP ? Opt(d.has_cn, d.cn) : nullptr, d.kind,
      Opt(d.has_givenname, d.givenname), Opt(d.has_sn, d.sn), d.notify,
      Opt(d.has_notify_address, d.notify_address));
}

// Takes over rec. When the array did not grow the record was not stored and is freed here, so the
// caller must not touch rec afterwards in either case.
void Append(array_t* records, cal_qclstruct* rec) {
  if (!rec) return;
  unsigned int before = array_count(records);
  array_append(records, rec);
  if (array_count(records) == before) cal_qclstruct_Free(&rec);
}

// One nested lookup of a group member; the member records join records when the
// limits allow. The nested lookup's result.
int ExpandMember(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, const char* kind,
                 const std::string& value, const char* domain_name, array_t* records,
                 long* return_code, int* is_group, DistListInfo* info, DistListLocal* local) {
  std::string url = std::string("ovk://") + "/" + kind + "=" + value;
  std::string login;
  if (domain_name && *domain_name) login = std::string("ANONYMOUS") + "@" + domain_name;
  array_t* members = nullptr;
  // The depth must go down again right after the lookup, or later members of the same group would
  // count as nested deeper than they are.
  dlist_incrementDepth(info);
  int rc = userattr_get_calids(lookup_pool, admin_pool, nullptr,
                               login.empty() ? nullptr : login.c_str(), url.c_str(), &members,
                               return_code, is_group, nullptr, info, nullptr);
  dlist_decrementDepth(info);
  unsigned int n = array_count(members);
  // Either all member records move to records or none do. After the move only the array itself is
  // deleted, since Append has taken the records; otherwise the records are freed with the list.
  if (members && dlistLocal_canExpand(local, static_cast<int>(n))) {
    for (unsigned int i = 0; i < n; ++i)
      Append(records, static_cast<cal_qclstruct*>(array_elementat(members, i)));
    array_delete(members);
  } else {
    cal_qclstruct_FreeList(&members);
  }
  return rc;
}

int Convert(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, LDAPMessage* entry, array_t* records,
            long* return_code, int* is_group, const char* domain_name, DistListInfo* info) {
  int rc = dlist_addEntryToList(entry, info);
  // Code 102 ends this entry as handled, with no records and no error, so the caller goes on to
  // the next entry.
  if (rc == 102) return 0;
  if (rc != 0) return rc;
  DistListLocal local;
  dlistLocal_init(&local, info, records);
  EntryData d;
  int walk = ReadEntry(entry, domain_name, is_group, &d);
  // A deleted entry leaves before the expansion, so its members are not looked up either.
  if (d.deleted) return walk;
  if (dlistLocal_processNested(&local)) {
    for (const auto& v : d.member_urls)
      ExpandMember(lookup_pool, admin_pool, "memberurl", v, domain_name, records, return_code,
                   is_group, info, &local);
    // Unlike the member URLs above, which are all tried, the unique members stop at the first
    // lookup that returns an error.
    for (const auto& v : d.unique_members) {
      if (ExpandMember(lookup_pool, admin_pool, "uniquemember", v, domain_name, records,
                       return_code, is_group, info, &local) != 0)
        break;
    }
  }
  if (!d.has_uid && !d.has_mail && !d.has_calid && !d.has_cn) return walk;
  if (d.kind == CAL_QCL_GROUP) {
    // A group gets at most one record, placed after those of its members, and its free/busy values
    // are not used.
    if (dlistLocal_canAddGroup(&local, records)) Append(records, Record(d, Opt(d.has_calid, d.calid)));
    return walk;
  }
  Append(records, Record(d, Opt(d.has_calid, d.calid)));
  // Each free/busy value repeats the record with that value as the calendar id: an entry with a
  // calendar and two such values yields three records.
  for (const auto& fb : d.freebusy) Append(records, Record(d, fb.c_str()));
  return walk;
}

}  // namespace

int HandleSearch(const SearchTarget& t, int rc, LDAPMessage* result, const char* domain_name,
                 bool keep_list) {
  // The 2 lets SearchLoginDomains go on to the next domain, whereas other LDAP errors end its
  // loop.
  if (rc == LDAP_SUCCESS && !result) return 2;
  if (rc == LDAP_NO_SUCH_OBJECT) {
    *t.return_code = 1;
    return 0;
  }
  if (rc == LDAP_NO_SUCH_ATTRIBUTE) {
    *t.return_code = 2;
    return 0;
  }
  if (rc != LDAP_SUCCESS) {
    Log(QZLOG_DEBUG, "%s: ldap error=%d", t.log_prefix, rc);
    return rc;
  }
  // The list is created on first need and then reused, so the records of several domains end up
  // together.
  if (!*t.records && !(*t.records = array_new())) return 2;
  return userattr_return_vals(t.lookup_pool, t.admin_pool, result, t.records, t.return_code,
                              t.is_group, domain_name, t.info, keep_list ? 1 : 0);
}

int SearchLoginDomains(const SearchTarget& t, LdPoolCtx* pool, const char* login,
                       const std::string& filter, char** attrs, int sizelimit, int rc) {
  int err = 0;
  array_t* domains =
      ovk_directory_get_domain_search_byLogin(ovk_directory_get_pref_global(), login, &err);
  if (!domains) return rc;
  unsigned int n = array_count(domains);
  // The size limit is shared out among the domains: 100 over 3 domains gives 33 each. A limit of 2
  // over 5 domains would round to 0, which in LDAP means no limit, so at least 1 is used.
  int limit = sizelimit > 0 && n > 0 ? std::max(1, sizelimit / static_cast<int>(n)) : 0;
  for (unsigned int i = 0; i < n && (rc == 0 || rc == 2); ++i) {
    auto* d = static_cast<ovkDomain*>(array_elementat(domains, i));
    if (ovkDomain_allowAccess(login, kCommandLookup, 0, 0, d) != 1) continue;
    const char* base = ovkDomain_getNameSpaceDn(d);
    if (!base) continue;
    LDAPMessage* result = nullptr;
    int src = LdPool_Search_Ext_S(pool, base, LDAP_SCOPE_SUBTREE, filter.c_str(), attrs, 0, nullptr,
                                  nullptr, nullptr, limit, &result);
    // keep_list is true because a domain without a match must not free the records that earlier
    // domains added.
    rc = HandleSearch(t, src, result, ovkDomain_getDomainName(d), true);
    if (result) ldap_msgfree(result);
  }
  ovk_directory_domain_list_free(&domains);
  return rc;
}

}  // namespace persona

using namespace persona;

extern "C" {

int userattr_get_vals(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, LDAPMessage* entry,
                      array_t* records, long* return_code, int* is_group, const char* domain_name,
                      DistListInfo* info) {
  if (!entry || !records) return 101;
  long local_code = 0;
  // Exceptions of the C++ code end here, since callers of this C function cannot handle them.
  try {
    return Convert(lookup_pool, admin_pool, entry, records, return_code ? return_code : &local_code,
                   is_group, domain_name, info);
  } catch (...) {
    return LDAP_NO_MEMORY;
  }
}

int userattr_return_vals(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, LDAPMessage* result,
                         array_t** records, long* return_code, int* is_group,
                         const char* domain_name, DistListInfo* info, int keep_list) {
  if (!records) return LDAP_PARAM_ERROR;
  long local_code = 0;
  if (!return_code) return_code = &local_code;
  LDAPMessage* entry = nullptr;
  int rc = LdPool_First_Entry(result, &entry);
  if (rc == LDAP_SUCCESS && entry && *records) {
    // The first entry decides the outcome: if it fails, the whole call takes the failure path
    // below.
    rc = userattr_get_vals(lookup_pool, admin_pool, entry, *records, return_code, is_group,
                           domain_name, info);
    if (rc == 0) {
      *return_code = 0;
      LDAPMessage* next = nullptr;
      // Once the first entry is converted, a failure in a later one only ends the loop; the
      // records so far are kept and the call still returns 0.
      while (LdPool_Next_Entry(entry, &next) == LDAP_SUCCESS && next) {
        entry = next;
        if (userattr_get_vals(lookup_pool, admin_pool, entry, *records, return_code, is_group,
                              domain_name, info) != 0)
          break;
      }
      return 0;
    }
  }
  if (!keep_list) cal_qclstruct_FreeList(records);
  // A result without entries gets here with rc 0, so return_code has to tell that nothing was
  // found.
  if (*return_code == 0) *return_code = 2;
  Log(QZLOG_DEBUG, "userattr_return_vals: ldap error=%d, aReturnCode=%ld", rc, *return_code);
  return rc;
}

}  // extern "C"
