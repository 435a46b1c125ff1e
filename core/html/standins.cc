// Weak versions of page-layer operations that other files of the layer define: page
// utilities, user preferences, the group view, date attributes, command texts, the page
// fetch and the week element. A strong definition elsewhere in the library replaces each.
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
#include "calescape.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calurl.h"
#include "internal/elements_internal.h"
#include "repeater.h"
#include "strarray.h"

// With C linkage the linker matches by name alone, so parameters and return type here must be kept
// equal to the strong definition by hand; a difference would not be reported at link time.
#define PAGEVIEW_WEAK extern "C" __attribute__((weak))

using namespace pageview;

namespace {

// Keeps the date and the "T", the first nine characters, and adds a clock of six digits:
// "20240131T" and "235959" give "20240131T235959".
std::string DayText(time_t t, const char* zone, const char* clock) {
  std::string text = PageTime(t, zone).substr(0, 9);
  return text + clock;
}

// The parser's return code is dropped. Starting t at 0 keeps the result defined if nothing was
// stored.
time_t LocalTime(const std::string& text, const char* zone) {
  time_t t = 0;
  calparser_datez_to_timet(text.c_str(), &t, nullptr, zone);
  return t;
}

}  // namespace

// One character that is not a digit makes the whole text invalid: "12a", "+5" and " 5" give the
// fallback. A lone "-" has no digits to reject and gives 0.
PAGEVIEW_WEAK int safe_atoi(const char* text, int fallback) {
  if (text == nullptr || text[0] == '\0') return fallback;
  const char* p = text[0] == '-' ? text + 1 : text;
  // Wraps like the int arithmetic it stands for, without its undefined overflow.
  unsigned value = 0;
  for (const char* q = p; *q != '\0'; q++) {
    if (*q < '0' || *q > '9') return fallback;
    value = value * 10u + static_cast<unsigned>(*q - '0');
  }
  // Negating while still unsigned lets "-2147483648" come out right, which a negated int could not
  // do.
  return static_cast<int>(text[0] == '-' ? 0u - value : value);
}

// Changes white space and "+" and leaves everything else, including quotes, "&" and "%", as it is:
// "a b+c" becomes "a+b%2Bc". The plus is encoded so that it cannot be taken for a space.
PAGEVIEW_WEAK void urlEncode(String& text) {
  std::string in = text.utf8(), out;
  for (char c : in) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      out += '+';
    else if (c == '+')
      out += "%2B";
    else
      out += c;
  }
  text = String(out.c_str());
}

// Both buffers need at least 12 bytes. 5459 seconds give "01" and "30"; the odd 59 seconds are
// dropped.
PAGEVIEW_WEAK void getDurationFromTime(time_t start, time_t end, char* hours, char* minutes) {
  int d = static_cast<int>(end - start);
  int h = d / 3600;
  snprintf(hours, 12, "%.2d", h);
  snprintf(minutes, 12, "%.2d", (d - h * 3600) / 60);
}

// Replaces the first eight characters in place and keeps what follows, such as a "T" and a time. A
// null or shorter text stays untouched.
PAGEVIEW_WEAK void calculateNextDay(char* date) {
  if (date == nullptr || strlen(date) < 8) return;
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = atoi(std::string(date, 4).c_str()) - 1900;
  tm.tm_mon = atoi(std::string(date + 4, 2).c_str()) - 1;
  tm.tm_mday = atoi(std::string(date + 6, 2).c_str()) + 1;
  tm.tm_hour = 12;
  // Called for its effect on tm, not for its result: it normalizes the fields, so January 32 of
  // "20240131" plus one day becomes February 1 and the text "20240201".
  timegm(&tm);
  char head[48];
  snprintf(head, sizeof head, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  // Copies eight characters without the closing zero, which would otherwise cut off the rest of
  // the caller's text.
  memcpy(date, head, 8);
}

// The end and the beginning of a local day, in the zone.
PAGEVIEW_WEAK time_t getCorrectedDtDue(time_t due, const char* firstZone, const char* secondZone) {
  // Without both zones the time is returned unchanged.
  if (firstZone == nullptr || secondZone == nullptr) return due;
  // The calendar day is read in the first zone and its last second taken in the second: midnight
  // of January 31 in the one becomes 23:59:59 of January 31 in the other.
  return LocalTime(DayText(due, firstZone, "235959"), secondZone);
}

PAGEVIEW_WEAK time_t getBeginningOfLocalDay(time_t t, const char* zone) {
  return LocalTime(DayText(t, zone, "000000"), zone);
}

PAGEVIEW_WEAK void fill_timeblock_from_ci(TimeDateInfo* block, ContextInfo* context) {
  if (block == nullptr || context == nullptr) return;
  block->now = context->now;
  snprintf(block->startUtc, sizeof block->startUtc, "%s", context->startUtc);
  snprintf(block->endUtc, sizeof block->endUtc, "%s", context->endUtc);
  snprintf(block->startLocal, sizeof block->startLocal, "%s", context->startLocal);
  snprintf(block->endLocal, sizeof block->endLocal, "%s", context->endLocal);
}

// The caller owns the result and frees it. The order is the request's tzid, the user's preference,
// the server default and a fixed zone; an identifier that is not valid falls through to the next.
PAGEVIEW_WEAK char* getTimezone(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  const char* tzid = holder != nullptr ? RequestArg(holder->user, "tzid") : nullptr;
  if (tzid != nullptr && calparser_isValidTimeZoneID(tzid)) return strdup(tzid);
  const char* pref = cal_GetUserPref("ovkTimeZone", slot);
  // Reading the first character needs no null check, because cal_GetUserPref gives "" for an unset
  // preference.
  if (pref[0] != '\0' && calparser_isValidTimeZoneID(pref)) return strdup(pref);
  char* def = timezone_getDefaultTZID();
  if (def != nullptr) return def;
  return strdup("Africa/Casablanca");
}

// The caller frees the list. The calid argument may name several calendars, so "a;b" gives two;
// without it the user's default calendar is used, or the list stays empty.
PAGEVIEW_WEAK array_t* getCurrCalids(CBUserStat* user) {
  array_t* list = nullptr;
  if (const char* calid = RequestArg(user, "calid")) {
    cal_parseutil_get_semicolon_array(calid, &list);
  } else {
    list = array_new();
    if (user != nullptr && user->defaultCalid[0] != '\0') strarray_append(list, user->defaultCalid);
  }
  // A side effect for other code: the user's calendar count follows the latest call.
  if (user != nullptr) user->currentCalCount = static_cast<int>(array_count(list));
  return list;
}

// Answers 1 just when the properties were found and acl_checkaccess returned 0, its code for
// granted. A calendar whose properties cannot be had is refused.
PAGEVIEW_WEAK int checkAccess(const char* calid, CBUserStat* user, int rights, const char* zone) {
  if (calid == nullptr || user == nullptr) return 0;
  array_t* ids = array_new();
  strarray_append(ids, calid);
  cal_comparray* props = nullptr;
  array_t* errors = nullptr;
  ac_get_calprops(zone, ids, user->acstore, 0, &props, &errors, 0, 0);
  auto* p = props != nullptr ? static_cast<CALDB_CALPROPS*>(array_elementat(props->calprops, 0))
                             : nullptr;
  int admin = user->acstore != nullptr
                  ? ac_isAdminOverrideAccessControl(user->acstore->adminflag, user->acstore->userid)
                  : 0;
  // Must come before the frees below, since p points into props.
  int granted = p != nullptr && acl_checkaccess(p, user->login, nullptr, rights, 0, admin) == 0;
  strarray_free_and_destroy(&ids);
  cal_comparray_free_and_destroy(&props);
  ac_err_FreeList(&errors);
  return granted ? 1 : 0;
}

// Orders null before any text and treats two nulls as equal; otherwise the order is that of
// strcmp.
PAGEVIEW_WEAK int stringLocate(const void* a, const void* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (b == nullptr ? 1 : -1);
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Does not return null: an unset preference or a slot without a user gives "", so callers may read
// the first character at once.
PAGEVIEW_WEAK const char* cal_GetUserPref(const char* name, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  auto* v = holder != nullptr && holder->user != nullptr
                ? static_cast<const char*>(caldict_get(holder->user->prefs, name, 1))
                : nullptr;
  return v != nullptr ? v : "";
}

PAGEVIEW_WEAK int attrlist_GetDayStart(int fallback, int slot) {
  const char* v = cal_GetUserPref("uyDayHead", slot);
  // There are two fallbacks: an unset preference gives the caller's value, while a set one that is
  // not a number gives 8.
  return v[0] == '\0' ? fallback : safe_atoi(v, 8);
}

PAGEVIEW_WEAK int attrlist_GetDayEnd(int fallback, int slot) {
  const char* v = cal_GetUserPref("uyDayTail", slot);
  return v[0] == '\0' ? fallback : safe_atoi(v, 18);
}

PAGEVIEW_WEAK int addGroupview(Document*, Element*, TimeDateInfo*, int) { return 0; }

// The list is set to null so that the caller does not go on with an old pointer.
PAGEVIEW_WEAK int print_additional_tzs(Document*, Node*, char*, array_t** zones, int) {
  if (zones != nullptr) *zones = nullptr;
  return 1;
}

// The text is rewritten in place, so its buffer needs at least 16 bytes: 15 characters and the
// closing zero.
PAGEVIEW_WEAK void xml_format_datetime(Element* element, char* datetime, const char* tzid,
                                       int with_iso) {
  if (element == nullptr || datetime == nullptr) return;
  // A text that cannot be parsed is replaced first, so the cuts below have a full date and time to
  // work on.
  if (!datetime_IsParseable(datetime)) strcpy(datetime, "19700101T000000");
  // A bare date gets midnight. Without it the substr at 9 would start beyond the end of an
  // eight-character text and throw.
  if (strlen(datetime) == 8) strcat(datetime, "T000000");
  if (with_iso) element->setAttribute("iso", datetime);
  // The cuts follow the fixed layout: "20240131T235959" gives 2024, 01, 31 and then 23, 59, 59,
  // skipping the "T" at index 8.
  const std::string t = datetime;
  element->setAttribute("year", t.substr(0, 4).c_str());
  element->setAttribute("month", t.substr(4, 2).c_str());
  element->setAttribute("date", t.substr(6, 2).c_str());
  element->setAttribute("hour", t.substr(9, 2).c_str());
  element->setAttribute("minute", t.substr(11, 2).c_str());
  element->setAttribute("seconds", t.substr(13, 2).c_str());
  element->setAttribute("dow", datetime_get(datetime, DATETIME_DAY_OF_WEEK));
  (void)tzid;
}

// The text and the time should stand for the same instant: the element itself is filled from
// datetime, the extra zones from when.
PAGEVIEW_WEAK void xml_format_datetime_plus_tzs(Document* document, Element* element, char* datetime,
                                                const char* tzid, time_t when, array_t* extra_tzids) {
  xml_format_datetime(element, datetime, tzid, 1);
  for (unsigned i = 0; i < array_count(extra_tzids); i++) {
    auto* id = static_cast<const char*>(array_elementat(extra_tzids, i));
    if (id == nullptr || id[0] == '\0') continue;
    Element* extra = document->createElement("ExtraTZ");
    extra->setAttribute("name", id);
    char text[30];
    extra->setAttribute("found", "1");
    // The same instant is written out anew for each zone, so the date may differ from the main one
    // as well as the hour.
    calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", when, id);
    xml_format_datetime(extra, text, id, 1);
    element->appendChild(extra);
  }
}

// Carries the request's own arguments over into a script call. With no size and just the default
// tab, the arguments after command and date are '&tab=1', 'extraargs', the page's time and two
// empty texts.
PAGEVIEW_WEAK void popup_command_string(const char* command, const char* date, int slot, int width,
                                        int height, const char* extra, int noTab, int window,
                                        String& out) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  std::string a;
  if (!noTab) a += "&tab=" + std::string(RequestArg(user, "tab") != nullptr ? CommandValue(RequestArg(user, "tab")) : "1");
  if (const char* uid = RequestArg(user, "uid")) {
    a += "&uid=" + CommandValue(uid);
    // The rid goes along with a uid; by itself it is left out.
    if (const char* rid = RequestArg(user, "rid")) a += "&rid=" + CommandValue(rid);
  }
  if (const char* group = RequestArg(user, "group")) a += "&group=" + CommandValue(group);
  if (const char* calid = RequestArg(user, "calid")) a += "&calid=" + CommandValue(calid);
  if (const char* tzid = RequestArg(user, "tzid")) a += "&tzid=" + CommandValue(tzid);
  // Appended as it stands, so the caller must have encoded the values in it.
  if (extra != nullptr) a += std::string("&") + extra;
  std::string text = std::string("javascript:parent.newPopupCommand('") +
                     (command != nullptr && command[0] != '\0' ? command : "overview:main") + "','" +
                     (date != nullptr ? date : "") + "','" + a + "','extraargs','" +
                     std::to_string(holder != nullptr ? static_cast<long>(holder->context->now) : 0L) + "'";
  // The script takes the height first: width 400 and height 300 give ",'300','400'". Unless both
  // are above zero, two empty texts hold the places so that a following 'true' keeps its position.
  if (width > 0 && height > 0)
    text += ",'" + std::to_string(height) + "','" + std::to_string(width) + "'";
  else
    text += ",'',''";
  if (window) text += ",'true'";
  text += ")";
  out = String(text.c_str());
}

// A new element is made when none is given, but it is not attached to the tree; the caller appends
// the returned one.
PAGEVIEW_WEAK Element* xml_create_popup_command(Document* document, Element* element,
                                                const char* command, const char* date, int slot,
                                                int width, int height, const char* extra, int noTab,
                                                int window) {
  if (element == nullptr) element = document->createElement("command");
  String text;
  popup_command_string(command, date, slot, width, height, extra, noTab, window, text);
  urlEncode(text);
  element->appendChild(document->createTextNode(text));
  return element;
}

PAGEVIEW_WEAK Element* textCommandFromString(String text, Document* document, Element* element) {
  if (element == nullptr) element = document->createElement("command");
  // The text came by value, so encoding it here leaves the caller's string alone.
  urlEncode(text);
  element->appendChild(document->createTextNode(text));
  return element;
}

// Unlike the popup command, the text is not passed through urlEncode, and the group is used just
// when there is no calid.
PAGEVIEW_WEAK Element* xml_create_view_command(Document* document, Element* element,
                                               const char* view, const char* date, int slot) {
  if (element == nullptr) element = document->createElement("command");
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder != nullptr ? holder->user : nullptr;
  std::string text = std::string("javascript:parent.jmain.newViewCommand('") +
                     (view != nullptr && view[0] != '\0' ? view : "overview") + "','" +
                     CommandValue(date) + "','true'";
  if (const char* calid = RequestArg(user, "calid"))
    text += ",'calid','" + CommandValue(calid) + "'";
  else if (const char* group = RequestArg(user, "group"))
    text += ",'group','" + CommandValue(group) + "'";
  text += ")";
  element->appendChild(document->createTextNode(text.c_str()));
  return element;
}

// Earlier results in components and errors are freed before the new fetch, so both must hold null
// or a valid list on entry. With no holder or range they stay as they were and 0 is returned.
PAGEVIEW_WEAK int html_fetch_data(TimeDateInfo* range, cal_comparray** components, array_t** errors,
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

PAGEVIEW_WEAK int xml_weekcal_handler(Document* document, Node* element, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  // Weeks in another format are left alone, and the walk continues.
  if (holder == nullptr || TemplateAttribute(element, "format") != "optimize") return 0;
  CBUserStat* user = holder->user;
  char* zone = getTimezone(slot);
  // Fills in the time for a context in which the page pipeline has not set it yet.
  if (holder->context->now == 0) holder->context->now = time(nullptr);
  char day[32];
  // The user's date is used when it parses, cut to its eight digits; otherwise the week is that of
  // the current day in the zone.
  if (datetime_IsParseable(user->date) && strlen(user->date) >= 8)
    snprintf(day, sizeof day, "%.8sT000000", user->date);
  else
    snprintf(day, sizeof day, "%s", DayText(holder->context->now, zone, "000000").c_str());
  // The number of days back to the first day of the week. With day 4 and first day 2 it is 2; with
  // day 1 and first day 2 it is 6, where adding 7 keeps the remainder from going negative.
  int back = (datetime_get(day, DATETIME_DAY_OF_WEEK) - safe_atoi(cal_GetUserPref("ovkFirstDay", slot), 1) + 7) % 7;
  // Counting back from noon keeps the date right when the clocks change in between: a day of 23 or
  // 25 hours moves the result by an hour, which from midnight could land on the wrong date.
  time_t noon = LocalTime(std::string(day, 9) + "120000", zone) - back * 86400L;
  snprintf(day, sizeof day, "%s", DayText(noon, zone, "000000").c_str());
  bool busy = false;
  // What counts is whether the attribute is there, not its value.
  TemplateAttribute(element, "showbusylist", &busy);
  optimizedWeekCalOutput(document, element, day, zone, TemplateAttribute(element, "option") == "dates",
                         slot, busy ? 1 : 0);
  free(zone);
  return 0;
}
