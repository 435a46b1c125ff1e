// The migration access layer's calendars: properties changed from arguments or from
// a record, the default access list of new calendars, creating and deleting calendars
// (no user's calendar lists change), and writing one component or its link. Every
// store call here uses the default database.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "ac.h"
#include "ac_gse.h"
#include "calacl.h"
#include "calargs.h"
#include "caldb.h"
#include "callang.h"
#include "config.h"
#include "internal/default_acl.h"
#include "ovk5mig.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "qzlog.h"
#include "strarray.h"

// The access layer's helpers this edition shares.
extern "C" {
int ac_SetOwners(CALDB_CALPROPS* calprops, char** texts, int count);
int ac_SetCategory(CALDB_CALPROPS* calprops, char** texts, int count);
int ac_modify_string_calprop(char** field, const char* value, const char* name, char** argv,
                             const char* command);
int ac_createcalendar_no_argv(CALDB_CALPROPS* calprops, ac_store* store, ac_err** error);
}

namespace {

constexpr const char* kAc = "ac";

// A new calendar's defaults as the access layer sets them (primary owner, session
// language, no double booking when it is off), with this edition's access list.
int SetupDefaults(CALDB_CALPROPS* props, const char* owner, ac_store* session) {
  if (props == nullptr || owner == nullptr) return -1;
  if (!config_get_switch(config_getdefaultcache(), "user.allow.doublebook", 1))
    props->access |= CALDB_CALPROPS_NOOVERLAP;
  const char* lang =
      cal_i18n_get_sessionlanguagestring(session != nullptr ? session->languageid : -1);
  if (lang == nullptr) return -1;
  char* owner_copy = strdup(owner);
  char* lang_copy = strdup(lang);
  if (owner_copy == nullptr || lang_copy == nullptr) {
    free(owner_copy);
    free(lang_copy);
    return -1;
  }
  free(props->primaryowner);
  props->primaryowner = owner_copy;
  free(props->language);
  props->language = lang_copy;
  return ac_getDefaultACL(&props->acl, owner);
}
constexpr int kPrefAllowCreate = 1;
constexpr int kPrefAllowDelete = 2;
constexpr int kPrefAllowPublicWrite = 3;
constexpr int kCommandWriteCalProps = 17;

bool DomainSwitch(const char* login, int pref) {
  return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login, pref,
                                                    0) != 0;
}

// The non-empty pieces of a ";"-separated list.
std::vector<std::string> Pieces(const char* text) {
  std::vector<std::string> out;
  std::string t = text;
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t end = t.find(';', pos);
    if (end == std::string::npos) end = t.size();
    if (end > pos) out.push_back(t.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A list argument: replaced by its pieces, cleared when present without a value.
int SetList(CALDB_CALPROPS* calprops, char** argv, const char* arg, const char* funcName,
            const char* what, int (*set)(CALDB_CALPROPS*, char**, int)) {
  const char* value = cal_parseutil_arg_value(argv, arg);
  if (value == nullptr) {
    if (cal_parseutil_is_an_arg(argv, arg)) set(calprops, nullptr, 0);
    return 0;
  }
  std::vector<std::string> pieces = Pieces(value);
  if (pieces.empty()) {
    qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating %s list.", kAc, funcName,
          what);
    return 8;
  }
  std::vector<char*> texts;
  for (std::string& p : pieces) texts.push_back(&p[0]);
  return set(calprops, texts.data(), static_cast<int>(texts.size())) == 0 ? 0 : 8;
}

// The read or write access code of the record: high nibble read, low nibble write.
void SetAccess(CALDB_CALPROPS* calprops, bool read, uint32_t code) {
  uint32_t shift = read ? 28 : 24;
  calprops->access = (calprops->access & ~(0xfu << shift)) | (code << shift);
}

}  // namespace

extern "C" OVK_EXPORT int ac_modify_calprops(CALDB_CALPROPS* calprops, char** argv,
                                             const char* login, const char* calid,
                                             const char* funcName) {
  int error = SetList(calprops, argv, "owners", funcName, "owner", ac_SetOwners);
  if (error == 0) {
    if (const char* acl = cal_parseutil_arg_value(argv, "acl")) acl_misc_reset_ACL(acl, &calprops->acl);
  }
  if (error == 0) {
    struct Field {
      const char* arg;
      char** field;
    };
    const Field fields[] = {{"name", &calprops->name},         {"desc", &calprops->description},
                            {"master", &calprops->calmaster},  {"charset", &calprops->charset},
                            {"lang", &calprops->language},     {"tzid", &calprops->tzid}};
    for (const Field& f : fields) {
      error = ac_modify_string_calprop(f.field, cal_parseutil_arg_value(argv, f.arg), f.arg, argv,
                                       funcName);
      if (error != 0) break;
    }
  }
  if (error == 0) error = SetList(calprops, argv, "categories", funcName, "category", ac_SetCategory);
  const char* who = login != nullptr ? login : "";
  const char* which = calid != nullptr ? calid : "";
  if (const char* read = cal_parseutil_arg_value(argv, "read")) {
    long v = cal_parseutil_getInteger(read, -1);
    if (v == 0 || v == 1) {
      SetAccess(calprops, true, static_cast<uint32_t>(v));
    } else {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: User \"%s\" failed to change read permission on \"%s\".  Bad read value \"%d\".",
            kAc, funcName, who, which, static_cast<int>(v));
      error = 8;
    }
  }
  if (const char* write = cal_parseutil_arg_value(argv, "write")) {
    long v = cal_parseutil_getInteger(write, -1);
    if (v != 0 && v != 1) {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: User \"%s\" failed to change write permission on \"%s\".  Bad write value \"%d\".",
            kAc, funcName, who, which, static_cast<int>(v));
      error = 8;
    } else if (v == 1 && !DomainSwitch(login, kPrefAllowPublicWrite)) {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: User \"%s\" failed to change write permission on \"%s\".  Server doesn't "
            "allow public writable calendars.",
            kAc, funcName, who, which);
      SetAccess(calprops, false, 0);
    } else {
      SetAccess(calprops, false, static_cast<uint32_t>(v));
    }
  }
  if (error == 0 && caldb_WriteCalProps(nullptr, calprops, 0) != 0) error = 8;
  return error;
}

namespace {

void StoreError(ac_err** error, ac_err* e) {
  if (error != nullptr)
    *error = e;
  else
    ac_err_free(&e);
}

}  // namespace

extern "C" {

OVK_EXPORT int ac_set_calprops(char** argv, const char* calid, ac_store* store, int index,
                               ac_err** error, char** primaryOwner) {
  const char* name = "SetCalProps";
  if (calid == nullptr && store != nullptr) calid = store->defaultcalid;
  const char* login = store != nullptr ? store->userid : nullptr;
  int override = ac_isAdminOverrideAccessControl(store != nullptr ? store->adminflag : 0, login);
  int number = 0;
  CALDB_CALPROPS* props = nullptr;
  if (calid == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Missing calendar name to modify.", kAc, name);
    number = 8;
  } else if (login == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Missing owner name need to check permissions.", kAc, name);
    number = 8;
  } else if (caldb_ReadCalProps(nullptr, calid, &props) != 0 || props == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" not found in db.", kAc, name, calid);
    number = 29;
  } else if (acl_checkaccess_command(props, login, nullptr, kCommandWriteCalProps, override) != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: User \"%s\" not allowed to set properties for calendar %s.",
          kAc, name, login, calid);
    number = 28;
  } else {
    number = ac_modify_calprops(props, argv, login, calid, name);
    if (number == 0 && primaryOwner != nullptr)
      *primaryOwner = props->primaryowner != nullptr ? strdup(props->primaryowner) : nullptr;
  }
  caldb_FreeCalProps(&props);
  StoreError(error, ac_err_new(calid != nullptr ? calid : "", number, 1, 1, index, 4, 0, 0, 0,
                               nullptr));
  return number;
}

OVK_EXPORT int ac_set_calprops_no_argv(CALDB_CALPROPS* calprops, ac_store* store, int index,
                                       ac_err** error) {
  const char* name = "SetCalProps";
  const char* calid = calprops != nullptr ? calprops->calid : nullptr;
  int number = 8;
  if (calprops != nullptr && calid != nullptr && store != nullptr) {
    const char* login = store->userid;
    int override = ac_isAdminOverrideAccessControl(store->adminflag, login);
    CALDB_CALPROPS* stored = nullptr;
    if (caldb_ReadCalProps(nullptr, calid, &stored) != 0 || stored == nullptr) {
      caldb_FreeCalProps(&stored);
      return ac_createcalendar_no_argv(calprops, store, error);
    }
    caldb_FreeCalProps(&stored);
    if (acl_checkaccess_command(calprops, login, nullptr, kCommandWriteCalProps, override) != 0) {
      qzlog(nullptr, QZLOG_ERR,
            "%s: %s: User \"%s\" not allowed to set properties for calendar %s.", kAc, name,
            login != nullptr ? login : "", calid);
      number = 28;
    } else {
      number = caldb_WriteCalProps(nullptr, calprops, 0) == 0 ? 0 : 8;
    }
  }
  StoreError(error, ac_err_new(calid != nullptr ? calid : "<null>", number, 1, 1, index, 4, 0, 0,
                               0, nullptr));
  return number;
}

OVK_EXPORT int ac_getDefaultACL(array_t** aceList, const char* login) {
  if (aceList == nullptr) return -1;
  caldb_FreeList(aceList, 102);
  const std::string text = ac_acl::DefaultAclText(login);
  if (!text.empty()) {
    array_t* texts = nullptr;
    cal_parseutil_get_semicolon_array(text.c_str(), &texts);
    if (texts != nullptr) acl_create_ace_list(texts, aceList);
    strarray_free_and_destroy(&texts);
    return 0;
  }
  return ac_acl::BuiltInAcl(aceList);
}

OVK_EXPORT int ac_createcalendar(const char* name, ac_store* store, char** argv,
                                 const char* funcName, int withArguments, char** calid_out,
                                 ac_err** error) {
  const char* login = store != nullptr ? store->userid : nullptr;
  const char* fn = funcName != nullptr ? funcName : "createcalendar";
  int number = 0;
  char* calid = nullptr;
  CALDB_CALPROPS* props = nullptr;
  if (name == nullptr || login == nullptr) {
    number = 10;
  } else if (!DomainSwitch(login, kPrefAllowCreate)) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Service does not allow users to create calendars.", kAc, fn);
    number = 10;
  } else if (strcasecmp(login, "anonymous") == 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Unauthenicated users are not allowed to create calendars.",
          kAc, fn);
    number = 28;
  } else {
    char* valid = strdup(name);
    if (valid == nullptr) {
      qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating calid.", kAc, fn);
      number = 10;
    } else if (!cal_parseutil_validate_calid(&valid)) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Unable to create calendar identifier.", kAc, fn);
      number = 30;
    } else {
      if (strcmp(valid, name) != 0)
        qzlog(nullptr, QZLOG_ERR, "%s: %s: Truncated argument \"%s\" to calid \"%s\".", kAc, fn,
              name, valid);
      calid = static_cast<char*>(malloc(strlen(login) + strlen(valid) + 2));
      if (calid == nullptr) {
        qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating calid.", kAc, fn);
        number = 10;
      } else {
        snprintf(calid, strlen(login) + strlen(valid) + 2, "%s:%s", login, valid);
      }
    }
    free(valid);
  }
  if (number == 0) {
    CALDB_CALPROPS* existing = nullptr;
    if (caldb_ReadCalProps(nullptr, calid, &existing) == 0 && existing != nullptr) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" already exists in database.", kAc, fn,
            calid);
      number = 25;
    }
    caldb_FreeCalProps(&existing);
  }
  if (number == 0) {
    if (caldb_NewCalProps(nullptr, calid, &props) != 0 || props == nullptr ||
        SetupDefaults(props, login, store) != 0 ||
        caldb_WriteCalProps(nullptr, props, 0) != 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Writing Calendar to database failed.", kAc, fn);
      number = 10;
    } else if (withArguments) {
      number = ac_modify_calprops(props, argv, login, calid, fn);
    }
  }
  caldb_FreeCalProps(&props);
  if (calid_out != nullptr)
    *calid_out = calid;
  else
    free(calid);
  StoreError(error, ac_err_new(name != nullptr ? name : "", number, 1, 1, 0, 3, 0, 0, 0, nullptr));
  return number;
}

OVK_EXPORT int ac_deletecalendar(const char* calid, ac_store* store, ac_err** error,
                                 char** primaryOwner) {
  const char* name = "DeleteCalendar";
  const char* login = store != nullptr ? store->userid : nullptr;
  int number = 0;
  if (calid == nullptr || login == nullptr) {
    number = 11;
  } else if (!DomainSwitch(login, kPrefAllowDelete)) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Service does not allow users to delete calendars.", kAc,
          name);
    number = 11;
  } else if (strcasecmp(login, "anonymous") == 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Unauthenicated users are not allowed to delete calendars.",
          kAc, name);
    number = 28;
  } else {
    int override = ac_isAdminOverrideAccessControl(store->adminflag, login);
    CALDB_CALPROPS* props = nullptr;
    int rc = ac_OpenCalendar_And_CheckAccess_Command(nullptr, calid, login, nullptr, 4, override,
                                                     &props);
    if (rc != 0) {
      number = ac_log_checkaccess_state(rc, name, login, calid);
    } else {
      if (primaryOwner != nullptr)
        *primaryOwner = props->primaryowner != nullptr ? strdup(props->primaryowner) : nullptr;
      if (caldb_DeleteCalProps(nullptr, calid) != 0) number = 11;
    }
    caldb_FreeCalProps(&props);
  }
  StoreError(error, ac_err_new_earlier_err_with_calid(calid != nullptr ? calid : "", number));
  return number;
}

OVK_EXPORT int ac_WriteOrLinkComponent(CALDB_CALPROPS* calprops, CALDB_COMPONENT* component,
                                       const char* funcName, int replyMode, const char* language) {
  if (calprops == nullptr || component == nullptr) return 0;
  const char* fn = funcName != nullptr ? funcName : "";
  if (component->flags.link) {
    const char* target = component->store_str5;
    if (!cal_parseutil_isValidCalid(target)) {
      qzlog(nullptr, QZLOG_ERR,
            "%s: %s: Failed to create linked component.  Unable to create calendar identifier to "
            "link to.",
            kAc, fn);
      return 1;
    }
    CALDB_CALPROPS* linked = nullptr;
    if (ac_CreateCalProps(target, &linked) != 0) {
      qzlog(nullptr, QZLOG_CRIT,
            "%s: %s: Failed to create linked component.  Ran out of memory creating calprops to "
            "link to.",
            kAc, fn);
      return 1;
    }
    bool event = component->type == 0 || component->type == 10;
    int rc = event ? caldb_LinkEvent(nullptr, linked, component->uid, component->rid, calprops, 0)
                   : caldb_LinkToDo(nullptr, linked, component->uid, component->rid, calprops, 0);
    caldb_FreeCalProps(&linked);
    return rc;
  }
  if ((component->state >> 16) == CALDB_METHOD_REPLY && replyMode != 1) {
    array_t* one = array_new();
    if (one == nullptr) return 0;
    array_append(one, component);
    ac_writeGSEHelper(one, component->calid, calprops, 0xe0, nullptr, nullptr, language);
    array_delete(one);
    return 0;
  }
  free(component->language);
  component->language = language != nullptr ? strdup(language) : nullptr;
  component->sequence = 0;
  if (Rule != nullptr) {
    strarray_free_and_destroy(&component->rrules);
    component->rrules = strarray_new();
    if (component->rrules != nullptr) strarray_append(component->rrules, Rule);
  }
  return caldb_WriteComponent(nullptr, calprops, component, 0xe0);
}

}  // extern "C"
