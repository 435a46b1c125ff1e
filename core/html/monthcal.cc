// The month arithmetic of the calendar pages and the month, mini and year calendar
// elements.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "calparser_time.h"
#include "internal/elements_internal.h"
#include "iso8601.h"
#include "repeater.h"
#include "stylist_date.h"

using namespace pageview;

namespace {

// Works out the date ranges and neighbouring dates of a month page and prints the month grid as
// rows of day cells. Dates travel as local text "YYYYMMDDTHHMMSS", whose fixed positions the
// helpers read and replace. SelectedDay chooses the day, setupMonthInfo derives the edges of the
// grid and the navigation dates from it, and internal_minical_handler turns both into elements.
// The year calendar reuses that handler by moving the context's start date from month to month and
// restoring it afterwards.
constexpr size_t kText = 256;

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 would index past the table, so it gets 31.
  if (month < 1 || month > 12) return 31;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads a fixed-width field: "20240315" at 4, width 2, gives 3. A character that is not a digit
// makes the whole result 0, and so does the end of a text that stops inside the field.
int Number(const char* text, size_t at, size_t width) {
  int v = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The date text with year, month and day replaced; the time of day kept.
void SetDate(char* out, const char* date, int year, int month, int day) {
  // The output needs kText bytes and must not be the input. For 15 April, "20240315T093000"
  // becomes "20240415T093000".
  snprintf(out, kText, "%04d%02d%02d%s", year, month, day, strlen(date) > 8 ? date + 8 : "");
}

// The date moved by `days` (negative: back) as local text.
void MoveDays(char* out, const char* date, int days) {
  char duration[32];
  // The sign is written apart from the number: -6 gives "-P0Y0M6DT0H0M0S".
  snprintf(duration, sizeof duration, "%cP0Y0M%dDT0H0M0S", days < 0 ? '-' : '+', days < 0 ? -days : days);
  // Holds exactly the 15 characters of a local date text and its terminator. If the addition
  // fails, the unmoved date is returned instead.
  char result[16] = "";
  char* text = result;
  time_t t = 0;
  if (cal_addLogicalDurationToLocalISO(duration, date, &t, &text) == 0)
    snprintf(out, kText, "%s", result);
  else
    snprintf(out, kText, "%.15s", date);
}

// The same day of the neighbouring month, or the month's last day by the date class.
void SameDayOtherMonth(char* out, const char* date, int step) {
  // The step must be 1 or -1, as the month wraps just once: December 2024 plus 1 is month 13,
  // which becomes January 2025.
  int y = Number(date, 0, 4), m = Number(date, 4, 2) + step, d = Number(date, 6, 2);
  if (m < 1) m = 12, --y;
  if (m > 12) m = 1, ++y;
  if (MonthLength(y, m) >= d) {
    SetDate(out, date, y, m, d);
    return;
  }
  // Reached when the day does not exist in the target month, such as 31 March going back. Month
  // and day come from the date class; the year is the one computed above and the time of day that
  // of the input.
  DateTime when(String(std::string(date, 15).c_str()), String("UTC"));
  if (step < 0)
    when.prevMonth();
  else
    when.nextMonth();
  std::string moved = when.toISO8601().utf8();
  SetDate(out, date, y, Number(moved.c_str(), 4, 2), Number(moved.c_str(), 6, 2));
}

// The weekday, 1 Sunday to 7 Saturday, of a date text.
int Weekday(const char* date) { return datetime_get(date, DATETIME_DAY_OF_WEEK); }

// A missing, unreadable or out-of-range preference means 1, Sunday in the numbering Weekday uses.
int FirstDayOfWeek(int slot) {
  int first = safe_atoi(cal_GetUserPref("ovkFirstDay", slot), 1);
  return first >= 1 && first <= 7 ? first : 1;
}

std::string LocalDate(time_t t, const char* zone) {
  char text[kText] = "";
  // The "Z" is a literal of the format; the time is the zone's wall clock.
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, zone);
  return text;
}

// The date attributes and day-view command of one day.
void DayCell(Document* document, Element* cell, const char* day, const char* zone, const char* view,
             int withIso, int slot) {
  char text[kText];
  // A writable copy for xml_format_datetime, cut to 15 characters so that a trailing "Z" is
  // dropped.
  snprintf(text, sizeof text, "%.15s", day);
  xml_format_datetime(cell, text, zone, withIso);
  cell->appendChild(xml_create_view_command(document, nullptr, view, day, slot));
}

// The next day's month is the month after the displayed one.
bool IntoNextMonth(const char* next, int month) { return Number(next, 4, 2) == month % 12 + 1; }

}  // namespace

namespace pageview {

std::string SelectedDay(int slot, const char* zone) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr) return "19700101T000000";
  const char* set = holder->context->startLocal;
  // Cut to 15 characters, so callers can count on the fixed positions.
  if (strlen(set) >= 15 && datetime_IsParseable(set)) return std::string(set, 15);
  const char* date = holder->user->date;
  if (strlen(date) >= 8 && datetime_IsParseable(date)) return std::string(date, 8) + "T000000";
  // The current time is stored in the context, so later uses in the same request see the same
  // moment.
  if (holder->context->now == 0) holder->context->now = time(nullptr);
  // Nine characters keep the date and the "T"; the time becomes midnight.
  return LocalDate(holder->context->now, zone).substr(0, 9) + "000000";
}

}  // namespace pageview

extern "C" {

// Each output buffer must hold kText bytes. The year and month outputs are written just when the
// element has "jump_to"; otherwise they keep what the caller put there.
int setupMonthInfo(Element* element, int slot, char* firstDay, char* lastDay, char* prevMonth,
                   char* nextMonth, char* prevYear, char* nextYear, char months[][256],
                   const char* zone) {
  std::string selected = SelectedDay(slot, zone);
  const char* date = selected.c_str();
  int y = Number(date, 0, 4), m = Number(date, 4, 2), d = Number(date, 6, 2);
  int first = FirstDayOfWeek(slot);
  // The weekday before the first one, wrapped into 1 to 7: a week from Monday (2) ends on Sunday
  // (1), one from Sunday ends on 7.
  int last = first + 6 > 7 ? first - 1 : first + 6;

  char edge[kText];
  SetDate(edge, date, y, m, 1);
  // Days from the start of the week to the 1st. With weeks from Monday and the 1st on a Sunday, 1
  // - 2 = -1 becomes 6.
  int back = Weekday(edge) - first;
  if (back < 0) back += 7;
  MoveDays(firstDay, edge, -back);
  SetDate(edge, date, y, m, MonthLength(y, m));
  // Days left to the end of the week: last day 1 (Sunday) and a month ending on Wednesday (4) give
  // -3, so 4.
  int ahead = last - Weekday(edge);
  if (ahead < 0) ahead += 7;
  MoveDays(lastDay, edge, ahead);

  SameDayOtherMonth(prevMonth, date, -1);
  SameDayOtherMonth(nextMonth, date, 1);

  bool jump = false;
  TemplateAttribute(element, "jump_to", &jump);
  if (!jump) return 0;
  SetDate(prevYear, date, y - 1, m, d);
  SetDate(nextYear, date, y + 1, m, d);
  // The day is limited to each month's length: the 31st becomes 30 April and 28 or 29 February.
  for (int k = 1; k <= 12; ++k)
    SetDate(months[k - 1], date, y, k, d <= MonthLength(y, k) ? d : MonthLength(y, k));
  return 0;
}

// Both dates must include the "T", as nine characters are kept. The block runs from the first
// second of the start day to the last second of the end day in the zone, and is stored as local
// text and as UTC.
void localtime_to_dayblock(TimeDateInfo* block, const char* startDay, const char* endDay,
                           const char* zone) {
  snprintf(block->startLocal, sizeof block->startLocal, "%.9s000000", startDay);
  snprintf(block->endLocal, sizeof block->endLocal, "%.9s235959", endDay);
  time_t start = 0, end = 0;
  calparser_datez_to_timet(block->startLocal, &start, nullptr, zone);
  calparser_datez_to_timet(block->endLocal, &end, nullptr, zone);
  calparser_strgmtime(block->startUtc, sizeof block->startUtc, "%Y%m%dT%H%M%SZ", start, zone);
  calparser_strgmtime(block->endUtc, sizeof block->endUtc, "%Y%m%dT%H%M%SZ", end, zone);
}

// Mode 1 prints a single command leading to the month view; other modes print navigation and
// "today" commands. When dayView is NULL, the day cells lead to the current page's own view.
int internal_minical_handler(Document* document, Node* node, const char* dayView, int mode, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || node == nullptr) return 0;
  auto* element = static_cast<Element*>(node);
  char* zone = getTimezone(slot);
  char firstDay[kText] = "", lastDay[kText] = "", prevMonth[kText] = "", nextMonth[kText] = "";
  char prevYear[kText] = "", nextYear[kText] = "", months[12][256] = {};
  setupMonthInfo(element, slot, firstDay, lastDay, prevMonth, nextMonth, prevYear, nextYear, months,
                 zone);
  std::string selected = SelectedDay(slot, zone);
  const char* view = holder->context->view;
  std::string page = view[0] != '\0' ? std::string(view) + ":main" : "overview";
  // May point into page, which therefore has to live until the last cell is printed.
  const char* day = dayView != nullptr ? dayView : page.c_str();

  if (mode == 1) {
    element->appendChild(xml_create_view_command(document, nullptr, "monthview:main", selected.c_str(), slot));
  } else {
    bool jump = false;
    TemplateAttribute(element, "jump_to", &jump);
    // The previous and next year and twelve numbered months replace the month-by-month commands.
    if (jump) {
      element->appendChild(xml_create_view_command(document, nullptr, page.c_str(), prevYear, slot));
      element->appendChild(xml_create_view_command(document, nullptr, page.c_str(), nextYear, slot));
      for (int k = 0; k < 12; ++k) {
        Element* c = xml_create_view_command(document, nullptr, page.c_str(), months[k], slot);
        c->setAttribute("month", k + 1);
        element->appendChild(c);
      }
    } else {
      element->appendChild(xml_create_view_command(document, nullptr, page.c_str(), prevMonth, slot));
      element->appendChild(xml_create_view_command(document, nullptr, page.c_str(), nextMonth, slot));
    }
    if (holder->context->now == 0) holder->context->now = time(nullptr);
    Element* today = xml_create_view_command(document, nullptr, page.c_str(),
                                             LocalDate(holder->context->now, zone).c_str(), slot);
    today->setAttribute("name", "today");
    element->appendChild(today);
  }

  int month = Number(selected.c_str(), 4, 2);
  char date[kText];
  snprintf(date, sizeof date, "%.15s", firstDay);
  // Six rows are enough: at most 6 leading days plus 31 make 37 cells, and six rows hold 42.
  for (int row = 0; row < 6; ++row) {
    Element* r = document->createElement("Row");
    element->appendChild(r);
    for (int k = 0; k < 7; ++k) {
      Element* t = document->createElement("Time");
      DayCell(document, t, date, zone, day, 0, slot);
      r->appendChild(t);
      // Advances the text in place, so after a row it holds the first day of the next one.
      calculateNextDay(date);
    }
    // Stops once the next row would start in the following month; for December, 12 % 12 + 1 gives
    // January. A 28-day February beginning on the first weekday takes four rows.
    if (IntoNextMonth(date, month)) break;
  }
  free(zone);
  return 0;
}

int xml_minical_handler(Document* document, Node* element, int slot) {
  return internal_minical_handler(document, element, nullptr, 0, slot);
}

int xml_yearcal_handler(Document* document, Node* node, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || document == nullptr || node == nullptr) return 0;
  ContextInfo* context = holder->context;
  char* zone = getTimezone(slot);
  // The handler called below finds its month through SelectedDay, which reads startLocal; the
  // original text is kept here and put back after the last month.
  char saved[sizeof context->startLocal];
  memcpy(saved, context->startLocal, sizeof saved);
  std::string selected = SelectedDay(slot, zone);
  // Starts at 1 January with the time of day kept. The 1st exists in every month, so changing the
  // month digits alone gives a valid date each time.
  snprintf(context->startLocal, sizeof context->startLocal, "%.4s0101%s", selected.c_str(),
           selected.c_str() + 8);
  for (int row = 0, k = 1; row < 3; ++row) {
    Element* r = document->createElement("Row");
    static_cast<Element*>(node)->appendChild(r);
    for (int col = 0; col < 4; ++col, ++k) {
      Element* mini = document->createElement("yearminical");
      char text[kText];
      snprintf(text, sizeof text, "%.15s", context->startLocal);
      xml_format_datetime(mini, text, zone, 1);
      internal_minical_handler(document, mini, "dayview:main", 1, slot);
      r->appendChild(mini);
      char month[3];
      // Prepares the month after the one just printed. After December this writes "13", which is
      // never read because the saved text is restored next.
      snprintf(month, sizeof month, "%02d", (k + 1) % 100);
      // Copies two digits without a terminator, leaving the rest of the text in place.
      memcpy(context->startLocal + 4, month, 2);
    }
  }
  memcpy(context->startLocal, saved, sizeof saved);
  free(zone);
  return 0;
}

}  // extern "C"
