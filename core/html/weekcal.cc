// The page's component fetch and the week and month calendar elements.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ac.h"
#include "ac_fetch.h"
#include "calacl.h"
#include "calargs.h"
#include "calerr.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "internal/elements_internal.h"
#include "repeater.h"
#include "strarray.h"

using namespace pageview;

namespace {

// The first nine characters of the page time are the date and the T, such as "20240315T", so the
// clock has to be six digits like "000000".
std::string DayText(time_t t, const char* zone, const char* clock) {
  std::string text = PageTime(t, zone).substr(0, 9);
  return text + clock;
}

time_t LocalTime(const std::string& text, const char* zone) {
  // Starts at 0, so the result is the epoch if the parser stores nothing.
  time_t t = 0;
  calparser_datez_to_timet(text.c_str(), &t, nullptr, zone);
  return t;
}

}  // namespace

// Replaces the caller's previous result. What components and errors held is released first, so
// pointers into an earlier fetch must not be used after this call. Without a holder or a range it
// returns 0 and leaves both as they were. The zone and the id list are local to the call and
// released before it returns.
extern "C" int html_fetch_data(TimeDateInfo* range, cal_comparray** components, array_t** errors,
                                  int slot, int busy_list) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || range == nullptr) return 0;
  cal_comparray_free_and_destroy(components);
  ac_err_FreeList(errors);
  char* zone = getTimezone(slot);
  array_t* calids = getCurrCalids(holder->user);
  int rc = ac_fetchcomponents(range->startLocal, range->endLocal, 0xfff7ffff, nullptr, 0, zone, calids,
                              holder->user->acstore, 0, 0, components, errors, busy_list ? 12 : 0, 3,
                              0, 0, nullptr, 0);
  array_free_and_destroy(&calids);
  free(zone);
  return rc;
}

extern "C" int xml_weekcal_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || element == nullptr) return 0;
  ContextInfo* context = holder->context;
  auto* week = static_cast<Element*>(element);
  bool busy = false;
  // Only the presence of the attribute counts here, not its value.
  TemplateAttribute(element, "showbusylist", &busy);
  bool datesOnly = TemplateAttribute(element, "option") == "dates";
  char* zone = getTimezone(slot);
  if (context->now == 0) context->now = time(nullptr);
  std::string selected = SelectedDay(slot, zone);
  int first = safe_atoi(cal_GetUserPref("ovkFirstDay", slot), 1);
  if (first < 1 || first > 7) first = 1;  // a stored value out of range: Sunday
  // The number of days to go back to the start of the week. Adding 7 keeps the remainder from
  // being negative: day 1 with a week starting on day 2 gives (1 - 2 + 7) % 7 = 6.
  int back = (datetime_get(selected.c_str(), DATETIME_DAY_OF_WEEK) - first + 7) % 7;
  char day[32];
  // Counts back from noon and not from midnight. A change to or from summer time makes a day an
  // hour longer or shorter, and from noon such a shift still lands on the right date.
  time_t noon = LocalTime(selected.substr(0, 9) + "120000", zone) - back * 86400L;
  snprintf(day, sizeof day, "%s", DayText(noon, zone, "000000").c_str());
  if (TemplateAttribute(element, "format") == "optimize") {
    optimizedWeekCalOutput(document, element, day, zone, datesOnly ? 1 : 0, slot, busy ? 1 : 0);
    free(zone);
    return 0;
  }
  TimeDateInfo block;
  memset(&block, 0, sizeof block);
  block.now = context->now;
  localtime_to_dayblock(&block, day, day, zone);
  // Start values outside any real hour range, so the first day that reports hours replaces them.
  // If none does, the loop over the hours at the end writes no block.
  int earliest = 24, latest = 0;
  for (int i = 0; i < 7; ++i) {
    // With "dates" all seven days are listed, also those the user hides.
    if (datesOnly || !excludeThisDay(day, slot)) {
      Element* weekday = document->createElement("weekday");
      week->appendChild(weekday);
      char text[32];
      // The formatter gets a copy, so day stays intact for the commands and the step to the next
      // day.
      snprintf(text, sizeof text, "%s", day);
      xml_format_datetime(weekday, text, zone, 1);
      if (!datesOnly) {
        weekday->appendChild(xml_create_view_command(document, nullptr, "dayview:main", day, slot));
        weekday->appendChild(xml_create_popup_command(document, nullptr, "new_event", "fillindate", slot,
                                                      0, 0, nullptr, 0, 0));
        // Each shown day is fetched on its own, and the fetch releases the result of the day
        // before. After the loop the context holds the result of the last day fetched.
        context->fetchStatus =
            html_fetch_data(&block, &context->fetchResult, &context->fetchErrors, slot, busy ? 1 : 0);
        cal_comparray* fetched = context->fetchResult;
        // Each day starts from the widest hours so far, and the week's limits are only ever
        // widened by what comes back.
        int first = earliest, last = latest;
        print_grouped_components(document, weekday, fetched != nullptr ? fetched->events : nullptr,
                                 fetched != nullptr ? fetched->todos : nullptr, &block, 1, 1, 8, 18, 1,
                                 week, &first, &last, zone, context->rruleChanged, nullptr, slot);
        if (first < earliest) earliest = first;
        if (last > latest) latest = last;
      }
    }
    // Hidden days are stepped over too, and the block must follow day, because the next fetch
    // takes its range from it.
    calculateNextDay(day);
    localtime_to_dayblock(&block, day, day, zone);
  }
  if (!datesOnly) {
    Element* set = document->createElement("timeblockset");
    week->appendChild(set);
    for (int hour = earliest; hour <= latest; ++hour) {
      // Hours count from 0 but the blocks from 1, so 8 is written as 9. The last hour is included.
      Element* b = document->createElement("timeblock");
      b->setAttribute("number", hour + 1);
      set->appendChild(b);
    }
  }
  free(zone);
  return 0;
}

namespace {

// The components of the list that begin on the day: all-day ones by their date in their
// own start zone, the others by their start within the day's bounds.
array_t* DayComponents(array_t* list, bool todos, const char* dayLocal, time_t from, time_t to) {
  // The new array points at the items of the given list and does not own them.
  array_t* day = array_new();
  for (unsigned i = 0; i < array_count(list); ++i) {
    void* item = array_elementat(list, i);
    CALDB_COMPONENT& c = todos ? static_cast<CALDB_VTODO*>(item)->comp : static_cast<CALDB_VEVENT*>(item)->comp;
    // A task is placed by its due time, an event by its start.
    time_t when = todos ? static_cast<CALDB_VTODO*>(item)->due : c.start;
    const char* own = todos ? static_cast<CALDB_VTODO*>(item)->duetzid : c.starttzid;
    bool on;
    // An all-day entry belongs to a date, not to an instant. One for 15 March in Tokyo begins at
    // 16:00 on 14 March in Paris, so comparing instants would show it a day early there. Its date
    // is therefore read in its own zone and the first eight characters are compared.
    if (c.flags.startdate && own != nullptr && own[0] != '\0')
      on = PageTime(when, own).compare(0, 8, dayLocal, 8) == 0;
    else
      on = when >= from && when <= to;
    if (on) array_append(day, item);
  }
  return day;
}

}  // namespace

extern "C" int xml_monthcal_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || element == nullptr) return 0;
  ContextInfo* context = holder->context;
  auto* month = static_cast<Element*>(element);
  char* zone = getTimezone(slot);
  Element* errorList = RemoteErrorList(document, context);
  bool busy = false;
  TemplateAttribute(element, "showbusylist", &busy);
  if (context->now == 0) context->now = time(nullptr);
  std::string selected = SelectedDay(slot, zone);
  char text[256];
  // A full UTC text such as "20240315T093000Z" has 16 characters. A shorter one means the context
  // holds no usable start, and the selected day is used.
  const char* start = strlen(context->startUtc) >= 16 ? context->startUtc : selected.c_str();
  snprintf(text, sizeof text, "%s", start);
  xml_format_datetime(month, text, zone, 1);

  char firstDay[256] = "", lastDay[256] = "", prevMonth[256] = "", nextMonth[256] = "";
  char prevYear[256] = "", nextYear[256] = "", months[12][256] = {};
  setupMonthInfo(month, slot, firstDay, lastDay, prevMonth, nextMonth, prevYear, nextYear, months, zone);

  TimeDateInfo block;
  memset(&block, 0, sizeof block);
  block.now = context->now;
  // Unlike the week, the month is fetched once for all the days from firstDay to lastDay and then
  // divided among the cells.
  localtime_to_dayblock(&block, firstDay, lastDay, zone);
  context->fetchStatus =
      html_fetch_data(&block, &context->fetchResult, &context->fetchErrors, slot, busy ? 1 : 0);
  RecordRemoteErrors(document, errorList, holder->user, context->fetchErrors,
                     "setting dwp error in xml_monthcal_handler");

  const char* clock = strlen(context->currentLocal) >= 15 ? context->currentLocal + 9 : "000000";
  char popupDate[32];
  // The popup date joins the cell's date with the page's current clock time: "20240301T" and
  // "093000" give "20240301T093000". Without a current time it is midnight.
  snprintf(popupDate, sizeof popupDate, "%.9s%.6s", firstDay, clock);
  char day[32];
  snprintf(day, sizeof day, "%.15s", firstDay);
  // Narrows the block from the whole month to the first cell, since the fetch is done.
  localtime_to_dayblock(&block, day, day, zone);
  cal_comparray* fetched = context->fetchResult;
  array_t* events = fetched != nullptr ? fetched->events : nullptr;
  array_t* todos = fetched != nullptr ? fetched->todos : nullptr;
  int shown = safe_atoi(selected.substr(4, 2).c_str(), 1);
  bool last = false;
  // At most six rows. The flag is tested only between rows, so a row that has begun is filled to
  // its seventh day.
  for (int week = 0; week < 6 && !last; ++week) {
    Element* row = document->createElement("Row");
    month->appendChild(row);
    for (int i = 0; i < 7; ++i) {
      if (!excludeThisDay(day, slot)) {
        Element* cell = document->createElement("monthday");
        snprintf(text, sizeof text, "%s", day);
        xml_format_datetime(cell, text, zone, 1);
        cell->appendChild(xml_create_view_command(document, nullptr, "dayview:main", day, slot));
        cell->appendChild(xml_create_popup_command(document, nullptr, "new_event", popupDate, slot, 0, 0,
                                                   "roundtime=1", 0, 0));
        time_t from = LocalTime(block.startLocal, zone), to = LocalTime(block.endLocal, zone);
        // Picks this day's entries out of the month's fetch, with the block's local bounds turned
        // into instants.
        array_t* dayEvents = DayComponents(events, false, block.startLocal, from, to);
        array_t* dayTodos = DayComponents(todos, true, block.startLocal, from, to);
        print_events_and_tasks(document, cell, dayEvents, dayTodos, &block, FORMAT_OVERLAP, 0, 0, 1,
                               month, zone, context->rruleChanged, slot);
        // Only the two arrays are released; their items belong to the fetched result and are
        // needed for later cells.
        array_delete(dayEvents);
        array_delete(dayTodos);
        row->appendChild(cell);
      }
      calculateNextDay(day);
      // Moves together with day, hidden days included, so that the popup and the cell keep the
      // same date.
      calculateNextDay(popupDate);
      localtime_to_dayblock(&block, day, day, zone);
      // Looks at the day after the cell just written. Once it lies in the month after the shown
      // one, this row is the last, so a month that ends with the week gets no extra row. The
      // remainder handles the turn of the year: 12 % 12 + 1 = 1.
      if (safe_atoi(std::string(day + 4, 2).c_str(), 0) == shown % 12 + 1) last = true;
    }
  }
  free(zone);
  return 0;
}
