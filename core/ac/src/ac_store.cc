// Storing events and todos: the engine behind the protocol's and the web interface's
// store commands, one calendar at a time.
#include <strings.h>

#include <string>
#include <utility>

#include "ac_gse.h"
#include "ac_import.h"
#include "ac_recur.h"
#include "ac_reply.h"
#include "ac_store.h"
#include "calargs.h"
#include "caldb.h"
#include "calib.h"
#include "callang.h"
#include "calparser_comp.h"
#include "compcmp.h"
#include "grantlist.h"
#include "internal/store.h"
#include "iso8601.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "smtp.h"
#include "strarray.h"
#include "userlookup.h"

PERMIT_BINDS_OWN(ac_storecomponents);

namespace permit {
namespace {

constexpr int kPrefTimezone = 54;

struct Args {
  const char* ovkclass = nullptr;
  const char* attendees = nullptr;
  const char* orgcalid = nullptr;
  std::string orgemail;  // bare address, empty when none
  bool has_orgemail = false;
  bool has_replace = false;
  bool org_details = false;  // orgUID, orgCN, sentby or sentbyUID given
  const char* transparent = nullptr;
  bool rrules_empty = false, exrules_empty = false;
  int smtp = 1;
};

void MakeMaster(CALDB_COMPONENT* m, bool todo) {
  m->type = todo ? CALDB_COMP_RECURRING_TODO : CALDB_COMP_RECURRING_EVENT;
  m->rid = 0;
  m->flags2 |= kFlags2WholeSeries;
}

CALDB_COMPONENT* Copy(const CALDB_COMPONENT* c) {
  CALDB_COMPONENT* copy = nullptr;
  if (c == nullptr || calparser_copyConstructorComponent(c, &copy) != 0) return nullptr;
  return copy;
}

// A SENT-BY goes out as the sender of the scheduling mail: only the acting user's
// own address is kept on what is written on his behalf.
void DropForeignSentBy(array_t* list, const char* mail) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = CompAt(list, i);
    if (c == nullptr || c->organizer == nullptr || c->organizer->sentby == nullptr) continue;
    if (SameMailAddress(c->organizer->sentby, mail)) continue;
    qzlog(nullptr, QZLOG_NOTICE, "%s: SENT-BY \"%s\" of \"%s\" is not the user's address; dropped.",
          kAc, c->organizer->sentby, OrUnknown(c->uid));
    Replace(&c->organizer->sentby, nullptr);
  }
}

const char* ClassOr(const char* c) { return c != nullptr && *c != '\0' ? c : "public"; }

// The attendee of c that stands for calendar calid: its calendar id or, without one,
// its address (the index in *index).
CALDB_ATTENDEE* AttendeeFor(const CALDB_COMPONENT* c, const char* calid, unsigned int* index) {
  for (unsigned int i = 0; c != nullptr && calid != nullptr && i < array_count(c->attendees); i++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (a == nullptr) continue;
    const char* id = a->calid != nullptr ? a->calid : a->caladdress;
    if (id != nullptr && strcasecmp(id, calid) == 0) {
      if (index != nullptr) *index = i;
      return a;
    }
  }
  return nullptr;
}

// A reply stored from the arguments answers for the calendar's attendee: only that
// attendee's participation changes (the organizer's role and RSVP stay), and the copy
// goes to the scheduling layer as a REPLY with the attendee's answer as its state.
// false when memory runs out.
bool MakeReply(const CALDB_COMPONENT* stored, CALDB_COMPONENT* reply, const char* calid) {
  unsigned int index = 0;
  CALDB_ATTENDEE* given = AttendeeFor(reply, calid, &index);
  const CALDB_ATTENDEE* before = AttendeeFor(stored, calid, nullptr);
  if (given != nullptr && before != nullptr) {
    CALDB_ATTENDEE* kept = nullptr;
    if (caldb_copyConstructorAttendee(before, &kept) != 0 || kept == nullptr) return false;
    kept->partstat = given->partstat;
    if (!Replace(&kept->partstat_text, given->partstat_text)) {
      caldb_FreeAttendee(&kept);
      return false;
    }
    if (given->delegatedto != nullptr) std::swap(kept->delegatedto, given->delegatedto);
    array_removeat(reply->attendees, index);
    caldb_FreeAttendee(&given);
    array_insert(reply->attendees, index, kept);
    calparser_ResetAttendeeState(reply->attendees);
    given = kept;
  }
  reply->state = CALDB_COMPSTATE(
      CALDB_METHOD_REPLY,
      CALDB_REPLY_STATE(given != nullptr ? given->partstat : CALDB_PARTSTAT_NEEDSACTION));
  return true;
}

}  // namespace
}  // namespace permit

using namespace permit;

extern "C" {

OVK_EXPORT CALDB_COMPONENT* getMatchingComponentAndPopFromList(array_t* list, int32_t rid,
                                                               int modifier) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = CompAt(list, i);
    if (c != nullptr && c->rid == rid) {
      array_removeat(list, i);
      return c;
    }
  }
  if (rid == 0 && modifier == eCAL_TIME_REC_ALL && array_count(list) > 0) {
    CALDB_COMPONENT* c = CompAt(list, 0);
    array_removeat(list, 0);
    return c;
  }
  return nullptr;
}

OVK_EXPORT void freeComponentsExistingList(array_t** list) {
  if (list == nullptr || *list == nullptr) return;
  for (unsigned int i = array_count(*list); i-- > 0;) {
    CALDB_COMPONENT* c = CompAt(*list, i);
    caldb_FreeComponent(&c);
  }
  array_delete(*list);
  *list = nullptr;
}

OVK_EXPORT CALDB_COMPONENT* getExistingComponentAndFreeRestOfList(array_t** list, int32_t rid,
                                                                  int modifier) {
  if (list == nullptr || array_count(*list) == 0) {
    if (list != nullptr) freeComponentsExistingList(list);
    return nullptr;
  }
  CALDB_COMPONENT* c = getMatchingComponentAndPopFromList(*list, rid, modifier);
  freeComponentsExistingList(list);
  return c;
}

OVK_EXPORT void removeCompsFromList(array_t* list, const array_t* to_remove) {
  for (unsigned int j = 0; j < array_count(to_remove); j++) {
    const CALDB_COMPONENT* r = CompAt(to_remove, j);
    if (r == nullptr) continue;
    for (unsigned int i = 0; i < array_count(list); i++) {
      CALDB_COMPONENT* c = CompAt(list, i);
      if (c != nullptr && comp_util_vComponent_compare_by_uid_rid(c, r) == 0) {
        array_removeat(list, i);
        caldb_FreeComponent(&c);
        break;
      }
    }
  }
}

OVK_EXPORT int hasOtherAttendees(const CALDB_COMPONENT* c, const char* calid) {
  if (c == nullptr) return 0;
  unsigned int n = array_count(c->attendees);
  if (n > 1) return 1;
  if (n == 0) return 0;
  auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, 0));
  if (a == nullptr) return 0;
  const char* id = a->calid != nullptr && !bIsMailto(a->calid) ? a->calid : a->caladdress;
  if (id == nullptr || calid == nullptr) return 1;
  return strcmp(id, calid) != 0 ? 1 : 0;
}

OVK_EXPORT int ac_storecomponents_with_comp_or_argv(
    CALDB_COMPONENT* component, char** argv, int use_argv, const char* uid_in, const char* rid_in,
    int modifier_in, int rchange_in, int method_in, const char* tzid_in, array_t* calids,
    ac_store* store, char** out_uid, int32_t* out_rid, int* out_modifier, array_t** errors,
    int todo, const char* source, int storetype, int include_start) {
  if (errors == nullptr) return 14;
  *errors = array_new();
  if (*errors == nullptr) return 14;
  const char* cmd = todo ? "storetodos" : "storeevents";
  const char* login = store != nullptr ? store->userid : nullptr;
  const char* mail = store != nullptr ? store->mail : nullptr;
  const char* domain = store != nullptr ? store->domain : nullptr;
  char* zone_pref = ovk_directory_get_domain_pref_string_login(ovk_directory_get_pref_global(),
                                                               login, kPrefTimezone, nullptr);
  std::string default_zone = zone_pref != nullptr && *zone_pref ? zone_pref : kDefaultZone;
  free(zone_pref);
  const char* language = cal_i18n_get_sessionlanguagestring(store != nullptr ? store->languageid : -1);
  int override = store != nullptr ? ac_isAdminOverrideAccessControl(store->adminflag, login) : 0;
  char until[18] = "";

  const char* uid = uid_in != nullptr && *uid_in ? uid_in : nullptr;
  const char* rid = rid_in != nullptr && *rid_in ? rid_in : nullptr;
  const char* tzid = tzid_in != nullptr && *tzid_in ? tzid_in : nullptr;
  int modifier = modifier_in, rchange_arg = rchange_in, method_arg = method_in;
  Args a;
  std::string org_calid;  // derived from orgUID
  bool derived = false;
  if (use_argv && argv != nullptr) {
    uid = cal_parseutil_arg_value(argv, "uid");
    rid = cal_parseutil_arg_value(argv, "rid");
    if (cal_parseutil_is_an_arg(argv, "rchange"))
      rchange_arg = cal_parseutil_getBool(cal_parseutil_arg_value(argv, "rchange"));
    method_arg = static_cast<int>(cal_parseutil_getInteger(cal_parseutil_arg_value(argv, "method"), 1));
    tzid = cal_parseutil_arg_value(argv, "tzid");
    storetype = static_cast<int>(cal_parseutil_getInteger(cal_parseutil_arg_value(argv, "storetype"), 0));
    a.ovkclass = cal_parseutil_arg_value(argv, "ovkClass");
    a.has_replace = cal_parseutil_is_an_arg(argv, "replace");
    a.attendees = cal_parseutil_arg_value(argv, "attendees");
    a.orgcalid = cal_parseutil_arg_value(argv, "orgCalid");
    if (const char* e = cal_parseutil_arg_value(argv, "orgEmail")) {
      char* bare = smtp_FilterAddress(e);
      if (bare != nullptr) {
        a.orgemail = bare;
        a.has_orgemail = true;
      }
      free(bare);
    }
    const char* orguid = cal_parseutil_arg_value(argv, "orgUID");
    a.org_details = orguid != nullptr || cal_parseutil_arg_value(argv, "orgCN") != nullptr ||
                    cal_parseutil_arg_value(argv, "sentby") != nullptr ||
                    cal_parseutil_arg_value(argv, "sentbyUID") != nullptr;
    a.smtp = static_cast<int>(cal_parseutil_getInteger(cal_parseutil_arg_value(argv, "smtp"), 1));
    a.transparent = cal_parseutil_arg_value(argv, "transparent");
    a.rrules_empty = cal_parseutil_is_an_arg(argv, "rrules") &&
                     cal_parseutil_arg_value(argv, "rrules") == nullptr;
    a.exrules_empty = cal_parseutil_is_an_arg(argv, "exrules") &&
                      cal_parseutil_arg_value(argv, "exrules") == nullptr;
    if (a.orgcalid == nullptr && !a.has_orgemail && orguid != nullptr) {
      array_t* ids = nullptr;
      int group = 0;
      int rc = userattr_search_calids_with_uid(orguid, &ids, nullptr, nullptr, &group, login);
      org_calid = rc == 0 && array_count(ids) == 1 ? strarray_elementat(ids, 0) : orguid;
      strarray_free_and_destroy(&ids);
      derived = true;
    }
  } else if (component != nullptr) {
    a.ovkclass = component->compclass;
  }
  int32_t rid_time = rid != nullptr ? TextToTime(rid, tzid) : 0;
  if (modifier == eCAL_TIME_REC_THISANDPRIOR) rchange_arg = 0;
  const char* derived_org = derived ? org_calid.c_str() : nullptr;

  unsigned int n = array_count(calids);
  bool session = n == 0;
  if (session) n = 1;
  int result = 0;
  std::string last_calid;
  bool outputs_set = false;
  std::string uid_copy;

  if (storetype == 2 && uid == nullptr) {
    result = 62;
    ac_err* e = ac_err_new("", result, 1, 1, 0, 0, 0, todo, 0, nullptr);
    if (e != nullptr) array_append(*errors, e);
    n = 0;
  }

  for (unsigned int idx = 0; idx < n; idx++) {
    const char* calid = session ? (store != nullptr ? store->defaultcalid : nullptr)
                                : strarray_elementat(calids, idx);
    last_calid = calid != nullptr ? calid : "";
    result = 0;
    int method = method_arg, rchange = rchange_arg, mod = modifier;
    CalProps props;
    CALDB_COMPONENT* stored = nullptr;
    CALDB_COMPONENT* built = nullptr;  // the new component when made here
    CALDB_COMPONENT* newc = nullptr;   // the new version (built, or the caller's)
    CompList list, all, master_list;
    CALDB_COMPONENT* master = nullptr;
    array_t* removed = nullptr;
    array_t* conflicts = nullptr;
    array_t* changed_dates = nullptr;
    ac_gse_err* gse = nullptr;
    bool recurring = false, rules_removed = false, start_changed = false, not_allowed = false;
    bool direct = false, write_master = false;
    int cmp = 1;
    bool unchanged = false;  // the stored component already is the new version
    uint32_t stored_seq = 0, new_seq = 0, state_word = 0;
    uint32_t flags = 0;
    int bad_attendee = -1;
    int count = 0;

    do {
      // 1. Access.
      int has_other = use_argv ? 1 : hasOtherAttendees(component, calid);
      int rc = acl_openCalendar_and_checkaccess_store_method_command(
          nullptr, calid, login, nullptr, static_cast<uint32_t>(method), override, props.out(),
          has_other);
      if (rc != 0 || !props) {
        result = ac_log_checkaccess_state(rc != 0 ? rc : 53, cmd, login, calid);
        break;
      }
      // 2. Private events.
      bool owner = true;
      if (FilterPrivateEvents(login)) {
        owner = ac_isPrimaryOwner(login, props.get()) || ac_isOwner(login, props.get()) ||
                override || (store != nullptr && store->siteadminflag);
        if (!owner) flags |= 0x6000;
      }
      if (!owner && a.ovkclass != nullptr && strcasecmp(a.ovkclass, "PUBLIC") != 0) {
        result = 47;
        break;
      }
      // 3. The stored component.
      bool taken = false;
      if (uid != nullptr) {
        CompList read;
        rc = ac_ReadCompsByComponentIDHelper(store, props.get(), uid, rid, mod, kAllButCancel,
                                             read.out(), !todo, tzid, 0);
        if (rc == 10000 && rid == nullptr) {
          read.Reset();
          rc = ac_ReadCompsByComponentIDHelper(store, props.get(), uid, nullptr, eCAL_TIME_REC_ALL,
                                               kAllButCancel, read.out(), !todo, tzid, 0);
          if (rc == 0) {
            recurring = true;
            mod = eCAL_TIME_REC_ALL;
          }
        }
        if (rc == 10000 && rid != nullptr) {
          result = todo ? 15 : 14;
          break;
        }
        if (storetype == 1 && rid == nullptr && rc == 10000) {
          CompList other;
          taken = ac_ReadCompsByComponentIDHelper(store, props.get(), uid, nullptr,
                                                  eCAL_TIME_REC_THISINSTANCE, kAllButCancel,
                                                  other.out(), !todo, tzid, 0x820000) == 0 &&
                  other.size() > 0;
        }
        if (read.size() > 1) recurring = true;
        array_t* l = read.release();
        stored = getExistingComponentAndFreeRestOfList(&l, rid_time, mod);
        if (rc == 0 || rc == 10000) {
          if (storetype == 2 && stored == nullptr) {
            result = 62;
            break;
          }
          if (storetype == 1 && (stored != nullptr || taken)) {
            result = 63;
            break;
          }
        }
      } else if (storetype == 2) {
        result = 62;
        break;
      }
      // 4. Checks on the stored component.
      bool recur_involved = rid_time != 0 || recurring;
      if (stored != nullptr) {
        if (stored->rid != 0) recurring = recur_involved = true;
        stored_seq = stored->sequence;
        uid_copy = stored->uid != nullptr ? stored->uid : "";
        if (!owner && stored->compclass != nullptr && strcasecmp(stored->compclass, "PUBLIC") != 0) {
          result = 47;
          break;
        }
        if (stored->flags.link) {
          result = todo ? 32 : 31;
          break;
        }
        if ((method == CALDB_METHOD_PUBLISH || method == CALDB_METHOD_REQUEST) &&
            !isAllowedToRequestPublishComponent(stored, login, props.get(), nullptr))
          not_allowed = true;
        if (recurring && mod == eCAL_TIME_REC_THISINSTANCE) {
          const char* nc = use_argv ? a.ovkclass : (component != nullptr ? component->compclass : nullptr);
          bool differs = strcasecmp(ClassOr(nc), ClassOr(stored->compclass)) != 0;
          if (!todo && a.transparent != nullptr &&
              (cal_parseutil_getInteger(a.transparent, 0) != 0) !=
                  ((stored->flags2 & CALDB_FLAGS2_TRANSP) != 0))
            differs = true;
          if (differs) {
            result = 68;
            break;
          }
        }
      }
      // 5. Organizer of another calendar.
      bool other_org = false;
      if (use_argv && calid != nullptr) {
        char* defcal = nullptr;
        if (a.has_orgemail) userattr_get_default_calid_from_mailto(a.orgemail.c_str(), login, &defcal);
        other_org = (a.orgcalid != nullptr && strcmp(a.orgcalid, calid) != 0) ||
                    (defcal != nullptr && strncmp(defcal, calid, strlen(defcal)) != 0) ||
                    (a.orgcalid == nullptr && a.has_orgemail && defcal == nullptr);
        free(defcal);
        if (other_org && method == CALDB_METHOD_REQUEST) method = CALDB_METHOD_REPLY;
      }
      // 6. New reply.
      if (stored == nullptr && method == CALDB_METHOD_REPLY) {
        if (other_org) {
          method = CALDB_METHOD_REQUEST;
          direct = true;
        } else {
          result = not_allowed ? 45 : (todo ? 15 : 14);
          break;
        }
      }
      if (not_allowed) {
        result = 45;
        break;
      }
      bool sched = method == CALDB_METHOD_PUBLISH || method == CALDB_METHOD_REQUEST;
      if (stored == nullptr) {
        // 7. New component.
        if (use_argv && a.orgcalid == nullptr && !a.has_orgemail && a.org_details) {
          result = 67;
          break;
        }
        if (use_argv) {
          if (urlencoded_to_list(argv, list.out(), default_zone.c_str(), language, todo, calid,
                                 method, mail, login, domain, &count, until, derived_org,
                                 include_start) != 0) {
            result = 60;
            break;
          }
        } else {
          if (component == nullptr) {
            result = 60;
            break;
          }
          ac_helper_set_organizer_orgemail_and_calid(component, calid, mail,
                                                     props->primaryowner, login);
          CALDB_COMPONENT* given = component;
          if (urlencoded_expand_component_no_argv(list.out(), default_zone.c_str(), tzid, mod,
                                                  rchange, todo, &given, 0, include_start,
                                                  &count, until) != 0) {
            result = 60;
            break;
          }
        }
        new_seq = 0;
        CALDB_COMPONENT* first = CompAt(list.get(), 0);
        if (first != nullptr) state_word = first->state;
        if (list.size() > 1 || (first != nullptr && first->rid != 0)) {
          master = Copy(first);
          if (master == nullptr) {
            result = 64;
            break;
          }
          Replace(&master->rruntil, until);
          master->rcount = static_cast<uint32_t>(count);
          MakeMaster(master, todo);
          write_master = true;
        }
        if (acl_isDoubleBooked(props.get(), list.get(), !todo, &conflicts)) {
          list.Reset();
          result = 40;
          break;
        }
      } else {
        new_seq = method == CALDB_METHOD_REPLY ? stored_seq : stored_seq + 1;
        if (use_argv) {
          // 8. Changed component from the arguments.
          if (a.has_replace && a.orgcalid == nullptr && !a.has_orgemail && a.org_details) {
            result = 67;
            break;
          }
          built = Copy(stored);
          if (built == nullptr) {
            result = 64;
            break;
          }
          newc = built;
          calparser_ResetAttendeeState(newc->attendees);
          newc->sequence = new_seq;
          if (sched) {
            newc->state = CALDB_COMPSTATE(method, CALDB_COMPSTATE_STATE(newc->state));
            SetCritical(newc, false);
          }
          if (urlencoded_modify_component(argv, default_zone.c_str(), language, todo, &built, 1,
                                          calid, method, mail, login, domain, derived_org) != 0) {
            result = 60;
            break;
          }
          newc = built;
          newc->sequence = stored_seq;
          if (method == CALDB_METHOD_REPLY && !MakeReply(stored, newc, calid)) {
            result = 64;
            break;
          }
        } else {
          // 9. The caller's changed component.
          newc = component;
          calparser_ResetAttendeeState(newc->attendees);
          if (sched) {
            SetCritical(newc, false);
            newc->sequence = new_seq;
            urlencoded_modify_component_gse_state(newc, calid, domain, a.smtp);
            newc->sequence = stored_seq;
          }
        }
        cmp = calparser_CompareComponent(stored, newc);
        if (cmp == 2) {
          newc->state = stored->state;
          newc->sequence = stored->sequence;
          direct = true;
        } else if (cmp != 0 && sched) {
          // A real change is to be delivered again: the stored state (attendees
          // reached, replies awaited) would leave it in the queue undelivered.
          ac_UpdateComponentState(newc, static_cast<uint32_t>(method));
        }
        getRemovedAttendees(stored, newc, &removed, a.smtp);
        if (sched && isCriticalChange(stored, newc)) SetCritical(newc, true);
        if (stored->rid == 0 &&
            ((array_count(stored->rrules) == 0 && array_count(newc->rrules) > 0) ||
             (array_count(stored->rdates) == 0 && array_count(newc->rdates) > 0))) {
          rchange = 1;
          recurring = recur_involved = true;
          SetCritical(newc, true);
          mod = eCAL_TIME_REC_ALL;
        }
        // 10. Instances and master.
        if (newc->start != stored->start) start_changed = true;
        if (!hasOriginalDtStartXToken(newc->xprops))
          if (const char* x = getOriginalDtStartXToken(stored->xprops))
            calparser_addStringToPropertyArray(&newc->xprops, x);
        calparser_getComponentModFields(stored, newc, newc->type);
        caldb_FreeComponent(&stored);
        state_word = newc->state;
        if (cmp == 0) {
          unchanged = true;
          break;
        }
        if (!recur_involved) {
          CALDB_COMPONENT* one = Copy(newc);
          if (one == nullptr || (*list.out() = array_new()) == nullptr) {
            caldb_FreeComponent(&one);
            result = 64;
            break;
          }
          one->rid = 0;
          array_append(list.get(), one);
          if (acl_isDoubleBooked(props.get(), list.get(), !todo, &conflicts)) {
            list.Reset();
            result = 40;
            break;
          }
        } else if (rchange && mod == eCAL_TIME_REC_THISINSTANCE) {
          result = 14;
          break;
        } else {
          if ((a.rrules_empty && newc->rrules == nullptr) ||
              (a.exrules_empty && newc->exrules == nullptr)) {
            rules_removed = true;
            rchange = 1;
          }
          int answer = haveRulesChanged(store, props.get(), uid, newc, !todo, start_changed, tzid,
                                        flags);
          bool is_event = IsEvent(newc);
          // A moved single instance differs from the series' start by nature: only the
          // rules themselves make its change a change of the series.
          bool one = mod == eCAL_TIME_REC_THISINSTANCE;
          if (answer == 1 || answer == 2 ||
              (!one && answer == 3 && (newc->modflags & CALDB_MOD_DTSTART)) ||
              (!one && answer == 4 && is_event && (newc->modflags & CALPARSER_MOD_DTEND)) ||
              (!one && answer == 5 && !is_event && (newc->modflags & CALPARSER_MOD_DUE))) {
            rchange = 1;
            start_changed = true;
          }
          if (rchange && method != CALDB_METHOD_REPLY) {
            // The series is rebuilt from the changed master.
            start_changed = true;
            mod = eCAL_TIME_REC_ALL;
            if (!HasRules(newc)) newc->rid = 0;
            int mrc = ac_FetchAndModifyMasterComponent(store, props.get(), uid, newc, &master,
                                                       !todo, 1, tzid, flags, 1, rules_removed,
                                                       answer);
            if (mrc != 0) {
              result = mrc;
              break;
            }
            if (master == nullptr) master = Copy(newc);
            if (master == nullptr) {
              result = 64;
              break;
            }
            SetCritical(master, true);
            int erc = use_argv ? urlencoded_expand_component(argv, list.out(), default_zone.c_str(),
                                                             todo, &master, 0, rchange, &count,
                                                             until, include_start)
                               : urlencoded_expand_component_no_argv(
                                     list.out(), default_zone.c_str(), tzid, eCAL_TIME_REC_ALL,
                                     rchange, todo, &master, 0, include_start, &count, until);
            if (erc != 0) {
              result = 60;
              break;
            }
            if (a.attendees != nullptr && a.has_replace) {
              if (ac_copyURLEncodedAttendeeList_to_array(a.attendees, &master->attendees, 1,
                                                         login) == 1) {
                result = 60;
                break;
              }
            } else {
              calparser_ResetAttendeeState(master->attendees);
            }
            Replace(&master->rruntil, until);
            master->rcount = static_cast<uint32_t>(count);
            write_master = true;
            if (sched) {
              int deleted = 0;
              // The old instances go; the master stays, rewritten below with the new
              // rules: a repair would cancel the series once no instance is left.
              result = ac_DeleteMatchingCompsIfNecessary(
                  result, store, props.get(), uid_copy.c_str(), rid, eCAL_TIME_REC_ALL, &deleted,
                  todo, cmd, new_seq, 1, tzid, flags, source, a.smtp, 0);
              new_seq++;
              if (!HasRules(master)) write_master = false;
            }
            if (result != 0) break;
            if (acl_isDoubleBooked(props.get(), list.get(), !todo, &conflicts)) {
              list.Reset();
              result = 40;
              break;
            }
            ac_FetchAllCompsWithUID(uid, props.get(), all.out(), !todo, flags);
            removeCompsFromList(all.get(), list.get());
          } else {
            result = ac_FetchAndModifyExistingCompsThatMatch(
                result, store, props.get(), uid, rid, mod, list.out(), newc, !todo, start_changed,
                tzid, flags, &changed_dates);
            if (result == 10000) result = 0;
            if (result != 0) break;
            int mrc = 0;
            if (mod == eCAL_TIME_REC_ALL) {
              mrc = ac_FetchAndModifyMasterComponent(store, props.get(), uid, newc, &master,
                                                     !todo, start_changed, tzid, flags, 0,
                                                     rules_removed, answer);
            } else if (mod == eCAL_TIME_REC_THISINSTANCE) {
              mrc = ac_UpdateMasterWithNewExDateAndRDate(store, props.get(), uid, newc, &master,
                                                         !todo, start_changed, tzid, flags,
                                                         changed_dates, direct);
              if (master != nullptr) calparser_ResetAttendeeState(master->attendees);
              ac_UpdateRecurrenceFlags(store, props.get(), uid, !todo, tzid, flags, list.out());
              if (master != nullptr && method == CALDB_METHOD_REPLY)
                master->state = CALDB_COMPSTATE(CALDB_METHOD_REPLY,
                                                CALDB_COMPSTATE_STATE(master->state));
            }
            if (mrc != 0) {
              result = mrc;
              break;
            }
            if (master != nullptr) {
              calparser_ResetAttendeeState(master->attendees);
              write_master = true;
            }
            if (start_changed && sched) new_seq++;
            if (acl_isDoubleBooked(props.get(), list.get(), !todo, &conflicts)) {
              list.Reset();
              result = 40;
              break;
            }
            if (sched) {
              ac_FetchAllCompsWithUID(uid, props.get(), all.out(), !todo, flags);
              removeCompsFromList(all.get(), list.get());
            }
          }
          if (master != nullptr) MakeMaster(master, todo);
        }
      }
      // 11. Delegates.
      if (sched) {
        DropForeignSentBy(list.get(), mail);
        DropForeignSentBy(all.get(), mail);
        CALDB_COMPONENT* first = CompAt(list.get(), 0);
        if (first != nullptr && login != nullptr &&
            (first->calid == nullptr || strncasecmp(first->calid, login, strlen(login)) != 0)) {
          ac_SetSentByOfOrganizerIfNecessary(list.get(), mail);
          ac_SetSentByOfOrganizerIfNecessary(all.get(), mail);
        }
      }
      // 12. Sequence.
      ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
          new_seq, list.get(), method, stored_seq, state_word, a.smtp);
      ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
          new_seq, all.get(), method, stored_seq, state_word, a.smtp);
      // 13. Write.
      calparser_fixupAttendees_in_complist(list.get(), &bad_attendee, 0, login, 1, domain);
      if (cmp != 0) {
        // A series and its master are written in one transaction: the store keeps the
        // instances' writes until the master's; given up when the master is not written.
        const bool series = master != nullptr && write_master && (direct || sched);
        const uint32_t instances = flags | 0x20 | (series ? CALDB_WRITE_SERIES_MORE : 0);
        int first = ac_WriteComponentsToDBandGSE(result, list.get(), login, props.get(),
                                                 instances, removed, &gse, direct, source);
        ac_gse_err* more = nullptr;
        int last = ac_WriteComponentsToDBandGSE(result, all.get(), login, props.get(),
                                                instances, nullptr, &more, direct, source);
        ac_gse_err_free(&more);
        if (first == 0 && master != nullptr && write_master) {
          urlencoded_modify_component_gse_state(master, calid, domain, a.smtp);
          *master_list.out() = array_new();
          if (master_list.get() != nullptr) {
            if (sched) DropForeignSentBy(master_list.get(), mail);
            array_append(master_list.get(), master);
            master = nullptr;
            CALDB_COMPONENT* m = CompAt(master_list.get(), 0);
            if (sched && CompAt(list.get(), 0) != nullptr && login != nullptr &&
                strncasecmp(OrUnknown(CompAt(list.get(), 0)->calid), login, strlen(login)) != 0)
              ac_SetSentByOfOrganizerOnComponent(m, mail);
            ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
                new_seq, master_list.get(), method, stored_seq, state_word, a.smtp);
            more = nullptr;
            last = ac_WriteComponentsToDBandGSE(result, master_list.get(), login, props.get(),
                                                flags | 0x30020, nullptr, &more, direct, source);
            ac_gse_err_free(&more);
          } else {
            last = 64;
          }
        }
        if (series) caldb_WriteComponent(nullptr, props.get(), nullptr, CALDB_WRITE_SERIES_ABANDON);
        result = first != 0 ? first : last;
      }
    } while (false);

    // 14. Outputs. A store that changes nothing names the stored component, so that
    // the caller can still read back what the calendar holds.
    const char* written = nullptr;
    if (list.size() > 0 && CompAt(list.get(), 0) != nullptr)
      written = CompAt(list.get(), 0)->uid;
    else if (unchanged && result == 0)
      written = uid_copy.c_str();
    if (!outputs_set && written != nullptr) {
      outputs_set = true;
      if (out_uid != nullptr) *out_uid = Dup(written);
      if (out_rid != nullptr) *out_rid = 0;
      if (out_modifier != nullptr) *out_modifier = eCAL_TIME_REC_ALL;
    }
    if (result == 0 && bad_attendee >= 0) result = 43;
    // 15. Clean-up and record.
    caldb_FreeComponent(&stored);
    if (built != nullptr) caldb_FreeComponent(&built);
    caldb_FreeComponent(&master);
    caldb_FreeList(&removed, CALDB_LIST_ATTENDEE);
    strarray_free_and_destroy(&changed_dates);
    ac_err* e = ac_err_new(last_calid.c_str(), result, 1, 1, static_cast<int32_t>(idx), 0, 0, todo,
                           0, gse);
    if (e != nullptr) {
      e->list = conflicts;
      conflicts = nullptr;
      array_append(*errors, e);
    }
    array_delete(conflicts);
    ac_gse_err_free(&gse);
  }
  ac_err* e = ac_err_new(last_calid.c_str(), result, 1, 0, 0, 0, 0, todo, 0, nullptr);
  if (e != nullptr) array_append(*errors, e);
  return result;
}

OVK_EXPORT int ac_storecomponents_with_comp(CALDB_COMPONENT* component, const char* uid,
                                            const char* rid, int modifier, int rchange,
                                            int method, const char* tzid, array_t* calids,
                                            ac_store* store, char** out_uid, int32_t* out_rid,
                                            int* out_modifier, array_t** errors, int todo,
                                            const char* source, int storetype,
                                            int include_start) {
  return ac_storecomponents_with_comp_or_argv(component, nullptr, 0, uid, rid, modifier, rchange,
                                              method, tzid, calids, store, out_uid, out_rid,
                                              out_modifier, errors, todo, source, storetype,
                                              include_start);
}

OVK_EXPORT int ac_storecomponents(char** argv, array_t* calids, ac_store* store, char** out_uid,
                                  int32_t* out_rid, int* out_modifier, array_t** errors, int todo,
                                  const char* source, int include_start) {
  int modifier = cal_time_getModifier(cal_parseutil_arg_value(argv, "mod"));
  const char* rid = cal_parseutil_arg_value(argv, "rid");
  const char* tzid = cal_parseutil_arg_value(argv, "tzid");
  const char* uid = cal_parseutil_arg_value(argv, "uid");
  int rchange = cal_parseutil_getBool(cal_parseutil_arg_value(argv, "rchange"));
  int method = static_cast<int>(cal_parseutil_getInteger(cal_parseutil_arg_value(argv, "method"), 1));
  int storetype =
      static_cast<int>(cal_parseutil_getInteger(cal_parseutil_arg_value(argv, "storetype"), 0));
  return ac_storecomponents_with_comp_or_argv(nullptr, argv, 1, uid, rid, modifier, rchange,
                                              method, tzid, calids, store, out_uid, out_rid,
                                              out_modifier, errors, todo, source, storetype,
                                              include_start);
}

}  // extern "C"
