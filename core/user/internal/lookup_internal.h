// Helpers shared by the directory-lookup files of libpersona.
#pragma once

#include <ldap.h>

#include <string>
#include <vector>

#include "array.h"
#include "dwpport.h"
#include "ldappool.h"
#include "userlookup.h"

namespace persona {

// The longest filter sent to the directory.
constexpr size_t kMaxFilter = 1023;
// The longest value a lookup accepts.
constexpr size_t kMaxValue = 1014;

// What becomes of a value's own wildcards: kept (a user's search, when the value has
// at least `minimum` characters without them) or matched literally.
struct WildcardPolicy {
  bool keep_when_long;  // false: "*" is always escaped (RFC 4515)
  int minimum;
};

inline WildcardPolicy UserSearchWildcards(int minimum) { return {true, minimum}; }
inline WildcardPolicy LiteralWildcards() { return {false, 0}; }

// Substitution of one value (and a second one for %h) into a template; false for a
// missing argument, an empty %o or a filter longer than kMaxFilter.
bool ReplaceString(const char* tmpl, const char* value, const char* second, int m,
                   WildcardPolicy policy, std::string* filter);
// The common-name search of several words; false when no word was used.
bool ReplaceStrings(const char* tmpl, const char* sub, const std::vector<std::string>& words,
                    int m, WildcardPolicy policy, std::string* filter);

// The configured search attribute names.
struct SearchAttrs {
  std::string status, uid, mail, calendar, cn, objectclass, memberurl, uniquemember, givenname,
      sn, person, group, resource;
  SearchAttrs();
};

// A configured template, or its default.
std::string Template(const char* key, const char* def);

// A parsed simple URL, freed with the holder.
struct UrlHolder {
  cal_simple_url* url = nullptr;
  ~UrlHolder() { cal_simple_url_Free(&url); }
};

// The value of a lookup URL, parsed into *su; NULL, logged at Debug as fn's "bad url"
// or "bad value", for a URL that does not parse or an empty or over-long value.
const char* LookupUrlValue(const char* fn, const char* url, UrlHolder* su);

// The value qualified with the domain in hosted-domain mode, as the lookups send it.
std::string Qualified(bool mode, const char* domain, const char* value);

// The resource search template: the one for resources in the user/group directory
// when res_ugldap, else the one for the resource directory.
std::string ResourceTemplate(bool res_ugldap);

// The filter of a mailto lookup of the address value: the in-domain template (with
// the local part as %h) when the address is in the default SMTP domain, else the
// out-of-domain template; as ReplaceString.
bool MailtoFilter(const char* value, int m, WildcardPolicy policy, std::string* filter);

// The outcome of one search, converted as the lookups do. rc is the search's result;
// the records are converted into *records (created when needed).
struct SearchTarget {
  LdPoolCtx* lookup_pool;
  LdPoolCtx* admin_pool;
  DistListInfo* info;
  array_t** records;
  long* return_code;
  int* is_group;
  const char* log_prefix;  // "userattr_get_user_search" or "userattr_get_calids"
};
int HandleSearch(const SearchTarget& t, int rc, LDAPMessage* result, const char* domain_name,
                 bool keep_list);

// The search in the domains of a login: the login's domain, then its search domains,
// each when the login may look it up. rc is the running result; per-domain size limit
// sizelimit / number of domains (at least 1 when bounded), none for 0.
int SearchLoginDomains(const SearchTarget& t, LdPoolCtx* pool, const char* login,
                       const std::string& filter, char** attrs, int sizelimit, int rc);

}  // namespace persona
