// Start-up, the rights checks, the code and log line of a refused check, owner tests
// and mailto calendar ids.
#include <stdint.h>
#include <strings.h>

#include "ac.h"
#include "calacl.h"
#include "caldb.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calversion.h"
#include "grantlist.h"
#include "internal/permit.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "smtp.h"
#include "strarray.h"
#include "userlookup.h"

namespace permit {

// Holds the small helpers for starting up, checking access and cleaning up. An access check
// answers with a raw code, which ac_log_checkaccess_state turns into a caller's code and a log
// line. The rest tests ownership, resolves mail addresses to calendar ids and frees component
// containers, where each container is emptied list by list before it is deleted.
constexpr int kPrefCalmasterOverride = 33;

int32_t TextToTime(const char* text, const char* tzid) {
  // 0 stands for no time: an empty text and an unreadable one both give it, and so does the epoch
  // itself, so callers cannot tell these apart.
  if (text == nullptr || *text == '\0') return 0;
  time_t t = 0;
  if (calparser_datez_to_timet(text, &t, nullptr, tzid) != 0) return 0;
  // A time past those the store holds is its last or first one, never one wrapped into
  // the range: a start in 2110 would reach back to 1973.
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(t);
}

void CalProps::Reset() {
  if (p_ != nullptr) caldb_FreeCalProps(&p_);
  p_ = nullptr;
}

}  // namespace permit

using namespace permit;

extern "C" {

OVK_EXPORT const char* QZLOG_AC_SUBSYSTEM = "ac";

OVK_EXPORT void ac_init(void) {
  parser_init();
  acl_init();
  ConveneInitialize();
}

OVK_EXPORT void ac_uninit(void) { ConveneUninitialize(); }

OVK_EXPORT int ac_ReadCalProps(const char* calid, CALDB_CALPROPS** out) {
  return caldb_ReadCalProps(nullptr, calid, out);
}

OVK_EXPORT int ac_isAdminOverrideAccessControl(int admin_flag, const char* login) {
  // The session's admin flag is not enough by itself; the domain of the login must also permit the
  // override. Without the flag the directory preference is not consulted.
  if (admin_flag == 0) return 0;
  return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                    kPrefCalmasterOverride, 0) != 0
             ? 1
             : 0;
}

OVK_EXPORT int ac_OpenCalendar_And_CheckAccess_Command(void* db, const char* calid,
                                                       const char* login, const array_t* extra,
                                                       int command, int override,
                                                       CALDB_CALPROPS** out) {
  return acl_openCalendar_and_checkaccess_command(db, calid, login, extra, command, override, out);
}

OVK_EXPORT int ac_log_checkaccess_state(int result, const char* operation, const char* login,
                                        const char* calid) {
  if (result == 0) return 0;
  // A code that already lies in the range tested here passes through unchanged and without a log
  // line.
  if (cal_checkErrorRange(1, result)) return result;
  if (result == 53) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" not found in db.", kAc,
          OrUnknown(operation), calid != nullptr ? calid : "NULL");
    return 29;
  }
  if (result == 34) {
    qzlog(nullptr, QZLOG_ERR,
          "%s: %s: User \"%s\" denied access on fetching from calendar \"%s\" since calendar was "
          "disabled.",
          kAc, OrUnknown(operation), OrUnknown(login), OrUnknown(calid));
    return 34;
  }
  // Every code not handled above ends as access denied, so an unexpected failure of the check is
  // refused rather than let through.
  qzlog(nullptr, QZLOG_ERR, "%s: %s: User \"%s\" denied access on fetching from calendar \"%s\".",
        kAc, OrUnknown(operation), OrUnknown(login), OrUnknown(calid));
  return 28;
}

OVK_EXPORT int ac_isPrimaryOwner(const char* login, const CALDB_CALPROPS* calprops) {
  if (login == nullptr || calprops == nullptr || calprops->primaryowner == nullptr) return 0;
  return strcasecmp(login, calprops->primaryowner) == 0 ? 1 : 0;
}

OVK_EXPORT int ac_isOwner(const char* login, const CALDB_CALPROPS* calprops) {
  if (login == nullptr || calprops == nullptr) return 0;
  // This looks only at the owners list. A primary owner who is not in that list gets 0 here and
  // has to be tested with ac_isPrimaryOwner.
  for (unsigned int i = 0; i < array_count(calprops->owners); i++) {
    const char* owner = strarray_elementat(calprops->owners, i);
    if (owner != nullptr && strcasecmp(owner, login) == 0) return 1;
  }
  return 0;
}

OVK_EXPORT int ac_convertto_realcalid(const char* mailto, char** out, const char* login) {
  static const char* const kFn = "ac_convertto_realcalid";
  constexpr int kNothingFound = 2;
  // Ownership of *out depends on the result. With 0 it is a new string the caller frees; with 53
  // or 69 it is normally the caller's own mailto pointer and must not be freed; with 30 it is
  // null, if out was given at all.
  if (out == nullptr) return 30;
  if (mailto == nullptr) {
    *out = nullptr;
    return 30;
  }
  qzlog(nullptr, QZLOG_DEBUG, "%s: original calid = %s.\n", kFn, mailto);
  char* mail = smtp_FilterAddress(mailto);
  qzlog(nullptr, QZLOG_DEBUG, "%s: pMail = %s.\n", kFn, mail != nullptr ? mail : "NULL");
  array_t* ids = nullptr;
  int is_group = 0;
  int rc = userattr_search_calids_with_mail(mail, login, &ids, nullptr, nullptr, &is_group);
  int result;
  *out = const_cast<char*>(mailto);
  // The directory layer answers 2 when the search found nothing: no entry has the
  // address.
  if (rc == kNothingFound && array_count(ids) == 0) rc = 0;
  // An empty search has had its code 2 turned into 0 by now, so it falls to the next branch and
  // gives 53 (no calendar for the address), while real lookup failures give 69.
  if (rc != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s:  e-mail lookup failed, iRes = %d.\n", kFn, rc);
    result = 69;
  } else if (array_count(ids) == 0 || strarray_elementat(ids, 0) == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s:  e-mail lookup failed.\n", kFn);
    result = 53;
  } else {
    // The first id is taken when the address matches several. It has to be copied because the list
    // is freed before the return.
    char* id = strdup(strarray_elementat(ids, 0));
    if (id == nullptr) {
      result = 69;
    } else {
      *out = id;
      qzlog(nullptr, QZLOG_DEBUG, "%s: pMail=%s maps to calid=%s.\n", kFn,
            mail != nullptr ? mail : "NULL", id);
      result = 0;
    }
  }
  free(mail);
  strarray_free_and_destroy(&ids);
  return result;
}

OVK_EXPORT void ac_mark_as_busy(array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
    if (c != nullptr) c->type = CALDB_COMP_BUSY;
  }
}

OVK_EXPORT int IsAnEventFuncType(int selection) { return selection == 1 || selection == 3; }
OVK_EXPORT int IsAnTodoFuncType(int selection) { return selection == 2 || selection == 3; }

OVK_EXPORT int ac_FreeCalCompArray(cal_comparray** container) {
  if (container == nullptr) return 1;
  cal_comparray* c = *container;
  // A null container is reported as 2 but does no harm, which lets ac_FreeArrayOfCompLists pass
  // its elements without testing them.
  if (c == nullptr) return 2;
  if (c->calprops != nullptr) caldb_FreeCalPropsList(&c->calprops);
  if (c->timezones != nullptr) array_delete(c->timezones);
  c->timezones = nullptr;
  if (c->events != nullptr) caldb_FreeEventList(&c->events);
  if (c->todos != nullptr) caldb_FreeToDoList(&c->todos);
  if (c->freebusy != nullptr) cal_vfreebusy_FreeList(&c->freebusy);
  cal_comparray_delete(container);
  *container = nullptr;
  return 0;
}

OVK_EXPORT int ac_FreeArrayOfCompLists(array_t** list) {
  if (list == nullptr || *list == nullptr) return 0;
  for (unsigned int i = 0; i < array_count(*list); i++) {
    auto* c = static_cast<cal_comparray*>(array_elementat(*list, i));
    // This clears only the local pointer. The array still holds the old address until it is
    // deleted below, so nothing may read its elements in between.
    ac_FreeCalCompArray(&c);
  }
  array_delete(*list);
  *list = nullptr;
  return 0;
}

}  // extern "C"
