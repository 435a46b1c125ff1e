// The access-checked fetch of deleted components from the delete log.
#include <string>

#include "ac.h"
#include "ac_fetch.h"
#include "caldb.h"
#include "calparser_comp.h"
#include "config.h"
#include "deletelog.h"
#include "internal/permit.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "smtp.h"
#include "strarray.h"

PERMIT_BINDS_OWN(ac_fetch_deletedcomponents);

namespace {

using namespace permit;

constexpr int kPrefFilterPrivate = 26;
constexpr const char* kOperation = "fetch_deletedcomponents";

// With the domain preference at 0 everybody sees private entries. Otherwise an override, a site
// admin or an owner of the calendar does; without a session there is no owner to compare, so the
// answer is false.
bool Visible(const char* login, const ac_store* store, const CALDB_CALPROPS* props, int override,
             bool site_admin) {
  if (!ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                  kPrefFilterPrivate, 1))
    return true;
  if (override != 0 || site_admin) return true;
  return store != nullptr && (ac_isPrimaryOwner(login, props) || ac_isOwner(login, props));
}

}  // namespace

extern "C" OVK_EXPORT int ac_fetch_deletedcomponents(const char* start_text, const char* end_text,
                                                     const char* tzid, array_t* calids,
                                                     ac_store* store, const char* search,
                                                     int forced_override, cal_comparray** out,
                                                     array_t** out_errors, int cmd,
                                                     int selection, int recurring) {
  qzlog(nullptr, QZLOG_DEBUG, "AC_FETCH");
  int32_t now = static_cast<int32_t>(time(nullptr));
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || out_errors == nullptr) return 0;
  *out_errors = array_new();
  if (*out_errors == nullptr) return 0;
  *out = cal_comparray_new();
  if (*out == nullptr) {
    array_delete(*out_errors);
    *out_errors = nullptr;
    return 0;
  }
  array_t* errors = *out_errors;
  int32_t start = TextToTime(start_text, tzid);
  int32_t end = TextToTime(end_text, tzid);
  ac_fetchtimezones(tzid, *out);
  const char* login = store != nullptr ? store->userid : nullptr;
  int override;
  bool site_admin;
  // A forced override skips both admin lookups. Leaving site_admin false loses nothing, because
  // Visible already accepts a nonzero override.
  if (forced_override != 0) {
    override = forced_override;
    site_admin = false;
  } else {
    override = ac_isAdminOverrideAccessControl(store != nullptr ? store->adminflag : 0, login);
    site_admin = login != nullptr && ovk_directory_login_is_site_admin(login) != 0;
  }
  unsigned int count = array_count(calids);
  bool use_session = count == 0;
  if (use_session) {
    // Both results exist by now and stay with the caller, empty of calendars and error records.
    if (store == nullptr) return 30;
    count = 1;
  }
  config_cache* cfg = config_getdefaultcache();
  int code = 0;
  for (unsigned int i = 0; i < count; i++) {
    // Reset per calendar, so the return value reflects the last one; an earlier failure shows only
    // in its error record.
    code = 0;
    std::string id;
    if (use_session) {
      id = store->defaultcalid != nullptr ? store->defaultcalid : "";
    } else {
      const char* entry = strarray_elementat(calids, i);
      id = entry != nullptr ? entry : "";
    }
    std::string mail;
    int result = 0;
    if (bIsMailto(id.c_str())) {
      char* real = nullptr;
      result = ac_convertto_realcalid(id.c_str(), &real, login);
      if (result == 0) {
        // The mail address must be taken while id still holds the mailto text, which the real
        // calendar id replaces below.
        if (char* m = smtp_FilterAddress(id.c_str())) {
          mail = m;
          free(m);
        }
        if (!use_session) strarray_modifyat(calids, i, real);
        id = real;
        free(real);
      }
    }
    CalProps props;
    if (result == 0)
      result = ac_OpenCalendar_And_CheckAccess_Command(nullptr, id.c_str(), login, nullptr, 0,
                                                       override, props.out());
    // A failed mailto conversion also lands here, without an open attempt, and is then listed
    // under its mailto text.
    if (result != 0) {
      code = ac_log_checkaccess_state(result, kOperation, login, id.c_str());
      props.Reset();
      ac_addDummyCalendarToComponentArray(*out, id.c_str());
    } else {
      CALDB_CALPROPS* p = props.get();
      if (!mail.empty()) SetCalPropsMail(p, mail.c_str());
      bool visible = Visible(login, store, p, override, site_admin);
      // Once inserted, the properties belong to the container and props must let go of them. If
      // the insert fails, props keeps them until the end of this pass, so p stays usable below
      // either way.
      if (cal_comparray_insertCalProps(*out, p) == 0) props.release();
      if (start > 0 && end < 0) {
        ac_err_FreeList(out_errors);
        *out_errors = nullptr;
        return 56;
      }
      CALDB_DELETELOG_QUERYINFO q;
      memset(&q, 0, sizeof q);
      // Only two zero times select 8005: start 0 with end 500 is still a range and uses 8004.
      q.iQueryID = start == 0 && end == 0 ? 8005 : 8004;
      q.dtStart = start;
      q.dtEnd = end;
      q.pCalID = const_cast<char*>(id.c_str());
      q.pUID = const_cast<char*>(search);
      q.iFlags = (recurring ? CALDB_DELETELOG_RECURRING : 0) |
                 (visible ? 0 : CALDB_DELETELOG_NO_PRIVATE | CALDB_DELETELOG_NO_CONFIDENTIAL);
      // With a last deletion at 1000 and a start of 2000 the queries are skipped; a value of 0
      // never skips them.
      int32_t deleted = p->deletelogmod;
      // Nothing deleted since the start: no query.
      bool skip = deleted > 0 && deleted < start;
      for (int kind = 0; kind < 2 && !skip; kind++) {
        bool events = kind == 0;
        if (events ? !IsAnEventFuncType(selection) : !IsAnTodoFuncType(selection)) continue;
        q.iType = events ? 0 : 1;
        array_t* list = nullptr;
        if (caldb_QueryDeleteLogEntries(nullptr, p, &q, &list) != 0) {
          code = getFetchErrorFromCommand(cmd);
          caldb_FreeList(&list, CALDB_COMP_COMPONENT);
        }
        if (list != nullptr) {
          if (events)
            cal_comparray_insertEventList(*out, list);
          else
            cal_comparray_insertTodoList(*out, list);
          array_delete(list);
        }
      }
      if (code == 0 && config_get_switch(cfg, "service.admin.purge.deletelog", 0) &&
          start > now - config_get_int(cfg, "caldb.berkeleydb.purge.deletelog.beforetime",
                                       5184000))
        code = 57;
    }
    ac_err* e = ac_err_new_with_calid(id.c_str(), code);
    if (e != nullptr) array_append(errors, e);
  }
  return code == 0 ? 0 : getFetchError(cmd, code);
}
