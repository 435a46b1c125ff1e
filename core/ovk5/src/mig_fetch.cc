// The migration access layer's reads: the access-checked fetch of components,
// properties, free/busy and delete-log records per calendar, the by-id reads of the
// target database (DBH), and the two calendar-properties copies.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "ac.h"
#include "busytime.h"
#include "caldb.h"
#include "calparser_time.h"
#include "compcmp.h"
#include "compquery.h"
#include "config.h"
#include "deletelog.h"
#include "ovk5mig.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "qzlog.h"
#include "strarray.h"

OVK_EXPORT void* DBH = nullptr;

// The access layer's helpers this edition shares.
extern "C" void ac_fetchtimezones(const char* tzids, cal_comparray* container);
extern "C" int getBusyFBListOnly_TransferPointerOnly(const array_t* list, array_t** out);

namespace {

constexpr int kPrefFilterPrivate = 26;
constexpr uint32_t kAllButCancel = 0xfff7ffffu;

int32_t TextToTime(const char* text, const char* tzid) {
  if (text == nullptr || *text == '\0') return 0;
  time_t t = 0;
  if (calparser_datez_to_timet(text, &t, nullptr, tzid) != 0) return 0;
  return static_cast<int32_t>(t);
}

void ReplaceString(char** field, const char* value) {
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// A fresh copy only where the source has a string.
void CopyIfSet(char** field, const char* value) {
  if (value == nullptr) return;
  char* copy = strdup(value);
  if (copy == nullptr) return;
  free(*field);
  *field = copy;
}

void MergeStrings(array_t** dst, const array_t* src) {
  for (unsigned int i = 0; i < array_count(src); i++) {
    const char* s = strarray_elementat(src, i);
    if (s == nullptr) continue;
    if (*dst == nullptr) *dst = strarray_new();
    if (*dst != nullptr && strarray_indexof(*dst, s, 0) < 0) strarray_append(*dst, s);
  }
}

void CopyTimesAndAccess(CALDB_CALPROPS* dst, const CALDB_CALPROPS* src, bool with_flag) {
  dst->lastmod = src->lastmod;
  dst->created = src->created;
  uint32_t keep = 0xf0000000u | 0x0f000000u | (with_flag ? CALDB_CALPROPS_MONITOR : 0);
  dst->access = (dst->access & ~keep) | (src->access & keep);
}

// Private components of the calendar are hidden from the login.
bool PrivateHidden(const char* login, const ac_store* store, const CALDB_CALPROPS* props,
                   int override, bool site_admin) {
  if (!ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                  kPrefFilterPrivate, 1))
    return false;
  if (override != 0 || site_admin) return false;
  return store == nullptr || !(ac_isPrimaryOwner(login, props) || ac_isOwner(login, props));
}

void Take(cal_comparray* out, array_t** list, bool events) {
  if (*list == nullptr) return;
  if (events)
    cal_comparray_insertEventList(out, *list);
  else
    cal_comparray_insertTodoList(out, *list);
  array_delete(*list);
  *list = nullptr;
}

// An all-day event counted over whole days of tzid.
void MoveAllDay(CALDB_VEVENT* e, const char* tzid) {
  auto day = [&](const char* tail) {
    char text[32];
    calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", e->comp.start, e->comp.starttzid);
    text[9] = '\0';
    return TextToTime((std::string(text) + tail).c_str(), tzid);
  };
  int32_t start = day("000000");
  int32_t end = day("235900");
  e->comp.start = start;
  e->end = end;
  ReplaceString(&e->comp.starttzid, tzid);
  ReplaceString(&e->endtzid, tzid);
}

void InsertFreeBusy(cal_comparray* out, const char* calid, int flag, int32_t start, int32_t end,
                    array_t* periods) {
  cal_vfreebusy* vfb = cal_vfreebusy_new(calid, flag);
  if (vfb == nullptr) {
    cal_fb_FreeList(&periods);
    return;
  }
  vfb->fblist = periods;
  vfb->start = start;
  vfb->end = end;
  if (cal_comparray_insertVFreeBusy(out, vfb) != 0) cal_vfreebusy_Free(&vfb);
}

bool WantEvents(int selection) { return selection == 1 || selection == 3; }
bool WantTodos(int selection) { return selection == 2 || selection == 3; }

struct Caller {
  const char* login = nullptr;
  int override = 0;
  bool site_admin = false;
};

Caller WhoCalls(ac_store* store, int override) {
  Caller c;
  c.login = store != nullptr ? store->userid : nullptr;
  if (override != 0) {
    c.override = override;
  } else {
    c.override = ac_isAdminOverrideAccessControl(store != nullptr ? store->adminflag : 0, c.login);
    c.site_admin = c.login != nullptr && ovk_directory_login_is_site_admin(c.login) != 0;
  }
  return c;
}

// Error list and container; false (nothing left behind) when either cannot be made.
bool Outputs(cal_comparray** out, array_t** errors) {
  *out = nullptr;
  *errors = array_new();
  if (*errors == nullptr) return false;
  *out = cal_comparray_new();
  if (*out == nullptr) {
    array_delete(*errors);
    *errors = nullptr;
    return false;
  }
  return true;
}

const char* CalidAt(array_t* calids, unsigned int i, ac_store* store, bool use_store) {
  if (use_store) return store != nullptr ? store->defaultcalid : nullptr;
  return strarray_elementat(calids, i);
}

void AppendError(array_t* errors, const char* calid, int code) {
  ac_err* e = ac_err_new_with_calid(calid != nullptr ? calid : "", code);
  if (e != nullptr) array_append(errors, e);
}

int ReadTodo(CALDB_CALPROPS* calprops, const char* uid, int32_t rid, uint32_t flags,
             CALDB_COMPONENT** out) {
  CALDB_VTODO* t = nullptr;
  int rc = caldb_ReadToDo(DBH, calprops, uid, rid, flags, &t);
  *out = t != nullptr ? &t->comp : nullptr;
  return rc;
}

int NewListWith(CALDB_COMPONENT* c, bool events, array_t** out) {
  *out = array_new();
  if (*out == nullptr) {
    qzlog(nullptr, QZLOG_CRIT, "%s: Ran out of memory allocating %s.", "ac",
          events ? "events" : "todos");
    caldb_FreeComponent(&c);
    return 9;
  }
  array_append(*out, c);
  return 0;
}

}  // namespace

extern "C" {

OVK_EXPORT const char* getFetchCommandName(int command) {
  switch (command) {
    case 1: return "Fetchcomponents_by_lastmod";
    case 2: return "fetchevents_by_id";
    case 3: return "fetchtodos_by_id";
    case 5: return "GetCalProps";
    case 7: return "GetFreebusy";
    case 9: return "Fetchcomponents_by_range_reply_access";
    case 10: return "Fetchcomponents_by_range_owner";
    default: return "Fetchcomponents";
  }
}

OVK_EXPORT int getFetchError(int command, int error) {
  if (error == 0) return 0;
  if (error >= 11000 && error <= 11999) return error;
  switch (command) {
    case 0: case 1: case 9: case 10: case 12: return 13;
    case 2: return error == 59 ? 59 : 9;
    case 3: return error == 59 ? 59 : 17;
    case 5: return 20;
    case 7: return 39;
    case 13: return 56;
    default: return 0;
  }
}

OVK_EXPORT int getFetchErrorFromCommand(int command) {
  switch (command) {
    case 1: return 36;
    case 6: return 41;
    case 7: return 39;
    case 8: case 11: return 42;
    case 13: return 56;
    default: return 13;
  }
}

OVK_EXPORT int ac_ReadEvent(ac_store*, CALDB_CALPROPS* calprops, const char* uid, const char* rid,
                            uint32_t flags, CALDB_VEVENT** out, const char* tzid) {
  int32_t when = rid != nullptr ? TextToTime(rid, tzid) : 0;
  return caldb_ReadEvent(DBH, calprops, uid, when, flags, out);
}

OVK_EXPORT int ac_ReadCompsByComponentIDHelper(ac_store* store, CALDB_CALPROPS* calprops,
                                               const char* uid, const char* rid, int modifier,
                                               uint32_t statemask, array_t** out, int is_event,
                                               const char* tzid, uint32_t flags) {
  uint32_t read_flags = flags | 0x800;
  int32_t rid_time = rid != nullptr ? TextToTime(rid, tzid) : 0;
  bool events = is_event != 0;
  if (flags & 0x40000) {
    CALDB_COMPONENT* master = nullptr;
    int rc;
    if (events) {
      CALDB_VEVENT* e = nullptr;
      rc = ac_ReadEvent(store, calprops, uid, nullptr, read_flags | 0x20800, &e, tzid);
      master = e != nullptr ? &e->comp : nullptr;
    } else {
      rc = ReadTodo(calprops, uid, 0, read_flags | 0x20800, &master);
    }
    if (rc != 0) {
      caldb_FreeComponent(&master);
      return rc;
    }
    if (master == nullptr) return 10000;
    if ((rc = NewListWith(master, events, out)) != 0) return rc;
    array_t* internal = master->internalrdates;
    array_t* extra = master->attendeerdates;
    int result = 0;
    for (int pass = 0; pass < 2; pass++) {
      array_t* dates = pass == 0 ? internal : extra;
      for (unsigned int i = 0; i < array_count(dates); i++) {
        const char* date = strarray_elementat(dates, i);
        if (date == nullptr) continue;
        if (pass == 1 && internal != nullptr && strarray_indexof(internal, date, 0) >= 0) continue;
        CALDB_COMPONENT* c = nullptr;
        const int32_t when = TextToTime(date, nullptr);
        if (events) {
          CALDB_VEVENT* e = nullptr;
          rc = caldb_ReadEvent(DBH, calprops, uid, when, read_flags, &e);
          c = e != nullptr ? &e->comp : nullptr;
        } else {
          rc = ReadTodo(calprops, uid, when, read_flags, &c);
        }
        if (rc != 0 || c == nullptr) {
          caldb_FreeComponent(&c);
          result = 9;
          continue;
        }
        array_append(*out, c);
      }
    }
    return result;
  }
  if (modifier == 1) {
    CALDB_COMPONENT* c = nullptr;
    int rc;
    if (events) {
      CALDB_VEVENT* e = nullptr;
      rc = ac_ReadEvent(store, calprops, uid, rid, read_flags, &e, tzid);
      c = e != nullptr ? &e->comp : nullptr;
    } else {
      rc = ReadTodo(calprops, uid, rid_time, read_flags, &c);
    }
    if (rc != 0 || c == nullptr) {
      caldb_FreeComponent(&c);
      return rc == 10000 ? 10000 : 0;
    }
    return NewListWith(c, events, out);
  }
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.options = read_flags | (modifier == 2 ? 0x10 : modifier == 3 ? 0x8 : modifier == 4 ? 0x18 : 0);
  q.rid = rid_time;
  q.statemask = statemask;
  q.uid = const_cast<char*>(uid);
  int id = (flags & 0x20000) ? (events ? 7000 : 7502) : (events ? 1000 : 2000);
  int rc = caldb_QueryComponents(DBH, calprops, id, &q, out);
  if (rc != 0) return rc == 10000 ? 10000 : 9;
  return array_count(*out) == 0 ? 10000 : 0;
}

OVK_EXPORT int ac_FetchAllCompsWithUID(const char* uid, CALDB_CALPROPS* calprops, array_t** out,
                                       int is_event, uint32_t flags) {
  int rc = ac_ReadCompsByComponentIDHelper(nullptr, calprops, uid, nullptr, 4, kAllButCancel, out,
                                           is_event, nullptr, flags);
  if (rc == 0 || rc == 10000) return 0;
  return is_event ? 9 : 17;
}

OVK_EXPORT void ac_copyCalPropsExceptArrays(CALDB_CALPROPS* dst, const CALDB_CALPROPS* src) {
  if (dst == nullptr || src == nullptr) return;
  CopyTimesAndAccess(dst, src, true);
  CopyIfSet(&dst->description, src->description);
  CopyIfSet(&dst->parent, src->parent);
  CopyIfSet(&dst->calid, src->calid);
  CopyIfSet(&dst->calmaster, src->calmaster);
  CopyIfSet(&dst->name, src->name);
  CopyIfSet(&dst->charset, src->charset);
  CopyIfSet(&dst->language, src->language);
  CopyIfSet(&dst->primaryowner, src->primaryowner);
  CopyIfSet(&dst->tzid, src->tzid);
}

OVK_EXPORT void ac_copyCalPropsOnlyAndACL(CALDB_CALPROPS* dst, const CALDB_CALPROPS* src,
                                          int with_primary_owner) {
  if (dst == nullptr || src == nullptr) return;
  CopyTimesAndAccess(dst, src, false);
  CopyIfSet(&dst->description, src->description);
  CopyIfSet(&dst->parent, src->parent);
  CopyIfSet(&dst->calmaster, src->calmaster);
  CopyIfSet(&dst->name, src->name);
  CopyIfSet(&dst->charset, src->charset);
  CopyIfSet(&dst->language, src->language);
  if (with_primary_owner) CopyIfSet(&dst->primaryowner, src->primaryowner);
  CopyIfSet(&dst->tzid, src->tzid);
  MergeStrings(&dst->owners, src->owners);
  MergeStrings(&dst->children, src->children);
  MergeStrings(&dst->categories, src->categories);
  caldb_FreeList(&dst->acl, 102);
  if (src->acl != nullptr) {
    dst->acl = array_new();
    for (unsigned int i = 0; dst->acl != nullptr && i < array_count(src->acl); i++) {
      auto* from = static_cast<const CALDB_ACE*>(array_elementat(src->acl, i));
      CALDB_ACE* ace = caldb_NewACE();
      if (ace == nullptr) break;
      ace->flags = from->flags;
      ace->who = from->who != nullptr ? strdup(from->who) : nullptr;
      ace->rights = from->rights != nullptr ? strdup(from->rights) : nullptr;
      array_append(dst->acl, ace);
    }
  }
}

OVK_EXPORT int ac_fetch(const char* dtstart, const char* dtend, const char* uid, const char* rid,
                        int modifier, uint32_t statemask, const char* organizer, int comptype,
                        int command, int merge_freebusy, const char* tzid, array_t* calids,
                        ac_store* store, int, int override, cal_comparray** out_container,
                        array_t** out_errors, int whole_series, int) {
  qzlog(nullptr, QZLOG_DEBUG, "AC_FETCH");
  const char* name = getFetchCommandName(command);
  if (!Outputs(out_container, out_errors)) return 0;
  cal_comparray* out = *out_container;
  array_t* errors = *out_errors;
  const int c = command;
  int32_t start = 0, end = 0;
  if (c == 0 || c == 1 || c == 6 || c == 7 || c == 9 || c == 10 || c == 12) {
    start = TextToTime(dtstart, tzid);
    end = TextToTime(dtend, tzid);
  }
  int access = c == 7 ? 11 : c == 5 ? 7 : c == 9 ? 12 : 0;
  ac_fetchtimezones(tzid, out);
  Caller who = WhoCalls(store, override);
  const uint32_t series = whole_series ? 0x40000 : 0;

  unsigned int count = array_count(calids);
  bool use_store = count == 0;
  if (use_store) count = 1;
  array_t* merged = nullptr;
  int number = 0;
  for (unsigned int i = 0; i < count; i++) {
    number = 0;
    const char* calid = CalidAt(calids, i, store, use_store);
    qzlog(nullptr, QZLOG_DEBUG, "iCalidSize=%d\n", static_cast<int>(count));
    qzlog(nullptr, QZLOG_DEBUG, "calid=%s", calid != nullptr ? calid : "");
    CALDB_CALPROPS* props = nullptr;
    int rc = ac_OpenCalendar_And_CheckAccess_Command(nullptr, calid, who.login, nullptr, access,
                                                     who.override, &props);
    bool busy_only = false;
    if (c == 12 && rc != 0) {
      caldb_FreeCalProps(&props);
      rc = ac_OpenCalendar_And_CheckAccess_Command(nullptr, calid, who.login, nullptr, 11,
                                                   who.override, &props);
      busy_only = true;
    }
    if (rc != 0) {
      number = ac_log_checkaccess_state(rc, name, who.login, calid);
      caldb_FreeCalProps(&props);
      ac_addDummyCalendarToComponentArray(out, calid);
      AppendError(errors, calid, number);
      continue;
    }
    bool hidden = PrivateHidden(who.login, store, props, who.override, who.site_admin);
    bool owner = store != nullptr &&
                 (ac_isPrimaryOwner(who.login, props) || ac_isOwner(who.login, props));
    CALDB_CALPROPS* p = props;
    if (cal_comparray_insertCalProps(out, props) == 0) props = nullptr;
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    bool range = !busy_only && (c == 0 || c == 1 || c == 6 || c == 9 || c == 12 ||
                                (c == 10 && owner));
    if (range) {
      q.options = 0x800 | series | (hidden ? 0x406000 : 0);
      q.start = start;
      q.end = end;
      q.statemask = statemask;
      q.tzid = const_cast<char*>(tzid);
      bool modified_in_range = p->lastmod >= start && (end == 0 || p->lastmod <= end);
      for (int kind = 0; kind < 2; kind++) {
        bool events = kind == 0;
        if (events ? !WantEvents(comptype) : !WantTodos(comptype)) continue;
        if (c == 1 && !modified_in_range) continue;
        array_t* list = nullptr;
        int qrc;
        if (events && c != 1 && c != 6)
          qrc = ac_ReadEventListByRange(store, p, dtstart, dtend, &q, &list);
        else
          qrc = caldb_QueryComponents(nullptr, p, (events ? 1000 : 2000) + (c == 1 ? 1 : c == 6 ? 2 : 3),
                                      &q, &list);
        if (qrc != 0) {
          number = getFetchErrorFromCommand(c);
          caldb_FreeList(&list, 8);
        }
        Take(out, &list, events);
      }
    } else if ((c == 2 || c == 3) && uid != nullptr) {
      array_t* list = nullptr;
      number = ac_ReadCompsByComponentIDHelper(store, p, uid, rid, modifier, statemask, &list,
                                               c == 2, tzid, series | (hidden ? 0x406000 : 0));
      if (list != nullptr)
        array_qsort(list, c == 2 ? comp_util_vEvent_compare : comp_util_vTodo_compare);
      Take(out, &list, c == 2);
    } else if (c == 7) {
      q.options = 0x200 | series | (hidden ? 0x6000 : 0);
      q.statemask = kAllButCancel;
      array_t* events = nullptr;
      if (start == 0 || end == 0) {
        number = 39;
      } else {
        q.start = start;
        q.end = end;
        q.tzid = const_cast<char*>(tzid);
        if (caldb_QueryComponents(nullptr, p, 1003, &q, &events) != 0) caldb_FreeList(&events, 8);
        for (unsigned int k = 0; tzid != nullptr && k < array_count(events); k++) {
          auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, k));
          if (e->comp.flags.startdate && e->comp.starttzid != nullptr) MoveAllDay(e, tzid);
        }
      }
      if (events == nullptr) events = array_new();
      array_t* periods = nullptr;
      cal_fb_generate_fblist_from_events(events, &periods, start, end, calid);
      caldb_FreeList(&events, 8);
      if (merge_freebusy) {
        if (merged == nullptr) merged = array_new();
        for (unsigned int k = 0; merged != nullptr && k < array_count(periods); k++)
          array_append(merged, array_elementat(periods, k));
        if (merged != nullptr) {
          array_delete(periods);
          periods = nullptr;
        }
        cal_fb_FreeList(&periods);
      } else {
        InsertFreeBusy(out, calid, 0, start, end, periods);
      }
    } else if (c == 8 || (c == 11 && owner)) {
      q.options = 0x800 | series | (hidden ? 0x6200 : 0);
      q.statemask = kAllButCancel;
      q.search = const_cast<char*>(organizer != nullptr ? organizer : p->calid);
      for (int kind = 0; kind < 2; kind++) {
        bool events = kind == 0;
        if (events ? !WantEvents(comptype) : !WantTodos(comptype)) continue;
        array_t* list = nullptr;
        if (caldb_QueryComponents(nullptr, p, events ? 1005 : 2005, &q, &list) != 0) {
          number = getFetchErrorFromCommand(c);
          caldb_FreeList(&list, 8);
        }
        Take(out, &list, events);
      }
    } else if (c == 12 && busy_only) {
      q.options = 0x200 | series | (hidden ? 0x6000 : 0);
      q.statemask = kAllButCancel;
      if (start == 0 || end == 0) {
        number = 13;
      } else {
        q.start = start;
        q.end = end;
        q.tzid = const_cast<char*>(tzid);
        array_t* list = nullptr;
        if (caldb_QueryComponents(nullptr, p, 1003, &q, &list) != 0) {
          number = 13;
          caldb_FreeList(&list, 8);
        }
        ac_mark_as_busy(list);
        Take(out, &list, true);
      }
    }
    caldb_FreeCalProps(&props);
    if (number == 10000) number = 59;
    AppendError(errors, calid, number);
  }
  if (c == 7 && merge_freebusy) {
    const char* first = use_store ? (store != nullptr ? store->defaultcalid : nullptr)
                                  : strarray_elementat(calids, 0);
    if (merged == nullptr) merged = array_new();
    array_t* busy = nullptr;
    array_t* periods = nullptr;
    getBusyFBListOnly_TransferPointerOnly(merged, &busy);
    if (busy != nullptr) cal_fb_compress_and_create_new_freebusy_list_from_busy_list(busy, start, end, &periods);
    cal_fb_FreeList(&merged);
    array_delete(busy);
    InsertFreeBusy(out, first, 1, start, end, periods);
  }
  return getFetchError(c, number);
}

OVK_EXPORT int ac_fetch_deletedcomponents(const char* dtstart, const char* dtend, const char* tzid,
                                          array_t* calids, ac_store* store, uint32_t kind_mask,
                                          int override, cal_comparray** out_container,
                                          array_t** out_errors, int command, int comptype,
                                          int whole_series) {
  qzlog(nullptr, QZLOG_DEBUG, "AC_FETCH");
  int32_t now = static_cast<int32_t>(time(nullptr));
  if (!Outputs(out_container, out_errors)) return 0;
  cal_comparray* out = *out_container;
  array_t* errors = *out_errors;
  int32_t start = TextToTime(dtstart, tzid);
  int32_t end = TextToTime(dtend, tzid);
  ac_fetchtimezones(tzid, out);
  Caller who = WhoCalls(store, override);
  unsigned int count = array_count(calids);
  bool use_store = count == 0;
  if (use_store) count = 1;
  config_cache* cfg = config_getdefaultcache();
  int number = 0;
  for (unsigned int i = 0; i < count; i++) {
    number = 0;
    const char* calid = CalidAt(calids, i, store, use_store);
    qzlog(nullptr, QZLOG_DEBUG, "iCalidSize=%d\n", static_cast<int>(count));
    qzlog(nullptr, QZLOG_DEBUG, "calid=%s", calid != nullptr ? calid : "");
    CALDB_CALPROPS* props = nullptr;
    int rc = ac_OpenCalendar_And_CheckAccess_Command(nullptr, calid, who.login, nullptr, 0,
                                                     who.override, &props);
    if (rc != 0) {
      number = ac_log_checkaccess_state(rc, "fetch_deletedcomponents", who.login, calid);
      caldb_FreeCalProps(&props);
      ac_addDummyCalendarToComponentArray(out, calid);
    } else {
      bool hidden = PrivateHidden(who.login, store, props, who.override, who.site_admin);
      CALDB_CALPROPS* p = props;
      if (cal_comparray_insertCalProps(out, props) == 0) props = nullptr;
      if (start != 0 && end < 0) {
        caldb_FreeCalProps(&props);
        ac_err_FreeList(out_errors);
        *out_errors = nullptr;
        return 56;
      }
      CALDB_DELETELOG_QUERYINFO q;
      memset(&q, 0, sizeof q);
      q.iQueryID = start == 0 && end == 0 ? 8005 : 8004;
      q.dtStart = start;
      q.dtEnd = end;
      q.pCalID = const_cast<char*>(calid);
      q.iWord1 = kind_mask;
      q.iFlags = (whole_series ? 0x40000 : 0) | (hidden ? 0x6000 : 0);
      bool modified_in_range = p->lastmod >= start && (end == 0 || p->lastmod <= end);
      for (int kind = 0; kind < 2 && modified_in_range; kind++) {
        bool events = kind == 0;
        if (events ? !WantEvents(comptype) : !WantTodos(comptype)) continue;
        q.iType = kind;
        array_t* list = nullptr;
        if (caldb_QueryDeleteLogEntries(nullptr, p, &q, &list) != 0) {
          number = getFetchErrorFromCommand(command);
          caldb_FreeList(&list, 8);
        }
        Take(out, &list, events);
      }
      caldb_FreeCalProps(&props);
      if (number == 0 && config_get_switch(cfg, "service.admin.purge.deletelog", 0) &&
          start > now - config_get_int(cfg, "caldb.berkeleydb.purge.deletelog.beforetime", 5184000))
        number = 57;
    }
    AppendError(errors, calid, number);
  }
  return number == 0 ? 0 : getFetchError(command, number);
}

OVK_EXPORT int ac_get_calprops(const char* tzid, array_t* calids, ac_store* store, int override,
                               cal_comparray** out, array_t** errors) {
  return ac_fetch(nullptr, nullptr, nullptr, nullptr, 0, kAllButCancel, nullptr, 0, 5, 0, tzid,
                  calids, store, 0, override, out, errors, 0, 0);
}

OVK_EXPORT int ac_get_freebusy(const char* tzid, array_t* calids, ac_store* store, int override,
                               cal_comparray** out, array_t** errors) {
  return ac_fetch(nullptr, nullptr, nullptr, nullptr, 0, kAllButCancel, nullptr, 0, 7, 0, tzid,
                  calids, store, 0, override, out, errors, 0, 0);
}

OVK_EXPORT int ac_fetchcomponents_by_ID_helper(const char* uid, const char* rid, int modifier,
                                               uint32_t statemask, const char* tzid,
                                               const char* calid, ac_store* store, int comptype,
                                               int unused, int override, cal_comparray** out,
                                               array_t** errors, int whole_series) {
  array_t* list = strarray_new();
  if (list != nullptr && calid != nullptr) strarray_append(list, calid);
  int rc = ac_fetch(nullptr, nullptr, uid, rid, modifier, statemask, nullptr, comptype,
                    comptype == 2 ? 3 : 2, 0, tzid, list, store, unused, override, out, errors,
                    whole_series, 0);
  strarray_free_and_destroy(&list);
  return rc;
}

// The by-id fetches of the access layer, in this edition reaching its own fetch.
OVK_EXPORT int ac_fetchcomponents_by_id(const char* uid, const char* rid, int modifier,
                                        uint32_t statemask, const char* tzid, const char* calid,
                                        ac_store* store, int selection, int max_results,
                                        cal_comparray** out, array_t** errors, int recurring) {
  return ac_fetchcomponents_by_ID_helper(uid, rid, modifier, statemask, tzid, calid, store,
                                         selection, max_results, 0, out, errors, recurring);
}

OVK_EXPORT int ac_fetchevents_by_id(const char* uid, const char* rid, int modifier,
                                    const char* tzid, const char* calid, ac_store* store,
                                    int max_results, cal_comparray** out, array_t** errors) {
  return ac_fetchcomponents_by_ID_helper(uid, rid, modifier, 0xfff7ffffu, tzid, calid, store, 1,
                                         max_results, 0, out, errors, 0);
}

OVK_EXPORT int ac_fetchtodos_by_id(const char* uid, const char* rid, int modifier,
                                   const char* tzid, const char* calid, ac_store* store,
                                   int max_results, cal_comparray** out, array_t** errors) {
  return ac_fetchcomponents_by_ID_helper(uid, rid, modifier, 0xfff7ffffu, tzid, calid, store, 2,
                                         max_results, 0, out, errors, 0);
}

}  // extern "C"
