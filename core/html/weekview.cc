// The compact week of a page: day headers with the all-day events and date-only tasks,
// then one row per interval with one cell per shown day.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calparser_time.h"
#include "internal/elements_internal.h"
#include "repeater.h"

using namespace pageview;

namespace {

constexpr int32_t kBusyType = 9;
constexpr size_t kPlaceholderLength = 15;

std::string Clock(time_t t, const char* zone) {
  std::string text = PageTime(t, zone);
  return text.size() >= 15 ? text.substr(9, 6) : "000000";
}

time_t Local(const std::string& text, const char* zone) {
  time_t t = 0;
  calparser_datez_to_timet(text.c_str(), &t, nullptr, zone);
  return t;
}

// The day of the week (0-6) a component belongs to: by its date in its own zone when its
// times are dates of that zone, else by the day bounds; -1 before the week, 7 after it.
int DayOf(time_t t, const char* ownZone, bool dateOfOwnZone, const std::string* dates,
          const long* dayStarts, const long* dayEnds) {
  if (dateOfOwnZone && ownZone != nullptr) {
    std::string date = PageTime(t, ownZone).substr(0, 8);
    if (date < dates[0].substr(0, 8)) return -1;
    for (int d = 0; d < 7; d++)
      if (dates[d].compare(0, 8, date) == 0) return d;
    return 7;
  }
  if (t < dayStarts[0]) return -1;
  for (int d = 0; d < 7; d++)
    if (t >= dayStarts[d] && t <= dayEnds[d]) return d;
  return 7;
}

void ReadHourMinute(time_t t, const char* zone, int* hour, int* minute) {
  std::string text = PageTime(t, zone);
  *hour = text.size() >= 13 ? atoi(text.substr(9, 2).c_str()) : 0;
  *minute = text.size() >= 13 ? atoi(text.substr(11, 2).c_str()) : 0;
}

}  // namespace

extern "C" {

void getComponentTimes(array_t* list, unsigned index, long* start, long* end) {
  *start = *end = 0;
  auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, index));
  if (c == nullptr) return;
  if (c->type == 0 || c->type == kBusyType) {
    *start = c->start;
    *end = reinterpret_cast<CALDB_VEVENT*>(c)->end;
  } else {
    *start = *end = reinterpret_cast<CALDB_VTODO*>(c)->due;
  }
}

void fillInWeekTimes(char* date, long* dayStarts, long* dayEnds, int* dstDay, char* timeZone) {
  if (dstDay != nullptr) *dstDay = -1;
  if (date == nullptr || dayStarts == nullptr || dayEnds == nullptr || dstDay == nullptr) return;
  char kept[32];
  snprintf(kept, sizeof kept, "%s", date);
  for (int d = 0; d < 7; d++) {
    std::string day(date, std::min<size_t>(strlen(date), 9));
    dayStarts[d] = Local(day + "000000", timeZone);
    dayEnds[d] = Local(day + "235959", timeZone);
    if (doesTimeSpanCrossDST(dayStarts[d], dayEnds[d], timeZone) == 1) *dstDay = d;
    calculateNextDay(date);
  }
  strcpy(date, kept);
}

int excludeThisDay(char* date, int slot) {
  if (strcmp(cal_GetUserPref("uyExcludeSatSun", slot), "1") != 0) return 0;
  int dow = datetime_get(date, DATETIME_DAY_OF_WEEK);
  return dow == 1 || dow == 7 ? 1 : 0;
}

void setUpEarlyAndLateTimeBlockTimes(int carriedIn, int carriedOut, char* timeZone,
                                     array_t** dayLists, long* dayStarts, int dstDay, long* early,
                                     long* late, int slot) {
  int startHour = attrlist_GetDayStart(8, slot), endHour = attrlist_GetDayEnd(18, slot);
  if (carriedIn) {
    *early = 0;
  } else {
    long value = startHour * 3600L;
    int hour = startHour, minute = 0;
    for (int d = 0; d < 7; d++) {
      if (dayLists[d] == nullptr) continue;
      long s = 0, e = 0;
      getComponentTimes(dayLists[d], 0, &s, &e);
      if (s == 0) continue;
      if (dstDay < 0) {
        value = std::min(value, s - dayStarts[d]);
      } else {
        int h = 0, m = 0;
        ReadHourMinute(s, timeZone, &h, &m);
        if (h < hour || (h == hour && m < minute)) {
          hour = h;
          minute = m;
        }
      }
    }
    *early = dstDay < 0 ? value : hour * 3600L + minute * 60L;
  }
  if (carriedOut) {
    *late = 86399;
    return;
  }
  long value = endHour * 3600L;
  int hour = endHour, minute = 0;
  for (int d = 0; d < 7; d++) {
    unsigned n = array_count(dayLists[d]);
    if (n == 0) continue;
    long s = 0, e = 0;
    getComponentTimes(dayLists[d], n - 1, &s, &e);
    if (e == 0) continue;
    if (dstDay < 0) {
      value = std::max(value, e - dayStarts[d] + (e == s ? 1 : 0));
    } else {
      int h = 0, m = 0;
      ReadHourMinute(e, timeZone, &h, &m);
      if (e == s && ++m == 60) {
        h++;
        m = 0;
      }
      if (h > hour) {
        hour = h;
        minute = m;
      }
    }
  }
  *late = dstDay < 0 ? value : (hour > 23 ? 86399 : hour * 3600L + minute * 60L);
}

void print_busy_detail(CALDB_VEVENT* busy, Document* document, Element* element, char* tzid) {
  if (busy == nullptr || element == nullptr) return;
  CALDB_COMPONENT& c = busy->comp;
  if (c.calid != nullptr) {
    element->setAttribute("e_Calid", c.calid);
    add_xml_attribute_with_escaped_string(3, nullptr, c.calid, "e_Calid_encoded", element);
  }
  if (c.flags.startdate) element->setAttribute("e_allday", "1");
  const char* zone = c.flags.startdate && c.starttzid != nullptr ? c.starttzid : tzid;
  if (c.start != 0) AppendTimeChild(document, element, "StartTime", PageTime(c.start, zone), tzid);
  if (busy->end != 0) AppendTimeChild(document, element, "EndTime", PageTime(busy->end, zone), tzid);
}

int optimizedWeekCalOutput(Document* doc, Node* node, char* weekStart, char* timeZone, int datesOnly,
                           int slot, int showBusy) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || doc == nullptr || node == nullptr || weekStart == nullptr) return 0;
  ContextInfo* context = holder->context;
  auto* week = static_cast<Element*>(node);
  Element* errorList = RemoteErrorList(doc, context);

  std::string dates[7];
  {
    char day[32];
    snprintf(day, sizeof day, "%s", weekStart);
    for (auto& d : dates) {
      d = day;
      calculateNextDay(day);
    }
  }
  auto header = [&](int d) {
    Element* h = doc->createElement("weekday");
    char text[32];
    snprintf(text, sizeof text, "%s", dates[d].c_str());
    xml_format_datetime(h, text, timeZone, 1);
    week->appendChild(h);
    return h;
  };
  if (datesOnly) {
    for (int d = 0; d < 7; d++) header(d);
    return 0;
  }

  long dayStart[7], dayEnd[7];
  int dst = -1;
  fillInWeekTimes(weekStart, dayStart, dayEnd, &dst, timeZone);
  TimeDateInfo block;
  memset(&block, 0, sizeof block);
  block.now = context->now;
  calparser_strgmtime(block.startUtc, sizeof block.startUtc, "%Y%m%dT%H%M%SZ", dayStart[0], timeZone);
  calparser_strgmtime(block.endUtc, sizeof block.endUtc, "%Y%m%dT%H%M%SZ", dayEnd[6], timeZone);
  calparser_strtime(block.startLocal, sizeof block.startLocal, "%Y%m%dT%H%M%SZ", dayStart[0], timeZone);
  calparser_strtime(block.endLocal, sizeof block.endLocal, "%Y%m%dT%H%M%SZ", dayEnd[6], timeZone);
  context->fetchStatus =
      html_fetch_data(&block, &context->fetchResult, &context->fetchErrors, slot, showBusy);
  RecordRemoteErrors(doc, errorList, holder->user, context->fetchErrors,
                     "setting dwp error in optimizedWeekCalOutput");

  array_t* events = context->fetchResult != nullptr ? context->fetchResult->events : nullptr;
  array_t* todos = context->fetchResult != nullptr ? context->fetchResult->todos : nullptr;
  unsigned* overdue = nullptr;
  unsigned* timed = nullptr;
  unsigned* onDay = nullptr;
  unsigned* undated = nullptr;
  unsigned* later = nullptr;
  unsigned allday = 0;
  array_t* merged = array_new();
  if (array_count(events) + array_count(todos) > 0) {
    parseTaskArray(todos, dayStart[0], dayEnd[6], context->now, 1, timeZone, &overdue, &timed,
                   &onDay, &undated, &later);
    parseEventArray(events, &allday);
    mergeEventsAndTasks(merged, events, allday, todos, timed);
  }

  array_t* dayLists[7] = {};
  auto add = [&](int d, void* c) {
    if (dayLists[d] == nullptr) dayLists[d] = array_new();
    array_append(dayLists[d], c);
  };
  bool carriedIn = false, carriedOut = false;
  int d = 0;
  for (unsigned i = 0; i < array_count(merged); i++) {
    void* c = array_elementat(merged, i);
    long s = 0, e = 0;
    getComponentTimes(merged, i, &s, &e);
    if (s < dayStart[0]) {
      if (e >= dayStart[0]) {
        add(0, c);
        carriedIn = true;
      }
      continue;
    }
    while (d < 7 && (s < dayStart[d] || s > dayEnd[d])) d++;
    if (d >= 7) break;
    add(d, c);
    if (e > dayEnd[d] + 1) {
      carriedOut = true;
      if (d < 6) {
        carriedIn = true;
        add(d + 1, c);
      }
    }
  }

  String command;
  popup_command_string("new_event", "19650925T000000", slot, 0, 0, nullptr, 0, 0, command);
  long placeholder = command.indexOf("1965");
  long extra = command.indexOf("extraargs");
  if (extra >= 0) command.replace(extra, 9, "&allday=1");
  auto setPlaceholder = [&](const std::string& text) {
    if (placeholder >= 0) command.replace(placeholder, kPlaceholderLength, text.substr(0, 15).c_str());
  };

  unsigned eventCursor = 0, taskCursor = 1;
  for (d = 0; d < 7; d++) {
    char text[32];
    snprintf(text, sizeof text, "%s", dates[d].c_str());
    if (excludeThisDay(text, slot)) continue;
    Element* h = header(d);
    snprintf(text, sizeof text, "%s", dates[d].c_str());
    h->appendChild(xml_create_view_command(doc, nullptr, "dayview:main", text, slot));
    setPlaceholder(dates[d]);
    h->appendChild(textCommandFromString(command, doc, nullptr));
    Element* group = doc->createElement("ComponentGroup");
    group->setAttribute("ComponentGroupType", "allday_events");
    for (; eventCursor < allday; eventCursor++) {
      auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, eventCursor));
      if (e == nullptr) continue;
      int day = DayOf(e->comp.start, e->comp.starttzid, e->comp.flags.startdate != 0, dates,
                      dayStart, dayEnd);
      if (day < d) continue;
      if (day > d) break;
      Element* el = doc->createElement(e->comp.type == kBusyType ? "Busy" : "Event");
      if (e->comp.type == kBusyType)
        print_busy_detail(e, doc, el, timeZone);
      else
        print_event_detail(e, doc, el, &block, week, timeZone, context->rruleChanged, 0, slot);
      group->appendChild(el);
    }
    if (group->hasChildNodes()) h->appendChild(group);
    group = doc->createElement("ComponentGroup");
    group->setAttribute("ComponentGroupType", "onday_tasks");
    for (; onDay != nullptr && taskCursor <= onDay[0]; taskCursor++) {
      auto* t = static_cast<CALDB_VTODO*>(array_elementat(todos, onDay[taskCursor]));
      if (t == nullptr) continue;
      int day = DayOf(t->due, t->duetzid != nullptr ? t->duetzid : t->comp.starttzid,
                      IsDateOnly(t->comp), dates, dayStart, dayEnd);
      if (day < d) continue;
      if (day > d) break;
      long key = IsDateOnly(t->comp) && t->due != 0
                     ? getCorrectedDtDue(t->due, t->duetzid != nullptr ? t->duetzid : t->comp.starttzid, timeZone)
                     : t->due;
      bool isOverdue = t->due != 0 && t->completed == 0 && key <= context->now;
      Element* el = doc->createElement("Task");
      print_task_detail(t, doc, el, const_cast<char*>(isOverdue ? "overdue" : nullptr), week, timeZone,
                        context->rruleChanged, 0, slot);
      group->appendChild(el);
    }
    if (group->hasChildNodes()) h->appendChild(group);
  }
  long allDayAt = command.indexOf("&allday=1");
  if (allDayAt >= 0) command.replace(allDayAt, 9, "extraargs");

  long early = 0, late = 0;
  setUpEarlyAndLateTimeBlockTimes(carriedIn, carriedOut, timeZone, dayLists, dayStart, dst, &early,
                                  &late, slot);
  int interval = getUserInterval(slot);
  early = early / interval * interval;
  if (late % interval != 0) late = (late / interval + 1) * interval;

  int r = dst == 0 ? 1 : 0;
  unsigned cursors[7] = {};
  int covered[7] = {};
  bool shown[7];
  for (d = 0; d < 7; d++) {
    char text[32];
    snprintf(text, sizeof text, "%s", dates[d].c_str());
    shown[d] = excludeThisDay(text, slot) == 0;
  }
  for (long t = dayStart[r] + early; t < dayStart[r] + late; t += interval) {
    long offset = t - dayStart[r];
    Element* row = doc->createElement("timeblock");
    AppendTimeChild(doc, row, "StartTime", PageTime(t, timeZone), timeZone);
    AppendTimeChild(doc, row, "EndTime", PageTime(t + interval, timeZone), timeZone);
    std::string startClock = Clock(t, timeZone), endClock = Clock(t + interval, timeZone);
    week->appendChild(row);
    for (d = 0; d < 7; d++) {
      if (!shown[d]) continue;
      Element* cell = doc->createElement("weekday");
      setPlaceholder(dates[d].substr(0, 8) + "T" + startClock);
      cell->appendChild(textCommandFromString(command, doc, nullptr));
      if (covered[d] > 0 && --covered[d] > 0) {
        cell->setAttribute("numIntervals", 0);
      } else if (dayLists[d] == nullptr) {
        cell->setAttribute("numIntervals", 1);
      } else {
        long ws = dayStart[d] + offset, we = ws + interval;
        if (d == dst) {
          // The change day's cells are matched by the row's wall-clock times, read as
          // local times of the zone.
          ws = Local(dates[d].substr(0, 8) + "T" + startClock, timeZone);
          we = Local(dates[d].substr(0, 8) + "T" + endClock, timeZone);
          if (we <= ws) we = ws + interval;
        }
        unsigned before = cursors[d];
        int n = print_merged_components(doc, cell, dayLists[d], &ws, &we, dayEnd[d], &cursors[d], 0,
                                        const_cast<char*>("group"), 1, interval, nullptr, 0, &block,
                                        week, timeZone, context->rruleChanged, nullptr, slot);
        if (n > 1) covered[d] = n;
        cell->setAttribute("numIntervals", cursors[d] != before ? n : 1);
      }
      row->appendChild(cell);
    }
  }

  array_delete(merged);
  for (auto& list : dayLists) array_delete(list);
  free(overdue);
  free(timed);
  free(onDay);
  free(undated);
  free(later);
  return 0;
}

}  // extern "C"
