// Whole calendars: create, link, search and look up, delete; the import's writer.
#include <strings.h>

#include <string>

#include "ac_calendar.h"
#include "ac_calprops.h"
#include "ac_gse.h"
#include "calacl.h"
#include "calargs.h"
#include "caldb.h"
#include "calib.h"
#include "callang.h"
#include "calists.h"
#include "config.h"
#include "internal/permit.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "strarray.h"

namespace permit {

constexpr int kPrefAllowCreate = 1;
constexpr int kPrefAllowDelete = 2;

bool DomainSwitch(const char* login, int row) {
  return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login, row,
                                                    0) != 0;
}

const char* SessionLanguage(const ac_store* store) {
  return cal_i18n_get_sessionlanguagestring(store != nullptr ? store->languageid : -1);
}

int Search(const char* text, uint32_t mask, uint32_t argument, int max, ac_store* store,
           cal_comparray** out, array_t** errors, bool lookup) {
  if (out != nullptr) *out = nullptr;
  if (errors == nullptr || out == nullptr) return 0;
  *errors = array_new();
  if (*errors == nullptr) return 0;
  *out = cal_comparray_new();
  if (*out == nullptr) {
    array_delete(*errors);
    *errors = nullptr;
    return 0;
  }
  if (store == nullptr || store->userid == nullptr) return 0;
  const char* login = store->userid;
  config_cache* cfg = config_getdefaultcache();
  array_t* found = nullptr;
  if (!lookup && config_get_switch(cfg, "service.calendarsearch.ldap", 0)) {
    array_t* ids = nullptr;
    ldap_SearchCalProps(text, login, mask, argument, nullptr, &ids);
    if (max > 0) {
      found = array_new();
      for (unsigned int i = 0; found != nullptr && i < array_count(ids); i++) {
        CALDB_CALPROPS* p = nullptr;
        const char* id = strarray_elementat(ids, i);
        if (id != nullptr && caldb_ReadCalProps(nullptr, id, &p) == 0 && p != nullptr)
          array_append(found, p);
      }
    }
    strarray_free_and_destroy(&ids);
  } else {
    caldb_SearchCalProps(nullptr, text, mask, argument, 0, &found);
  }
  int command = lookup || config_get_switch(cfg, "service.virtualdomain.support", 0) ? 19 : 7;
  int override = ac_isAdminOverrideAccessControl(store->adminflag, login);
  int accepted = 0;
  for (unsigned int i = 0; i < array_count(found); i++) {
    auto* p = static_cast<CALDB_CALPROPS*>(array_elementat(found, i));
    if (p == nullptr) continue;
    if (accepted < max && acl_checkaccess_command(p, login, nullptr, command, override) == 0 &&
        cal_comparray_insertCalProps(*out, p) == 0) {
      accepted++;
      ac_err* e = ac_err_new(p->calid != nullptr ? p->calid : "", 0, 1, 1, 0, 2, 0, 0, 0, nullptr);
      if (e != nullptr) array_append(*errors, e);
      continue;
    }
    caldb_FreeCalProps(&p);
  }
  array_delete(found);
  return 0;
}

}  // namespace permit

using namespace permit;

// libledgerbase defines its own with other arguments.
PERMIT_BINDS_OWN(ac_createcalendar);
PERMIT_BINDS_OWN(ac_deletecalendar);
PERMIT_BINDS_OWN(ac_WriteOrLinkComponent);

extern "C" {

OVK_EXPORT int ac_createcalendar(const char* name, ac_store* store, char** argv,
                                 const char* command, int modify, char** new_calid,
                                 ac_err** error) {
  const char* cmd = OrUnknown(command);
  const char* login = store != nullptr ? store->userid : nullptr;
  if (new_calid != nullptr) *new_calid = nullptr;
  int result = 0;
  std::string id;
  if (name == nullptr || login == nullptr) {
    result = 10;
  } else if (!DomainSwitch(login, kPrefAllowCreate)) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Service does not allow users to create calendars.", kAc, cmd);
    result = 10;
  } else if (strcmp(login, kAnonymous) == 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Unauthenicated users are not allowed to create calendars.",
          kAc, cmd);
    result = 28;
  } else {
    char* cleaned = strdup(name);
    if (cleaned == nullptr) {
      qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating calid.", kAc, cmd);
      result = 10;
    } else if (!cal_parseutil_validate_calid(&cleaned)) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Unable to create calendar identifier.", kAc, cmd);
      result = 30;
    } else {
      id = std::string(login) + ":" + cleaned;
      if (strlen(cleaned) < strlen(name))
        qzlog(nullptr, QZLOG_ERR, "%s: %s: Truncated argument \"%s\" to calid \"%s\".", kAc, cmd,
              name, id.c_str());
      if (new_calid != nullptr) *new_calid = strdup(id.c_str());
    }
    free(cleaned);
  }
  if (result == 0) {
    CalProps existing;
    CalProps props;
    if (caldb_ReadCalProps(nullptr, id.c_str(), existing.out()) == 0 && existing) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" already exists in database.", kAc, cmd,
            id.c_str());
      result = 25;
    } else if (caldb_NewCalProps(nullptr, id.c_str(), props.out()) != 0 || !props ||
               ac_setup_default_calprops_values(props.get(), login, store) != 0 ||
               WriteProps(props.get(), true) != 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Writing Calendar to database failed.", kAc, cmd);
      result = 10;
    } else {
      int subscribe = cal_parseutil_getBool(cal_parseutil_arg_value(argv, "subscribe"));
      if (updateCalendarLists(id.c_str(), props->name, CALIST_ADD,
                              subscribe ? CALIST_ADD : CALIST_LEAVE, CALIST_LEAVE,
                              SessionLanguage(store), props->primaryowner) != 0) {
        caldb_DeleteCalProps(nullptr, id.c_str());
        result = 10;
      } else if (modify) {
        result = ac_modify_calprops(props.get(), argv, login, id.c_str(), command);
      }
    }
  }
  if (error != nullptr)
    *error = name != nullptr ? ac_err_new(name, result, 1, 1, 0, 3, 0, 0, 0, nullptr) : nullptr;
  return result;
}

OVK_EXPORT int ac_addlink(const char* source, const char* target, char** uids, int uid_count,
                          char** rids, int rid_count, ac_store* store, ac_err** error) {
  static const char* const kCmd = "addlink";
  const char* login = store != nullptr ? store->userid : nullptr;
  int result = 0;
  if (source == nullptr || target == nullptr || uids == nullptr || rids == nullptr ||
      uid_count <= 0 || rid_count <= 0) {
    result = 12;
  } else {
    CalProps from, to;
    int override = ac_isAdminOverrideAccessControl(store != nullptr ? store->adminflag : 0, login);
    result = ac_OpenCalendar_And_CheckAccess_Command(nullptr, source, login, nullptr, 0, override,
                                                     from.out());
    if (result != 0) {
      result = ac_log_checkaccess_state(result, kCmd, login, source);
    } else if ((result = ac_OpenCalendar_And_CheckAccess_Command(nullptr, target, login, nullptr,
                                                                 1, override, to.out())) != 0) {
      result = ac_log_checkaccess_state(result, kCmd, login, target);
    } else {
      int n = uid_count < rid_count ? uid_count : rid_count;
      for (int i = 0; i < n; i++) {
        if (caldb_LinkEvent(nullptr, from.get(), uids[i], TextToTime(rids[i], kDefaultZone),
                            to.get(), 0) != 0 && result == 0)
          result = 14;
      }
    }
  }
  if (error != nullptr) *error = ac_err_new_earlier_err_with_calid(source != nullptr ? source : "", result);
  return result;
}

OVK_EXPORT int ac_search_calprops(const char* text, uint32_t mask, uint32_t argument,
                                  int max_results, ac_store* store, cal_comparray** out,
                                  array_t** errors) {
  return Search(text, mask, argument, max_results, store, out, errors, false);
}

OVK_EXPORT int ac_lookup_calendar(const char* text, uint32_t mask, uint32_t argument,
                                  int max_results, ac_store* store, cal_comparray** out,
                                  array_t** errors) {
  return Search(text, mask, argument, max_results, store, out, errors, true);
}

OVK_EXPORT int ac_deletecalendar(const char* calid, ac_store* store, ac_err** error, char** argv) {
  static const char* const kCmd = "DeleteCalendar";
  const char* login = store != nullptr ? store->userid : nullptr;
  int result = 0;
  if (calid == nullptr || login == nullptr) {
    result = 11;
  } else if (!DomainSwitch(login, kPrefAllowDelete)) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Service does not allow users to delete calendars.", kAc,
          kCmd);
    result = 11;
  } else if (strcmp(login, kAnonymous) == 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Unauthenicated users are not allowed to delete calendars.",
          kAc, kCmd);
    result = 28;
  } else {
    CalProps props;
    result = ac_OpenCalendar_And_CheckAccess_Command(
        nullptr, calid, login, nullptr, 4,
        ac_isAdminOverrideAccessControl(store->adminflag, login), props.out());
    if (result != 0) {
      result = ac_log_checkaccess_state(result, kCmd, login, calid);
    } else if (caldb_DeleteCalProps(nullptr, calid) != 0) {
      result = 11;
    } else {
      bool keep_subscribed = cal_parseutil_is_an_arg(argv, "unsubscribe") &&
                             !cal_parseutil_getBool(cal_parseutil_arg_value(argv, "unsubscribe"));
      if (updateCalendarLists(calid, props->name, CALIST_REMOVE,
                              keep_subscribed ? CALIST_LEAVE : CALIST_REMOVE, CALIST_REMOVE,
                              SessionLanguage(store), props->primaryowner) != 0) {
        WriteProps(props.get(), true);  // the calendar is made again
        result = 11;
      }
    }
  }
  if (error != nullptr) *error = ac_err_new_earlier_err_with_calid(calid != nullptr ? calid : "", result);
  return result;
}

OVK_EXPORT int ac_WriteOrLinkComponent(CALDB_CALPROPS* calprops, CALDB_COMPONENT* component,
                                       const char* command, int direct, const char* source,
                                       const char* login) {
  if (calprops == nullptr || component == nullptr) return 0;
  const char* cmd = OrUnknown(command);
  if (!component->flags.link) {
    if (CALDB_COMPSTATE_METHOD(component->state) == CALDB_METHOD_REPLY && direct != 1) {
      if (login == nullptr) return 28;
      array_t* one = array_new();
      if (one == nullptr) return 9;
      array_append(one, component);
      ac_gse_err* gse = nullptr;
      int rc = ac_writeGSEHelper(one, login, calprops, 0xe0, nullptr, &gse, source);
      ac_gse_err_free(&gse);
      array_delete(one);
      return rc;
    }
    Replace(&component->wire_str1, source);
    return caldb_WriteComponent(nullptr, calprops, component, 0xe0);
  }
  const char* linked = component->store_str5;
  if (!cal_parseutil_isValidCalid(linked)) {
    qzlog(nullptr, QZLOG_ERR,
          "%s: %s: Failed to create linked component.  Unable to create calendar identifier to "
          "link to.",
          kAc, cmd);
    return 1;
  }
  // The caller must be able to read what he links; the properties read for that check
  // name the calendar linked from.
  CalProps from;
  int rc = ac_OpenCalendar_And_CheckAccess_Command(nullptr, linked, login, nullptr, 0, 0,
                                                   from.out());
  if (rc != 0) return ac_log_checkaccess_state(rc, cmd, login, linked);
  if (component->type == CALDB_COMP_EVENT)
    return caldb_LinkEvent(nullptr, from.get(), component->uid, component->rid, calprops, 0);
  return caldb_LinkToDo(nullptr, from.get(), component->uid, component->rid, calprops, 0);
}

}  // extern "C"
