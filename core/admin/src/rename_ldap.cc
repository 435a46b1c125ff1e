// Renaming the calendar references of directory entries after the mapping table: the
// calendar lists, the default calendar and the calendar sets of every entry that has
// a default calendar, in the base DN or in the user subtree of every hosted domain.
#include <ldap.h>
#include <plhash.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "array.h"
#include "config.h"
#include "internal/context.h"
#include "internal/directory.h"
#include "ldappool.h"
#include "ovk_attribute.h"
#include "ovk_entry.h"
#include "ovk_ldapserver.h"
#include "ovk_searchinfo.h"
#include "zradm_ldap.h"
#include "zradm_rename.h"
#include "zradm_vdomain.h"

namespace {

// A rewritten single calendar reference is built in a 512-byte buffer.
constexpr size_t kValueMax = 511;
constexpr int kProgressEvery = 100;
constexpr int kInetDomainBaseDn = 52;

enum class Form { kList, kId };

// The mapped text ("new$") of id, or NULL. The table is searched with the text as it
// stands.
const char* Lookup(const zradm_handle* z, const std::string& id) {
  if (z->mapping == nullptr) return nullptr;
  return static_cast<const char*>(PL_HashTableLookup(z->mapping, id.c_str()));
}

// One calendar reference split at its first ":" or, without one, its first "$" and
// mapped by the part before. A list value ("id$name") keeps the mapped text's "$"
// unless the split was at ":"; an id keeps its split character. False when unmapped.
bool MapReference(const zradm_handle* z, const std::string& value, Form form, std::string* out) {
  size_t split = value.find(':');
  if (split == std::string::npos) split = value.find('$');
  const char* mapped = Lookup(z, value.substr(0, split));
  if (mapped == nullptr) return false;
  std::string text = mapped;
  bool at_colon = split != std::string::npos && value[split] == ':';
  if (!text.empty() && text.back() == '$') text.pop_back();
  if (split == std::string::npos) {
    *out = form == Form::kList ? text + "$" : text;
    return true;
  }
  if (form == Form::kList && !at_colon)
    *out = text + "$" + value.substr(split + 1);
  else
    *out = text + value.substr(split);
  return true;
}

// The calendar list of a calendar set ("calendar=" up to "$tzmode="), each item mapped
// as an id. False when nothing changed.
bool MapSet(const zradm_handle* z, const std::string& value, std::string* out) {
  static const char kList[] = "calendar=";
  static const char kTzmode[] = "$tzmode=";
  size_t start = value.find(kList);
  if (start == std::string::npos) return false;
  start += sizeof kList - 1;
  size_t end = value.find(kTzmode, start);
  if (end == std::string::npos) end = value.size();
  const std::string list = value.substr(start, end - start);
  std::string rebuilt;
  bool changed = false;
  for (size_t i = 0; i <= list.size();) {
    size_t semi = list.find(';', i);
    if (semi == std::string::npos) semi = list.size();
    std::string item = list.substr(i, semi - i);
    if (!item.empty()) {
      std::string now;
      if (MapReference(z, item, Form::kId, &now)) {
        item = now;
        changed = true;
      }
      if (!rebuilt.empty()) rebuilt += ';';
      rebuilt += item;
    }
    i = semi + 1;
  }
  if (!changed) return false;
  *out = value.substr(0, start) + rebuilt + value.substr(end);
  return true;
}

// The bases to walk: the user-group base DN, or the user subtree of every hosted
// domain. 1 when the hosted domains' directory cannot be reached.
int Bases(zradm_handle* z, std::vector<std::string>* bases) {
  if (zradm_is_virtual_domain(z) == 0) {
    const char* base = config_get_string(config_getdefaultcache(), "local.ugldapbasedn", nullptr);
    if (base != nullptr) bases->push_back(base);
    return 0;
  }
  ovkAttribute_prime();
  ovkLdapServer* server = ovk_ldap_server_new(OVK_LDAP_USERGROUP);
  if (server == nullptr || ovk_ldap_server_connect(server, OVK_LDAP_CONNECT_FATAL) != 0) {
    if (server != nullptr) ovk_ldap_server_free(&server);
    printf("\nProblem should not be here!\n");
    fflush(stdout);
    return 1;
  }
  ovkLdapSearchInfo info;
  memset(&info, 0, sizeof info);
  array_t* domains = nullptr;
  if (ovkLdapSearchInfo_init(&info, OVK_SEARCH_DC_ALL_DOMAINS, nullptr, nullptr, nullptr) == 0 &&
      ovk_ldap_server_search(server, &info, &domains) == 0) {
    for (unsigned int i = 0; domains != nullptr && i < array_count(domains); i++) {
      int err = 0;
      auto* entry = static_cast<const ovkEntry*>(array_elementat(domains, i));
      const char* base =
          ovkEntry_getAttributeFirstValue(entry, kInetDomainBaseDn, "inetdomainbasedn", &err);
      if (base != nullptr) bases->push_back(base);
    }
  }
  ovkLdapServer_freeEntryList(&domains);
  ovkLdapSearchInfo_clear(&info);
  ovk_ldap_server_free(&server);
  return 0;
}

// The modification of one entry; false when a rewritten value is too long (the
// entry's change is refused).
bool EntryChanges(const zradm_handle* z, LDAPMessage* entry, zradm::ModList* mods) {
  BerElement* position = nullptr;
  char* attribute = nullptr;
  bool fits = true;
  for (LdPool_First_Attribute(entry, &position, &attribute); attribute != nullptr;
       LdPool_Next_Attribute(entry, position, &attribute)) {
    const std::string name = attribute;
    ldap_memfree(attribute);
    attribute = nullptr;
    const bool list = strcasecmp(name.c_str(), "ovkSubscribed") == 0 ||
                      strcasecmp(name.c_str(), "ovkCalendarOwned") == 0;
    const bool id = strcasecmp(name.c_str(), "ovkFreeBusy") == 0 ||
                    strcasecmp(name.c_str(), "ovkCalendar") == 0;
    const bool set = strcasecmp(name.c_str(), "ovkSet") == 0;
    if (!list && !id && !set) continue;
    zradm::Values values;
    LdPool_Get_Values(entry, name.c_str(), &values.list);
    std::vector<std::string> now;
    bool changed = false;
    for (int i = 0; values.list != nullptr && values.list[i] != nullptr; i++) {
      std::string value = values.list[i];
      std::string mapped;
      bool hit = set ? MapSet(z, value, &mapped)
                     : MapReference(z, value, list ? Form::kList : Form::kId, &mapped);
      if (hit) {
        if (!set && mapped.size() > kValueMax) fits = false;
        value = mapped;
        changed = true;
      }
      now.push_back(value);
    }
    if (changed) mods->Add(LDAP_MOD_REPLACE, name.c_str(), now);
  }
  if (position != nullptr) ber_free(position, 0);
  return fits;
}

// The progress of the walk: the entries done in the last base walked, and whether
// their count was just printed.
struct Progress {
  int done = 0;
  bool just_printed = false;
};

// Walks one base: 0, or the code of the failure that ends the whole walk.
int WalkBase(zradm_handle* z, const std::string& base, const std::string& filter,
             Progress* progress) {
  *progress = Progress{};
  printf("\n***** SEARCHING %s *****\n", base.c_str());
  fflush(stdout);
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(z->ldap_pool, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                               nullptr, 0, nullptr, nullptr, nullptr, 0, &result.msg);
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  int count = 0;
  rc = LdPool_Count_Entries(result.msg, &count);
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return rc;
  }
  if (count == 0) return 0;
  LDAPMessage* entry = nullptr;
  rc = LdPool_First_Entry(result.msg, &entry);
  if (rc != LDAP_SUCCESS || entry == nullptr) {
    zradm_error_ldap(z, rc != LDAP_SUCCESS ? rc : -1);
    return rc != LDAP_SUCCESS ? rc : -1;
  }
  int& done = progress->done;
  bool& just_printed = progress->just_printed;
  for (; entry != nullptr; LdPool_Next_Entry(entry, &entry)) {
    zradm::Dn dn;
    rc = LdPool_Get_DN(entry, &dn.text);
    if (rc != LDAP_SUCCESS || dn.text == nullptr) {
      zradm_error_ldap(z, rc != LDAP_SUCCESS ? rc : -1);
      return rc != LDAP_SUCCESS ? rc : -1;
    }
    zradm::ModList mods;
    if (!EntryChanges(z, entry, &mods)) {
      zradm_fprintf(z, z->err, "%s: a renamed calendar reference is too long\n", dn.text);
    } else if (!mods.empty()) {
      rc = LdPool_Modify_S(z->ldap_pool, dn.text, mods.get());
      if (rc != LDAP_SUCCESS && rc != LDAP_TYPE_OR_VALUE_EXISTS) zradm_error_ldap(z, rc);
    }
    done++;
    just_printed = done % kProgressEvery == 0;
    if (just_printed) zradm_fprintf(z, z->out, "  Completed %d entries\n", done);
  }
  return 0;
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_rename_in_ldap(zradm_handle* z) {
  printf("\n");
  fflush(stdout);
  const std::string filter = "(ovkCalendar=*)";
  std::vector<std::string> bases;
  if (Bases(z, &bases) != 0) return 1;
  Progress progress;
  for (const std::string& base : bases) {
    int rc = WalkBase(z, base, filter, &progress);
    if (rc != 0) return rc;
  }
  if (!bases.empty() && !progress.just_printed)
    zradm_fprintf(z, z->out, "  Completed %d entries\n", progress.done);
  return 0;
}

}  // extern "C"
