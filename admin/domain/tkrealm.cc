// tkrealm: creates hosted-domain entries and adds, deletes and lists the calendar
// preferences of a domain entry.
#include <ldap.h>
#include <plgetopt.h>
#include <plhash.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calargs.h"
#include "config.h"
#include "domainmap.h"
#include "ovk_attribute.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "ovk_provision.h"
#include "ovk_vdom.h"
#include "tool_main.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"
#include "zradmin.h"

namespace {

// Turns preferences from the command line or a file into one batch of LDAP modifications for a
// domain entry, and also creates and lists domains. Options fill tkrealmattribute and domainconf,
// and zr_process_command then sets up the global directory that the DN lookup and Create rely on.
// Add and Delete first read the entry into domainconf, then apply the preferences to it, and last
// send the collected changes through SendMods. Reading before applying matters, because extended
// preferences and rights are written back as merged values.
constexpr const char* kBuiltinName = "tkrealm";
constexpr const char* kOptions = "a:f:n:qv";

constexpr int kAdd = 1;
constexpr int kCreate = 3;
constexpr int kDelete = 4;
constexpr int kList = 7;
constexpr int kVersion = 17;

// A run builds at most this many modifications and name=value texts.
constexpr int kSlots = 24;

const zrtool::CommandWord kWords[] = {{"add", kAdd}, {"delete", kDelete}, {"list", kList}, {"create", kCreate},
                       {"version", kVersion}};

// Add rebuilds the whole ovkExtendedDomainPrefs attribute from the names in this list that have a
// value in the table. A new extended preference must be entered here too, or Add leaves it out of
// the replacement.
const char* const ovkDomainExtPrefs[] = {
    "searchFilter",   "language",      "createLowercase", "filterPrivateEvents",
    "fbIncludeDefCal", "groupMaxSize", "subIncludeDefCal", "resourceDefaultAcl",
    "calmasterCred",  "calmasterUid",  "calmasterAccessOverride", "allowProxyLogin",
    "uiAllowAnyone",  "uiAllowDomain", "uiBaseUrl",       "uiConfigFile",
    "uiProxyUrl",     "ssoUserDomain", "ssoCookieDomain", "domainaccess"};

// Set by RequireVirtualDomains, which refuses 0. The value 1 selects the computed DN, makes -n
// compulsory for create and changes the usage text.
int sLocalSchemaVersion = 0;

// Holds the last -a and -f as malloc'd copies, freed in zr_uninit. A null value means that -a had
// no equals sign, while an empty one means that nothing followed it.
struct {
  char* name;
  char* value;
  char* file;
} tkrealmattribute;

}  // namespace

// The working record of one run.
struct DomainConf {
  std::string domain;
  // Owned by the record: tkrealm_init_conf replaces it and zr_uninit frees it. It stays null when
  // no file was loaded.
  config_cache* cache = nullptr;
  // Keys are looked up in lower case. Keys and values must both come from malloc, since FreeEntry
  // passes them to free.
  PLHashTable* prefs = nullptr;
  // Bit set read from the entry, changed bit by bit as preferences are applied, and written back
  // as one decimal number.
  int rights = 0;
  struct Mod {
    int op;
    std::string attribute;
    std::vector<std::string> values;
    // True when the modification carries no values and concerns the whole attribute; SendMods then
    // passes null instead of a value list.
    bool whole;
  };
  std::vector<Mod> mods;
  // The stored name=value texts to remove, gathered so that Delete can send them as one
  // modification.
  std::vector<std::string> ext_delete;
  // Filled in by ReadEntry; 0 makes Add supply the ovkCalendarDomain object class.
  int calendar_domain = 0;
  std::string namespace_dn;
  // Set when an item did not fit in kSlots. SendMods then refuses the whole batch, so a shortened
  // set of changes is never sent.
  bool overflow = false;
};

namespace {

DomainConf domainconf;
ovkDirectory* prefs_directory = nullptr;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
// The table was made without allocation hooks, so it does not free the strings itself. The return
// value tells the enumeration to remove the entry whose strings were just freed.
PRIntn FreeEntry(PLHashEntry* he, PRIntn, void*) {
  free(const_cast<void*>(he->key));
  free(he->value);
  return HT_ENUMERATE_REMOVE;
}

// Stores a copy under the lower-case name, so uiBaseUrl and UIBASEURL share one entry. A null
// value is kept as an empty string, which LookupPref can tell from a missing entry.
void StorePref(DomainConf* record, const std::string& name, const char* value) {
  std::string key = name;
  cal_parseutil_str_tolower(key.data());
  // The raw lookup gives access to the entry itself, so its value can be freed and swapped while
  // the key stays. Adding over an existing key would leak the old value and the new key copy.
  PLHashEntry** hep =
      PL_HashTableRawLookup(record->prefs, PL_HashString(key.c_str()), key.c_str());
  if (hep != nullptr && *hep != nullptr) {
    free((*hep)->value);
    (*hep)->value = strdup(value != nullptr ? value : "");
    return;
  }
  PL_HashTableAdd(record->prefs, strdup(key.c_str()), strdup(value != nullptr ? value : ""));
}

// Returns null when the name is absent. The text belongs to the table and is freed when StorePref
// next replaces that name, so callers copy it.
const char* LookupPref(const DomainConf* record, const char* name) {
  std::string key = name;
  cal_parseutil_str_tolower(key.data());
  return static_cast<const char*>(PL_HashTableLookup(record->prefs, key.c_str()));
}

// A null value means the whole attribute, while an empty string is a real value of length zero.
// With 24 modifications already held, the next one is dropped and only sets overflow.
// Modifications of the same attribute are not merged.
void AddMod(DomainConf* record, int op, const char* attribute, const char* value) {
  if (static_cast<int>(record->mods.size()) >= kSlots) {
    record->overflow = true;
    return;
  }
  DomainConf::Mod m{op, attribute, {}, value == nullptr};
  if (value != nullptr) m.values.push_back(value);
  record->mods.push_back(std::move(m));
}

// The first table row whose friendly name begins with name (any case, over name's
// length), or -1.
int FindRow(const char* name) {
  // Only the typed length is compared, so a shortened name is accepted and the order of the table
  // decides between rows that share the prefix. Typing "time" would match a row called "timezone".
  size_t n = strlen(name);
  for (int i = 0; ovkVdomDomainPreferences[i].friendlyName != nullptr; i++)
    if (strncasecmp(ovkVdomDomainPreferences[i].friendlyName, name, n) == 0) return i;
  return -1;
}

}  // namespace

extern "C" {

// One preference of add: a replace or add modification, an extended preference in the
// table, or the right's bit set (whatever the value, "1" included).
OVK_EXPORT void tkrealm_add_attr(const char* name, const char* value, DomainConf* record) {
  int i = FindRow(name);
  // A name without a row changes nothing here, whereas tkrealm_delete_attr treats such a name as
  // an LDAP attribute.
  if (i < 0) return;
  const ovkVdomDomainPreference& row = ovkVdomDomainPreferences[i];
  switch (row.origin) {
    // The empty string stands in for null because AddMod would read null as the whole attribute.
    case OVK_PREF_ORIGIN_VALUE: AddMod(record, LDAP_MOD_REPLACE, row.ldapName, value != nullptr ? value : ""); break;
    // This overwrites the value that ReadEntry loaded. Nothing is queued yet; Add turns the
    // finished table into one modification.
    case OVK_PREF_ORIGIN_EXTENDED: StorePref(record, name, value); break;
    case OVK_PREF_ORIGIN_RIGHTS: record->rights |= static_cast<int>(row.bit); break;
    case OVK_PREF_ORIGIN_MULTI: AddMod(record, LDAP_MOD_ADD, row.ldapName, value != nullptr ? value : ""); break;
    default: break;
  }
}

// One preference of delete: a delete modification, an extended preference's text to
// delete, or the right's bit cleared.
OVK_EXPORT void tkrealm_delete_attr(const char* name, const char* value, DomainConf* record) {
  int i = FindRow(name);
  if (i < 0) {
    // An unknown name is taken as the LDAP attribute name itself and the whole attribute is
    // deleted, whatever value was given.
    AddMod(record, LDAP_MOD_DELETE, name, nullptr);
    return;
  }
  const ovkVdomDomainPreference& row = ovkVdomDomainPreferences[i];
  // No value, or the words NULL or delete in any case, removes the attribute with all its values.
  // Any other text removes just that value.
  bool whole = value == nullptr || strcasecmp(value, "NULL") == 0 || strcasecmp(value, "delete") == 0;
  switch (row.origin) {
    case OVK_PREF_ORIGIN_VALUE:
    case OVK_PREF_ORIGIN_MULTI: AddMod(record, LDAP_MOD_DELETE, row.ldapName, whole ? nullptr : value); break;
    case OVK_PREF_ORIGIN_EXTENDED:
      // LDAP deletes a value only when it matches what is stored, so the text is built from the
      // stored value and the given one is ignored. A preference that is not stored adds nothing,
      // since there would be nothing to match.
      if (const char* stored = LookupPref(record, name)) {
        if (static_cast<int>(record->ext_delete.size()) < kSlots)
          record->ext_delete.push_back(std::string(name) + "=" + stored);
        else
          record->overflow = true;
      }
      break;
    case OVK_PREF_ORIGIN_RIGHTS: record->rights &= ~static_cast<int>(row.bit); break;
    default: AddMod(record, LDAP_MOD_DELETE, row.ldapName != nullptr ? row.ldapName : name, nullptr); break;
  }
}

OVK_EXPORT void tkrealm_process_attr(const char*, const char* name, const char* value, void*,
                                     DomainConf* record) {
  tkrealm_add_attr(name, value, record);
}

OVK_EXPORT void tkrealm_process_delete_attr(const char*, const char* name, const char* value,
                                            void*, DomainConf* record) {
  tkrealm_delete_attr(name, value, record);
}

// Loads the -f file into the record's own configuration cache.
OVK_EXPORT void tkrealm_init_conf(DomainConf* record, const char* path) {
  // A second load would otherwise leak the first cache.
  if (record->cache != nullptr) config_freecache(record->cache);
  record->cache = config_newcache_fromfile(path, nullptr);
}

OVK_EXPORT int is_ascii_domain_name(const char* name) {
  // The bytes are read as unsigned because plain char may be signed, and a byte above 127 would
  // then look negative and pass. An empty name gives 1.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; p++)
    if (*p > 127) return 0;
  return 1;
}

}  // extern "C"

namespace {

// Each preference of -a, or of the -f file in the cache's order.
void ApplyPreferences(void (*apply)(const char*, const char*, DomainConf*)) {
  // A single -a takes precedence and the file is not looked at; zr_process_options refuses a line
  // that has both.
  if (tkrealmattribute.name != nullptr) {
    apply(tkrealmattribute.name, tkrealmattribute.value, &domainconf);
    return;
  }
  if (domainconf.cache == nullptr) return;
  int count = 0;
  char** keys = nullptr;
  config_get_keys(domainconf.cache, "*", &count, &keys);
  // The loop ends at the null that closes the key array and does not use count. The array is
  // released afterwards in one call.
  for (int i = 0; keys != nullptr && keys[i] != nullptr; i++)
    apply(keys[i], config_get_string(domainconf.cache, keys[i], nullptr), &domainconf);
  config_freearray(keys);
}

// Builds the C arrays that the LDAP call expects on top of domainconf.mods. They hold pointers
// into its strings, not copies, so the record must not change until the call returns.
int SendMods(const std::string& dn) {
  if (domainconf.overflow) return Refuse("Too many attributes specified\n");
  std::vector<std::vector<char*>> lists;
  lists.reserve(domainconf.mods.size());
  // Sized in full at once because ptrs keeps addresses of its elements, which growth would
  // invalidate.
  std::vector<LDAPMod> mods(domainconf.mods.size());
  std::vector<LDAPMod*> ptrs;
  for (size_t i = 0; i < domainconf.mods.size(); i++) {
    DomainConf::Mod& m = domainconf.mods[i];
    std::vector<char*> list;
    for (std::string& v : m.values) list.push_back(v.data());
    // LDAP value arrays end with a null pointer, and so does the list of modifications below.
    list.push_back(nullptr);
    lists.push_back(std::move(list));
    zradm_multi_mod_ldap(&mods[i], m.op, m.attribute.data(), m.whole ? nullptr : lists.back().data());
    ptrs.push_back(&mods[i]);
  }
  ptrs.push_back(nullptr);
  // With nothing to change the run succeeds without calling the server, for example when delete
  // names an extended preference that is not stored.
  if (mods.empty()) return 1;
  return zradm_modify_domain(zradm, dn.c_str(), ptrs.data());
}

// The domain entry's DN: none gives the message and false.
bool DomainDn(std::string* dn) {
  if (!zradm_new_ldap(zradm)) return false;
  char* found = nullptr;
  // Schema 1 derives the DN from the domain name and the DC root. Other versions look it up in the
  // global directory, which zr_process_command must have set before.
  if (sLocalSchemaVersion == 1) {
    found = dns_to_domain_dn(domainconf.domain.c_str(), zradm_get_dcroot_ldap(zradm));
  } else {
    int err = 0;
    found = ovk_directory_get_domain_osiDn(ovk_directory_get_pref_global(),
                                           domainconf.domain.c_str(), &err);
  }
  if (found == nullptr) {
    zradm_fprintf(zradm, fd_stderr, "Invalid domain name %s\n", domainconf.domain.c_str());
    return false;
  }
  *dn = found;
  // Either branch hands over a malloc'd string, which is released once it has been copied.
  free(found);
  return true;
}

// Searches for the entry and then loads its extended preferences, rights and object class state
// into domainconf. It has to run before any preference is applied, or the stored values would
// overwrite the new ones or be missing from the replacement.
bool ReadEntry(const std::string& dn) {
  if (!zradm_search_domain(zradm, dn.c_str())) {
    zradm_fprintf(zradm, fd_stderr, "Invalid domain name %s\n", domainconf.domain.c_str());
    return false;
  }
  zradm_create_ext_attr_table(zradm, domainconf.prefs, &domainconf.rights, nullptr,
                              &domainconf.calendar_domain);
  return true;
}

int Add() {
  std::string dn;
  if (!DomainDn(&dn) || !ReadEntry(dn)) return 0;
  // The object class is added only when the entry lacks it, since LDAP rejects adding a value that
  // is already present.
  if (domainconf.calendar_domain == 0) AddMod(&domainconf, LDAP_MOD_ADD, "objectclass", "ovkCalendarDomain");
  ApplyPreferences(tkrealm_add_attr);
  std::vector<std::string> texts;
  for (const char* name : ovkDomainExtPrefs)
    if (const char* v = LookupPref(&domainconf, name)) texts.push_back(std::string(name) + "=" + v);
  // All the texts travel in one replace modification and take a single slot, however many there
  // are. The list holds stored preferences as well as new ones, because a replace discards
  // whatever it does not name.
  if (!texts.empty() && static_cast<int>(domainconf.mods.size()) < kSlots) {
    DomainConf::Mod m{LDAP_MOD_REPLACE, "ovkExtendedDomainPrefs", texts, false};
    domainconf.mods.push_back(std::move(m));
  } else if (!texts.empty()) {
    domainconf.overflow = true;
  }
  // The number combines the stored bits with the new ones: stored 5 with bit 2 added is written as
  // 7. At 0 no modification is made.
  if (domainconf.rights > 0)
    AddMod(&domainconf, LDAP_MOD_REPLACE, "ovkAllowRights", std::to_string(domainconf.rights).c_str());
  return SendMods(dn);
}

int Delete() {
  std::string dn;
  if (!DomainDn(&dn) || !ReadEntry(dn)) return 0;
  // Kept so that the attribute is rewritten only if a bit really changed. Clearing bit 4 of 7
  // writes 3, while clearing it in 3 changes nothing and sends nothing.
  const int rights = domainconf.rights;
  ApplyPreferences(tkrealm_delete_attr);
  if (domainconf.rights != rights)
    AddMod(&domainconf, LDAP_MOD_REPLACE, "ovkAllowRights", std::to_string(domainconf.rights).c_str());
  if (!domainconf.ext_delete.empty()) {
    if (static_cast<int>(domainconf.mods.size()) < kSlots) {
      DomainConf::Mod m{LDAP_MOD_DELETE, "ovkExtendedDomainPrefs", domainconf.ext_delete, false};
      domainconf.mods.push_back(std::move(m));
    } else {
      domainconf.overflow = true;
    }
  }
  return SendMods(dn);
}

int List() {
  std::string dn;
  if (!DomainDn(&dn)) return 0;
  return zradm_list_domain_ldap(zradm, dn.c_str());
}

int Create() {
  ovkAttribute_prime();
  ovkDirectory* dir = ovk_directory_get_pref_global();
  // A missing directory gives -1, so it takes the same failure path as an error from the create
  // call. An empty namespace_dn is passed as null, meaning that -n was not given.
  int rc = dir != nullptr
               ? ovk_directory_create_domain(dir, domainconf.domain.c_str(),
                                             domainconf.namespace_dn.empty()
                                                 ? nullptr
                                                 : domainconf.namespace_dn.c_str())
               : -1;
  if (rc != 0) {
    zradm_fprintf(zradm, fd_stderr, "FAIL : %s\n\n", ovk_vdom_getString(rc));
    return 0;
  }
  zradm_fprintf(zradm, fd_stderr, "Domain created successfully\n\n");
  return 1;
}

// The -f file loaded: false after the message when it is missing, unreadable or no
// plain file (there is nothing to apply).
bool LoadFile() {
  const char* path = tkrealmattribute.file;
  struct stat st;
  if (stat(path, &st) != 0 || access(path, R_OK) != 0) {
    zradm_fprintf(zradm, fd_stderr, "%s does not exist or cannot be accessed\n", path);
    return false;
  }
  // A directory can pass both tests above, so the type is checked separately. stat follows
  // symbolic links, so a link to a plain file is accepted.
  if (!S_ISREG(st.st_mode)) {
    zradm_fprintf(zradm, fd_stderr, "%s is not a file\n", path);
    return false;
  }
  tkrealm_init_conf(&domainconf, path);
  return true;
}

// Refuses every command outside virtual-domain mode.
int RequireVirtualDomains() {
  config_cache* c = config_getdefaultcache();
  sLocalSchemaVersion = config_get_int(c, "local.schemaversion", 0);
  if (!config_get_switch(c, "service.virtualdomain.support", 0) ||
      (config_get_string(c, "service.dcroot", nullptr) == nullptr &&
       config_get_string(c, "service.schema2root", nullptr) == nullptr) ||
      sLocalSchemaVersion == 0)
    return Refuse("Must be in virtual domain mode to use this tool\n");
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartContext()) return 0;
  zradm_init_ldap(zradm, 2);
  // Strings are hashed and compared by content, so a key built on the stack finds the stored copy.
  // The null hooks leave ownership of the strings to this file.
  domainconf.prefs = PL_NewHashTable(25, PL_HashString, PL_CompareStrings, PL_CompareStrings,
                                     nullptr, nullptr);
  if (domainconf.prefs == nullptr) return 0;
  return 1;
}

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  bool have_domain = false;
  bool have_namespace = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 0:
        // The command word comes first and the next word is the domain. It is stored twice, in the
        // zradm context and in domainconf, whose copy the functions here use.
        return zrtool::CommandOrNext(kWords, value, &have_command, zradm_set_mode, have_domain,
                                     [&] {
                                       zradm_set_domain(zradm, value);
                                       domainconf.domain = value;
                                       have_domain = true;
                                     },
                                     "target");
      case 'a': {
        if (!zrtool::Given(value, "A attribute must be specified\n")) return 0;
        free(tkrealmattribute.name);
        free(tkrealmattribute.value);
        const char* eq = strchr(value, '=');
        // The split is at the first equals sign, so "a=b=c" gives the name "a" and the value
        // "b=c". "timezone=" gives an empty value and "timezone" a null one.
        tkrealmattribute.name = eq != nullptr ? strndup(value, static_cast<size_t>(eq - value))
                                              : strdup(value);
        tkrealmattribute.value = eq != nullptr ? strdup(eq + 1) : nullptr;
        return 1;
      }
      case 'f':
        free(tkrealmattribute.file);
        tkrealmattribute.file = value != nullptr ? strdup(value) : nullptr;
        return 1;
      case 'n':
        if (!zrtool::Given(value, "A namespace dn for the new domain must be specified\n"))
          return 0;
        domainconf.namespace_dn = value;
        have_namespace = true;
        return 1;
      default: zrtool::QuietOrVerbose(letter); return 1;
    }
  });
  if (read == 0) return 0;
  if (!have_command) {
    RefuseWithUsage("Command not specified\n");
    if (tkrealmattribute.name != nullptr && tkrealmattribute.file != nullptr)
      Refuse("An attribute name must be specified\n");
    // The run fails here either way; loading the file only brings out the message about an
    // unreadable path.
    if (tkrealmattribute.file != nullptr) LoadFile();
    return 0;
  }
  int mode = zradm_get_mode(zradm);
  if (mode == kCreate) {
    if (!have_domain) return Refuse("A domain must be specified\n");
    if (!is_ascii_domain_name(domainconf.domain.c_str()))
      return Refuse("Domain name can not contain non ascii characters\n");
    // Under schema 1 the namespace must be named. Under other versions it is optional and Create
    // passes null without it.
    if (sLocalSchemaVersion == 1 && !have_namespace)
      return Refuse("A namespace dn for the new domain must be specified\n");
  } else if (mode == kAdd || mode == kDelete || mode == kList) {
    if (!have_domain) return Refuse("A target must be specified\n");
    if (mode != kList && tkrealmattribute.name == nullptr && tkrealmattribute.file == nullptr)
      return Refuse("An attribute name must be specified\n");
    // Only a missing equals sign is refused: "-a timezone" fails for add, "-a timezone=" passes
    // with an empty value. Delete accepts both.
    if (mode == kAdd && tkrealmattribute.name != nullptr && tkrealmattribute.value == nullptr &&
        tkrealmattribute.file == nullptr)
      return Refuse("An attribute value must be specified\n");
  }
  if (tkrealmattribute.name != nullptr && tkrealmattribute.file != nullptr)
    return Refuse("An attribute name must be specified\n");
  if (tkrealmattribute.file != nullptr && !LoadFile()) return 0;
  return 1;
}

int zr_process_command(void) {
  // The directory is reached only once the command line is read.
  if (zradm_get_mode(zradm) != kVersion && prefs_directory == nullptr) {
    prefs_directory = ovk_directory_new(3, OVK_DIRECTORY_PREF, nullptr);
    if (prefs_directory == nullptr) return Refuse("Initialization failed .... exiting\n");
    // DomainDn and Create fetch the directory through the global pointer, so it must be set before
    // the dispatch below. The version command needs no directory and skips this.
    ovk_directory_set_pref_global(prefs_directory);
  }
  switch (zradm_get_mode(zradm)) {
    case kAdd: return Add();
    case kDelete: return Delete();
    case kList: return List();
    case kCreate: return Create();
    case kVersion: return zrtool::PrintVersion();
    default: return Refuse("Invalid command\n");
  }
}

int zr_uninit(void) {
  zradm_uninit(&zradm);
  free(tkrealmattribute.name);
  free(tkrealmattribute.value);
  free(tkrealmattribute.file);
  // Clears the freed pointers, so a second call would free only nulls.
  tkrealmattribute = {};
  if (domainconf.cache != nullptr) config_freecache(domainconf.cache);
  domainconf.cache = nullptr;
  if (domainconf.prefs != nullptr) {
    // The strings must go first, because destroying the table frees its entries but not the keys
    // and values they point to.
    PL_HashTableEnumerateEntries(domainconf.prefs, FreeEntry, nullptr);
    PL_HashTableDestroy(domainconf.prefs);
    domainconf.prefs = nullptr;
  }
  if (prefs_directory != nullptr) {
    // The global pointer is cleared before the directory is freed, so it never points at released
    // memory.
    ovk_directory_set_pref_global(nullptr);
    ovk_directory_free(&prefs_directory);
  }
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  zrtool::UsageLines({
      "Manage the Calendar Attributes for a virtual domain in the LDAP Server\n",
      "\n%s [-q | -v] [-a attr=val | -f filename add domain",
      "\n%s [-q | -v] [-a attr[=val] | -f filename ] delete domain",
      "\n%s [-q | -v] -n dn create domain",
      "\n%s [-q | -v] list  domain",
      "\n\n  Where the following options may be specified:\n\n",
      "    -a attr[=val]      Specify the ovkCalendarDomain attribute and optional value\n",
      "    -f filename        Specify a file of attributes and values\n",
  });
  // The text for -n depends on the schema version, which is why the usage is printed in two parts
  // around it.
  if (sLocalSchemaVersion == 1)
    zradm_fprintf(zradm, o, "    -n dn              Specify the node underneath which all users and resources are created\n");
  else
    zradm_fprintf(zradm, o, "    -n dn              Specify the name of the node created for the domain,\n"
                            "                       default is the domain name\n");
  zrtool::UsageLines({
      "    -q                 Specify quiet mode, no prompts or print statements\n",
      "    -v                 Specify verbose mode, more information\n",
      "\n  And one of the following commands must be specified:\n\n",
      "    add domain     Add an attribute and value to domain\n",
      "    delete domain  Delete an attribute from domain\n",
      "\n  Examples:\n\n",
      "    %s -a timezone=Europe/Oslo add east.example\n",
      "      Add the timezone preference to the domain east.example\n",
      "    %s -a timezone delete east.example\n",
      "      Delete the timezone preference from the domain east.example\n",
      "    %s -n o=west.example,o=orvalen create west.example\n",
      "      Create the domain west.example with its namespace (schema 1)\n",
      "    %s create north.example\n",
      "      Create the domain north.example (schema 2)\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  // RequireVirtualDomains is handed to Main as a hook; it supplies the schema version that the
  // other steps depend on.
  return zrtool::Main(argc, argv, kBuiltinName, nullptr, RequireVirtualDomains, kOptions);
}

}  // extern "C"
