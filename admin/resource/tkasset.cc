// tkasset: creates, deletes, disables, enables and lists resources: a directory entry
// with a calendar in the calendar database.
#include <plgetopt.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calargs.h"
#include "dbut.h"
#include "ovk_calid.h"
#include "qzlog.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm_calendar.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tkasset";
constexpr const char* kOptions = "a:b:c:d:h:k:m:o:p:t:y:qv123";

constexpr int kCreate = 3;
constexpr int kDelete = 4;
constexpr int kDisable = 5;
constexpr int kEnable = 6;
constexpr int kList = 7;
constexpr int kVersion = 17;

const zrtool::CommandWord kWords[] = {{"create", kCreate}, {"delete", kDelete}, {"disable", kDisable},
                       {"enable", kEnable}, {"list", kList},     {"version", kVersion}};

dbut_handle* dbut = nullptr;
char* calmaster = nullptr;
char* sOtherList = nullptr;
int bOwnerIsCalmaster = 1;
int bDefaultDoubleBook = 1;
int bDefaultACL = 1;
int bCalendar = 1;

void Log(const char* format, const char* arg) { qzlog(nullptr, QZLOG_NOTICE, format, arg); }

using zrtool::Refuse;
using zrtool::Remote;
using zrtool::RefuseWithUsage;

const char* ResourceName() { return zradm_get_cn_ldap(zradm); }

// The command as a RADA request to the administration daemon: its result; a command
// that changed the resource is logged as the local one is.
int RunRemote(int mode) {
  struct Remote {
    const char* word;
    int code;
    const char* logged;
  };
  static const Remote kRada[] = {{"create", ZRADM_RADA_CREATE, "Resource %s has been created\n"},
                                 {"delete", ZRADM_RADA_DELETE, "Resource %s has been deleted\n"},
                                 {"disable", ZRADM_RADA_DISABLE, "Resource %s has been disabled\n"},
                                 {"enable", ZRADM_RADA_ENABLE, "Resource %s has been enabled\n"},
                                 {"list", ZRADM_RADA_LIST, nullptr}};
  for (const zrtool::CommandWord& word : kWords) {
    if (word.mode != mode) continue;
    for (const Remote& r : kRada) {
      if (strcasecmp(r.word, word.word) != 0) continue;
      int rc = zradm_rada_resource(zradm, r.code);
      if (rc == 1 && r.logged != nullptr) Log(r.logged, ResourceName());
      return rc;
    }
  }
  return Refuse("Invalid command\n");
}

int OptionValue(int letter, const char* value) {
  switch (letter) {
    case 'a':
      if (value == nullptr) return Refuse("A access control entry must be specified\n");
      if (!zradm_set_aces(zradm, value))
        return Refuse("Please separate list of access control entries with semicolons\n");
      bDefaultACL = 0;
      return 1;
    case 'b':
      if (value == nullptr) return Refuse("A basedn must be specified\n");
      zradm_set_domain_override_basedn(zradm, value);
      return 1;
    case 'c':
      if (value == nullptr) return Refuse("A calid must be specified\n");
      if (!cal_parseutil_isValidCalid(value)) {
        zradm_fprintf(zradm, fd_stderr, "%s contains invalid characters for a calid\n", value);
        return 0;
      }
      zradm_set_calid_ldap(zradm, value);
      zradm_set_calid(zradm, value);
      return 1;
    case 'd': return zrtool::DomainOption(value);
    case 'h':
      if (value == nullptr) return Refuse("A host must be specified\n");
      zradm_set_dwphost_ldap(zradm, value);
      return 1;
    case 'k':
      if (value == nullptr) return Refuse("A double book option must be specified\n");
      if (!zradm_set_dbook(zradm, value)) {
        zradm_fprintf(zradm, fd_stderr, "Double book option invalid, please specify %s\n",
                      "no or yes");
        return 0;
      }
      bDefaultDoubleBook = 0;
      return 1;
    case 'm':
      if (value == nullptr) return Refuse("An email address must be specified\n");
      zradm_set_email_ldap(zradm, value);
      return 1;
    case 'o':
      if (value == nullptr) return Refuse("A owner must be specified\n");
      zradm_set_owner(zradm, value);
      bOwnerIsCalmaster = 0;
      return 1;
    case 'p':
      if (value == nullptr) return Refuse("A basedn must be specified\n");
      zradm_set_peopleContainer(value);
      return 1;
    case 't':
      if (value == nullptr) return Refuse("A description must be specified\n");
      zradm_set_description(zradm, value);
      return 1;
    case 'y': {
      if (value == nullptr) return Refuse("A other owner must be specified\n");
      free(sOtherList);
      sOtherList = strdup(value);
      char* copy = strdup(value);
      int ok = copy != nullptr && zradm_set_other(zradm, copy);
      free(copy);
      if (!ok) return Refuse("Please separate list of other owners with spaces\n");
      return 1;
    }
    case '1': zradm_set_create_ldap(zradm, 0); return 1;
    case '2': bCalendar = 0; return 1;
    case '3': localhost = nullptr; return 1;
    default: zrtool::QuietOrVerbose(letter); return 1;
  }
}

int CheckCommand(bool have_name) {
  switch (zradm_get_mode(zradm)) {
    case kCreate:
      if (zradm_get_dwphost_ldap(zradm) != nullptr)
        return Refuse("Option -h host is not supported for resource creation");
      if (!have_name) return Refuse("A name must be specified\n");
      if (zradm_get_calid_ldap(zradm) == nullptr) return Refuse("A calid must be specified\n");
      if (zradm_get_email_ldap(zradm) == nullptr)
        return Refuse("An email address must be specified\n");
      return 1;
    case kDelete:
      return have_name ? 1 : Refuse("Deleting all resources is not supported in this release\n");
    case kDisable:
      return have_name ? 1 : Refuse("Disabling all resources is not supported in this release\n");
    case kEnable:
      return have_name ? 1 : Refuse("Enabling all resources is not supported in this release\n");
    default: return 1;
  }
}


int Create() {
  const char* owner = nullptr;
  if (bCalendar == 1) {
    owner = bOwnerIsCalmaster ? calmaster : zradm_get_owner(zradm);
    char* host = zradm_dwp_get_local_host_name(zradm);
    zradm_set_dwphost_ldap(zradm, host);
    free(host);
    if (!zradm_dwp_is_db_server(zradm)) {
      zradm_fprintf(zradm, fd_stderr, "Resource calendar can not be created in server %s\n",
                    zradm_get_dwphost_ldap(zradm));
      return Refuse("Unable to create resource calendar, aborting\n");
    }
    if (!zradm_check_owner_ldap(zradm, owner))
      return Refuse("Unable to create resource calendar, aborting\n");
    if (zradm_is_virtual_domain(zradm)) {
      ovkCalid c;
      memset(&c, 0, sizeof c);
      if (ovkCalid_initWithDomainOnly(&c, zradm_get_domain_vdomain(zradm),
                                      zradm_get_calid_ldap(zradm)) == 0) {
        std::string db = ovkCalid_get_dbCalid(&c) != nullptr ? ovkCalid_get_dbCalid(&c) : "";
        zradm_set_calid_ldap(zradm, db.c_str());
        zradm_set_calid(zradm, db.c_str());
      }
      ovkCalid_clear(&c);
    }
    if (zradm_get_domain_pref_calendar_lowercase(zradm, ResourceName(), 0) == 1) {
      std::string lower = zradm_get_calid(zradm);
      cal_parseutil_str_tolower(lower.data());
      zradm_set_calid_ldap(zradm, lower.c_str());
      zradm_set_calid(zradm, lower.c_str());
    }
    dbut_CmdOpenDB(dbut, 0);
    if (!zradm_cal_create_calid(zradm, dbut, 1))
      return Refuse("Unable to create resource calendar, aborting\n");
    zradm_set_name(zradm, ResourceName());
    if (!zradm_cal_modify_after_create(zradm, dbut, calmaster)) {
      zradm_cal_delete_calid(zradm, dbut);
      return Refuse("Unable to create resource calendar, aborting\n");
    }
  }
  if (!zradm_create_resource_ldap(zradm)) {
    if (bCalendar == 1) zradm_cal_delete_calid(zradm, dbut);
    return 0;
  }
  if (bCalendar == 1) {
    zradm_add_calendar_to_attr_list(zradm, owner, zradm_get_calid(zradm), zradm_get_calname(zradm),
                                    "ovkCalendarOwned");
    Log("Calendar %s has been created\n", zradm_get_calid(zradm));
  } else {
    Log("Resource %s has been created\n", ResourceName());
  }
  return 1;
}

int Delete() {
  CALDB_CALPROPS* props = nullptr;
  std::string owner;
  if (bCalendar == 1) {
    int flag = 0;
    if (!zradm_get_default_calid_ldap(zradm, &flag)) return Refuse("Resource delete aborted\n");
    dbut_CmdOpenDB(dbut, 0);
    if (zradm_read_calprops_local(zradm, dbut, zradm_get_calid(zradm), &props) == 1) {
      const char* o = zradm_read_calprop_local(zradm, dbut, props, 11);
      if (o != nullptr) owner = o;
    }
  }
  int result = zradm_delete_resource_ldap(zradm);
  if (result == 1 && bCalendar == 1) {
    result = zradm_cal_delete_calid(zradm, dbut);
    if (result) Log("Calendar %s has been deleted\n", zradm_get_calid(zradm));
    if (!owner.empty())
      zradm_remove_calendar_from_attr_list(zradm, owner.c_str(), zradm_get_calid(zradm), 0,
                                           "ovkCalendarOwned");
    Log("Resource %s has been deleted\n", ResourceName());
  } else if (result == 1) {
    Log("Resource %s has been deleted\n", ResourceName());
  }
  zradm_free_calprops_local(zradm, &props);
  return result;
}

int SwitchState(bool disable) {
  int flag = 0;
  char* dn = nullptr;
  // Without its calendar the entry is still looked up, so that a resource that does
  // not exist is reported.
  bool found = bCalendar == 1 ? zradm_get_default_calid_ldap(zradm, &flag) == 1
                              : zradm_get_dn_ldap(zradm, &dn, 0) == 0;
  free(dn);
  if (!found) return Refuse(disable ? "Resource disable aborted\n" : "Resource enable aborted\n");
  int result = disable ? zradm_disable_resource_ldap(zradm) : zradm_enable_resource_ldap(zradm);
  if (result != 1) return result;
  if (bCalendar == 1) {
    dbut_CmdOpenDB(dbut, 0);
    result = disable ? zradm_cal_disable_calid(zradm, dbut) : zradm_cal_enable_calid(zradm, dbut);
    if (result)
      Log(disable ? "Calendar %s has been disabled\n" : "Calendar %s has been enabled\n",
          zradm_get_calid(zradm));
  }
  Log(disable ? "Resource %s has been disabled\n" : "Resource %s has been enabled\n",
      ResourceName());
  return result;
}

int List() {
  const char* name = ResourceName();
  if (name == nullptr) return zradm_list_resources_ldap(zradm, "*");
  if (strchr(name, '*') != nullptr) return zradm_list_resources_ldap(zradm, name);
  // A resource that does not exist is reported and fails.
  char* dn = nullptr;
  const int found = zradm_get_dn_ldap(zradm, &dn, 0);
  free(dn);
  if (found != 0) return 0;
  return zradm_list_resource_ldap(zradm, 1) == 1 ? 1 : 0;
}

// Owner, double booking and access-control defaults of create and enable.
void Defaults() {
  const char* resource = zradm_get_domain_resourcename(zradm);
  if (bOwnerIsCalmaster) {
    free(calmaster);
    calmaster = zradm_get_domain_pref_calmaster_userid(zradm, resource, "admin");
  }
  if (bDefaultDoubleBook)
    zradm_set_dbook(zradm, zradm_get_domain_pref_res_dbbk(zradm, resource, 0) ? "yes" : "no");
  if (bDefaultACL) {
    char* acl = zradm_get_domain_pref_res_defacl(zradm, resource, "");
    if (!zradm_set_aces(zradm, acl)) zradm_reset_aces(zradm);
    free(acl);
  }
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1) || !zradm_init_ldap(zradm, 1)) return 0;
  zrtool::OpenStore(&dbut);
  if (!zradm_vdomain_init(zradm)) return 0;
  zradm_set_create_ldap(zradm, 1);
  localhost = zradm_get_remote(zradm, 2);
  return 1;
}

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  bool have_name = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    if (letter != 0) return OptionValue(letter, value);
    return zrtool::ModeWord(kWords, value, &have_command, &have_name, zradm_set_cn_ldap,
                            "resource name");
  });
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  return CheckCommand(have_name);
}

int zr_process_command(void) {
  int mode = zradm_get_mode(zradm);
  if (!zradm_set_domain_all(zradm, zradm_get_owner(zradm), ResourceName(),
                            zradm_get_domain_vdomain(zradm), 1)) {
    zradm_fprintf(zradm, fd_stderr, "Invalid domain name %s\n", zradm_get_domain_vdomain(zradm));
    return 0;
  }
  if (zradm_is_virtual_domain(zradm) && sOtherList != nullptr) {
    zradm_set_other(zradm, sOtherList);
    free(sOtherList);
    sOtherList = nullptr;
  }
  if (mode == kCreate || mode == kEnable) Defaults();
  if (mode == kVersion) {
    return zrtool::PrintVersion();
  }
  if (mode == kDelete && !zradm_get_quiet(zradm)) {
    zradm_fprintf(zradm, fd_stdout, "Do you really want to delete this resource? (y/n) ");
    if (!zradm_get_verify_input()) return Refuse("Resource delete aborted\n");
  }
  if (Remote()) return RunRemote(mode);
  if (!zradm_new_ldap(zradm)) return 0;
  switch (mode) {
    case kCreate: return Create();
    case kDelete: return Delete();
    case kDisable: return SwitchState(true);
    case kEnable: return SwitchState(false);
    case kList: return List();
    default: return Refuse("Invalid command\n");
  }
}

int zr_uninit(void) {
  zradm_vdomain_uninit(zradm);
  zrtool::ReleaseStore(&dbut);
  free(calmaster);
  calmaster = nullptr;
  free(sOtherList);
  sOtherList = nullptr;
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  const char* p = progname;
  bool vd = zradm_is_virtual_domain(zradm) != 0;
  const char* domain = zradm_get_domain_vdomain(zradm);
  const char* aces = zradm_get_aces(zradm);
  const char* basedn = zradm_get_basedn_ldap(zradm);
  zrtool::UsageLines({
      "\n",
      "Manage the Calendar Resources in the LDAP Server and Calendar Database\n",
  });
  if (vd) {
    zradm_fprintf(zradm, o, "\n%s [-q | -v] [-a aces] [-b basedn] [-d domain] [-p people container] [-t description]", p);
    zradm_fprintf(zradm, o, "\n           [-k no | yes] [-o owner] [-y otherowners] -m email -c calid create name");
  } else {
    zradm_fprintf(zradm, o, "\n%s [-q | -v] [-a aces] [-b basedn] [-t description] [-k no | yes]", p);
    zradm_fprintf(zradm, o, "\n      [-o owner] [-y otherowners] -m email -c calid create name");
  }
  zrtool::UsageLines({
      "\n%s [-q | -v] [-b basedn] [-d domain]",
      "\n           delete | disable | enable | list [name]\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -a aces            Specify the access control entries,\n",
  });
  zradm_fprintf(zradm, o, "                       default is: \"%s\"\n", aces != nullptr ? aces : "");
  zradm_fprintf(zradm, o, "    -b basedn          Specify the base dn of the resources,\n");
  zradm_fprintf(zradm, o, "                       default is: %s\n", basedn != nullptr ? basedn : "");
  zrtool::UsageLines({
      "    -c calid           Specify the calendar id (ovkCalendar),\n",
      "                       required, no default\n",
  });
  if (vd) {
    zradm_fprintf(zradm, o, "    -d domain          Specify the domain name,\n");
    zradm_fprintf(zradm, o, "                       default is: %s\n", domain != nullptr ? domain : "");
  }
  zrtool::UsageLines({
      "    -h host            Specify the back end DWP host of the resources,\n",
      "                       default is: none\n",
      "    -k no | yes        Specify whether double booking is allowed,\n",
  });
  zradm_fprintf(zradm, o, "                       default is: %s\n", zradm_get_dbook(zradm) ? "yes" : "no");
  zrtool::UsageLines({
      "    -m email           Specify the email address (mail),\n",
      "                       required, no default\n",
      "    -o owner           Specify the primary owner,\n",
  });
  zradm_fprintf(zradm, o, "                       default is: %s\n", calmaster != nullptr ? calmaster : "the calendar master");
  if (vd) {
    zradm_fprintf(zradm, o, "    -p people container Specify the people container of the domain,\n");
    zradm_fprintf(zradm, o, "                       default is: %s\n", zradm_get_peopleContainer());
  }
  zrtool::UsageLines({
      "    -q                 Specify quiet mode, no prompts or print statements\n",
      "    -t description     Specify the description,\n",
      "                       default is: no description\n",
      "    -v                 Specify verbose mode, more information\n",
      "    -y otherowners     Specify the other owners, separated by spaces,\n",
      "                       default is: no other owners\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    create name     Create new resource with calid\n",
      "    delete [name]   Delete a resource or all resources\n",
      "    disable [name]  Disable a resource or all resources\n",
      "    enable [name]   Enable a resource or all resources\n",
      "    list [name]     List a resource or all resources\n",
      "\n",
      "  Examples:\n\n",
      "    %s -m galaxy@example.com -c Room1A create Galaxy\n",
      "      Create the resource Galaxy with its email address and calendar id Room1A\n",
      "    %s delete Galaxy\n",
      "      Delete the resource Galaxy\n",
      "    %s disable Galaxy\n",
      "      Disable the resource Galaxy\n",
      "    %s enable Galaxy\n",
      "      Enable the resource Galaxy\n",
      "    %s -v list Galaxy\n",
      "      List all calendar attributes of Galaxy\n",
      "    %s -h dwphost.example.com list\n",
      "      List the resources whose back end DWP host is dwphost.example.com\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::Main(argc, argv, kBuiltinName, [] { ovkCalid_prime(); }, nullptr, kOptions);
}

}  // extern "C"
