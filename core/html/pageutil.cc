// Page utilities: numbers, dates, the page's zone and calendars, access checks, the
// tidying of fetched components and the request's error list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ac.h"
#include "ac_fetch.h"
#include "busytime.h"
#include "calacl.h"
#include "calargs.h"
#include "calerr.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calurl.h"
#include "iso8601.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "pageview_calendars.h"
#include "repeater.h"

namespace {

constexpr int kTimezonePrefIndex = 54;

// The text belongs to user->args, so callers that decode it in place work on a copy.
const char* Arg(CBUserStat* user, const char* name) {
  return static_cast<const char*>(caldict_get(user != nullptr ? user->args : nullptr, name, 0));
}

// The calendar's properties as the access layer gives them to this user; NULL when it
// cannot be read. *container holds them and is the caller's.
CALDB_CALPROPS* ReadProps(const char* calid, CBUserStat* user, const char* tzid,
                          cal_comparray** container) {
  *container = nullptr;
  array_t* ids = array_new();
  if (ids == nullptr) return nullptr;
  array_append(ids, strdup(calid != nullptr ? calid : ""));
  array_t* errors = nullptr;
  ac_get_calprops(tzid, ids, user != nullptr ? user->acstore : nullptr, 0, container, &errors, 0,
                  0);
  // The reasons for a failed read are dropped; callers learn of the failure only through the NULL
  // result.
  if (errors != nullptr) ac_err_FreeList(&errors);
  array_free_and_destroy(&ids);
  // The container can be set even when NULL is returned, so callers free it whatever the result.
  // The returned record lives inside it and must not be used after that.
  if (*container == nullptr || array_count((*container)->calprops) == 0) return nullptr;
  return static_cast<CALDB_CALPROPS*>(array_elementat((*container)->calprops, 0));
}

int Override(CBUserStat* user) {
  ac_store* store = user != nullptr ? user->acstore : nullptr;
  return store != nullptr ? ac_isAdminOverrideAccessControl(store->adminflag, store->userid) : 0;
}

// Properties that could not be read, or a missing user, count as no access, and any answer other
// than granted becomes 0. The admin override comes from the access store and is 0 without one.
int Check(CALDB_CALPROPS* props, CBUserStat* user, int rights, int scope) {
  if (props == nullptr || user == nullptr) return 0;
  return acl_checkaccess(props, user->login, nullptr, static_cast<uint32_t>(rights), scope,
                         Override(user)) == ACL_ACCESS_GRANTED
             ? 1
             : 0;
}

// Rewrites the time of day of a wall-clock text of t in the zone and reads it back as
// wall-clock time of `read_tzid`.
time_t LocalDayTime(time_t t, const char* tzid, const char* clock, const char* read_tzid) {
  char text[32];
  if (calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, tzid) != 0 ||
      strlen(text) < 15)
    return t;
  // The text has a fixed layout: 8 date digits, "T", then the clock at offset 9. For 14:30 on 5
  // March 2024 and the clock "235959", "20240305T143000Z" becomes "20240305T235959". Cutting the
  // "Z" matters, since the text is now wall-clock time of read_tzid and not UTC.
  memcpy(text + 9, clock, 6);
  text[15] = '\0';
  time_t out = t;
  if (calparser_datez_to_timet(text, &out, nullptr, read_tzid) != 0) return t;
  return out;
}

// Two events are the same only when both have a uid, the uids and rids agree, both are of type 0
// and the summaries match. A missing summary matches only another missing one. Comparing rid keeps
// the occurrences of one series apart.
bool EventsSame(const CALDB_VEVENT* a_event, const CALDB_VEVENT* b_event) {
  const CALDB_COMPONENT* a = &a_event->comp;
  const CALDB_COMPONENT* b = &b_event->comp;
  if (a->uid == nullptr || b->uid == nullptr || strcmp(a->uid, b->uid) != 0) return false;
  if (a->rid != b->rid || a->type != 0 || b->type != 0) return false;
  if (a->summary == nullptr || b->summary == nullptr) return a->summary == b->summary;
  return strcmp(a->summary, b->summary) == 0;
}

}  // namespace

extern "C" {

int safe_atoi(const char* text, int fallback) {
  if (text == nullptr || text[0] == '\0') return fallback;
  const char* p = text;
  bool negative = *p == '-';
  if (negative) ++p;
  unsigned value = 0;  // wraps like the int it stands for, without overflow faults
  for (; *p != '\0'; ++p) {
    // One character that is no digit rejects the whole text, so "12a", "+5" and " 5" all give the
    // fallback and not a partial number.
    if (*p < '0' || *p > '9') return fallback;
    value = value * 10u + static_cast<unsigned>(*p - '0');
  }
  int result = static_cast<int>(value);
  // Negating while still unsigned keeps the lowest int in range: "-2147483648" is read as
  // 2147483648, which has no positive int.
  return negative ? static_cast<int>(0u - value) : result;
}

void html_decode(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p)
    if (*p == '~') *p = ' ';
}

void urlEncode(String& text) {
  std::string from = text.utf8();
  std::string out;
  out.reserve(from.size() + 10);
  // A plus must be escaped because a bare one stands for white space here: "a b+c" becomes
  // "a+b%2Bc". Other characters pass through unchanged.
  for (char c : from) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      out += '+';
    else if (c == '+')
      out += "%2B";
    else
      out += c;
  }
  text = String(out.c_str());
}

int addDurationToTime(time_t start, const char* hours, const char* minutes, time_t* end) {
  *end = start;
  // Missing or malformed numbers count as 0, so they shorten the duration and are not reported as
  // an error.
  int h = safe_atoi(hours, 0);
  int m = safe_atoi(minutes, 0);
  if (m < 0 || m > 60 || h < 0 || h > 24) return 1;
  long total = h * 3600L + m * 60L;
  // The separate limits still let 24 hours and 1 minute through, so the sum is checked too: 86400
  // seconds pass, 86460 do not. 1 hour and 60 minutes is accepted as 7200 seconds.
  if (total > 86400) return 1;
  *end = start + total;
  return 0;
}

void getDurationFromTime(time_t start, time_t end, char* hours, char* minutes) {
  long d = static_cast<long>(end - start);
  // Hours are not wrapped at a day and left-over seconds are dropped: 5430 seconds give "01" and
  // "30", 90000 give "25" and "00".
  long h = d / 3600;
  long m = (d - h * 3600) / 60;
  snprintf(hours, 12, "%.2d", static_cast<int>(h));
  snprintf(minutes, 12, "%.2d", static_cast<int>(m));
}

void calculateNextDay(char* date) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date == nullptr || strlen(date) < 8) return;
  auto digits = [&](int at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (date[at + i] - '0');
    return v;
  };
  int year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
  // Writes n digits from the right at a fixed place, so a time of day after the date stays as it
  // was.
  auto put = [&](int at, int n, int v) {
    for (int i = n - 1; i >= 0; --i, v /= 10) date[at + i] = static_cast<char>('0' + v % 10);
  };
  // Only the end of February depends on the year, so just these days go through the calendar
  // library: 20240228 moves to the 29th, 20230228 to 1 March.
  if (month == 2 && day >= 28) {
    // Noted before the copy, as source takes only the first 15 characters and so leaves the "Z"
    // out.
    bool utc = strlen(date) > 15 && date[15] == 'Z';
    // The zeros fill in midnight when the text is a bare date. Such a text comes back from this
    // branch with "T000000" attached, which is why the buffer must have room beyond the date.
    char source[16] = "00000000T000000";
    memcpy(source, date, strnlen(date, 15));
    char result[16] = "";
    char* out = result;
    time_t t = 0;
    if (cal_addLogicalDurationToLocalISO("P0Y0M1DT0H0M0S", source, &t, &out) != 0) return;
    memcpy(date, result, 15);
    date[15] = utc ? 'Z' : '\0';
    if (utc) date[16] = '\0';
    return;
  }
  if (month >= 1 && month <= 12 && day < kMonthDays[month - 1]) {
    put(6, 2, day + 1);
    return;
  }
  // The last day of a month rolls over to the first of the next, and December also moves the year:
  // 20241231 becomes 20250101.
  put(6, 2, 1);
  if (month + 1 > 12) {
    put(4, 2, 1);
    put(0, 4, year + 1);
  } else {
    put(4, 2, month + 1);
  }
}

time_t getCorrectedDtDue(time_t due, const char* first_tzid, const char* second_tzid) {
  if (first_tzid == nullptr || second_tzid == nullptr) return due;
  // The date is taken in the first zone but the clock is read in the second. A due time that falls
  // on 5 March in the first zone becomes 23:59:59 on 5 March in the second, even if it was another
  // date there.
  return LocalDayTime(due, first_tzid, "235959", second_tzid);
}

time_t getBeginningOfLocalDay(time_t t, const char* tzid) {
  return LocalDayTime(t, tzid, "000000", tzid);
}

void fill_timeblock_from_ci(TimeDateInfo* block, ContextInfo* context) {
  if (block == nullptr || context == nullptr) return;
  block->now = context->now;
  snprintf(block->startUtc, sizeof block->startUtc, "%s", context->startUtc);
  snprintf(block->endUtc, sizeof block->endUtc, "%s", context->endUtc);
  snprintf(block->startLocal, sizeof block->startLocal, "%s", context->startLocal);
  snprintf(block->endLocal, sizeof block->endLocal, "%s", context->endLocal);
}

char* getTimezone(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  const char* tzid = Arg(user, "tzid");
  // The sources are tried from the most specific to the most general: argument, group, single
  // calendar, user preference, domain preference, fixed zone. An invalid zone in the argument is
  // passed over, not reported.
  if (tzid != nullptr && tzid[0] != '\0' && calparser_isValidTimeZoneID(tzid)) return strdup(tzid);

  const char* group_arg = Arg(user, "group");
  if (group_arg != nullptr && group_arg[0] != '\0') {
    char* name = strdup(group_arg);
    html_decode(name);
    CBGroup* group = findGroup(user->groups, name);
    free(name);
    if (group != nullptr && group->tzid != nullptr && group->tzid[0] != '\0')
      return strndup(group->tzid, strcspn(group->tzid, ";"));
  }

  if (user != nullptr && cal_GetUserPref("uySingleCalendarTZID", slot)[0] == '1') {
    // This call also sets user->currentCalCount. The calendar's own zone is used only if the page
    // shows exactly one calendar, since several could disagree.
    array_t* ids = getCurrCalids(user);
    char* found = nullptr;
    if (array_count(ids) == 1) {
      cal_comparray* container = nullptr;
      auto* id = static_cast<const char*>(array_elementat(ids, 0));
      CALDB_CALPROPS* props = ReadProps(id, user, nullptr, &container);
      if (props != nullptr && props->tzid != nullptr && props->tzid[0] != '\0' &&
          calparser_isValidTimeZoneID(props->tzid))
        found = strdup(props->tzid);
      // Freed only after the zone has been copied, because props points into the container.
      if (container != nullptr) cal_comparray_free_and_destroy(&container);
    }
    array_free_and_destroy(&ids);
    if (found != nullptr) return found;
  }

  const char* pref = cal_GetUserPref("ovkTimeZone", slot);
  if (pref[0] != '\0' && calparser_isValidTimeZoneID(pref)) return strdup(pref);

  char* fallback = timezone_getDefaultTZID();
  char* domain = ovk_directory_get_domain_pref_string_login(
      ovk_directory_get_pref_global(), user != nullptr ? user->login : "", kTimezonePrefIndex,
      fallback);
  // The directory call may return fallback itself. Freeing it then would hand the caller a dead
  // pointer, so it is freed only when a different text came back.
  if (domain != nullptr && domain != fallback) free(fallback);
  if (domain != nullptr) return domain;
  return strdup("Africa/Casablanca");
}

int getTimezoneTab(int slot) {
  char* tzid = getTimezone(slot);
  int tab = 1;
  // Only the start of the zone name is compared, so a zone such as America/New_York matches no
  // prefix and keeps tab 1.
  auto starts = [&](const char* prefix) { return strncmp(tzid, prefix, strlen(prefix)) == 0; };
  if (starts("Africa") || starts("Europe"))
    tab = 2;
  else if (starts("Asia") || starts("Australia") || starts("Pacific"))
    tab = 3;
  free(tzid);
  return tab;
}

array_t* getCurrCalids(CBUserStat* user) {
  if (user == nullptr) return nullptr;
  // A calid argument decides alone: once it is present, neither the group nor the default calendar
  // is looked at, even if its list turns out empty.
  if (const char* calid = Arg(user, "calid")) {
    char* copy = strdup(calid);
    html_decode(copy);
    array_t* list = nullptr;
    cal_parseutil_get_semicolon_array(copy, &list);
    free(copy);
    user->currentCalCount = static_cast<int>(array_count(list));
    return list;
  }
  array_t* list = array_new();
  if (list == nullptr) {
    user->currentCalCount = 0;
    return nullptr;
  }
  if (const char* group_arg = Arg(user, "group")) {
    char* copy = strdup(group_arg);
    html_decode(copy);
    char* name = url_Decode(copy);
    free(copy);
    CBGroup* group = findGroup(user->groups, name);
    free(name);
    for (unsigned i = 0; group != nullptr && i < array_count(group->calendars); ++i) {
      auto* cal = static_cast<CBGroupCal*>(array_elementat(group->calendars, i));
      // The ids are copied because the caller destroys the list with its elements, while the group
      // keeps its own strings.
      if (cal != nullptr) array_append(list, cal->calid != nullptr ? strdup(cal->calid) : nullptr);
    }
  }
  // Reached with an empty list when there is no group argument, the group is unknown or it has no
  // calendars.
  if (array_count(list) == 0 && user->defaultCalid[0] != '\0')
    array_append(list, strdup(user->defaultCalid));
  user->currentCalCount = static_cast<int>(array_count(list));
  return list;
}

int checkAccess(const char* calid, CBUserStat* user, int rights, const char* tzid) {
  cal_comparray* container = nullptr;
  CALDB_CALPROPS* props = ReadProps(calid, user, tzid, &container);
  int granted = Check(props, user, rights, ACL_SCOPE_COMPONENTS);
  // The check has to come first, since props lives in the container freed here.
  if (container != nullptr) cal_comparray_free_and_destroy(&container);
  return granted;
}

int checkCalpropsAccess(CALDB_CALPROPS* props, CBUserStat* user, int rights) {
  return Check(props, user, rights, ACL_SCOPE_CALPROPS);
}

int checkCalcomponentsAccess(CALDB_CALPROPS* props, CBUserStat* user, int rights) {
  return Check(props, user, rights, ACL_SCOPE_COMPONENTS);
}

array_t* compressEvents(array_t* events) {
  array_t* series = array_new();
  if (series == nullptr) return nullptr;
  for (unsigned i = 0; i < array_count(events); ++i) {
    auto* event = static_cast<CALDB_VEVENT*>(array_elementat(events, i));
    if (event == nullptr) continue;
    array_t* into = nullptr;
    // An event with rid 0 opens a list of its own; one with a rid joins the first list whose first
    // event has its uid. Events A/0, A/100 and A/200 (uid/rid) end up in one list, while two A/0
    // events make two. Looking at the first event is enough, as everything added later shares its
    // uid.
    if (event->comp.rid != 0) {
      for (unsigned j = 0; j < array_count(series) && into == nullptr; ++j) {
        auto* list = static_cast<array_t*>(array_elementat(series, j));
        auto* first = static_cast<CALDB_VEVENT*>(array_elementat(list, 0));
        if (first != nullptr && first->comp.uid != nullptr && event->comp.uid != nullptr &&
            strcmp(first->comp.uid, event->comp.uid) == 0)
          into = list;
      }
    }
    if (into == nullptr) {
      into = array_new();
      // Without memory for a new list the event is left out of the result, but it still belongs to
      // the caller.
      if (into == nullptr) continue;
      array_append(series, into);
    }
    array_append(into, event);
  }
  return series;
}

void sortOutSameComponent(cal_comparray** container, CBUserStat* user) {
  if (container == nullptr || *container == nullptr) return;
  array_t* events = (*container)->events;
  if (array_count(events) < 2) return;
  array_t* kept = array_new();
  if (kept == nullptr) return;
  bool dropped = false;
  for (unsigned i = 0; i < array_count(events); ++i) {
    auto* event = static_cast<CALDB_VEVENT*>(array_elementat(events, i));
    if (event == nullptr) continue;
    bool same = false;
    // The loop must stop at the first match, because one of the two compared events has been freed
    // by then.
    for (unsigned k = 0; k < array_count(kept) && !same; ++k) {
      auto* other = static_cast<CALDB_VEVENT*>(array_elementat(kept, k));
      if (!EventsSame(event, other)) continue;
      same = true;
      dropped = true;
      const char* from = event->comp.calid;
      // The copy from the calendar whose id is the user's login wins. If it comes later, it takes
      // the earlier copy's place in kept, so the order holds; otherwise the later copy is freed.
      if (from != nullptr && user != nullptr && strcmp(from, user->login) == 0) {
        array_modifyat(kept, event, k);
        caldb_FreeEvent(&other);
      } else {
        caldb_FreeEvent(&event);
      }
    }
    if (!same) array_append(kept, event);
  }
  // With nothing dropped the original array stays in the container and only the helper list goes.
  if (!dropped) {
    array_delete(kept);
    return;
  }
  // Only the old array is released here; its surviving events live on in kept, which the container
  // now owns.
  array_delete(events);
  (*container)->events = kept;
}

int stringLocate(const void* a, const void* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (b == nullptr) return 1;
  if (a == nullptr) return -1;
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void addError(CBUserStat* user, const char* type, _CALDICT* attributes) {
  if (user == nullptr) return;
  auto* error = static_cast<CBError*>(calloc(1, sizeof(CBError)));
  if (error == nullptr) return;
  error->type = type != nullptr ? strdup(type) : nullptr;
  // Names and values are copied, so the caller keeps its dictionary. The values are strdup copies
  // because delete_Errors releases them with free.
  if (attributes != nullptr) {
    error->attributes = caldict_create();
    for (int i = 0; error->attributes != nullptr && i < caldict_length(attributes); ++i) {
      char* name = caldict_get_indexed_name(attributes, i);
      auto* value = static_cast<const char*>(caldict_get_indexed_value(attributes, i));
      // A pair lacking its name or value is skipped and the rest are still copied.
      if (name != nullptr && value != nullptr)
        caldict_add_string(error->attributes, name, strdup(value), 1);
    }
  }
  error->next = user->errors;
  user->errors = error;
}

void delete_Errors(CBError* list) {
  while (list != nullptr) {
    // Read before the record is freed, as the link to the older errors is stored in it.
    CBError* next = list->next;
    free(list->type);
    if (list->attributes != nullptr) caldict_delete_all(list->attributes, free);
    free(list);
    list = next;
  }
}

}  // extern "C"
