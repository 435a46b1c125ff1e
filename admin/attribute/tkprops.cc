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
    case 'd':
      if (value == nullptr) return Refuse("A domain must be specified\n");
      if (!zradm_check_domain(zradm, value)) {
        zradm_fprintf(zradm, fd_stderr, "Invalid domain name %s\n", value);
        return 0;
      }
      zradm_set_domain_vdomain(zradm, value);
      return 1;
    case 't':
      if (value == nullptr) return Refuse("A type must be specified\n");
      if (!zradm_set_user_ldap(zradm, value)) {
        zradm_fprintf(zradm, fd_stderr, "Invalid type %s, please specify %s\n", value,
                      "resource or user");
        return 0;
      }
      return 1;
    case 'q': zradm_set_quiet(zradm, 1); return 1;
    case 'v': zradm_set_verbose(zradm, 1); return 1;
    default: return 1;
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
  fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
  fd_stderr = PR_GetSpecialFD(PR_StandardError);
  if (!zradm_init(&zradm, fd_stdout, fd_stderr, 0)) return 0;
  return zradm_init_ldap(zradm, 0) && zradm_vdomain_init(zradm) ? 1 : 0;
}

int zr_process_options(int argc, char** argv) {
  if (argc < 2) return RefuseWithUsage("");
  PLOptState* state = PL_CreateOptState(argc, argv, kOptions);
  if (state == nullptr) return 0;
  bool have_command = false;
  bool have_target = false;
  int result = 1;
  PLOptStatus status;
  while (result == 1 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    // An option given last without its value is reported by the parser as a bad one.
    const bool missing = zrtool::MissingValue(state, status, kOptions);
    if (status == PL_OPT_BAD && !missing) {
      result = RefuseWithUsage("Invalid option\n");
    } else if (state->option == 0) {
      const char* word = state->value;
      if (!have_command) {
        const int mode = zrtool::CommandMode(kWords, word);
        if (mode < 0) {
          zradm_fprintf(zradm, fd_stderr, "Invalid command: %s\n", word);
          result = RefuseWithUsage("");
        } else {
          zradm_set_mode(zradm, mode);
          have_command = true;
        }
      } else if (!have_target) {
        // The kind may still change with a later -t: keep the word in both places.
        zradm_set_user(zradm, 1, word);
        zradm_set_cn_ldap(zradm, word);
        have_target = true;
      } else {
        zradm_fprintf(zradm, fd_stderr, "A %s has already been specified\n", "target");
        result = RefuseWithUsage("");
      }
    } else {
      result = OptionValue(state->option, missing ? nullptr : state->value);
    }
  }
  PL_DestroyOptState(state);
  if (result == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  return CheckCommand();
}

int zr_process_command(void) {
  int mode = zradm_get_mode(zradm);
  if (mode == kVersion) {
    zradm_print_version(zradm, fd_stdout, "Oct 15 2003", "REL-07");
    return 1;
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
  const char* p = progname;
  const char* domain = zradm_get_domain_vdomain(zradm);
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "Manage the Calendar Attributes in the LDAP Server\n");
  zradm_fprintf(zradm, o, "\n%s [-q | -v] -a attr=val [-t resource | user] [-d domain] add target", p);
  zradm_fprintf(zradm, o, "\n%s [-q | -v] -a attr[=val] [-t resource | user] [-d domain] ", p);
  zradm_fprintf(zradm, o, "\n                    delete target");
  zradm_fprintf(zradm, o, "\n%s [-q | -v] [-t resource | user] [-d domain] list target\n", p);
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  Where the following options may be specified:\n\n");
  zradm_fprintf(zradm, o, "    -a attr[=val]      Specify the LDAP attribute and optional value\n");
  zradm_fprintf(zradm, o, "    -q                 Specify quiet mode, no prompts or print statements\n");
  zradm_fprintf(zradm, o, "    -t resource | user Specify the type of target,\n");
  zradm_fprintf(zradm, o, "                       default is: user\n");
  zradm_fprintf(zradm, o, "    -d domain          Specify the domain name,\n");
  zradm_fprintf(zradm, o, "                       default is: %s\n", domain != nullptr ? domain : "");
  zradm_fprintf(zradm, o, "    -v                 Specify verbose mode, more information\n");
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  And one of the following commands must be specified:\n\n");
  zradm_fprintf(zradm, o, "    add target     Add an attribute and value to target\n");
  zradm_fprintf(zradm, o, "    delete target  Delete an attribute from target\n");
  zradm_fprintf(zradm, o, "    list target    List the attributes of a target object\n");
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  Examples:\n\n");
  zradm_fprintf(zradm, o, "    %s -a ovkCalendar=calA add userA\n", p);
  zradm_fprintf(zradm, o, "      Add attribute ovkCalendar with value calA to userA\n");
  zradm_fprintf(zradm, o, "    %s -a ovkCalendar delete userA\n", p);
  zradm_fprintf(zradm, o, "      Delete attribute ovkCalendar from userA\n");
  zradm_fprintf(zradm, o, "    %s list userA\n", p);
  zradm_fprintf(zradm, o, "      List the attributes of userA\n");
  zradm_fprintf(zradm, o, "\n");
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::Main(argc, argv, kBuiltinName, nullptr, nullptr, kOptions);
}

}  // extern "C"
