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
#include "internal/store_steps.h"
#include "iso8601.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "smtp.h"
#include "strarray.h"
#include "userlookup.h"

PERMIT_BINDS_OWN(ac_storecomponents);

namespace permit {
namespace {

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

// What one call reads once: the session, the request's values and their defaults.
struct Call : StoreCall {
  CALDB_COMPONENT* component = nullptr;  // the caller's, when no argument list is used
  char** argv = nullptr;
  const char* cmd = nullptr;
  const char* mail = nullptr;
  const char* domain = nullptr;
  const char* language = nullptr;
  int override = 0;
  char until[18] = "";
  int todo = 0;
  const char* source = nullptr;
  int include_start = 0;
  Args a;
  std::string org_calid;  // derived from orgUID
  const char* derived_org = nullptr;
  std::string uid_copy;  // of the last stored component read
};

// The working state of one calendar.
struct Calendar : StoreCalendar {
  int result = 0;
  int method = 0;
  CalProps props;
  CALDB_COMPONENT* built = nullptr;  // the new component when made here
  CompList list, all, master_list;
  array_t* conflicts = nullptr;
  array_t* changed_dates = nullptr;
  ac_gse_err* gse = nullptr;
  bool owner = true;
  bool recur_involved = false, rules_removed = false;
  bool not_allowed = false, other_org = false, sched = false;
  bool direct = false, write_master = false;
  bool unchanged = false;  // the stored component already is the new version
  uint32_t flags = 0;
  int bad_attendee = -1;
  int count = 0;

  // false, with the result, when the calendar's work ends here.
  bool Fail(int code) {
    result = code;
    return false;
  }
};

// The values of the call: the given ones, or those of the argument list, and the
// organizer's calendar derived from orgUID.
void ReadCall(Call& c, const char* uid_in, const char* rid_in, const char* tzid_in) {
  c.uid = uid_in != nullptr && *uid_in ? uid_in : nullptr;
  c.rid = rid_in != nullptr && *rid_in ? rid_in : nullptr;
  c.tzid = tzid_in != nullptr && *tzid_in ? tzid_in : nullptr;
  Args& a = c.a;
  char** argv = c.argv;
  if (c.use_argv && argv != nullptr) {
    c.uid = cal_parseutil_arg_value(argv, "uid");
    c.rid = cal_parseutil_arg_value(argv, "rid");
    if (cal_parseutil_is_an_arg(argv, "rchange"))
      c.rchange = cal_parseutil_getBool(cal_parseutil_arg_value(argv, "rchange"));
    c.method =
        static_cast<int>(cal_parseutil_getInteger(cal_parseutil_arg_value(argv, "method"), 1));
    c.tzid = cal_parseutil_arg_value(argv, "tzid");
    c.storetype =
        static_cast<int>(cal_parseutil_getInteger(cal_parseutil_arg_value(argv, "storetype"), 0));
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
      int rc = userattr_search_calids_with_uid(orguid, &ids, nullptr, nullptr, &group, c.login);
      c.org_calid = rc == 0 && array_count(ids) == 1 ? strarray_elementat(ids, 0) : orguid;
      strarray_free_and_destroy(&ids);
      c.derived_org = c.org_calid.c_str();
    }
  } else if (c.component != nullptr) {
    a.ovkclass = c.component->compclass;
  }
  c.rid_time = c.rid != nullptr ? TextToTime(c.rid, c.tzid) : 0;
  if (c.modifier == eCAL_TIME_REC_THISANDPRIOR) c.rchange = 0;
}

// 1-2. The right to store, and whether the user counts as an owner where private
// events are filtered.
bool OpenCalendar(const Call& c, Calendar& w) {
  int has_other = c.use_argv ? 1 : hasOtherAttendees(c.component, w.calid);
  int rc = acl_openCalendar_and_checkaccess_store_method_command(
      nullptr, w.calid, c.login, nullptr, static_cast<uint32_t>(w.method), c.override,
      w.props.out(), has_other);
  if (rc != 0 || !w.props)
    return w.Fail(ac_log_checkaccess_state(rc != 0 ? rc : 53, c.cmd, c.login, w.calid));
  if (FilterPrivateEvents(c.login)) {
    w.owner = ac_isPrimaryOwner(c.login, w.props.get()) || ac_isOwner(c.login, w.props.get()) ||
              c.override || (c.store != nullptr && c.store->siteadminflag);
    if (!w.owner) w.flags |= 0x6000;
  }
  if (!w.owner && c.a.ovkclass != nullptr && strcasecmp(c.a.ovkclass, "PUBLIC") != 0)
    return w.Fail(47);
  return true;
}

// 3. The stored component of the uid (and recurrence id), and what the store type
// makes of it.
bool ReadStored(const Call& c, Calendar& w) {
  if (c.uid == nullptr) return c.storetype == 2 ? w.Fail(62) : true;
  const int events = !c.todo;
  CompList read;
  int rc = ac_ReadCompsByComponentIDHelper(c.store, w.props.get(), c.uid, c.rid, w.mod,
                                           kAllButCancel, read.out(), events, c.tzid, 0);
  if (rc == 10000 && c.rid == nullptr) {
    read.Reset();
    rc = ac_ReadCompsByComponentIDHelper(c.store, w.props.get(), c.uid, nullptr,
                                         eCAL_TIME_REC_ALL, kAllButCancel, read.out(), events,
                                         c.tzid, 0);
    if (rc == 0) {
      w.recurring = true;
      w.mod = eCAL_TIME_REC_ALL;
    }
  }
  if (rc == 10000 && c.rid != nullptr) return w.Fail(c.todo ? 15 : 14);
  bool taken = false;
  if (c.storetype == 1 && c.rid == nullptr && rc == 10000) {
    CompList other;
    taken = ac_ReadCompsByComponentIDHelper(c.store, w.props.get(), c.uid, nullptr,
                                            eCAL_TIME_REC_THISINSTANCE, kAllButCancel,
                                            other.out(), events, c.tzid, 0x820000) == 0 &&
            other.size() > 0;
  }
  if (read.size() > 1) w.recurring = true;
  array_t* l = read.release();
  w.stored = getExistingComponentAndFreeRestOfList(&l, c.rid_time, w.mod);
  int refusal = StoreTypeRefusal(rc, c.storetype, w.stored != nullptr, taken);
  return refusal != 0 ? w.Fail(refusal) : true;
}

// 4. What the stored component allows: no link changed, no private one shown to a
// non-owner, one instance keeping the series' CLASS and TRANSP.
bool CheckStored(Call& c, Calendar& w) {
  w.recur_involved = c.rid_time != 0 || w.recurring;
  CALDB_COMPONENT* stored = w.stored;
  if (stored == nullptr) return true;
  if (stored->rid != 0) w.recurring = w.recur_involved = true;
  w.stored_seq = stored->sequence;
  c.uid_copy = stored->uid != nullptr ? stored->uid : "";
  if (!w.owner && stored->compclass != nullptr && strcasecmp(stored->compclass, "PUBLIC") != 0)
    return w.Fail(47);
  if (stored->flags.link) return w.Fail(c.todo ? 32 : 31);
  if ((w.method == CALDB_METHOD_PUBLISH || w.method == CALDB_METHOD_REQUEST) &&
      !isAllowedToRequestPublishComponent(stored, c.login, w.props.get(), nullptr))
    w.not_allowed = true;
  if (w.recurring && w.mod == eCAL_TIME_REC_THISINSTANCE) {
    const char* nc =
        c.use_argv ? c.a.ovkclass : (c.component != nullptr ? c.component->compclass : nullptr);
    bool differs = strcasecmp(ClassOr(nc), ClassOr(stored->compclass)) != 0;
    if (!c.todo && c.a.transparent != nullptr &&
        (cal_parseutil_getInteger(c.a.transparent, 0) != 0) !=
            ((stored->flags2 & CALDB_FLAGS2_TRANSP) != 0))
      differs = true;
    if (differs) return w.Fail(68);
  }
  return true;
}

// 5-6. The method of the copy stored here: an attendee's copy of another organizer's
// component, a new reply written directly or refused.
bool ChooseMethod(const Call& c, Calendar& w) {
  if (c.use_argv && w.calid != nullptr) {
    const Args& a = c.a;
    char* defcal = nullptr;
    if (a.has_orgemail)
      userattr_get_default_calid_from_mailto(a.orgemail.c_str(), c.login, &defcal);
    w.other_org = (a.orgcalid != nullptr && strcmp(a.orgcalid, w.calid) != 0) ||
                  (defcal != nullptr && strncmp(defcal, w.calid, strlen(defcal)) != 0) ||
                  (a.orgcalid == nullptr && a.has_orgemail && defcal == nullptr);
    free(defcal);
    if (w.other_org && w.method == CALDB_METHOD_REQUEST) w.method = CALDB_METHOD_REPLY;
  }
  if (w.stored == nullptr && w.method == CALDB_METHOD_REPLY) {
    if (!w.other_org) return w.Fail(w.not_allowed ? 45 : (c.todo ? 15 : 14));
    w.method = CALDB_METHOD_REQUEST;
    w.direct = true;
  }
  if (w.not_allowed) return w.Fail(45);
  w.sched = w.method == CALDB_METHOD_PUBLISH || w.method == CALDB_METHOD_REQUEST;
  return true;
}

// Organizer details without the organizer's calendar or address.
bool OrganizerDetailsAlone(const Args& a) {
  return a.orgcalid == nullptr && !a.has_orgemail && a.org_details;
}

// Double bookings refused (40): the list is dropped.
bool DoubleBooked(const Call& c, Calendar& w) {
  if (!acl_isDoubleBooked(w.props.get(), w.list.get(), !c.todo, &w.conflicts)) return false;
  w.list.Reset();
  w.result = 40;
  return true;
}

// The stored components of the uid other than those of the new list.
void ReadOthers(const Call& c, Calendar& w) {
  ac_FetchAllCompsWithUID(c.uid, w.props.get(), w.all.out(), !c.todo, w.flags);
  removeCompsFromList(w.all.get(), w.list.get());
}

// 7. A new component: its instances built from the arguments or expanded from the
// caller's component, and the master of a series.
bool BuildNew(Call& c, Calendar& w) {
  if (c.use_argv && OrganizerDetailsAlone(c.a)) return w.Fail(67);
  if (c.use_argv) {
    if (urlencoded_to_list(c.argv, w.list.out(), c.default_zone.c_str(), c.language, c.todo,
                           w.calid, w.method, c.mail, c.login, c.domain, &w.count, c.until,
                           c.derived_org, c.include_start) != 0)
      return w.Fail(60);
  } else {
    if (c.component == nullptr) return w.Fail(60);
    ac_helper_set_organizer_orgemail_and_calid(c.component, w.calid, c.mail,
                                               w.props->primaryowner, c.login);
    CALDB_COMPONENT* given = c.component;
    if (urlencoded_expand_component_no_argv(w.list.out(), c.default_zone.c_str(), c.tzid, w.mod,
                                            w.rchange, c.todo, &given, 0, c.include_start,
                                            &w.count, c.until) != 0)
      return w.Fail(60);
  }
  w.new_seq = 0;
  CALDB_COMPONENT* first = CompAt(w.list.get(), 0);
  if (first != nullptr) w.state_word = first->state;
  if (w.list.size() > 1 || (first != nullptr && first->rid != 0)) {
    w.master = MasterOfFirst(first, c.until, w.count);
    if (w.master == nullptr) return w.Fail(64);
    MakeMaster(w.master, c.todo);
    w.write_master = true;
  }
  return !DoubleBooked(c, w);
}

// 8. The changed component made from the stored one and the arguments.
bool ChangeFromArguments(Call& c, Calendar& w) {
  if (c.a.has_replace && OrganizerDetailsAlone(c.a)) return w.Fail(67);
  w.built = CopyOf(w.stored);
  if (w.built == nullptr) return w.Fail(64);
  w.newc = w.built;
  calparser_ResetAttendeeState(w.newc->attendees);
  w.newc->sequence = w.new_seq;
  if (w.sched) {
    w.newc->state = CALDB_COMPSTATE(w.method, CALDB_COMPSTATE_STATE(w.newc->state));
    SetCritical(w.newc, false);
  }
  if (urlencoded_modify_component(c.argv, c.default_zone.c_str(), c.language, c.todo, &w.built, 1,
                                  w.calid, w.method, c.mail, c.login, c.domain,
                                  c.derived_org) != 0)
    return w.Fail(60);
  w.newc = w.built;
  w.newc->sequence = w.stored_seq;
  if (w.method == CALDB_METHOD_REPLY && !MakeReply(w.stored, w.newc, w.calid)) return w.Fail(64);
  return true;
}

// 9. The caller's changed component.
void TakeGivenComponent(const Call& c, Calendar& w) {
  w.newc = c.component;
  calparser_ResetAttendeeState(w.newc->attendees);
  if (w.sched) {
    SetCritical(w.newc, false);
    w.newc->sequence = w.new_seq;
    urlencoded_modify_component_gse_state(w.newc, w.calid, c.domain, c.a.smtp);
    w.newc->sequence = w.stored_seq;
  }
}

// 8-10. The changed version against the stored one: what differs, who was dropped,
// whether the change is critical or makes a series. false when nothing differs.
bool CompareChange(const Call& c, Calendar& w) {
  CALDB_COMPONENT* newc = w.newc;
  w.cmp = CompareWithStored(w.stored, newc);
  if (w.cmp == 2) {
    w.direct = true;
  } else if (w.cmp != 0 && w.sched) {
    // A real change is to be delivered again: the stored state (attendees reached,
    // replies awaited) would leave it in the queue undelivered.
    ac_UpdateComponentState(newc, static_cast<uint32_t>(w.method));
  }
  getRemovedAttendees(w.stored, newc, &w.removed, c.a.smtp);
  if (w.sched && isCriticalChange(w.stored, newc)) SetCritical(newc, true);
  if (GainsFirstRule(w.stored, newc)) {
    w.rchange = 1;
    w.recurring = w.recur_involved = true;
    SetCritical(newc, true);
    w.mod = eCAL_TIME_REC_ALL;
  }
  if (TakeOverStored(&w.stored, newc)) w.start_changed = true;
  w.state_word = newc->state;
  if (w.cmp == 0) {
    w.unchanged = true;
    return false;
  }
  return true;
}

// A moved single instance, or a later instance moved with the ones after it, differs
// from the series' start by nature: it keeps the series' first date, and the instances
// after it move by the same offset.
bool KeepsSeriesStart(const Call& c, const Calendar& w, const CALDB_COMPONENT* newc) {
  if (w.mod == eCAL_TIME_REC_THISINSTANCE) return true;
  if (w.mod != eCAL_TIME_REC_THISANDFUTURE || newc->rid == 0) return false;
  CompList read;
  if (ReadMaster(c.store, w.props.get(), c.uid, !c.todo, c.tzid, w.flags, &read) != 0)
    return false;
  const CALDB_COMPONENT* m = CompAt(read.get(), 0);
  return m != nullptr && newc->rid != m->start;
}

// The same rules, phrase by phrase, where a missing list is an empty one.
bool SameRules(const array_t* a, const array_t* b) {
  return array_count(a) == array_count(b) && RulesChangeHelper(a, b, 1) == 0;
}

// A series stored without its master (a file's import writes only the instances) keeps
// its rules in every instance: a change that leaves the changed instance's rules as
// they were is no change of the rules, and must not make the series anew from that
// instance's date.
bool KeepsRulesOfMasterlessSeries(const Call& c, const Calendar& w,
                                  const CALDB_COMPONENT* newc) {
  if (c.uid == nullptr || c.rid == nullptr || newc->rid == 0) return false;
  CompList read;
  if (ReadMaster(c.store, w.props.get(), c.uid, !c.todo, c.tzid, w.flags, &read) != 0 ||
      CompAt(read.get(), 0) != nullptr)
    return false;
  CompList stored;
  if (ac_ReadCompsByComponentIDHelper(c.store, w.props.get(), c.uid, c.rid,
                                      eCAL_TIME_REC_THISINSTANCE, kAllButCancel, stored.out(),
                                      !c.todo, c.tzid, w.flags) != 0)
    return false;
  const CALDB_COMPONENT* instance = CompAt(stored.get(), 0);
  return instance != nullptr && SameRules(instance->rrules, newc->rrules) &&
         SameRules(instance->exrules, newc->exrules);
}

// haveRulesChanged's answer for the changed version; the rules-change switch and the
// start-changed flag set where it changes the series.
int TestRulesChange(const Call& c, Calendar& w) {
  CALDB_COMPONENT* newc = w.newc;
  if ((c.a.rrules_empty && newc->rrules == nullptr) ||
      (c.a.exrules_empty && newc->exrules == nullptr)) {
    w.rules_removed = true;
    w.rchange = 1;
  }
  int answer = haveRulesChanged(c.store, w.props.get(), c.uid, newc, !c.todo, w.start_changed,
                                c.tzid, w.flags);
  if ((answer == 1 || answer == 2) && KeepsRulesOfMasterlessSeries(c, w, newc)) answer = 0;
  // Of such a change only the rules themselves make a change of the series.
  if (answer == 1 || answer == 2 ||
      (MovedTimeChangesSeries(answer, newc, IsEvent(newc)) && !KeepsSeriesStart(c, w, newc))) {
    w.rchange = 1;
    w.start_changed = true;
  }
  return answer;
}

// The first date of the stored series: its master's start, or, for a series stored
// without a master, its earliest recurrence id. false when neither is found.
bool SeriesStart(const Call& c, const Calendar& w, int32_t* start) {
  CompList read;
  if (ReadMaster(c.store, w.props.get(), c.uid, !c.todo, c.tzid, w.flags, &read) != 0) return false;
  if (const CALDB_COMPONENT* m = CompAt(read.get(), 0)) {
    *start = m->start;
    return true;
  }
  CompList all;
  if (ac_ReadCompsByComponentIDHelper(c.store, w.props.get(), c.uid, nullptr, eCAL_TIME_REC_ALL,
                                      kAllButCancel, all.out(), !c.todo, c.tzid, w.flags) != 0)
    return false;
  bool found = false;
  for (unsigned int i = 0; i < all.size(); i++) {
    const CALDB_COMPONENT* one = CompAt(all.get(), i);
    if (one == nullptr || one->rid == 0 || (found && one->rid >= *start)) continue;
    *start = one->rid;
    found = true;
  }
  return found;
}

// A change of every instance made from a later one is the series' own change: the
// series is made anew from its first date moved by the changed instance's offset, as
// the same change made from the first date, not from the changed date on.
void AlignToSeriesStart(const Call& c, const Calendar& w, CALDB_COMPONENT* newc) {
  if (w.mod != eCAL_TIME_REC_ALL || newc->rid == 0 || !HasRules(newc)) return;
  int32_t first = 0;
  if (!SeriesStart(c, w, &first) || newc->rid == first) return;
  const int32_t start =
      static_cast<int32_t>(first + (newc->start - getOriginalStartTimeXTokenVal(newc)));
  if (IsEvent(newc)) {
    auto* e = reinterpret_cast<CALDB_VEVENT*>(newc);
    if (e->end != 0) e->end += start - newc->start;
  } else if (auto* t = reinterpret_cast<CALDB_VTODO*>(newc); t->due != 0) {
    t->due += start - newc->start;
  }
  newc->start = start;
  newc->rid = first;
  resetOriginalDtStartXTokenToNewTime(newc);
}

// 10. Rules changed: the series rebuilt from the changed master, the instances the new
// rules replace removed.
bool RebuildSeries(Call& c, Calendar& w, int answer) {
  CALDB_COMPONENT* newc = w.newc;
  w.start_changed = true;
  w.mod = eCAL_TIME_REC_ALL;
  if (!HasRules(newc)) newc->rid = 0;
  int mrc = ac_FetchAndModifyMasterComponent(c.store, w.props.get(), c.uid, newc, &w.master,
                                             !c.todo, 1, c.tzid, w.flags, 1, w.rules_removed,
                                             answer);
  if (mrc != 0) return w.Fail(mrc);
  if (w.master == nullptr) w.master = CopyOf(newc);
  if (w.master == nullptr) return w.Fail(64);
  SetCritical(w.master, true);
  int erc = c.use_argv
                ? urlencoded_expand_component(c.argv, w.list.out(), c.default_zone.c_str(), c.todo,
                                              &w.master, 0, w.rchange, &w.count, c.until,
                                              c.include_start)
                : urlencoded_expand_component_no_argv(w.list.out(), c.default_zone.c_str(), c.tzid,
                                                      eCAL_TIME_REC_ALL, w.rchange, c.todo,
                                                      &w.master, 0, c.include_start, &w.count,
                                                      c.until);
  if (erc != 0) return w.Fail(60);
  if (c.a.attendees != nullptr && c.a.has_replace) {
    if (ac_copyURLEncodedAttendeeList_to_array(c.a.attendees, &w.master->attendees, 1, c.login) ==
        1)
      return w.Fail(60);
  } else {
    calparser_ResetAttendeeState(w.master->attendees);
  }
  Replace(&w.master->rruntil, c.until);
  w.master->rcount = static_cast<uint32_t>(w.count);
  w.write_master = true;
  if (w.sched) {
    int deleted = 0;
    // The old instances go; the master stays, rewritten below with the new rules: a
    // repair would cancel the series once no instance is left.
    w.result = ac_DeleteMatchingCompsIfNecessary(w.result, c.store, w.props.get(),
                                                 c.uid_copy.c_str(), c.rid, eCAL_TIME_REC_ALL,
                                                 &deleted, c.todo, c.cmd, w.new_seq, 1, c.tzid,
                                                 w.flags, c.source, c.a.smtp, 0);
    w.new_seq++;
    if (!HasRules(w.master)) w.write_master = false;
  }
  if (w.result != 0) return false;
  if (DoubleBooked(c, w)) return false;
  ReadOthers(c, w);
  return true;
}

// 10. Rules unchanged (or a reply): the stored instances that match changed, and the
// master brought along.
bool ChangeInstances(Call& c, Calendar& w, int answer) {
  CALDB_COMPONENT* newc = w.newc;
  const int events = !c.todo;
  w.result = ac_FetchAndModifyExistingCompsThatMatch(w.result, c.store, w.props.get(), c.uid,
                                                     c.rid, w.mod, w.list.out(), newc, events,
                                                     w.start_changed, c.tzid, w.flags,
                                                     &w.changed_dates);
  if (w.result == 10000) w.result = 0;
  if (w.result != 0) return false;
  int mrc = 0;
  if (w.mod == eCAL_TIME_REC_ALL) {
    mrc = ac_FetchAndModifyMasterComponent(c.store, w.props.get(), c.uid, newc, &w.master, events,
                                           w.start_changed, c.tzid, w.flags, 0, w.rules_removed,
                                           answer);
  } else if (w.mod == eCAL_TIME_REC_THISINSTANCE) {
    mrc = ac_UpdateMasterWithNewExDateAndRDate(c.store, w.props.get(), c.uid, newc, &w.master,
                                               events, w.start_changed, c.tzid, w.flags,
                                               w.changed_dates, w.direct);
    if (w.master != nullptr) calparser_ResetAttendeeState(w.master->attendees);
    ac_UpdateRecurrenceFlags(c.store, w.props.get(), c.uid, events, c.tzid, w.flags, w.list.out());
    if (w.master != nullptr && w.method == CALDB_METHOD_REPLY)
      w.master->state =
          CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_COMPSTATE_STATE(w.master->state));
  }
  if (mrc != 0) return w.Fail(mrc);
  if (w.master != nullptr) {
    calparser_ResetAttendeeState(w.master->attendees);
    w.write_master = true;
  }
  if (w.start_changed && w.sched) w.new_seq++;
  if (DoubleBooked(c, w)) return false;
  if (w.sched) ReadOthers(c, w);
  return true;
}

// 10. The list to write for a changed component, and its master.
bool InstancesAndMaster(Call& c, Calendar& w) {
  if (!w.recur_involved) {
    if (!OneComponentList(w.newc, w.list.out())) return w.Fail(64);
    return !DoubleBooked(c, w);
  }
  if (w.rchange && w.mod == eCAL_TIME_REC_THISINSTANCE) return w.Fail(14);
  int answer = TestRulesChange(c, w);
  bool rebuilt = w.rchange && w.method != CALDB_METHOD_REPLY;
  if (rebuilt) AlignToSeriesStart(c, w, w.newc);
  if (!(rebuilt ? RebuildSeries(c, w, answer) : ChangeInstances(c, w, answer))) return false;
  if (w.master != nullptr) MakeMaster(w.master, c.todo);
  return true;
}

// 11. The SENT-BY of what the user writes for another organizer.
void SetDelegates(const Call& c, Calendar& w) {
  if (!w.sched) return;
  DropForeignSentBy(w.list.get(), c.mail);
  DropForeignSentBy(w.all.get(), c.mail);
  if (ActsForOrganizer(w.list.get(), c.login)) {
    ac_SetSentByOfOrganizerIfNecessary(w.list.get(), c.mail);
    ac_SetSentByOfOrganizerIfNecessary(w.all.get(), c.mail);
  }
}

// 13. The master written alone, after the instances: the write's code, 64 when its
// list cannot be made.
int WriteMaster(const Call& c, Calendar& w) {
  urlencoded_modify_component_gse_state(w.master, w.calid, c.domain, c.a.smtp);
  *w.master_list.out() = array_new();
  if (w.master_list.get() == nullptr) return 64;
  array_append(w.master_list.get(), w.master);
  w.master = nullptr;
  CALDB_COMPONENT* m = CompAt(w.master_list.get(), 0);
  if (w.sched && ActsForOrganizer(w.list.get(), c.login))
    ac_SetSentByOfOrganizerOnComponent(m, c.mail);
  ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
      w.new_seq, w.master_list.get(), w.method, w.stored_seq, w.state_word, c.a.smtp);
  ac_gse_err* more = nullptr;
  int rc = ac_WriteComponentsToDBandGSE(w.result, w.master_list.get(), c.login, w.props.get(),
                                        w.flags | 0x30020, nullptr, &more, w.direct, c.source);
  ac_gse_err_free(&more);
  return rc;
}

// 13. The instances, the other stored components and the master through the
// scheduling layer.
void Write(const Call& c, Calendar& w) {
  calparser_fixupAttendees_in_complist(w.list.get(), &w.bad_attendee, 0, c.login, 1, c.domain);
  if (w.cmp == 0) return;
  // A series and its master are written in one transaction: the store keeps the
  // instances' writes until the master's; given up when the master is not written.
  const bool series = w.master != nullptr && w.write_master && (w.direct || w.sched);
  const uint32_t instances = w.flags | 0x20 | (series ? CALDB_WRITE_SERIES_MORE : 0);
  int first = ac_WriteComponentsToDBandGSE(w.result, w.list.get(), c.login, w.props.get(),
                                           instances, w.removed, &w.gse, w.direct, c.source);
  ac_gse_err* more = nullptr;
  int last = ac_WriteComponentsToDBandGSE(w.result, w.all.get(), c.login, w.props.get(),
                                          instances, nullptr, &more, w.direct, c.source);
  ac_gse_err_free(&more);
  if (first == 0 && w.master != nullptr && w.write_master) last = WriteMaster(c, w);
  if (series) caldb_WriteComponent(nullptr, w.props.get(), nullptr, CALDB_WRITE_SERIES_ABANDON);
  w.result = first != 0 ? first : last;
}

// 1-13 for one calendar; the result in w.
void StoreInCalendar(Call& c, Calendar& w) {
  if (!OpenCalendar(c, w) || !ReadStored(c, w) || !CheckStored(c, w) || !ChooseMethod(c, w))
    return;
  if (w.stored == nullptr) {
    if (!BuildNew(c, w)) return;
  } else {
    w.new_seq = w.method == CALDB_METHOD_REPLY ? w.stored_seq : w.stored_seq + 1;
    if (c.use_argv) {
      if (!ChangeFromArguments(c, w)) return;
    } else {
      TakeGivenComponent(c, w);
    }
    if (!CompareChange(c, w) || !InstancesAndMaster(c, w)) return;
  }
  SetDelegates(c, w);
  // 12. Sequence.
  UpdateSequences(w.new_seq, w.list.get(), w.all.get(), w.method, w.stored_seq, w.state_word,
                  c.a.smtp);
  Write(c, w);
}

// 14-15. The outputs after the first calendar that wrote something, the calendar's
// clean-up and its error record.
void FinishCalendar(const Call& c, Calendar& w, unsigned int idx, bool* outputs_set,
                    char** out_uid, int32_t* out_rid, int* out_modifier, array_t* errors) {
  // A store that changes nothing names the stored component, so that the caller can
  // still read back what the calendar holds.
  const char* written = nullptr;
  if (w.list.size() > 0 && CompAt(w.list.get(), 0) != nullptr)
    written = CompAt(w.list.get(), 0)->uid;
  else if (w.unchanged && w.result == 0)
    written = c.uid_copy.c_str();
  if (!*outputs_set && written != nullptr) {
    *outputs_set = true;
    SetStoredOutputs(written, out_uid, out_rid, out_modifier);
  }
  if (w.result == 0 && w.bad_attendee >= 0) w.result = 43;
  caldb_FreeComponent(&w.stored);
  if (w.built != nullptr) caldb_FreeComponent(&w.built);
  caldb_FreeComponent(&w.master);
  caldb_FreeList(&w.removed, CALDB_LIST_ATTENDEE);
  strarray_free_and_destroy(&w.changed_dates);
  AppendCalendarRecord(errors, w.calid != nullptr ? w.calid : "", w.result, idx, c.todo, w.gse,
                       &w.conflicts);
  array_delete(w.conflicts);
  w.conflicts = nullptr;
  ac_gse_err_free(&w.gse);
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
  Call c;
  c.component = component;
  c.argv = argv;
  c.use_argv = use_argv != 0;
  c.store = store;
  c.cmd = todo ? "storetodos" : "storeevents";
  c.login = store != nullptr ? store->userid : nullptr;
  c.mail = store != nullptr ? store->mail : nullptr;
  c.domain = store != nullptr ? store->domain : nullptr;
  c.default_zone = DomainZone(c.login, kDefaultZone);
  c.language = cal_i18n_get_sessionlanguagestring(store != nullptr ? store->languageid : -1);
  c.override = store != nullptr ? ac_isAdminOverrideAccessControl(store->adminflag, c.login) : 0;
  c.modifier = modifier_in;
  c.rchange = rchange_in;
  c.method = method_in;
  c.storetype = storetype;
  c.todo = todo;
  c.source = source;
  c.include_start = include_start;
  ReadCall(c, uid_in, rid_in, tzid_in);

  unsigned int n = array_count(calids);
  const bool session = n == 0;
  if (session) n = 1;
  int result = 0;
  std::string last_calid;
  bool outputs_set = false;
  if (c.storetype == 2 && c.uid == nullptr) {
    result = 62;
    AppendCalendarRecord(*errors, "", result, 0, todo, nullptr, nullptr);
    n = 0;
  }
  for (unsigned int idx = 0; idx < n; idx++) {
    Calendar w;
    w.calid = CalendarOfCall(calids, idx, session, store);
    last_calid = w.calid != nullptr ? w.calid : "";
    w.method = c.method;
    w.rchange = c.rchange;
    w.mod = c.modifier;
    StoreInCalendar(c, w);
    FinishCalendar(c, w, idx, &outputs_set, out_uid, out_rid, out_modifier, *errors);
    result = w.result;
  }
  AppendClosingRecord(*errors, last_calid.c_str(), result, todo);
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
