// tksweep: removes the calendars of the users and resources of a hosted domain (or of
// every domain) whose calendar service was deleted in the directory, and marks their
// entries "removed" once their calendars are gone.
#include <ctype.h>
#include <ldap.h>
#include <plgetopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "dbut.h"
#include "dbutlistings.h"
#include "ldappool.h"
#include "ovk_attribute.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "ovk_searchinfo.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm_calendar.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tksweep";
constexpr const char* kOptions = "d:g:qv";
constexpr int kClean = 1001;
// The store's answer for a calendar id it does not hold.
constexpr int kCalendarNotFound = -30990;
constexpr const char* sLocal_MODE_CLEAN = "clean";

const char* aDomain_s1_ReturnAttrs[] = {"modifytimestamp", "inetdomainstatus",
                                        "inetdomainbasedn", "ovkstatus", nullptr};
const char* aDomain_s2_ReturnAttrs[] = {"modifytimestamp", "inetdomainstatus",
                                        "vornpreferreddomain", "ovkstatus", nullptr};
const char* aUserReturnAttrs[] = {"uid", "ovkstatus", "modifytimestamp", "ovkcalendar", nullptr};
const char* aResourceReturnAttrs[] = {"uid", "cn", "modifytimestamp", "ovkstatus", "ovkcalendar",
                                      nullptr};

constexpr const char* kUsersOfDeletedDomain =
    "(&(objectclass=ovkCalendarUser)(!(ovkstatus=removed)))";
constexpr const char* kResourcesOfDeletedDomain =
    "(&(objectclass=ovkCalendarResource)(!(ovkstatus=removed)))";
constexpr const char* kDeletedUsers =
    "(&(objectclass=ovkCalendarUser)(|(ovkstatus=deleted)(inetuserstatus=deleted))"
    "(!(ovkstatus=removed)))";
constexpr const char* kDeletedResources = "(&(objectclass=ovkCalendarResource)(ovkstatus=deleted))";

dbut_handle* dbut = nullptr;
char* sLocalDomain = nullptr;
int sLocalGracePeriod = 0;
time_t sGraceTime_t = 0;
// Set when a calendar could not be removed: the run goes on with the other entries and
// fails at the end.
bool sCalendarsLeft = false;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
void Err(const char* format, const char* a, const char* b = nullptr) {
  zradm_fprintf(zradm, fd_stderr, format, a, b);
}

void Verbose(const char* format, const char* a) {
  zradm_verbose_fprintf(zradm, fd_stderr, format, a);
}

void tkSweep_setGraceDate(int days) {
  sGraceTime_t = time(nullptr) - static_cast<time_t>(days) * 86400;
}

// The deletion lies before the grace date: the grace period has passed.
bool tkSweep_pastGraceDate(time_t when) { return when <= sGraceTime_t; }

// The first value of an attribute of the entry, or "".
std::string First(LDAPMessage* entry, const char* attribute) {
  char** values = nullptr;
  std::string value;
  if (LdPool_Get_Values(entry, attribute, &values) == 0 && values != nullptr && values[0] != nullptr)
    value = values[0];
  if (values != nullptr) ldap_value_free(values);
  return value;
}

std::string Dn(LDAPMessage* entry) {
  char* dn = nullptr;
  std::string text;
  if (LdPool_Get_DN(entry, &dn) == 0 && dn != nullptr) text = dn;
  if (dn != nullptr) ldap_memfree(dn);
  return text;
}

bool tksweep_checkTimeStamp(LDAPMessage* entry, int grace) {
  if (grace == 0) return true;
  std::string stamp = First(entry, "modifytimestamp");
  if (stamp.size() < 12) return true;
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = atoi(stamp.substr(0, 4).c_str()) - 1900;
  t.tm_mon = atoi(stamp.substr(4, 2).c_str()) - 1;
  t.tm_mday = atoi(stamp.substr(6, 2).c_str());
  t.tm_hour = atoi(stamp.substr(8, 2).c_str());
  t.tm_min = atoi(stamp.substr(10, 2).c_str());
  t.tm_isdst = -1;
  return tkSweep_pastGraceDate(mktime(&t));
}

bool tkSweep_isLegalDomain(const std::string& name) {
  for (const char* top : {"com", "net", "org", "edu", "mil", "gov"})
    if (strcasecmp(name.c_str(), top) == 0) return false;
  return true;
}

std::vector<std::string> Components(const std::string& dn) {
  std::vector<std::string> out;
  char** parts = ldap_explode_dn(dn.c_str(), 0);
  for (char** p = parts; p != nullptr && *p != nullptr; p++) out.emplace_back(*p);
  if (parts != nullptr) ldap_value_free(parts);
  return out;
}

// The values of the components of dn above root, joined with "." and lower-cased.
std::string tkSweep_domainDnToDns(const std::string& dn, const std::string& root) {
  std::vector<std::string> parts = Components(dn);
  std::vector<std::string> top = Components(root);
  std::string name;
  for (size_t i = 0; i < parts.size(); i++) {
    bool at_root = parts.size() - i == top.size();
    for (size_t j = 0; at_root && j < top.size(); j++)
      at_root = strcasecmp(parts[i + j].c_str(), top[j].c_str()) == 0;
    if (at_root) break;
    size_t eq = parts[i].find('=');
    std::string value;
    for (char c : parts[i].substr(eq == std::string::npos ? 0 : eq + 1))
      if (c != ' ') value += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!name.empty()) name += ".";
    name += value;
  }
  return name;
}

std::string tkSweep_domainNameFromDn(const std::string& dn, const char* root) {
  return tkSweep_domainDnToDns(dn, root != nullptr ? root : "");
}

// ovkStatus replaced by "removed"; true when written.
bool tkSweep_initStatusRemoved(LdPoolCtx* pool, const std::string& dn) {
  char removed[] = "removed";
  char* values[] = {removed, nullptr};
  char attribute[] = "ovkstatus";
  LDAPMod mod;
  memset(&mod, 0, sizeof mod);
  mod.mod_op = LDAP_MOD_REPLACE;
  mod.mod_type = attribute;
  mod.mod_values = values;
  LDAPMod* mods[] = {&mod, nullptr};
  return LdPool_Modify_S(pool, dn.c_str(), mods) == LDAP_SUCCESS;
}

// The entries of a search, or none when it cannot be made.
LDAPMessage* Search(LdPoolCtx* pool, const std::string& base, const char* filter,
                    const char** attributes) {
  LDAPMessage* result = nullptr;
  int rc = LdPool_Search_Ext_S(pool, base.c_str(), LDAP_SCOPE_SUBTREE, filter,
                               const_cast<char**>(attributes), 0, nullptr, nullptr, nullptr, 0,
                               &result);
  if (rc != LDAP_SUCCESS && result != nullptr) {
    ldap_msgfree(result);
    result = nullptr;
  }
  return result;
}

// Whether the owner has no calendar left (the listing's 1: none found).
bool NoneOwned(const std::string& owner) {
  FILE* sink = fopen("/dev/null", "w");
  if (sink == nullptr) return false;
  int rc = dbut_OwnedBy(dbut, owner.c_str(), sink);
  fclose(sink);
  return rc == 1;
}

// Users of the base; false when an entry's status could not be changed.
bool CleanUsers(LdPoolCtx* pool, const std::string& base, const std::string& domain,
                bool every) {
  LDAPMessage* result = Search(pool, base, every ? kUsersOfDeletedDomain : kDeletedUsers,
                               aUserReturnAttrs);
  if (result == nullptr) return true;
  bool ok = true;
  LDAPMessage* entry = nullptr;
  for (LdPool_First_Entry(result, &entry); ok && entry != nullptr;
       LdPool_Next_Entry(entry, &entry)) {
    std::string uid = First(entry, "uid");
    if (!every && !tksweep_checkTimeStamp(entry, sLocalGracePeriod)) {
      Err("USER      %s    => INFO grace period has not expired\n", uid.c_str());
      continue;
    }
    std::string dn = Dn(entry);
    if (uid.empty()) {
      if (dn.empty())
        zradm_fprintf(zradm, fd_stderr, "USER             => Skipping entry\n");
      else
        Err("USER      %s    => ERROR Skipping entry %s\n", "", dn.c_str());
      continue;
    }
    std::string owner = uid + "@" + domain;
    zradm_set_owner(zradm, owner.c_str());
    // Only an entry whose calendars are gone is marked, so that a failed removal is
    // tried again by the next run; an owner without calendars has nothing to remove.
    if (zradm_cal_delete_byowner(zradm, dbut) != 1 && !NoneOwned(owner)) {
      Err("USER      %s    => ERROR calendars NOT removed\n", owner.c_str());
      sCalendarsLeft = true;
      continue;
    }
    Verbose("USER      %s    => SUCCESS calendars removed\n", owner.c_str());
    if (!tkSweep_initStatusRemoved(pool, dn)) {
      Err("USER      %s    => ERROR ovkstatus NOT modified\n", owner.c_str());
      ok = false;
    } else {
      Verbose("USER      %s    => SUCCESS ovkStatus modified\n", owner.c_str());
    }
  }
  ldap_msgfree(result);
  return ok;
}

bool CleanResources(LdPoolCtx* pool, const std::string& base, bool every) {
  LDAPMessage* result = Search(pool, base, every ? kResourcesOfDeletedDomain : kDeletedResources,
                               aResourceReturnAttrs);
  if (result == nullptr) return true;
  bool ok = true;
  LDAPMessage* entry = nullptr;
  for (LdPool_First_Entry(result, &entry); ok && entry != nullptr;
       LdPool_Next_Entry(entry, &entry)) {
    std::string calid = First(entry, "ovkcalendar");
    std::string name = First(entry, "cn");
    if (name.empty()) name = calid;
    if (!every && !tksweep_checkTimeStamp(entry, sLocalGracePeriod)) {
      Err("Resource      %s    => INFO grace period has not expired\n", calid.c_str());
      continue;
    }
    std::string dn = Dn(entry);
    if (calid.empty()) {
      if (dn.empty())
        zradm_fprintf(zradm, fd_stderr, "RESOURCE             => Skipping entry\n");
      else
        Err("RESOURCE  %s    => ERROR Skipping entry %s\n", "", dn.c_str());
      continue;
    }
    zradm_set_calid(zradm, calid.c_str());
    // Marked only when its calendar was deleted now or is known to be gone: a calendar
    // that cannot be read may still be there.
    CALDB_CALPROPS* props = nullptr;
    const int read = dbut_ReadCalProps(dbut, calid.c_str(), &props);
    if (props != nullptr) caldb_FreeCalProps(&props);
    const bool gone = read == kCalendarNotFound;
    if (!gone && (read != 0 || zradm_cal_delete_calid(zradm, dbut) != 1)) {
      Err("RESOURCE  %s    => ERROR calendar NOT removed\n", name.c_str());
      sCalendarsLeft = true;
      continue;
    }
    Verbose("RESOURCE  %s    => SUCCESS calendar removed\n", name.c_str());
    if (!tkSweep_initStatusRemoved(pool, dn)) {
      Err("RESOURCE  %s    => ERROR ovkstatus NOT modified\n", name.c_str());
      ok = false;
    } else {
      Verbose("RESOURCE  %s    => SUCCESS ovkStatus modified\n", name.c_str());
    }
  }
  ldap_msgfree(result);
  return ok;
}

// One domain entry; false when a status change failed.
bool tkSweep_cleanDirectory(LdPoolCtx* pool, LDAPMessage* domain, ovkDirectory* dir) {
  dbut_CmdOpenDB(dbut, 0);
  std::string base, name;
  if (dir->schemaVersion == 2) {
    base = Dn(domain);
    name = First(domain, "vornpreferreddomain");
  } else {
    base = First(domain, "inetdomainbasedn");
    name = tkSweep_domainNameFromDn(Dn(domain), ovk_directory_get_dcroot(dir));
  }
  if (!tkSweep_isLegalDomain(name)) return true;
  zradm_fprintf(zradm, fd_stderr, "\n     CLEANING DOMAIN  %s\n", name.c_str());
  bool deleted = strcasecmp(First(domain, "inetdomainstatus").c_str(), "deleted") == 0 ||
                 strcasecmp(First(domain, "ovkstatus").c_str(), "deleted") == 0;
  if (deleted && !tksweep_checkTimeStamp(domain, sLocalGracePeriod)) return true;
  bool ok = CleanUsers(pool, base, name, deleted);
  return CleanResources(pool, base, deleted) && ok;
}

int Clean() {
  ovkAttribute_prime();
  ovkDirectory* dir = ovk_directory_new(3, 6, nullptr);
  LdPoolCtx* pool = dir != nullptr ? ovk_directory_get_ldapPool(dir) : nullptr;
  if (pool == nullptr) {
    if (dir != nullptr) ovk_directory_free(&dir);
    return Refuse("ERROR => unable to connect to ldap\n");
  }
  const bool all = strcmp(sLocalDomain, "*") == 0;
  const bool schema2 = dir->schemaVersion == 2;
  char* pattern[] = {sLocalDomain, nullptr};
  ovkLdapSearchInfo search;
  int rc = schema2 ? ovkLdapSearchInfo_init(&search, 10, nullptr,
                                            const_cast<char**>(aDomain_s2_ReturnAttrs), pattern)
                   : ovkLdapSearchInfo_init(&search, all ? 4 : 2, all ? nullptr : sLocalDomain,
                                            const_cast<char**>(aDomain_s1_ReturnAttrs), nullptr);
  LDAPMessage* result = nullptr;
  if (rc == 0)
    LdPool_Search_Ext_S(pool, ovkLdapSearchInfo_getSBase(&search), search.scope,
                        ovkLdapSearchInfo_getFilter(&search), ovkLdapSearchInfo_getReturnAttrs(&search),
                        0, nullptr, nullptr, nullptr, 0, &result);
  ovkLdapSearchInfo_clear(&search);
  int count = 0;
  if (result != nullptr) LdPool_Count_Entries(result, &count);
  int ok = 1;
  if (count <= 0) {
    Err("ERROR => Could not find domain %s\n", sLocalDomain);
    ok = 0;
  } else {
    LDAPMessage* entry = nullptr;
    for (LdPool_First_Entry(result, &entry); ok && entry != nullptr;
         LdPool_Next_Entry(entry, &entry))
      ok = tkSweep_cleanDirectory(pool, entry, dir) ? 1 : 0;
  }
  if (result != nullptr) ldap_msgfree(result);
  ovk_directory_free(&dir);
  if (sCalendarsLeft) ok = 0;
  return ok;
}

// Once the command line is read: the virtual-domain state, which reaches the directory.
int RequireVirtualDomains() {
  if (!zradm_vdomain_init(zradm)) {
    fputs("Initialization failed .... exiting\n", stderr);
    return 0;
  }
  zradm_init_ldap(zradm, 0);
  if (!zradm_is_virtual_domain(zradm)) {
    Refuse("Must be in virtual domain mode to use this tool\n");
    fputs("Initialization failed .... exiting\n", stderr);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1)) return 0;
  return zrtool::OpenStore(&dbut) == 0;
}

int zr_process_options(int argc, char** argv) {
  ovkCalid_prime();
  bool have_command = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 0:
        if (!have_command) {
          if (strcasecmp(value, sLocal_MODE_CLEAN) != 0) {
            Err("Invalid command: %s\n", value);
            return RefuseWithUsage("");
          }
          zradm_set_mode(zradm, kClean);
          have_command = true;
          return 1;
        }
        if (sLocalDomain != nullptr) return RefuseWithUsage("multiple specification for domain\n");
        sLocalDomain = strdup(value);
        return 1;
      case 'g': {
        // Anything but a count of days is refused: read as 0 it would mean no grace.
        unsigned int days = 0;
        if (!zrtool::NumberOption(value, "A graceperiod must be specified\n",
                                  "Invalid graceperiod\n", &days, true))
          return 0;
        if (days > 365u * 1000u) return RefuseWithUsage("Invalid graceperiod\n");
        sLocalGracePeriod = static_cast<int>(days);
        if (sLocalGracePeriod != 0) tkSweep_setGraceDate(sLocalGracePeriod);
        return 1;
      }
      case 'd':
        if (sLocalDomain != nullptr) return RefuseWithUsage("multiple specification for domain\n");
        if (value != nullptr) sLocalDomain = strdup(value);
        return 1;
      default: zrtool::QuietOrVerbose(letter); return 1;
    }
  });
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  if (sLocalDomain == nullptr) return RefuseWithUsage("domain to clean has not been specified\n");
  return 1;
}

int zr_process_command(void) {
  if (!RequireVirtualDomains()) return 0;
  return zradm_get_mode(zradm) == kClean ? Clean() : 0;
}

int zr_uninit(void) {
  zradm_vdomain_uninit(zradm);
  zrtool::ReleaseStore(&dbut);
  free(sLocalDomain);
  sLocalDomain = nullptr;
  return 1;
}

void zr_usage(void) {
  zrtool::UsageLines({
      "\n",
      "Remove calendars of those entries whose calendar service has been deleted\n",
      "\n%s [-q | -v] [-g graceperiod] clean domain",
      "\n\n",
      "  Where the following options may be specified:\n\n",
      "    -g graceperiod       Specify the number of days to have elapsed since\n",
      "                           the mail service was deleted for an entry.\n",
      "    -q                   Specify quiet mode, no prompts or print statements\n",
      "    -v                   Specify verbose mode, more information\n",
      "\n",
      "  Examples:\n\n",
      "    %s -g 5 clean example.com\n",
      "      Clean the domain example.com of entries deleted 5 days ago or more\n",
      "    %s clean \"*\"\n",
      "      Clean all domains\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::Main(argc, argv, kBuiltinName, nullptr, nullptr, kOptions);
}

}  // extern "C"
