// The LDAP-entry cache's record: its form in memory and on disk, the application of
// LDAP modifications, and the test of a search filter against it. Not part of the
// library's interface.
#pragma once

#include <ldap.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace commonops::ldapentry {

struct Entry {
  uint32_t time = 0;   // seconds since the epoch of the last write
  uint32_t state = 0;  // 0 for a usable entry
  std::string user;
  bool has_user = false;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> values;  // parallel to names
  std::string dn;  // the directory entry's DN, when known
  bool has_dn = false;
};

// Record bytes: time, state (4 bytes each, network order), user id with its NUL,
// attribute count, then per attribute its name, value count and values; then, when
// the DN is known, the DN with its NUL (records without it end after the attributes).
bool Serialize_CacheEntry(const Entry& e, std::string* out);
bool Deserialize_CacheEntry(const void* data, size_t size, Entry* e);

// From and to NULL-terminated name arrays with their parallel value arrays; an entry
// without attributes gives NULL arrays. FromArrays/ToArrays return false when memory
// runs out (ToArrays then leaves nothing allocated).
bool FromArrays(char** names, char*** values, Entry* e);
bool ToArrays(const Entry& e, char*** names, char**** values);
void FreeArrays(char** names, char*** values);

// Applies an LDAP modification list: 0, or -10007 at a deletion of an attribute the
// entry lacks (the modifications after it are not applied).
int Apply(LDAPMod** mods, Entry* e);

// True when the entry holds the attribute (names compared ignoring case), with or
// without values: the directory was asked for it.
bool Holds(const Entry& e, const char* name);

// The status attributes: ovkStatus, inetUserStatus, inetResourceStatus.
bool IsStatusAttribute(const char* name);

// True when the entry holds every status attribute and none of their values marks the
// user inactive, deleted or removed (each word compared over its length, any case).
bool ActiveStatus(const Entry& e);

// True when filter is made only of equality tests, their negations and "&" of them,
// and the entry's attributes satisfy it. A positive test of "uid" is taken as met (the
// entry is keyed by the user id); a test of any other attribute the entry does not
// hold is not met, negated or not, since the entry cannot tell. Values are compared
// ignoring case. A NULL or empty filter is met.
bool Admits(const char* filter, const Entry& e);

}  // namespace commonops::ldapentry
