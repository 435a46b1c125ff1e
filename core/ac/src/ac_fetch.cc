// The access-checked fetch engine and its wrappers.
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "ac.h"
#include "ac_fetch.h"
#include "caldb.h"
#include "calacl.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calversion.h"
#include "compcmp.h"
#include "compquery.h"
#include "internal/permit.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "smtp.h"
#include "strarray.h"

// Reads calendars for a login and gathers timezones, calendar properties, components and free/busy
// periods in one container, next to an array of error records. The fetch wrappers choose a command
// number and fixed arguments and all end in Fetch, which looks the command up in a table, checks
// access to one calendar after another and picks the query from the command, the ownership and the
// visibility of private components. A calendar that cannot be opened gets a placeholder and the
// loop goes on. The code of the last calendar visited, mapped by command, is returned, so earlier
// failures show only in the error records.
PERMIT_BINDS_OWN(ac_fetch);
PERMIT_BINDS_OWN(ac_fetchcomponents_to_print);
PERMIT_BINDS_OWN(ac_fetchcomponents_by_ID_helper);
PERMIT_BINDS_OWN(ac_get_calprops);
PERMIT_BINDS_OWN(ac_get_freebusy);
PERMIT_BINDS_OWN(getFetchCommandName);
PERMIT_BINDS_OWN(getFetchError);
PERMIT_BINDS_OWN(getFetchErrorFromCommand);
PERMIT_BINDS_OWN(ac_fetchcomponents_by_id);
PERMIT_BINDS_OWN(ac_fetchevents_by_id);
PERMIT_BINDS_OWN(ac_fetchtodos_by_id);

namespace permit {

constexpr int kPrefFilterPrivate = 26;
// A query option of the store: the events carry only what the busy list reads.
constexpr uint32_t kBusyFieldsOnly = 0x10000000;
// The range read's components are only printed and released: the store may read them in
// its compact form.
constexpr uint32_t kPrintOnly = 0x20000000;

// The per-command table: name, access command, whether the range is converted.
struct FetchCommand {
  const char* name;
  // Passed to the access check: 0 for component reads, 7 for properties, 11 for free/busy and 12
  // for the reply-access range.
  int access;
  // When false, start and end stay 0 in Fetch whatever texts the caller passed.
  bool times;
};
// The position in the table is the command number, and Fetch and the two error mappings test the
// same numbers. Reordering or removing an entry would change the access check of the commands
// after it.
constexpr FetchCommand kCommands[] = {
    {"Fetchcomponents", 0, true},                         // 0
    {"Fetchcomponents_by_lastmod", 0, true},              // 1
    {"fetchevents_by_id", 0, false},                      // 2
    {"fetchtodos_by_id", 0, false},                       // 3
    {"Fetchcomponents", 0, false},                        // 4
    {"GetCalProps", 7, false},                            // 5
    {"Fetchcomponents", 0, true},                         // 6
    {"GetFreebusy", 11, true},                            // 7
    {"Fetchcomponents", 0, false},                        // 8
    {"Fetchcomponents_by_range_reply_access", 12, true},  // 9
    {"Fetchcomponents_by_range_owner", 0, true},          // 10
    {"Fetchcomponents", 0, false},                        // 11
    {"Fetchcomponents", 0, true},                         // 12
    {"Fetchcomponents", 0, false},                        // 13
    {"Fetchcomponents", 0, true},                         // 14
};
constexpr int kCommandCount = sizeof kCommands / sizeof kCommands[0];

// A number outside 0 to 14 gives null. Fetch then checks with access command 0 and converts no
// range, and getFetchCommandName falls back to a general name.
const FetchCommand* Command(int cmd) {
  return cmd >= 0 && cmd < kCommandCount ? &kCommands[cmd] : nullptr;
}

// Private components of the calendar are visible to the login.
bool PrivateVisible(const char* login, const ac_store* store, const CALDB_CALPROPS* props,
                    int override, bool site_admin) {
  // If the preference lookup says the filter is off, everything is visible before ownership is
  // looked at. Otherwise an override, a site admin or an owner is needed; without a store
  // ownership cannot be shown.
  if (!ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                  kPrefFilterPrivate, 1))
    return true;
  if (override != 0 || site_admin) return true;
  return store != nullptr && (ac_isPrimaryOwner(login, props) || ac_isOwner(login, props));
}

// Appends the elements of src that keep accepts to dst, growing dst once: an array
// grows by a few slots at a time, and free/busy lists run to thousands of periods.
template <class Keep>
bool AppendAll(array_t* dst, const array_t* src, Keep keep) {
  // The size assumes that keep accepts everything, so the loop below can store without checking
  // the capacity. With 4 elements in dst and 6 in src, 10 slots are made sure of.
  size_t n = static_cast<size_t>(array_count(dst)) + array_count(src);
  if (n > dst->capacity) {
    auto** grown = static_cast<void**>(realloc(dst->elements, n * sizeof(void*)));
    // A failed realloc leaves the old block valid, so dst is unchanged and false tells the caller
    // that no element was taken over.
    if (grown == nullptr) return false;
    dst->elements = grown;
    dst->capacity = static_cast<unsigned int>(n);
  }
  for (unsigned int i = 0; i < array_count(src); i++) {
    void* e = array_elementat(src, i);
    // Only the pointer is copied. Afterwards both arrays refer to the same element, and just one
    // of them may release it.
    if (keep(e)) dst->elements[dst->count++] = e;
  }
  return true;
}

// Moves the elements of list into the container as events or todos and deletes list.
void Take(cal_comparray* out, array_t** list, bool events) {
  if (*list == nullptr) return;
  if (events)
    cal_comparray_insertEventList(out, *list);
  else
    cal_comparray_insertTodoList(out, *list);
  // The container now holds the elements, so only the array around them goes. The null left behind
  // makes a second call harmless.
  array_delete(*list);
  *list = nullptr;
}

// An all-day event moved to whole days of the fetch's zone.
void MoveAllDay(CALDB_VEVENT* e, const char* tzid) {
  auto day = [&](const char* tail) -> int32_t {
    char text[30];
    // The start is written out using the event's own zone to get its calendar day. Cutting at
    // index 9 keeps the eight date digits and the T, so that a new time of day can be added and
    // the text read again in tzid.
    calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", e->comp.start, e->comp.starttzid);
    text[9] = '\0';
    std::string local = std::string(text) + tail;
    return TextToTime(local.c_str(), tzid);
  };
  // Both values are computed before either is stored, because day reads comp.start and
  // comp.starttzid. Storing the start first would make the second call work from the already moved
  // time.
  int32_t start = day("000000");
  int32_t end = day("235900");
  e->comp.start = start;
  e->end = end;
  Replace(&e->comp.starttzid, tzid);
  Replace(&e->endtzid, tzid);
}

// The wrappers fill this struct by position, so the field order must match their initialisers. A
// new field belongs at the end with a default, as print has.
struct FetchArgs {
  const char* start;
  const char* end;
  const char* uid;
  const char* rid;
  int modifier;
  uint32_t statemask;
  const char* search;
  int selection;
  int cmd;
  // For command 7, nonzero merges the busy periods of the calendars into one free/busy entry
  // instead of one for each.
  int combine;
  const char* tzid;
  array_t* calids;
  ac_store* store;
  // Nonzero is used as the override itself, in place of the one worked out from the store.
  // Together with a null store it also skips the access check.
  int forced;
  int recurring;
  int invitecount;
  const char* filter;
  int searchopts;
  // Has an effect only as 1 with command 5, where directory fields are added to the properties.
  int dirfields;
  ac_fetch_part* part;  // a part of a whole-calendar export, or NULL
  bool print = false;   // the components go to a printer and are released unchanged
};

int Fetch(const FetchArgs& a, cal_comparray** out_container, array_t** out_errors) {
  qzlog(nullptr, QZLOG_DEBUG, "AC_FETCH");
  const char* opname = getFetchCommandName(a.cmd);
  const FetchCommand* command = Command(a.cmd);
  if (out_container != nullptr) *out_container = nullptr;
  // A return of 0 does not promise data: with a missing output pointer or a failed allocation the
  // container stays null, so callers have to test the container too.
  if (out_errors == nullptr || out_container == nullptr) return 0;
  *out_errors = array_new();
  if (*out_errors == nullptr) return 0;
  cal_comparray* out = cal_comparray_new();
  if (out == nullptr) {
    array_delete(*out_errors);
    *out_errors = nullptr;
    return 0;
  }
  *out_container = out;
  array_t* errors = *out_errors;
  const char* login = a.store != nullptr ? a.store->userid : nullptr;

  int32_t start = 0, end = 0;
  if (command != nullptr && command->times) {
    start = TextToTime(a.start, a.tzid);
    end = TextToTime(a.end, a.tzid);
  }
  // A part of components: the zones went with the opening fetch.
  ac_fetch_part* part = a.part;
  const bool components_part = part != nullptr && part->kind >= 0;
  if (!components_part) ac_fetchtimezones(a.tzid, out);

  int override;
  bool site_admin;
  if (a.forced != 0) {
    override = a.forced;
    site_admin = false;
  } else {
    override = ac_isAdminOverrideAccessControl(a.store != nullptr ? a.store->adminflag : 0, login);
    site_admin = login != nullptr && ovk_directory_login_is_site_admin(login) != 0;
  }

  unsigned int count = array_count(a.calids);
  bool use_session = count == 0;
  if (use_session) {
    // The default calendar comes from the store, so an empty list without a store ends here with
    // 30. The container and the error array have already been handed to the caller by then.
    if (a.store == nullptr) return 30;
    count = 1;
  }
  array_t* combined = nullptr;
  std::string combined_id;
  int code = 0;
  // Cleared before the query and set again only when the store reports more, so a failed or
  // finished read leaves 0.
  if (components_part) part->more = 0;
  for (unsigned int i = 0; i < count; i++) {
    // A part reads a single calendar, chosen by its index in calids. The others are passed over
    // without an error record.
    if (components_part && i != part->calendar) continue;
    code = 0;
    qzlog(nullptr, QZLOG_DEBUG, "iCalidSize=%d\n", static_cast<int>(count));
    std::string id;
    bool anonymous = false;
    if (use_session) {
      id = a.store->defaultcalid != nullptr ? a.store->defaultcalid : "";
      anonymous = id == kAnonymous;
    } else {
      const char* entry = strarray_elementat(a.calids, i);
      id = entry != nullptr ? entry : "";
    }
    std::string mail;
    bool have_mail = false;
    int result = 0;
    if (bIsMailto(id.c_str())) {
      char* real = nullptr;
      result = ac_convertto_realcalid(id.c_str(), &real, login);
      if (result == 0) {
        char* m = smtp_FilterAddress(id.c_str());
        if (m != nullptr) {
          mail = m;
          have_mail = true;
          free(m);
        }
        // The caller's list is updated with the resolved id; in session mode there is no slot to
        // update.
        if (!use_session) strarray_modifyat(a.calids, i, real);
        id = real;
        free(real);
      }
    }
    // A combined free/busy entry is named after the first calendar, so its id is noted once any
    // mailto address has been resolved.
    if (i == 0) combined_id = id;
    qzlog(nullptr, QZLOG_DEBUG, "calid=%s", id.c_str());

    CalProps props;
    if (result == 0 && a.forced != 0 && a.store == nullptr) {
      // The administration tools' export in their own process: no login to check.
      result = caldb_ReadCalProps(nullptr, id.c_str(), props.out()) == 0 ? 0 : ACL_ACCESS_NOCALPROPS;
    } else if (result == 0) {
      result = ac_OpenCalendar_And_CheckAccess_Command(nullptr, id.c_str(), login, nullptr,
                                                       command != nullptr ? command->access : 0,
                                                       override, props.out());
      // A failed directory lookup counts like refused access: the calendar ends up as a
      // placeholder. The anonymous session calendar skips the lookup.
      if (result == 0 && a.cmd == 5 && a.dirfields == 1 && !anonymous)
        result = ac_calprops_set_fields_fromLDAP(id.c_str(), props.get());
    }
    bool busy_fallback = false;
    // Command 12 tries again with free/busy access when the first attempt failed. The properties
    // are emptied before being filled a second time, and busy_fallback then keeps the calendar out
    // of the range branch, so its events are only shown as busy.
    if (a.cmd == 12 && result != 0) {
      props.Reset();
      result = ac_OpenCalendar_And_CheckAccess_Command(nullptr, id.c_str(), login, nullptr, 11,
                                                       override, props.out());
      busy_fallback = true;
    }
    if (result != 0) {
      code = ac_log_checkaccess_state(result, opname, login, id.c_str());
      props.Reset();
      ac_addDummyCalendarToComponentArray(out, id.c_str());
    } else {
      if (have_mail) SetCalPropsMail(props.get(), mail.c_str());
      bool visible = PrivateVisible(login, a.store, props.get(), override, site_admin);
      CALDB_CALPROPS* p = props.get();
      if (a.invitecount) {
        int n = 0;
        if (ac_get_InviteCount(p, a.store, nullptr, nullptr, a.tzid, a.cmd, visible, &n) != 0) {
          // This path adds its record here and leaves with continue; falling through to the loop's
          // end would record the calendar twice.
          ac_err* e = ac_err_new_with_calid(id.c_str(), 70);
          if (e != nullptr) array_append(errors, e);
          code = 70;
          continue;
        }
        SetInviteCount(p, n);
      }
      // A successful insert gives the properties to the container, so props lets go of them to
      // avoid a double free. Either way p stays valid for the rest of the pass.
      if (cal_comparray_insertCalProps(out, p) == 0) props.release();
      // Narrower than visible, since an override or site admin rights do not count. For a login
      // that is not an owner, commands 10 and 11 read no components and leave the code at 0.
      bool owner = a.store != nullptr && (ac_isPrimaryOwner(login, p) || ac_isOwner(login, p));

      CALDB_COMPQUERYDATA q;
      memset(&q, 0, sizeof q);
      int c = a.cmd;
      // Commands 4, 5 and 13 match neither this test nor a branch below, so they add the
      // calendar's properties but no components.
      bool range = !busy_fallback && (c == 0 || c == 1 || c == 6 || c == 9 || c == 14 ||
                                      c == 12 || (c == 10 && owner));
      if (range) {
        q.options = 0x800;
        if (a.recurring) q.options |= 0x40000 | (c == 14 ? 0x1000000 : 0);
        if (!visible) q.options |= 0x406000;
        if (a.print && c == 0 && !a.recurring && !a.combine) q.options |= kPrintOnly;
        q.start = start;
        q.end = end;
        q.tzid = const_cast<char*>(a.tzid);
        q.statemask = a.statemask;
        q.search = const_cast<char*>(a.filter);
        q.matchmode = a.searchopts;
        // The limit and the resume position belong to one query. That holds because the kind test
        // below lets only one of the two passes run for a part.
        if (components_part) {
          q.limit = part->limit;
          memcpy(q.resume, part->resume, sizeof q.resume);
        }
        for (int kind = 0; kind < 2; kind++) {
          bool events = kind == 0;
          if (events ? !IsAnEventFuncType(a.selection) : !IsAnTodoFuncType(a.selection)) continue;
          if (part != nullptr && kind != part->kind) continue;
          // Nothing changed since the start: no query of that kind.
          int32_t changed = events ? p->eventslastmod : p->todoslastmod;
          // With start at 1000, a last change at 900 skips the query while one at 1000 still runs
          // it. A stored time of 0 never skips.
          if (c == 1 && changed > 0 && changed < start) continue;
          int id_base = events ? 1000 : 2000;
          // Command 1 gives 1001 or 2001, command 6 gives 1002 or 2002 and the others 1003 or
          // 2003. Only 1003 goes through ac_ReadEventListByRange, which is also given the range as
          // text.
          int qid = id_base + (c == 1 ? 1 : c == 6 ? 2 : 3);
          array_t* list = nullptr;
          int rc = events && qid == 1003
                       ? ac_ReadEventListByRange(a.store, p, a.start, a.end, &q, &list)
                       : caldb_QueryComponents(nullptr, p, qid, &q, &list);
          if (rc != 0) {
            code = getFetchErrorFromCommand(c);
            caldb_FreeList(&list, CALDB_COMP_COMPONENT);
          } else if (components_part && q.more != 0) {
            part->more = 1;
            memcpy(part->resume, q.resume, sizeof part->resume);
          }
          Take(out, &list, events);
        }
      } else if ((c == 2 || c == 3) && a.uid != nullptr && *a.uid != '\0') {
        uint32_t flags = (a.recurring ? 0x40000 : 0) | (visible ? 0 : 0x406000);
        array_t* list = nullptr;
        code = ac_ReadCompsByComponentIDHelper(a.store, p, a.uid, a.rid, a.modifier, a.statemask,
                                               &list, c == 2, a.tzid, flags);
        // Sorting has to happen before Take, which moves the components into the container and
        // deletes the list.
        if (list != nullptr) array_qsort(list, c == 2 ? comp_util_vEvent_compare : comp_util_vTodo_compare);
        Take(out, &list, c == 2);
      } else if (c == 8 || (c == 11 && owner)) {
        q.options = 0x800 | (a.recurring ? 0x40000 : 0) | (visible ? 0 : 0x6200);
        q.statemask = kAllButCancel;
        // Without a search text the calendar's own id, already resolved from any mailto address,
        // is searched for.
        q.search = const_cast<char*>(a.search != nullptr ? a.search : id.c_str());
        for (int kind = 0; kind < 2; kind++) {
          bool events = kind == 0;
          if (events ? !IsAnEventFuncType(a.selection) : !IsAnTodoFuncType(a.selection)) continue;
          array_t* list = nullptr;
          if (caldb_QueryComponents(nullptr, p, events ? 1005 : 2005, &q, &list) != 0) {
            code = 42;
            caldb_FreeList(&list, CALDB_COMP_COMPONENT);
          }
          Take(out, &list, events);
        }
      } else if (c == 7) {
        q.options = 0x200 | kBusyFieldsOnly | (a.recurring ? 0x40000 : 0) | (visible ? 0 : 0x6000);
        array_t* events = nullptr;
        // Both bounds are needed. If one is 0 no query runs and the code is 39, but the steps
        // below still go on with an empty event list.
        if (start == 0 || end == 0) {
          code = 39;
        } else {
          q.start = start;
          q.end = end;
          q.tzid = const_cast<char*>(a.tzid);
          q.statemask = kAllButCancel;
          if (caldb_QueryComponents(nullptr, p, 1003, &q, &events) != 0)
            caldb_FreeList(&events, CALDB_COMP_COMPONENT);
        }
        // An all-day event means a date rather than a fixed moment. Left in its own zone, it could
        // block parts of two days in the zone of the fetch, so it is moved before the periods are
        // made.
        for (unsigned int k = 0; k < array_count(events) && a.tzid != nullptr; k++) {
          auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, k));
          if (e != nullptr && e->comp.flags.startdate && e->comp.starttzid != nullptr)
            MoveAllDay(e, a.tzid);
        }
        if (events == nullptr) events = array_new();
        array_t* blocks = nullptr;
        cal_fb_generate_fblist_from_events(events, &blocks, start, end, id.c_str());
        // The events can go now: the periods in blocks are used without them from here on.
        caldb_FreeList(&events, CALDB_COMP_COMPONENT);
        if (a.combine) {
          if (combined == nullptr) combined = array_new();
          // Once combined has taken over the periods, only the array around them is deleted, and
          // the null keeps the call below from freeing them. If combined could not grow, that same
          // call releases the periods.
          if (combined != nullptr && blocks != nullptr &&
              AppendAll(combined, blocks, [](void*) { return true; })) {
            array_delete(blocks);
            blocks = nullptr;
          }
          cal_fb_FreeList(&blocks);
        } else {
          cal_vfreebusy* vfb = cal_vfreebusy_new(id.c_str(), 0);
          if (vfb != nullptr) {
            // From here vfb owns the periods, so a failed insert releases them together with it.
            // Without a vfb they are freed directly.
            vfb->fblist = blocks;
            vfb->start = start;
            vfb->end = end;
            if (cal_comparray_insertVFreeBusy(out, vfb) != 0) cal_vfreebusy_Free(&vfb);
          } else {
            cal_fb_FreeList(&blocks);
          }
        }
      } else if (c == 12 && busy_fallback) {
        q.options = 0x200 | (a.recurring ? 0x40000 : 0) | (visible ? 0 : 0x6000);
        if (start == 0 || end == 0) {
          code = 13;
        } else {
          q.start = start;
          q.end = end;
          q.tzid = const_cast<char*>(a.tzid);
          q.statemask = kAllButCancel;
          array_t* list = nullptr;
          if (caldb_QueryComponents(nullptr, p, 1003, &q, &list) != 0) {
            code = 13;
            caldb_FreeList(&list, CALDB_COMP_COMPONENT);
          }
          // A cancelled event takes no time: it is no busy block.
          for (unsigned int k = array_count(list); k-- > 0;) {
            auto* e = static_cast<CALDB_COMPONENT*>(array_elementat(list, k));
            if (e == nullptr || e->flags.status != CAL_STATUS_CANCELLED) continue;
            array_removeat(list, k);
            caldb_FreeComponent(&e);
          }
          // The login got in with free/busy access only, so the events must be marked as busy
          // before the container receives them.
          ac_mark_as_busy(list);
          Take(out, &list, true);
        }
      }
    }
    // Mapped before the record is made, so that the record and the return value are built from the
    // same code.
    if (code == 10000) code = 59;
    ac_err* e = ac_err_new_with_calid(id.c_str(), code);
    if (e != nullptr) array_append(errors, e);
  }

  if (a.cmd == 7 && a.combine) {
    if (use_session && a.store->defaultcalid != nullptr) combined_id = a.store->defaultcalid;
    array_t* busy = nullptr;
    array_t* merged = nullptr;
    if (combined == nullptr) combined = array_new();
    // busy borrows its pointers from combined. The merge therefore has to come first; then
    // combined is freed with its periods, and for busy only the array is deleted.
    getBusyFBListOnly_TransferPointerOnly(combined, &busy);
    if (busy != nullptr)
      cal_fb_compress_and_create_new_freebusy_list_from_busy_list(busy, start, end, &merged);
    cal_fb_FreeList(&combined);
    array_delete(busy);
    cal_vfreebusy* vfb = cal_vfreebusy_new(combined_id.c_str(), 1);
    if (vfb != nullptr) {
      vfb->fblist = merged;
      vfb->start = start;
      vfb->end = end;
      if (cal_comparray_insertVFreeBusy(out, vfb) != 0) cal_vfreebusy_Free(&vfb);
    } else {
      cal_fb_FreeList(&merged);
    }
  }
  return getFetchError(a.cmd, code);
}

}  // namespace permit

using namespace permit;

extern "C" {

OVK_EXPORT const char* getFetchCommandName(int cmd) {
  const FetchCommand* c = Command(cmd);
  return c != nullptr ? c->name : "Fetchcomponents";
}

// Gives the code for a failed query, by command. Fetch uses it for range reads and
// ac_get_InviteCount for its own read; commands without a case share 13.
OVK_EXPORT int getFetchErrorFromCommand(int cmd) {
  switch (cmd) {
    case 1: return 36;
    case 6: return 41;
    case 7: return 39;
    case 8:
    case 11: return 42;
    case 13: return 56;
    default: return 13;
  }
}

OVK_EXPORT int getFetchError(int cmd, int code) {
  if (code == 0) return 0;
  // Codes accepted by this check go through unchanged. The rest collapse to one code per command,
  // except that 2 and 3 keep 59. Commands 4, 6, 8 and 11 return 0 here, so their failure can be
  // seen only in the error records.
  if (cal_checkErrorRange(1, code)) return code;
  switch (cmd) {
    case 2: return code == 59 ? 59 : 9;
    case 3: return code == 59 ? 59 : 17;
    case 5: return 20;
    case 7: return 39;
    case 13: return 56;
    case 4:
    case 6:
    case 8:
    case 11: return 0;
    default: return 13;
  }
}

OVK_EXPORT int ac_get_InviteCount(CALDB_CALPROPS* calprops, ac_store* store, const char* start,
                                  const char* end, const char* tzid, int cmd,
                                  int private_visible, int* count) {
  if (calprops == nullptr) return 29;
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  // 0x406800 is 0x800 plus the 0x406000 that the range fetch adds when private components are
  // hidden, so the count leaves out what the login could not list.
  q.options = private_visible ? 0x800 : 0x406800;
  q.start = TextToTime(start, tzid);
  q.end = TextToTime(end, tzid);
  q.statemask = 0x2000c;
  q.tzid = const_cast<char*>(tzid);
  array_t* list = nullptr;
  int rc = ac_ReadEventListByRange(store, calprops, start, end, &q, &list);
  // Written only on success, so the caller sets a starting value first, as Fetch does with 0. The
  // events themselves are read just to be counted and are freed below.
  if (rc == 0 && count != nullptr) *count = static_cast<int>(array_count(list));
  caldb_FreeList(&list, CALDB_COMP_EVENT);
  return rc == 0 ? 0 : getFetchErrorFromCommand(cmd);
}

OVK_EXPORT void ac_fetchtimezones(const char* tzids, cal_comparray* container) {
  if (tzids == nullptr || container == nullptr) return;
  array_t* names = nullptr;
  calparser_recurrence_copyURLEncodedRecurrenceString_to_array(tzids, &names, 0, 0);
  for (unsigned int i = 0; i < array_count(names); i++) {
    const char* name = strarray_elementat(names, i);
    if (name == nullptr) continue;
    CAL_VTIMEZONE* zone = calparser_lookupCalVTimeZone(name);
    if (zone == nullptr) {
      qzlog(nullptr, QZLOG_ERR, "%s:  Error looking up timezone \"%s\".\n", kAc, name);
      // An unknown first name ends the lookup, while a later one is merely skipped: with the
      // second of three unknown, the first and third are added. Leaving by break still reaches the
      // release of names.
      if (i == 0) break;
      continue;
    }
    cal_comparray_insertCalTimeZone(container, zone);
  }
  calparser_recurrence_FreeStringArrayAndDestroy(&names);
}

OVK_EXPORT int getBusyFBListOnly_TransferPointerOnly(const array_t* list, array_t** out) {
  if (list == nullptr || out == nullptr) return 1;
  *out = array_new();
  // A failed allocation also returns 0, with the output null, so callers test the array, as Fetch
  // does before merging.
  if (*out == nullptr) return 0;
  // The periods remain the property of list; the new array may be deleted, but its elements must
  // not be freed through it.
  AppendAll(*out, list, [](void* e) {
    auto* fb = static_cast<const cal_fb*>(e);
    return fb != nullptr && fb->type != CAL_FB_FREE;
  });
  return 0;
}

OVK_EXPORT int ac_fetch(const char* start, const char* end, const char* uid, const char* rid,
                        int modifier, uint32_t statemask, const char* search, int selection,
                        int cmd, int combine, const char* tzid, array_t* calids, ac_store* store,
                        int /*max_results*/, int forced_override, cal_comparray** out,
                        array_t** errors, int recurring, int invitecount, const char* filter,
                        int searchopts, int dirfields) {
  // The part is null here, so the listed calendars are read in one call with no limit or resume
  // position.
  FetchArgs a{start,  end,      uid,         rid,    modifier,   statemask, search,
              selection, cmd,   combine,     tzid,   calids,     store,     forced_override,
              recurring, invitecount, filter, searchopts, dirfields, nullptr};
  return Fetch(a, out, errors);
}

// Reads one slice of a large export. The part brings in the calendar index, kind, limit and resume
// position, and takes back the new position and whether more remains, so the same struct can
// continue the read in the next call.
OVK_EXPORT int ac_fetchcomponents_part(const char* start, const char* end, uint32_t statemask,
                                       const char* search, int combine, const char* tzid,
                                       array_t* calids, ac_store* store, int forced_override,
                                       cal_comparray** out, array_t** errors, int cmd,
                                       int selection, int recurring, const char* filter,
                                       int searchopts, ac_fetch_part* part) {
  FetchArgs a{start,     end,     nullptr, nullptr, 1,       statemask, search,
              selection, cmd,     combine, tzid,    calids,  store,     forced_override,
              recurring, 0,       filter,  searchopts, 0,    part};
  return Fetch(a, out, errors);
}

OVK_EXPORT int ac_fetchcomponents(const char* start, const char* end, uint32_t statemask,
                                  const char* search, int combine, const char* tzid,
                                  array_t* calids, ac_store* store, int max_results,
                                  int forced_override, cal_comparray** out, array_t** errors,
                                  int cmd, int selection, int recurring, int invitecount,
                                  const char* filter, int searchopts) {
  // The uid is null, so commands 2 and 3 would find no components this way; they need the by-id
  // wrappers.
  return ac_fetch(start, end, nullptr, nullptr, 1, statemask, search, selection, cmd, combine, tzid,
                  calids, store, max_results, forced_override, out, errors, recurring,
                  invitecount, filter, searchopts, 0);
}

OVK_EXPORT int ac_fetchcomponents_to_print(const char* start, const char* end,
                                           uint32_t statemask, const char* search, int combine,
                                           const char* tzid, array_t* calids, ac_store* store,
                                           int forced_override, cal_comparray** out,
                                           array_t** errors, int cmd, int selection,
                                           int recurring, int invitecount, const char* filter,
                                           int searchopts) {
  FetchArgs a{start,     end,         nullptr, nullptr,    1,       statemask, search,
              selection, cmd,         combine, tzid,       calids,  store,     forced_override,
              recurring, invitecount, filter,  searchopts, 0,       nullptr};
  // This is only a request: Fetch asks for the compact form just for command 0 with neither
  // recurring nor combine set.
  a.print = true;
  return Fetch(a, out, errors);
}

OVK_EXPORT int ac_get_calprops(const char* tzid, array_t* calids, ac_store* store,
                               int forced_override, cal_comparray** out, array_t** errors,
                               int invitecount, int dirfields) {
  // Command 5 opens each calendar and inserts its properties without any component query, which is
  // why the range, uid and search text can be null.
  return ac_fetch(nullptr, nullptr, nullptr, nullptr, 1, kAllButCancel, nullptr, 3, 5, 0, tzid,
                  calids, store, 0, forced_override, out, errors, 0, invitecount, nullptr, 0,
                  dirfields);
}

OVK_EXPORT int ac_get_freebusy(const char* tzid, array_t* calids, ac_store* store,
                               int forced_override, cal_comparray** out, array_t** errors) {
  // Combine is 0, so each calendar that opens gets a free/busy entry of its own.
  return ac_fetch(nullptr, nullptr, nullptr, nullptr, 1, kAllButCancel, nullptr, 1, 7, 0, tzid,
                  calids, store, 0, forced_override, out, errors, 0, 0, nullptr, 0, 0);
}

OVK_EXPORT int ac_fetchcomponents_by_ID_helper(const char* uid, const char* rid, int modifier,
                                               uint32_t statemask, const char* tzid,
                                               const char* calid, ac_store* store, int selection,
                                               int max_results, int forced_override,
                                               cal_comparray** out, array_t** errors,
                                               int recurring) {
  // Fetch works on lists, so one is built around the id. A null calid still takes a slot, which
  // keeps Fetch from turning to the session's default calendar. A mailto address is resolved in
  // this private list, not in the caller's string.
  array_t* ids = strarray_new();
  if (ids != nullptr) strarray_append(ids, calid != nullptr ? calid : "");
  int rc = ac_fetch(nullptr, nullptr, uid, rid, modifier, statemask, nullptr, selection,
                    selection == 2 ? 3 : 2, 0, tzid, ids, store, max_results, forced_override, out,
                    errors, recurring, 0, nullptr, 0, 0);
  strarray_free_and_destroy(&ids);
  return rc;
}

OVK_EXPORT int ac_fetchcomponents_by_id(const char* uid, const char* rid, int modifier,
                                        uint32_t statemask, const char* tzid, const char* calid,
                                        ac_store* store, int selection, int max_results,
                                        cal_comparray** out, array_t** errors, int recurring) {
  // The 0 for the forced override makes Fetch work out the admin rights from the store and run the
  // normal access check.
  return ac_fetchcomponents_by_ID_helper(uid, rid, modifier, statemask, tzid, calid, store,
                                         selection, max_results, 0, out, errors, recurring);
}

OVK_EXPORT int ac_fetchevents_by_id(const char* uid, const char* rid, int modifier,
                                    const char* tzid, const char* calid, ac_store* store,
                                    int max_results, cal_comparray** out, array_t** errors) {
  // Selection 1 ends in command 2, and recurring is 0, so the extra recurrence option is not set
  // on the read.
  return ac_fetchcomponents_by_ID_helper(uid, rid, modifier, kAllButCancel, tzid, calid, store, 1,
                                         max_results, 0, out, errors, 0);
}

OVK_EXPORT int ac_fetchtodos_by_id(const char* uid, const char* rid, int modifier,
                                   const char* tzid, const char* calid, ac_store* store,
                                   int max_results, cal_comparray** out, array_t** errors) {
  // Selection 2 ends in command 3, whose failures getFetchError reports as 17 where events would
  // give 9.
  return ac_fetchcomponents_by_ID_helper(uid, rid, modifier, kAllButCancel, tzid, calid, store, 2,
                                         max_results, 0, out, errors, 0);
}

}  // extern "C"
