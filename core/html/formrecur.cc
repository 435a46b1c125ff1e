// The recurrence dialog: one recurrence rule from the dialog's fields, and the reload
// of the editor that opened it. Every part of a rule is written from a checked value
// (a frequency word, a weekday code, a number in its range), never from request text.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>

#include "calparser_time.h"
#include "formconv.h"
#include "formhandlers.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "strarray.h"

namespace {

// Sunday comes first, so the index is the day number less one; setRepetitionTimes relies on this
// order for the week start.
const char* const kWeekdays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// The number of a whole-number field within [low, high] (0 excluded when no_zero);
// false when the field is not given, is no number, is the fallback or lies outside.
bool Number(_CALDICT* args, const char* name, int fallback, int low, int high, bool no_zero,
            int* out) {
  const char* text = form_given(args, name);
  if (text == nullptr) return false;
  // The fallback doubles as the sign for "no number", so a request that sends that very value is
  // refused too. For COUNT and INTERVAL it is -1, below their range, and hides no usable value.
  int n = safe_atoi(text, fallback);
  if (n == fallback || n < low || n > high || (no_zero && n == 0)) return false;
  *out = n;
  return true;
}

bool IsWeekday(const char* text, size_t length) {
  // The length is tested first because an item inside a list has no terminator of its own:
  // comparing two characters alone would accept "MONDAY" as "MO". Lower case codes are refused.
  if (length != 2) return false;
  for (const char* day : kWeekdays)
    if (strncmp(text, day, 2) == 0) return true;
  return false;
}

// A list of weekday codes separated by ","; empty when any item is no weekday code.
std::string WeekdayList(const char* text) {
  if (text == nullptr || text[0] == '\0') return "";
  std::string out;
  const char* p = text;
  while (true) {
    const char* comma = strchr(p, ',');
    size_t length = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
    // One bad item refuses the whole list, and an empty item counts as bad: "MO,,WE" and "MO,"
    // both give "". The codes keep the order and the repeats of the request.
    if (!IsWeekday(p, length)) return "";
    if (!out.empty()) out += ',';
    out.append(p, 2);
    if (comma == nullptr) return out;
    p = comma + 1;
  }
}

// "FREQ=<freq>;INTERVAL=<n>" for pattern "1" (n 1) or "3" (the form's interval); empty
// when the pattern gives no rule.
std::string FrequencyPart(_CALDICT* args, const char* field, const char* freq) {
  const char* pattern = form_given(args, field);
  if (pattern == nullptr) return "";
  if (strcmp(pattern, "1") == 0) return std::string("FREQ=") + freq + ";INTERVAL=1";
  int interval = 0;
  if (strcmp(pattern, "3") == 0 && Number(args, "INTERVAL", -1, 1, INT_MAX, true, &interval))
    return std::string("FREQ=") + freq + ";INTERVAL=" + std::to_string(interval);
  return "";
}

// Appends the range and stores the rule on the component.
int Finish(int slot, form_command_context* context, CALDB_COMPONENT* component,
           const std::string& rule) {
  // An empty rule stops before setRRule, which would otherwise drop the rules the component
  // already has.
  if (rule.empty()) return 0;
  // Must be a heap copy: setRepetitionTimes frees the string it is given and puts a longer one in
  // its place, so text may point elsewhere after the call.
  char* text = strdup(rule.c_str());
  if (text == nullptr) return 0;
  setRepetitionTimes(&text, slot, context);
  setRRule(component, text);
  free(text);
  return 0;
}

// A leading decimal number as "%ld" reads it; false when the text begins otherwise.
bool LeadingNumber(const char* text, long* out) {
  char* end = nullptr;
  // Trailing text is ignored, so "12abc" reads as 12. A number too large for long becomes the
  // largest or smallest long, which the range tests of both callers then refuse.
  long n = strtol(text, &end, 10);
  if (end == text) return false;
  *out = n;
  return true;
}

// The start of the component as the dialog gives it: false when a given part does not
// begin with a number (the check is then skipped); *valid says whether the date, or
// the date and time, is one the parser accepts.
bool StartChecked(_CALDICT* args, bool* valid) {
  struct Part {
    const char* name;
    long value;
  } parts[] = {{"ccyy", 0}, {"mm", 0}, {"dd", 0}, {"hr", 0}, {"mn", 0}};
  bool allday = [&] {
    const char* a = form_given(args, "allday");
    return a != nullptr && strcmp(a, "1") == 0;
  }();
  // An all-day entry uses the date parts only; hour and minute stay 0 and pass the range tests
  // below.
  size_t used = allday ? 3 : 5;
  for (size_t i = 0; i < used; ++i) {
    auto* text = static_cast<const char*>(caldict_get(args, parts[i].name, 0));
    // A part that is not sent keeps the value 0 and does not end the check; the parser then judges
    // the date with that 0 in it.
    if (text != nullptr && !LeadingNumber(text, &parts[i].value)) return false;
  }
  long hour = parts[3].value;
  if (!allday) {
    auto* pm = static_cast<const char*>(caldict_get(args, "pm", 0));
    if (pm != nullptr && strcmp(pm, "0") != 0 && hour != 12) hour += 12;
  }
  char text[64];
  // The limits keep the year to four digits and the other parts to two, so the fixed-width text
  // keeps its layout and fits the buffer. Whether the date exists is left to the parser.
  if (parts[0].value < 0 || parts[0].value > 9999 || parts[1].value < 0 || parts[1].value > 99 ||
      parts[2].value < 0 || parts[2].value > 99 || hour < 0 || hour > 99 || parts[4].value < 0 ||
      parts[4].value > 99) {
    *valid = false;
    return true;
  }
  if (allday)
    snprintf(text, sizeof text, "%04ld%.2ld%.2ld", parts[0].value, parts[1].value, parts[2].value);
  else
    snprintf(text, sizeof text, "%04ld%.2ld%.2ldT%.2ld%.2ld00", parts[0].value, parts[1].value,
             parts[2].value, hour, parts[4].value);
  int y, m, d, h, mi, s, date_only;
  *valid = calparser_validate_isodate(text, &y, &m, &d, &h, &mi, &s, &date_only) == 0;
  return true;
}

// ";UNTIL=<UTC>" for the last second of the chosen day in the user's zone; empty when a
// part is missing or the day is not a date.
std::string UntilPart(int slot, _CALDICT* args) {
  const char* mm = form_given(args, "untilmm");
  const char* dd = form_given(args, "untildd");
  const char* yy = form_given(args, "untilccyy");
  if (mm == nullptr || dd == nullptr || yy == nullptr) return "";
  long month = 0, day = 0, year = 0;
  if (!LeadingNumber(mm, &month) || !LeadingNumber(dd, &day) || !LeadingNumber(yy, &year))
    return "";
  if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99) return "";
  char local[32];
  // Ends the chosen day at 23:59:59 local time, so an occurrence at any hour of that day is still
  // included. In a zone five hours behind UTC, 31 January 2024 gives ";UNTIL=20240201T045959Z".
  snprintf(local, sizeof local, "%04ld%.2ld%.2ldT235959", year, month, day);
  int y, m, d, h, mi, s, date_only;
  // The day is checked before the conversion, so a date such as 30 February yields no UNTIL
  // instead of a shifted day.
  if (calparser_validate_isodate(local, &y, &m, &d, &h, &mi, &s, &date_only) != 0) return "";
  char* tzid = getTimezone(slot);
  time_t t = 0;
  int rc = calparser_datez_to_timet(local, &t, nullptr, tzid);
  free(tzid);
  if (rc != 0) return "";
  char utc[32] = "";
  calparser_strgmtime(utc, sizeof utc, "%Y%m%dT%H%M%SZ", t, nullptr);
  // The UTC text is checked again before it enters the rule, because the shift to UTC can move the
  // day and even the year.
  if (calparser_validate_isodate(utc, &y, &m, &d, &h, &mi, &s, &date_only) != 0) return "";
  return std::string(";UNTIL=") + utc;
}

// A task wins over an event when the page has both, and the last one in the list is taken. The
// pointer leads into the page's own entry, so it must not be freed.
CALDB_COMPONENT* ComponentOf(ContextInfo* page) {
  if (array_count(page->tasks) > 0)
    return &static_cast<CALDB_VTODO*>(array_last_element(page->tasks))->comp;
  if (array_count(page->events) > 0)
    return &static_cast<CALDB_VEVENT*>(array_last_element(page->events))->comp;
  return nullptr;
}

}  // namespace

extern "C" {

// The first field present decides, in the order weekly, monthly, yearly, daily; a request with two
// of them follows only the earlier one. The result is 0 in each case, as the handlers return
// nothing else.
int Recurrence_Dialog_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || context == nullptr) return 0;
  CALDB_COMPONENT* component = ComponentOf(holder->context);
  if (component == nullptr) return 0;
  _CALDICT* args = context->arguments;
  if (form_given(args, "WEEKLY") != nullptr)
    return handleWeeklyRecurrence(slot, context, component);
  if (form_given(args, "MONTHLY") != nullptr)
    return handleMonthlyRecurrence(slot, context, component);
  if (form_given(args, "YEARLY") != nullptr)
    return handleYearlyRecurrence(slot, context, component);
  if (form_given(args, "DAILY") != nullptr) return handleDailyRecurrence(slot, context, component);
  return 0;
}

int handleDailyRecurrence(int slot, form_command_context* context, CALDB_COMPONENT* component) {
  if (context == nullptr) return 0;
  _CALDICT* args = context->arguments;
  const char* pattern = form_given(args, "DAILY");
  if (pattern == nullptr) return 0;
  std::string rule;
  // Pattern "2" is the weekday choice, handled here because FrequencyPart knows only "1" and "3".
  // With chosen days the rule becomes a weekly one: "BYDAY=MO,WE" gives "FREQ=WEEKLY;BYDAY=MO,WE".
  if (strcmp(pattern, "2") == 0) {
    const char* byday = form_given(args, "BYDAY");
    if (byday == nullptr) {
      rule = "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;INTERVAL=1";
    } else {
      // The dialog sends the weekday part whole ("BYDAY=MO,WE"); the codes alone count.
      if (strncmp(byday, "BYDAY=", 6) == 0) byday += 6;
      std::string days = WeekdayList(byday);
      // A list that is given but bad ends the command with the stored rules unchanged; it does not
      // fall back to Monday to Friday.
      if (days.empty()) return 0;
      rule = "FREQ=WEEKLY;BYDAY=" + days;
    }
  } else {
    rule = FrequencyPart(args, "DAILY", "DAILY");
  }
  return Finish(slot, context, component, rule);
}

int handleWeeklyRecurrence(int slot, form_command_context* context, CALDB_COMPONENT* component) {
  if (context == nullptr) return 0;
  _CALDICT* args = context->arguments;
  std::string rule = FrequencyPart(args, "WEEKLY", "WEEKLY");
  if (rule.empty()) return 0;
  std::string days;
  // Each day arrives in its own field whose name begins with "BYDAY_", so the whole dictionary is
  // walked. The codes follow dictionary order, and a bad value is skipped alone, unlike in
  // WeekdayList.
  for (int i = 0; i < caldict_length(args); ++i) {
    char* name = nullptr;
    auto* value = static_cast<const char*>(caldict_get_indexed(args, i, &name, nullptr));
    if (name == nullptr || strncmp(name, "BYDAY_", 6) != 0 || value == nullptr) continue;
    if (!IsWeekday(value, strlen(value))) continue;
    if (!days.empty()) days += ',';
    days += value;
  }
  // Without any day the rule has no BYDAY, and by the iCalendar rules the weekday then comes from
  // the start of the event.
  if (!days.empty()) rule += ";BYDAY=" + days;
  return Finish(slot, context, component, rule);
}

namespace {

// The by-parts that monthly and yearly rules share: the day of the month, or a
// positioned weekday.
std::string MonthDayPart(_CALDICT* args) {
  int day = 0;
  if (!Number(args, "BYMONTHDAY", -1, -31, 31, true, &day)) return "";
  // Days up to 28, and the negative ones counted from the month's end, are written as they are.
  if (day <= 28) return ";BYMONTHDAY=" + std::to_string(day);
  // Days 29 to 31 are missing in some months, and a plain BYMONTHDAY would skip those months.
  // Listing the candidates and taking the last with BYSETPOS=-1 avoids that: for 30 the list is
  // 28,29,30, which gives 30 in April and 28 in a February of 28 days.
  std::string part = ";BYMONTHDAY=28,29";
  if (day >= 30) part += ",30";
  if (day == 31) part += ",31";
  return part + ";BYSETPOS=-1";
}

bool Position(_CALDICT* args, int* position) {
  return Number(args, "BYSETPOS", -10, -366, 366, true, position);
}

}  // namespace

int handleMonthlyRecurrence(int slot, form_command_context* context, CALDB_COMPONENT* component) {
  if (context == nullptr) return 0;
  _CALDICT* args = context->arguments;
  std::string rule = FrequencyPart(args, "MONTHLY", "MONTHLY");
  if (rule.empty()) return 0;
  const char* how = form_given(args, "bymonthrule");
  // When the chosen by-part is missing or out of range, the rule is still stored with its
  // frequency and interval alone.
  if (how != nullptr && strcmp(how, "BYMONTHDAY") == 0) {
    rule += MonthDayPart(args);
  } else if (how != nullptr && strcmp(how, "BYDAY") == 0) {
    int position = 0;
    std::string days = WeekdayList(form_given(args, "BYDAY"));
    if (!days.empty() && Position(args, &position)) {
      const std::string pos = std::to_string(position);
      // These three sets are compared as text, so the order of the codes counts. For them BYSETPOS
      // picks from the whole set: "MO,TU,WE,TH,FR" with position -1 means the last working day of
      // the month.
      if (days == "SU,MO,TU,WE,TH,FR,SA" || days == "MO,TU,WE,TH,FR" || days == "SU,SA")
        rule += ";BYDAY=" + days + ";BYSETPOS=" + pos;
      else if (days.size() == 2 && position >= -53 && position <= 53)
        rule += ";BYDAY=" + pos + days;
    }
  }
  return Finish(slot, context, component, rule);
}

int handleYearlyRecurrence(int slot, form_command_context* context, CALDB_COMPONENT* component) {
  if (context == nullptr) return 0;
  _CALDICT* args = context->arguments;
  std::string rule = FrequencyPart(args, "YEARLY", "YEARLY");
  if (rule.empty()) return 0;
  const char* how = form_given(args, "bymonthrule");
  int day = 0, month = 0, position = 0;
  if (how != nullptr && strcmp(how, "BYMONTHDAY") == 0) {
    // Day and month are added together or not at all; a field that fails leaves the plain yearly
    // rule.
    if (Number(args, "BYMONTHDAY", -1, -31, 31, true, &day) &&
        Number(args, "BYMONTH", -1, 1, 12, false, &month))
      rule += ";BYMONTHDAY=" + std::to_string(day) + ";BYMONTH=" + std::to_string(month);
  } else if (how != nullptr && strcmp(how, "BYDAY") == 0) {
    std::string days = WeekdayList(form_given(args, "BYDAY"));
    // The month comes from BYDAY_MONTH here and from BYMONTH in the branch above, so each choice
    // reads its own field. Position 1 with "MO" and month 9 gives
    // ";BYDAY=MO;BYSETPOS=1;BYMONTH=9", the first Monday of September.
    if (!days.empty() && Position(args, &position) &&
        Number(args, "BYDAY_MONTH", -1, 1, 12, false, &month))
      rule += ";BYDAY=" + days + ";BYSETPOS=" + std::to_string(position) +
              ";BYMONTH=" + std::to_string(month);
  }
  return Finish(slot, context, component, rule);
}

// *rule must be a heap string, since it is freed and replaced. If the longer copy can't be made,
// the old text stays valid and is still the caller's to free.
int setRepetitionTimes(char** rule, int slot, form_command_context* context) {
  if (rule == nullptr || *rule == nullptr) return 0;
  std::string text = *rule;
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder != nullptr && holder->user != nullptr) {
    int first = safe_atoi(cal_GetUserPref("ovkFirstDay", slot), -1);
    // The preference counts from 1 for Sunday, so 2 gives ";WKST=MO". Anything outside 1 to 7
    // leaves the week start out.
    if (first >= 1 && first <= 7) text += std::string(";WKST=") + kWeekdays[first - 1];
  }
  _CALDICT* args = context != nullptr ? context->arguments : nullptr;
  bool valid = true;
  // A start the parser refuses drops the range, and the rule is stored without an end. When
  // StartChecked returns false the check was skipped, and the range is still read.
  if (args != nullptr && StartChecked(args, &valid) && !valid) args = nullptr;
  const char* range = args != nullptr ? form_given(args, "range") : nullptr;
  // COUNT and UNTIL are alternatives, as iCalendar forbids both in one rule. A missing or unknown
  // range, or a bad count, adds neither.
  if (range != nullptr && strcmp(range, "COUNT") == 0) {
    int count = 0;
    if (Number(args, "COUNT", -1, 1, INT_MAX, true, &count))
      text += ";COUNT=" + std::to_string(count);
  } else if (range != nullptr && strcmp(range, "UNTIL") == 0) {
    text += UntilPart(slot, args);
  }
  char* longer = strdup(text.c_str());
  if (longer == nullptr) return 0;
  free(*rule);
  *rule = longer;
  return 0;
}

void setRRule(CALDB_COMPONENT* component, const char* rule) {
  if (component == nullptr || rule == nullptr) return;
  // Replaces every earlier rule, so the component ends with one at most. If the new array can't be
  // made, it is left with none.
  strarray_free_and_destroy(&component->rrules);
  component->rrules = strarray_new();
  if (component->rrules != nullptr) strarray_append(component->rrules, rule);
}

// Leaves the component alone: it only packs the dialog's state into the address that reloads the
// editor, and returns 2 once the script is pending. A missing type gives the view ":main".
int Recurrence_Update_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  _CALDICT* args = context->arguments;
  const char* type = form_given(args, "type");
  std::string view = std::string(type != nullptr ? type : "") + ":main";
  std::string pairs;
  auto add = [&pairs](const char* name, const char* value) {
    char* pair = form_pair(name, value);
    if (pair != nullptr) pairs += pair;
    free(pair);
  };
  if (const char* prev = form_given(args, "prevView")) add("prevView", prev);
  if (context->fileResult != 0) add("error", std::to_string(context->fileResult).c_str());
  const char* repeater = form_given(args, "REPEATER");
  add("currSelection", repeater != nullptr ? repeater : "2");
  static const char* const kDates[2][3] = {{"mm", "dd", "ccyy"},
                                           {"untilmm", "untildd", "untilccyy"}};
  for (const auto& date : kDates) {
    // A date travels only when all three of its parts are given, so the reloaded page never gets
    // half a date. The start and the until date are judged separately.
    if (form_given(args, date[0]) && form_given(args, date[1]) && form_given(args, date[2]))
      for (const char* name : date) add(name, form_given(args, name));
  }
  if (const char* count = form_given(args, "COUNT")) add("COUNT", count);
  if (const char* range = form_given(args, "range")) add("range", range);
  char* address = form_reload_address(slot, args, view.c_str(), 0, nullptr, pairs.c_str());
  if (address == nullptr) return 0;
  form_pending_script(slot, context, "document.location='", address, "';\n");
  free(address);
  return 2;
}

}  // extern "C"
