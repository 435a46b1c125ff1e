// Free/busy blocks of people and calendars for pages: the merged periods of each person
// cut into blocks of the user's interval, and the grid elements written from them.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ac_fetch.h"
#include "calerr.h"
#include "calparser_time.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "internal/elements_internal.h"
#include "internal/pageview_internal.h"
#include "pageview.h"
#include "pageview_elements.h"
#include "strarray.h"
#include "userattr.h"

namespace pageview {

// Orders the kinds of time by strength, so that buildFreebusyLists can keep the strongest one in a
// block. Free is lowest, so any busy kind replaces it. A type not named here ranks as plain busy,
// between tentative and unavailable, which matches the name FbTypeName gives it.
int FbTypeRank(int type) {
  switch (type) {
    case CAL_FB_FREE: return 0;
    case CAL_FB_BUSY_TENTATIVE: return 1;
    case CAL_FB_BUSY_UNAVAILABLE: return 3;
    default: return 2;
  }
}

const char* FbTypeName(int type) {
  switch (type) {
    case CAL_FB_FREE: return "FREE";
    case CAL_FB_BUSY_TENTATIVE: return "BUSY-TENTATIVE";
    case CAL_FB_BUSY_UNAVAILABLE: return "BUSY-UNAVAILABLE";
    default: return "BUSY";
  }
}

}  // namespace pageview

namespace {

constexpr int kDefaultInterval = 3600;
constexpr uint32_t kAllButCancel = 0xfff7ffff;
constexpr int kFetchFreeBusy = 7;
constexpr int kFbIncludeDefCal = 27;

std::string Arg(CBUserStat* user, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(user != nullptr ? user->args : nullptr, name, 0));
  return v != nullptr ? v : "";
}

// The template attribute as a number (0 when empty or not a number); -1 when absent.
int HourAttribute(Element* node, const char* name) {
  if (node == nullptr) return -1;
  Attr* a = node->getAttributeNode(name);
  if (a == nullptr) return -1;
  return safe_atoi(a->getValue().utf8().c_str(), 0);
}

// Writes "HH0000" at position 9 and ends the text there.
void SetHour(char* text, size_t size, int hour) {
  // A text too short to hold a date and its T stays untouched. An empty window text thus stays
  // empty, and addFreeBusyList relies on that to notice that it has no window yet. For a full
  // text, "20240305T081500Z" with hour 9 becomes "20240305T090000", without the Z.
  if (strlen(text) < 9) return;
  snprintf(text + 9, size - 9, "%02d0000", hour);
}

// Reads the hour back from the formatted text, where positions 9 and 10 follow the date and the T:
// "20240305T140000Z" gives 14. A text that is too short gives 0.
int HourOf(time_t t, const char* zone) {
  char text[32];
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, zone);
  return strlen(text) >= 11 ? (text[9] - '0') * 10 + (text[10] - '0') : 0;
}

time_t TextTime(const char* text, const char* zone) {
  time_t t = 0;
  calparser_datez_to_timet(text, &t, nullptr, zone);
  return t;
}

// The grid point at or before t.
time_t GridDown(time_t t, time_t origin, int interval) {
  long d = static_cast<long>(t - origin);
  long q = d / interval;
  if (d % interval != 0 && d < 0) q--;
  return origin + q * interval;
}

// The grid point at or after t: a time already on the grid stays where it is, any other moves to
// the next point. With an hourly grid 09:15 becomes 10:00.
time_t GridUp(time_t t, time_t origin, int interval) {
  time_t down = GridDown(t, origin, interval);
  return down == t ? t : down + interval;
}

// Asks for alignment each time, so the ends of a stored block lie on the grid. A block that cannot
// be created is left out of the list.
void AppendBlock(array_t* list, int type, time_t start, time_t end, int interval, time_t origin) {
  cal_fb* b = createNewBlock(type, start, end, interval, 1, origin);
  if (b != nullptr) array_append(list, b);
}

Element* BlockElement(Document* document, const cal_fb* b, const char* zone) {
  Element* block = document->createElement("freeBusyBlock");
  char text[256];
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", b->start, zone);
  Element* start = document->createElement("StartTime");
  xml_format_datetime(start, text, zone, 1);
  block->appendChild(start);
  // Length in whole minutes: a block of 3600 seconds gives 60.
  block->setAttribute("timeAvailable", static_cast<int>((b->end - b->start) / 60));
  block->setAttribute("free", b->type == CAL_FB_FREE ? "1" : "0");
  block->setAttribute("fbtype", pageview::FbTypeName(b->type));
  return block;
}

// Frees what findFreeBusyCalendars returned: each list with its strings, then the array that held
// them. The count must be that of the ids the lists were built from.
void FreeCalendarLists(array_t** lists, unsigned count) {
  if (lists == nullptr) return;
  for (unsigned i = 0; i < count; i++) array_free_and_destroy(&lists[i]);
  free(lists);
}

}  // namespace

extern "C" {

// With align set, widens the block outward to the grid counted from origin. An interval of 1800
// and an origin at midnight turn 09:10 to 09:50 into 09:00 to 10:00. Without align, or with an
// interval of 0 or less, the times are kept. The caller owns the result.
cal_fb* createNewBlock(int type, time_t start, time_t end, int interval, int align, time_t origin) {
  if (align != 0 && interval > 0) {
    long r = static_cast<long>(start - origin) % interval;
    if (r != 0) start -= r;
    long r2 = static_cast<long>(end - origin) % interval;
    if (r2 != 0) end += interval - r2;
  }
  return cal_fb_new_with_param(type, static_cast<int32_t>(start), static_cast<int32_t>(end));
}

// Reads hours, minutes and seconds from a duration such as "PT1H30M", which gives 1, 30 and 0. It
// returns 0 on success. On failure it returns 1 and marks the duration invalid through its sign,
// leaving the other fields as they were.
int cal_xml_time_buf_to_duration(char* text, CAL_TIME_DURATION* duration) {
  auto fail = [duration]() {
    if (duration != nullptr) duration->sign = CAL_TIME_DURATION_INVALID;
    return 1;
  };
  if (duration == nullptr || text == nullptr || strlen(text) <= 2) return fail();
  int sign = CAL_TIME_DURATION_POSITIVE;
  const char* p = text;
  if (p[0] == '-' && p[1] == 'P') {
    sign = CAL_TIME_DURATION_NEGATIVE;
    p += 2;
  } else if (p[0] == '+' && p[1] == 'P') {
    p += 2;
  } else if (p[0] == 'P') {
    p += 1;
  } else {
    return fail();
  }
  const char* t = strchr(p, 'T');
  // The T is optional: "P1H" reads like "PT1H". Text without any of the three letters, such as
  // "P1D", fails below, while an empty part, as in "-PT", passes as a duration of zero.
  std::string part = t != nullptr ? t + 1 : p;
  size_t h = part.find('H'), m = part.find('M'), s = part.find('S');
  const size_t none = std::string::npos;
  if (!part.empty() && h == none && m == none && s == none) return fail();
  // The letters must come in the order H, M, S, because the loop below cuts the digits from left
  // to right.
  if ((h != none && ((m != none && h > m) || (s != none && h > s))) ||
      (m != none && s != none && m > s))
    return fail();
  // The last letter found must also end the text. This refuses trailing digits as in "1H30" and a
  // repeated letter as in "1H2H", since find reports only the first one.
  size_t last = std::max({h == none ? 0 : h, m == none ? 0 : m, s == none ? 0 : s});
  if (!part.empty() && last != part.size() - 1) return fail();
  int values[3] = {0, 0, 0};
  size_t from = 0;
  const size_t marks[3] = {h, m, s};
  for (int i = 0; i < 3; i++) {
    if (marks[i] == none) continue;
    std::string digits = part.substr(from, marks[i] - from);
    for (char c : digits)
      if (c < '0' || c > '9') return fail();
    if (!digits.empty() && cal_time_atoi_size(digits.c_str(), static_cast<int>(digits.size()),
                                              &values[i]) != 0)
      return fail();
    from = marks[i] + 1;
  }
  duration->years = duration->months = duration->days = duration->weeks = 0;
  duration->hours = values[0];
  duration->minutes = values[1];
  duration->seconds = values[2];
  duration->sign = sign;
  return 0;
}

// The result is always greater than 0, which the grid arithmetic needs. "PT30M" gives 1800; a
// missing, unreadable, negative or zero preference gives the default of one hour.
int getUserInterval(int slot) {
  const char* pref = cal_GetUserPref("uyInterval", slot);
  if (pref == nullptr || pref[0] == '\0') return kDefaultInterval;
  CAL_TIME_DURATION d;
  memset(&d, 0, sizeof d);
  if (cal_xml_time_buf_to_duration(const_cast<char*>(pref), &d) != 0) return kDefaultInterval;
  long seconds = static_cast<long>(d.hours) * 3600 + static_cast<long>(d.minutes) * 60 + d.seconds;
  if (d.sign == CAL_TIME_DURATION_NEGATIVE) seconds = -seconds;
  // The blocks advance by the interval and the grid divides by it; a stored value out of
  // the preference's range counts as none.
  if (seconds <= 0 || seconds > INT_MAX || !cal_pref_in_range("uyInterval", pref))
    return kDefaultInterval;
  return static_cast<int>(seconds);
}

// Returns one list of calendars for each id, at the same index, which the caller frees with
// FreeCalendarLists. A null result means there was no memory: at least one slot is requested, so
// an empty ids array does not look like a failure.
array_t** findFreeBusyCalendars(array_t* ids, char* login) {
  unsigned count = array_count(ids);
  auto** lists = static_cast<array_t**>(calloc(count > 0 ? count : 1, sizeof(array_t*)));
  if (lists == nullptr) return nullptr;
  int includeDefault = ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(),
                                                                  login, kFbIncludeDefCal, 1);
  for (unsigned i = 0; i < count; i++) {
    lists[i] = array_new();
    auto* id = static_cast<const char*>(array_elementat(ids, i));
    if (id == nullptr || lists[i] == nullptr) continue;
    char* value = nullptr;
    userattr_multival multi = nullptr;
    int rc = userattr_get_by_string(static_cast<LdPoolCtx*>(pageview::html_admin_ldpool), id, "ovkFreeBusy",
                                    &value, &multi);
    // The values of the person's free/busy attribute are the calendars to read. If the lookup
    // fails or yields no value, the id itself stands in as the only calendar.
    if (rc == 0 && multi != nullptr && multi[0] != nullptr && multi[0][0] != nullptr) {
      for (char** v = multi[0]; *v != nullptr; v++) strarray_append(lists[i], *v);
    } else {
      strarray_append(lists[i], id);
    }
    userattr_free_multival(multi);
    free(value);
    // The domain preference, on by default, adds the person's own id to the configured calendars.
    // An id with a colon is not added, nor is one already in the list, so a calendar is not read
    // twice.
    if (includeDefault && strchr(id, ':') == nullptr &&
        array_locate(lists[i], id, stringLocate) < 0)
      strarray_append(lists[i], id);
  }
  return lists;
}

// Works in three passes: fetch each person's periods, lay a common grid of free and busy blocks
// over everyone, then cut each person's periods along that grid. calendars, persons and periods
// share one index per person. The caller owns the lists and the errors, and nothing is done when
// errors is null.
void buildFreebusyLists(char* start, char* end, char* zone, int interval, ac_store* store,
                        int count, array_t** calendars, array_t** persons, array_t* combined,
                        array_t** errors) {
  if (errors == nullptr) return;
  if (interval <= 0) interval = kDefaultInterval;
  // Whole local days, to the day's last second.
  std::string dayStart = std::string(start != nullptr ? start : "").substr(0, 9) + "000000";
  std::string dayEnd = std::string(end != nullptr ? end : "").substr(0, 9) + "235959";
  array_t* personErrors = array_new();
  std::vector<cal_comparray*> containers(count > 0 ? count : 0, nullptr);
  std::vector<array_t*> periods(containers.size(), nullptr);
  for (int p = 0; p < count; p++) {
    array_t* errs = nullptr;
    int rc = ac_fetchcomponents(dayStart.c_str(), dayEnd.c_str(), kAllButCancel, nullptr, 1, zone,
                                calendars[p], store, 0, 0, &containers[p], &errs, kFetchFreeBusy,
                                3, 0, 0, nullptr, 0);
    if (rc == 0 && containers[p] != nullptr) {
      auto* vfb = static_cast<cal_vfreebusy*>(array_elementat(containers[p]->freebusy, 0));
      // The period list still belongs to the container, so the containers are freed only after the
      // last pass.
      if (vfb != nullptr) periods[p] = vfb->fblist;
    }
    ac_err* first = static_cast<ac_err*>(array_elementat(errs, 0));
    if (personErrors != nullptr) array_append(personErrors, first);
    // Only the first error of a person is handed to the caller. The others are freed here, and
    // then the array alone is deleted, because the first error lives on.
    for (unsigned k = 1; k < array_count(errs); k++) {
      auto* e = static_cast<ac_err*>(array_elementat(errs, k));
      ac_err_free(&e);
    }
    array_delete(errs);
  }
  *errors = personErrors;

  // The window starts as requested and is stretched by busy periods that reach outside it. The
  // grid is counted from the start day's local midnight, so blocks fall on the same times whatever
  // hour the window begins at.
  time_t ws = TextTime(start, zone), we = TextTime(end, zone);
  time_t origin = TextTime(dayStart.c_str(), zone);
  std::vector<std::pair<time_t, time_t>> busy;
  for (array_t* list : periods)
    for (unsigned k = 0; k < array_count(list); k++) {
      auto* fb = static_cast<cal_fb*>(array_elementat(list, k));
      if (fb == nullptr || fb->type == CAL_FB_FREE) continue;
      ws = std::min<time_t>(ws, fb->start);
      we = std::max<time_t>(we, fb->end);
      if (fb->end > fb->start) busy.emplace_back(fb->start, fb->end);
    }
  ws = GridDown(ws, origin, interval);

  // The stretches in which someone is busy, widened to the grid.
  std::sort(busy.begin(), busy.end());
  std::vector<std::pair<time_t, time_t>> runs;
  // Sorted by start, a period that begins no later than the current run ends extends that run.
  // Taking the maximum matters: 09:00 to 12:00 followed by 10:00 to 11:00 must still end at 12:00.
  for (const auto& b : busy) {
    if (!runs.empty() && b.first <= runs.back().second)
      runs.back().second = std::max(runs.back().second, b.second);
    else
      runs.push_back(b);
  }
  // Widening can make neighbouring runs overlap: 09:15 to 09:45 and 09:50 to 10:10 become 09:00 to
  // 10:00 and 09:00 to 11:00 on an hourly grid. The loops below cope because cur never moves back,
  // so the second run only adds 10:00 to 11:00.
  for (auto& r : runs) {
    r.first = GridDown(r.first, origin, interval);
    r.second = GridUp(r.second, origin, interval);
  }

  // One block per interval from ws to we.
  time_t cur = ws;
  // Goes to the next grid point but not past the limit. If that would not advance, it returns the
  // limit, which keeps the loops from standing still, as they call it only while limit is beyond
  // cur.
  auto step = [&](time_t limit) {
    time_t t = std::min(GridDown(cur + interval, origin, interval), limit);
    return t > cur ? t : limit;
  };
  for (const auto& r : runs) {
    while (r.first > cur) {
      time_t t = step(r.first);
      AppendBlock(combined, CAL_FB_FREE, cur, t, interval, origin);
      cur = t;
    }
    while (r.second > cur) {
      time_t t = step(r.second);
      AppendBlock(combined, CAL_FB_BUSY, cur, t, interval, origin);
      cur = t;
    }
  }
  // The free rest up to the window's end. If that end lies between grid points, as 17:30 on an
  // hourly grid, the last step stops there and AppendBlock widens the block to 18:00.
  while (cur < we) {
    time_t t = step(we);
    AppendBlock(combined, CAL_FB_FREE, cur, t, interval, origin);
    cur = t;
  }

  for (int p = 0; p < count; p++) {
    if (persons[p] == nullptr) continue;
    array_t* list = periods[p];
    unsigned k = 0;
    for (unsigned b = 0; b < array_count(combined); b++) {
      auto* block = static_cast<cal_fb*>(array_elementat(combined, b));
      // The periods are in time order: pass those that end before this block.
      while (k < array_count(list)) {
        auto* fb = static_cast<cal_fb*>(array_elementat(list, k));
        if (fb != nullptr && GridUp(fb->end, origin, interval) > block->start) break;
        k++;
      }
      // The block takes the strongest kind of busy time that overlaps it.
      int type = CAL_FB_FREE;
      // A block from 09:00 to 10:00 with tentative time until 09:30 and unavailable time after it
      // becomes BUSY-UNAVAILABLE. The search stops at the first period that starts at or after the
      // block's end, which again relies on time order.
      for (unsigned j = k; j < array_count(list); j++) {
        auto* fb = static_cast<cal_fb*>(array_elementat(list, j));
        if (fb == nullptr) continue;
        if (GridDown(fb->start, origin, interval) >= block->end) break;
        if (fb->type != CAL_FB_FREE && GridDown(fb->start, origin, interval) < block->end &&
            GridUp(fb->end, origin, interval) > block->start &&
            pageview::FbTypeRank(fb->type) > pageview::FbTypeRank(type))
          type = fb->type;
      }
      AppendBlock(persons[p], type, block->start, block->end, interval, origin);
    }
  }
  for (cal_comparray*& c : containers) cal_comparray_free_and_destroy(&c);
}

// Writes the common freeBusy element first, then one attendeeFreeBusy for each id in the order of
// ids. The ids, names and calendars remain the caller's; the block lists, the errors and the zone
// text are freed here.
void doFreeBusy(Document* document, Element* parent, array_t* ids, array_t* names,
                array_t** calendars, char* start, char* end, int interval, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || parent == nullptr) return;
  char* zone = getTimezone(slot);
  unsigned count = array_count(ids);
  std::vector<array_t*> persons(count, nullptr);
  for (auto& p : persons) p = array_new();
  array_t* combined = array_new();
  array_t* errors = nullptr;
  buildFreebusyLists(start, end, zone, interval, holder->user->acstore, static_cast<int>(count),
                     calendars, persons.data(), combined, &errors);
  Element* all = document->createElement("freeBusy");
  for (unsigned b = 0; b < array_count(combined); b++)
    all->appendChild(BlockElement(document, static_cast<cal_fb*>(array_elementat(combined, b)), zone));
  parent->appendChild(all);
  for (unsigned i = 0; i < count; i++) {
    Element* attendee = document->createElement("attendeeFreeBusy");
    Element* fb = document->createElement("freeBusy");
    // A person without blocks gets a single accessDenied block whose span is the number of common
    // blocks, so the row is as wide as the others.
    if (array_count(persons[i]) == 0) {
      Element* denied = document->createElement("freeBusyBlock");
      denied->setAttribute("accessDenied", "1");
      denied->setAttribute("span", array_count(combined));
      fb->appendChild(denied);
    } else {
      for (unsigned b = 0; b < array_count(persons[i]); b++)
        fb->appendChild(BlockElement(document, static_cast<cal_fb*>(array_elementat(persons[i], b)), zone));
    }
    attendee->appendChild(fb);
    auto* id = static_cast<const char*>(array_elementat(ids, i));
    auto* name = static_cast<const char*>(array_elementat(names, i));
    attendee->setAttribute("invitee", id != nullptr ? id : "");
    attendee->setAttribute("name", name != nullptr ? name : (id != nullptr ? id : ""));
    parent->appendChild(attendee);
  }
  for (auto& p : persons) cal_fb_FreeList(&p);
  cal_fb_FreeList(&combined);
  ac_err_FreeList(&errors);
  free(zone);
}

// Collects the people of the event, settles the window of hours to show, and passes both to
// doFreeBusy. The window comes from the request if it gives a complete one, otherwise from the
// page's block adjusted by preference, template or remembered hours, and as a last resort from the
// event's own day.
void addFreeBusyList(CALDB_VEVENT* event, Document* document, Element* parent, TimeDateInfo* block,
                     CBUserStat* user, Element* templateNode, int slot) {
  if (user == nullptr || parent == nullptr) return;
  char* zone = getTimezone(slot);
  array_t* ids = array_new();
  array_t* names = array_new();
  const char* org = event != nullptr && event->comp.organizer != nullptr
                        ? event->comp.organizer->caladdress
                        : nullptr;
  // The organizer comes first and is skipped among the attendees below, so there is one row for
  // that address. Both arrays only borrow strings from the event, which is why they are deleted
  // without freeing their contents.
  if (org != nullptr) {
    array_append(ids, const_cast<char*>(org));
    array_append(names, const_cast<char*>(org));
  }
  for (unsigned i = 0; event != nullptr && i < array_count(event->comp.attendees); i++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, i));
    if (a == nullptr) continue;
    const char* id = a->calid != nullptr ? a->calid : a->caladdress;
    if (id == nullptr || (org != nullptr && strcmp(id, org) == 0)) continue;
    array_append(ids, const_cast<char*>(id));
    // An id with a colon is its own display name. Otherwise the attendee's cn is used, and if that
    // is null doFreeBusy shows the id.
    array_append(names, strchr(id, ':') == nullptr ? a->cn : const_cast<char*>(id));
  }
  if (array_count(ids) == 0) {
    array_delete(ids);
    array_delete(names);
    free(zone);
    return;
  }
  char startText[256] = "", endText[256] = "";
  int h = 0, c = 0;
  std::string month = Arg(user, "availabilityMonth"), day = Arg(user, "availabilityDay"),
              year = Arg(user, "availabilityYear"), head = Arg(user, "availabilityStartHour"),
              length = Arg(user, "availabilityDuration");
  // A start hour or a length in hours out of a day's range: the arguments count as not
  // given.
  bool ranged = cal_pref_hour(head.c_str(), -1) != -1 &&
                safe_atoi(length.c_str(), 1) >= 1 && safe_atoi(length.c_str(), 1) <= 24;
  if (!month.empty() && !day.empty() && !year.empty() && !head.empty() && !length.empty() &&
      ranged) {
    h = safe_atoi(head.c_str(), 0);
    c = safe_atoi(length.c_str(), 1);
    // The end is counted from the start in hours, so the window may run into the next day: 8 hours
    // from 20:00 do. buildFreebusyLists then fetches both days.
    snprintf(startText, sizeof startText, "%d%02d%02dT%02d0000", safe_atoi(year.c_str(), 1970),
             safe_atoi(month.c_str(), 1), safe_atoi(day.c_str(), 1), h);
    calparser_strgmtime(endText, sizeof endText, "%Y%m%dT%H%M%SZ",
                        TextTime(startText, zone) + static_cast<time_t>(c) * 3600, zone);
  } else if (block != nullptr) {
    snprintf(startText, sizeof startText, "%s", block->startLocal);
    snprintf(endText, sizeof endText, "%s", block->endLocal);
    int defStart = HourAttribute(templateNode, "defaultStartHour");
    int defEnd = HourAttribute(templateNode, "defaultEndHour");
    // A stored hour out of range counts as none.
    const char* dayHead = cal_GetUserPref("uyDayHead", slot);
    const char* dayTail = cal_GetUserPref("uyDayTail", slot);
    if (!cal_pref_in_range("uyDayHead", dayHead)) dayHead = "";
    if (!cal_pref_in_range("uyDayTail", dayTail)) dayTail = "";
    // The preference wins over the template attribute, and that over the hour remembered in the
    // user; -1 marks the last two as absent. The end hour below is chosen the same way and turned
    // into a length: head 8 and tail 18 give c = 10.
    if (dayHead != nullptr && dayHead[0] != '\0') {
      h = safe_atoi(dayHead, 0);
      SetHour(startText, sizeof startText, h);
    } else if (defStart != -1) {
      h = defStart;
      SetHour(startText, sizeof startText, h);
    } else if (user->dayStartHour != -1) {
      h = user->dayStartHour;
    }
    if (dayTail != nullptr && dayTail[0] != '\0') {
      int e = safe_atoi(dayTail, 0);
      c = e - h;
      SetHour(endText, sizeof endText, e);
    } else if (defEnd != -1) {
      c = defEnd - h;
      SetHour(endText, sizeof endText, defEnd);
    } else if (user->dayHourCount != -1) {
      c = user->dayHourCount;
    }
    if (c < 0) c = 0;
  }
  // Remembered before the event widens the window, so one early or late event does not change the
  // hours used for the next one.
  user->dayStartHour = h;
  user->dayHourCount = c;
  if (event != nullptr) {
    // Stretches the window so that the event's hours are inside it. With h = 9 and c = 8, an event
    // from 07:00 to 18:00 first moves h to 7; then 18 - 7 = 11 exceeds 8, so c becomes 11 and the
    // end is set to 18:00.
    int hs = HourOf(event->comp.start, zone);
    int he = HourOf(event->end, zone);
    if (hs < h) {
      h = hs;
      SetHour(startText, sizeof startText, h);
    }
    if (he - h > c) {
      c = he - h;
      SetHour(endText, sizeof endText, he);
    }
  }
  int interval = getUserInterval(slot);
  array_t** calendars = findFreeBusyCalendars(ids, user->login);
  // Without a usable window the event's start date supplies the day, and h and c supply the hours.
  // If h + c reaches 24 the end becomes the last second of that day, since hour 24 would not be a
  // valid time.
  if ((startText[0] == '\0' || endText[0] == '\0') && event != nullptr) {
    calparser_strtime(startText, 20, "%Y%m%dT%H%M%SZ", event->comp.start, zone);
    snprintf(endText, sizeof endText, "%s", startText);
    SetHour(startText, sizeof startText, h);
    if (h + c < 24) {
      SetHour(endText, sizeof endText, h + c);
    } else if (strlen(endText) >= 9) {
      snprintf(endText + 9, sizeof endText - 9, "235959");
    }
  }
  if (calendars != nullptr)
    doFreeBusy(document, parent, ids, names, calendars, startText, endText, interval, slot);
  // The lists must be freed before ids, because their number is read from it.
  FreeCalendarLists(calendars, array_count(ids));
  array_delete(ids);
  array_delete(names);
  free(zone);
}

}  // extern "C"
