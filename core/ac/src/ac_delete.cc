// Deleting events and todos by time range and by uid and recurrence id: every
// component becomes a CANCEL or a deleted REPLY handed to scheduling.
#include <strings.h>

#include <algorithm>
#include <string>

#include "ac_gse.h"
#include "ac_store.h"
#include "calargs.h"
#include "caldb.h"
#include "compquery.h"
#include "calparser_comp.h"
#include "grantlist.h"
#include "internal/store.h"
#include "iso8601.h"
#include "ovk_directory.h"
#include "ovk_domainaccess.h"
#include "smtp.h"
#include "strarray.h"

PERMIT_BINDS_OWN(ac_deletecomponents_by_range);

namespace permit {
namespace {

// One calendar opened for deleting: the mailto conversion, the access check and the
// owner treatment. 0 with props and flags, else the code.
int OpenForDelete(const char* calid_in, ac_store* store, const char* command, int override,
                  std::string* calid, CalProps* props, uint32_t* flags) {
  const char* login = store != nullptr ? store->userid : nullptr;
  *calid = calid_in != nullptr ? calid_in : "";
  std::string mail;
  // A mailto address is first resolved to a calendar id. The bare address is kept aside, because
  // it can be set on the properties only after they have been opened.
  if (calid_in != nullptr && bIsMailto(calid_in)) {
    char* real = nullptr;
    int rc = ac_convertto_realcalid(calid_in, &real, login);
    if (rc != 0) return ac_log_checkaccess_state(rc, command, login, calid_in);
    *calid = real;
    free(real);
    if (char* bare = smtp_FilterAddress(calid_in)) {
      mail = bare;
      free(bare);
    }
  }
  int rc = acl_openCalendar_and_checkaccess_delete_method_command(nullptr, calid->c_str(), login,
                                                                  nullptr, override, props->out());
  // An open that reports success but yields no properties is treated as failure 53, so nothing
  // below works on empty props.
  if (rc != 0 || !*props) return ac_log_checkaccess_state(rc != 0 ? rc : 53, command, login, calid->c_str());
  if (!mail.empty()) SetCalPropsMail(props->get(), mail.c_str());
  *flags = 0;
  if (FilterPrivateEvents(login)) {
    // Override alone does not make the login an owner: it also needs domain admin access to this
    // calendar. Without a store nobody counts as owner, and the query gets the 0x6000 bits that
    // the fetch code also sets when private components are hidden.
    bool owner = store != nullptr &&
                 ((override && ovkDomainAccess_calid_domainAdmin_access(login, calid->c_str())) ||
                  ovk_directory_login_is_site_admin(login) || ac_isPrimaryOwner(login, props->get()) ||
                  ac_isOwner(login, props->get()));
    if (!owner) *flags = 0x6000;
  }
  return 0;
}

}  // namespace
}  // namespace permit

using namespace permit;

extern "C" {

OVK_EXPORT int ac_deletecomponents_by_range(const char* start, const char* end, const char* tzid,
                                            array_t* calids, ac_store* store, int kind,
                                            array_t** errors, const char* source, int smtp) {
  // Without an error array nothing is deleted and 0 comes back, so 0 alone does not prove that a
  // deletion took place.
  if (errors == nullptr) return 0;
  *errors = array_new();
  if (*errors == nullptr) return 0;
  const char* command = kind == 1   ? "deleteevents_by_range"
                        : kind == 2 ? "deletetodos_by_range"
                                    : "deletecomponents_by_range";
  const char* login = store != nullptr ? store->userid : nullptr;
  int override = store != nullptr ? ac_isAdminOverrideAccessControl(store->adminflag, login) : 0;
  int fail = kind == 1 ? 22 : kind == 2 ? 23 : 21;
  // Each bound given is kept: 0 is an open end, so dropping the one bound given would
  // widen the deletion to the whole calendar.
  int32_t from = start != nullptr ? TextToTime(start, "UTC") : 0;
  int32_t to = end != nullptr ? TextToTime(end, "UTC") : 0;
  unsigned int n = array_count(calids);
  bool session = n == 0;
  // An empty list still gets one pass, on the store's default calendar; session keeps that pass
  // away from the slots of calids.
  if (session) n = 1;
  int result = 0;
  std::string last;
  for (unsigned int i = 0; i < n; i++) {
    const char* given = session ? (store != nullptr ? store->defaultcalid : nullptr)
                                : strarray_elementat(calids, i);
    // The result starts afresh for each calendar, so the return value and the closing record carry
    // the last calendar's code. An earlier failure is found in that calendar's own record.
    result = 0;
    CalProps props;
    uint32_t flags = 0;
    std::string calid;
    int rc = OpenForDelete(given, store, command, override, &calid, &props, &flags);
    // The caller's list is brought up to the resolved id. The old string is freed and a copy takes
    // its slot; given came from that slot, so the code below uses calid instead.
    if (!session && given != nullptr && calid != given) {
      free(array_elementat(calids, i));
      array_modifyat(calids, strdup(calid.c_str()), i);
    }
    last = calid;
    if (rc != 0) {
      result = rc;
    } else {
      CALDB_COMPQUERYDATA q;
      memset(&q, 0, sizeof q);
      q.options = flags;
      q.start = from;
      q.end = to;
      q.statemask = kAllButCancel;
      q.tzid = const_cast<char*>(tzid);
      CompList events, todos;
      if (kind != 2 && caldb_QueryComponents(nullptr, props.get(), 1003, &q, events.out()) != 0) {
        qzlog(nullptr, QZLOG_ERR, "%s: %s: Failure in retreiving events from calendar \"%s\".",
              kAc, command, calid.c_str());
        result = fail;
      }
      if (kind != 1 && caldb_QueryComponents(nullptr, props.get(), 2003, &q, todos.out()) != 0) {
        qzlog(nullptr, QZLOG_ERR, "%s: %s: Failure in retreiving todos from calendar \"%s\".",
              kAc, command, calid.c_str());
        result = fail;
      }
      for (array_t* l : {events.get(), todos.get()}) {
        for (unsigned int j = 0; j < array_count(l); j++) {
          CALDB_COMPONENT* c = CompAt(l, j);
          if (c == nullptr) continue;
          // An originating component goes out as a new revision, for example sequence 3 after 2,
          // while a reply keeps the 2 it answers.
          uint32_t seq = isOriginatingComponent(c) ? c->sequence + 1 : c->sequence;
          // Each component is written in an array of its own, so one failed write marks the result
          // and the others are still tried. Deleting this array leaves c with the queried list.
          array_t* one = array_new();
          if (one == nullptr) {
            result = fail;
            continue;
          }
          array_append(one, c);
          ac_UpdateComponentListStateToCancelOrReplyDeleted(one, seq, store, 0, smtp);
          ac_gse_err* gse = nullptr;
          int w = ac_writeGSEHelper(one, login, props.get(), 0, nullptr, &gse, source);
          ac_gse_err_free(&gse);
          array_delete(one);
          if (w != 0) {
            qzlog(nullptr, QZLOG_ERR, "%s: %s: Failure in deleting events from calendar \"%s\".",
                  kAc, command, calid.c_str());
            result = fail;
          }
        }
      }
    }
    ac_err* e = ac_err_new(calid.c_str(), result, 1, 1, static_cast<int32_t>(i), 1, 0, 0, 0, nullptr);
    if (e != nullptr) array_append(*errors, e);
  }
  ac_err* e = ac_err_new(last.c_str(), result, 1, 0, 0, 1, 0, 0, 0, nullptr);
  if (e != nullptr) array_append(*errors, e);
  return result;
}

OVK_EXPORT int ac_deletecomponents_by_id(const char* calid_in, const char* uids, const char* rids,
                                         const char* modifiers, const char* tzid,
                                         ac_store* store, int kind, array_t** errors,
                                         const char* source, int smtp) {
  if (errors == nullptr) return 0;
  *errors = array_new();
  if (*errors == nullptr) return 0;
  int todo = kind == 2 ? 1 : 0;
  const char* command = todo ? "deletetodos_by_id" : "deleteevents_by_id";
  const char* login = store != nullptr ? store->userid : nullptr;
  int override = store != nullptr ? ac_isAdminOverrideAccessControl(store->adminflag, login) : 0;
  const char* given = calid_in != nullptr ? calid_in : (store != nullptr ? store->defaultcalid : nullptr);
  std::string calid;
  CalProps props;
  uint32_t flags = 0;
  int result = OpenForDelete(given, store, command, override, &calid, &props, &flags);
  if (result == 0) {
    char** u = nullptr;
    char** r = nullptr;
    char** m = nullptr;
    int nu = 0, nr = 0, nm = 0;
    // The lists start out null with zero counts because the frees below also run when one of the
    // parses fails.
    if (uids == nullptr || rids == nullptr || modifiers == nullptr ||
        cal_parseutil_get_semicolon_list(uids, &u, &nu) != 0 ||
        cal_parseutil_get_semicolon_list(rids, &r, &nr) != 0 ||
        cal_parseutil_get_semicolon_list(modifiers, &m, &nm) != 0) {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: Component Identifier(s) to delete incorrectly passed in.", kAc, command);
      result = kind == 1 ? 6 : 16;
    } else {
      if (nu != nr)
        qzlog(nullptr, QZLOG_WARNING, "%s: %s: UID list size different than RID list size", kAc,
              command);
      // Entry i of the three lists describes one deletion, so the shortest list sets the number: 3
      // uids, 2 rids and 3 modifiers log the warning and give two deletions.
      int items = std::min(nu, std::min(nr, nm));
      for (int i = 0; i < items; i++) {
        int modifier = cal_time_getModifier(m[i]);
        // An empty recurrence id and "0" both mean that none was given and reach the helper as
        // null; the record below still keeps the text as passed.
        const char* rid = r[i] != nullptr && *r[i] != '\0' && strcmp(r[i], "0") != 0 ? r[i] : nullptr;
        int deleted = 0;
        int rc = ac_DeleteCompsByComponentIDHelperGSE(store, props.get(), u[i], rid, modifier,
                                                      &deleted, todo, 0, 0, tzid, flags, source,
                                                      smtp);
        // When nothing was deleted the item counts as failed even if the helper returned 0: 10000
        // becomes 59, anything else 6 or 16.
        if (deleted > 0)
          result = rc;
        else
          result = rc == 10000 ? 59 : (kind == 1 ? 6 : 16);
        ac_err* e = ac_err_new(calid.c_str(), result, 1, 1, i, 1, 1, todo, deleted, nullptr);
        // The record gets its own copies of the uid and rid, since the parsed lists are freed
        // before the caller sees it.
        if (e != nullptr) {
          e->uid = Dup(u[i]);
          e->rid = Dup(r[i]);
          e->ridmodifier = modifier;
          array_append(*errors, e);
        }
      }
    }
    cal_parseutil_free_char_list(&u, nu);
    cal_parseutil_free_char_list(&r, nr);
    cal_parseutil_free_char_list(&m, nm);
  }
  ac_err* e = ac_err_new(calid.c_str(), result, 1, 0, 0, 1, 1, todo, 0, nullptr);
  if (e != nullptr) array_append(*errors, e);
  return result;
}

}  // extern "C"
