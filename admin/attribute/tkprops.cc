// tkprops: adds and deletes attribute values of a calendar user's or resource's
// directory entry and lists its calendar attributes.
#include <plgetopt.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "calargs.h"
#include "tool_main.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"
#include "zradmin.h"

namespace {

constexpr const char* kBuiltinName = "tkprops";
constexpr const char* kOptions = "a:d:t:qv";

constexpr int kAdd = 1;
constexpr int kDelete = 4;
constexpr int kList = 7;
constexpr int kVersion = 17;

const zrtool::CommandWord kWords[] = {{"add", kAdd}, {"delete", kDelete}, {"list", kList}, {"version", kVersion}};

char* attr_name = nullptr;
char* attr_value = nullptr;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
void SplitAttribute(const char* text) {
  free(attr_name);
  free(attr_value);
  attr_value = nullptr;
  const char* eq = strchr(text, '=');
  if (eq == nullptr) {
    attr_name = strdup(text);
    return;
  }
  attr_name = strndup(text, static_cast<size_t>(eq - text));
  attr_value = strdup(eq + 1);
}

int OptionValue(int letter, const char* value) {
  switch (letter) {
    case 'a':
      if (value == nullptr) return Refuse("A attribute must be specified\n");
      SplitAttribute(value);
      return 1;
    case 'd': return zrtool::DomainOption(value);
    case 't':
      if (value == nullptr) return Refuse("A type must be specified\n");
      if (!zradm_set_user_ldap(zradm, value)) {
        zradm_fprintf(zradm, fd_stderr, "Invalid type %s, please specify %s\n", value,
                      "resource or user");
        return 0;
      }
      return 1;
    default: zrtool::QuietOrVerbose(letter); return 1;
  }
}

const char* Target() {
  return zradm_get_user_ldap(zradm) == 1 ? zradm_get_user(zradm, 1) : zradm_get_cn_ldap(zradm);
}

int CheckCommand() {
  int mode = zradm_get_mode(zradm);
  if (mode == kVersion) return 1;
  if (Target() == nullptr) return Refuse("A target must be specified\n");
  if (mode == kList) return 1;
  if (attr_name == nullptr) return Refuse("An attribute name must be specified\n");
  if (mode != kAdd) return 1;
  if (attr_value == nullptr) return Refuse("An attribute value must be specified\n");
  if (strcasecmp(attr_name, "ovkCalendar") == 0 && !cal_parseutil_isValidCalid(attr_value)) {
    zradm_fprintf(zradm, fd_stderr, "%s contains invalid characters for a calid\n", attr_value);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartContext()) return 0;
  return zradm_init_ldap(zradm, 0) && zradm_vdomain_init(zradm) ? 1 : 0;
}

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  bool have_target = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    if (letter != 0) return OptionValue(letter, value);
    return zrtool::CommandOrNext(kWords, value, &have_command, zradm_set_mode, have_target,
                                 [&] {
                                   // The kind may still change with a later -t: keep the
                                   // word in both places.
                                   zradm_set_user(zradm, 1, value);
                                   zradm_set_cn_ldap(zradm, value);
                                   have_target = true;
                                 },
                                 "target");
  });
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  return CheckCommand();
}

int zr_process_command(void) {
  int mode = zradm_get_mode(zradm);
  if (mode == kVersion) {
    return zrtool::PrintVersion();
  }
  int user = zradm_get_user_ldap(zradm) == 1;
  const char* target = Target();
  if (!zradm_set_domain_all(zradm, user ? target : nullptr, user ? nullptr : target,
                            zradm_get_domain_vdomain(zradm), user ? 0 : 2)) {
    zradm_fprintf(zradm, fd_stderr, "Invalid domain name %s\n", zradm_get_domain_vdomain(zradm));
    return 0;
  }
  if (mode != kAdd && mode != kDelete && mode != kList) return Refuse("Invalid command\n");
  if (!zradm_new_ldap(zradm)) return 0;
  // A change to, or a listing of, an entry that does not exist is reported and fails.
  char* dn = nullptr;
  int found = zradm_get_dn_ldap(zradm, &dn, 0);
  free(dn);
  if (found != 0) return 0;
  if (mode == kAdd || mode == kDelete)
    return zradm_attr_ldap(zradm, attr_name, attr_value, mode == kAdd ? 1 : 0);
  int rc = user ? zradm_list_user_ldap(zradm, 1) : zradm_list_resource_ldap(zradm, 1);
  return rc == 1 ? 1 : 0;
}

int zr_uninit(void) {
  zradm_vdomain_uninit(zradm);
  zradm_uninit(&zradm);
  free(attr_name);
  free(attr_value);
  attr_name = nullptr;
  attr_value = nullptr;
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  const char* domain = zradm_get_domain_vdomain(zradm);
  zrtool::UsageLines({
      "\n",
      "Manage the Calendar Attributes in the LDAP Server\n",
      "\n%s [-q | -v] -a attr=val [-t resource | user] [-d domain] add target",
      "\n%s [-q | -v] -a attr[=val] [-t resource | user] [-d domain] ",
      "\n                    delete target",
      "\n%s [-q | -v] [-t resource | user] [-d domain] list target\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -a attr[=val]      Specify the LDAP attribute and optional value\n",
      "    -q                 Specify quiet mode, no prompts or print statements\n",
      "    -t resource | user Specify the type of target,\n",
      "                       default is: user\n",
      "    -d domain          Specify the domain name,\n",
  });
  zradm_fprintf(zradm, o, "                       default is: %s\n", domain != nullptr ? domain : "");
  zrtool::UsageLines({
      "    -v                 Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    add target     Add an attribute and value to target\n",
      "    delete target  Delete an attribute from target\n",
      "    list target    List the attributes of a target object\n",
      "\n",
      "  Examples:\n\n",
      "    %s -a ovkCalendar=calA add userA\n",
      "      Add attribute ovkCalendar with value calA to userA\n",
      "    %s -a ovkCalendar delete userA\n",
      "      Delete attribute ovkCalendar from userA\n",
      "    %s list userA\n",
      "      List the attributes of userA\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::Main(argc, argv, kBuiltinName, nullptr, nullptr, kOptions);
}

}  // extern "C"
