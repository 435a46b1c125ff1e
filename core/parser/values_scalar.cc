// Property values: integers, keyword values, date-times and the lists of texts,
// dates and periods of events, todos, alarms and time zones.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "calargs.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calparser_values.h"
#include "internal/parser_log.h"
#include "iso8601.h"
#include "strarray.h"

namespace icalread {
namespace {

int AddCopy(array_t** list, const char* text) {
  if (list == nullptr) return 1;
  if (*list == nullptr) *list = strarray_new();
  if (*list == nullptr) return 3;
  return strarray_append(*list, text ? text : "") < 0 ? 3 : 0;
}

// The first max characters of text.
std::string Cut(const char* text, size_t max) {
  std::string s(text);
  if (s.size() > max) s.resize(max);
  return s;
}

int StoreNoZone(time_t* out, CALDB_COMPONENT* head, int is_start, const char* text, size_t cut) {
  if (out == nullptr || text == nullptr) return 1;
  std::string s = Cut(text, cut);
  int rc = calparser_datez_to_timet(s.c_str(), out, nullptr, nullptr);
  // Eight characters, such as 20240105, are a date without a time, and this is recorded on the
  // component for its start or its end. An existing mark is not cleared when the value has a time,
  // and head may be null when there is no component to mark.
  if (s.size() == 8 && (rc == 0 || rc == 2) && head != nullptr) {
    if (is_start)
      head->flags.startdate = 1;
    else
      head->flags2 |= CALDB_FLAGS2_ENDDATE;
  }
  return rc;
}

// Through a zone defined in the same stream; false when it defines none of that id.
bool StoreInStreamZone(time_t* out, const char* text, const char* tzid, const array_t* zones) {
  // True says that the stream defines the zone, not that the text was well formed; the caller then
  // looks no further. The id is matched without regard to case.
  CAL_VTIMEZONE* zone = array_findTimeZone(tzid, zones);
  if (zone == nullptr) return false;
  *out = CAL_VTIMEZONE_DateTimeApplyTimeZone(text, zone);
  return true;
}

// Splits text[0..length) at ","; every non-empty item is handed to fn.
template <class Fn>
int ForEachCommaItem(const char* text, int length, Fn fn) {
  // The length limits how far text is read, so it need not end in a null byte there, and a
  // negative length reads nothing. Result codes are combined with OR: a failed item does not stop
  // the later ones, and the sum is 0 just when they all succeed.
  if (text == nullptr) return 1;
  std::string part(text, strnlen(text, length < 0 ? 0 : static_cast<size_t>(length)));
  char** items = nullptr;
  int count = 0;
  if (cal_parseutil_get_comma_list(part.c_str(), &items, &count) != 0) return 3;
  int rc = 0;
  for (int i = 0; i < count; ++i)
    if (items[i] != nullptr && items[i][0] != '\0') rc |= fn(items[i]);
  cal_parseutil_free_char_list(&items, count);
  return rc;
}

}  // namespace
}  // namespace icalread

using namespace icalread;

extern "C" {

// Reports 0 even for bad input and then leaves *out alone, so the caller's earlier value stands.
// The text must fill the stated length: "12" with a length of 5 is ignored because strnlen gives
// 2.
int calparser_storeIntegerProperty(int32_t* out, const char* text, int length, void*) {
  int value = 0;
  if (out != nullptr && text != nullptr && length > 0 &&
      static_cast<int>(strnlen(text, static_cast<size_t>(length))) == length &&
      cal_time_atoi_size(text, length, &value) == 0)
    *out = value;
  return 0;
}

int calparser_populateEventPriorityProp(CALDB_COMPONENT* head, const char* text, int length,
                                        void*) {
  if (head == nullptr || text == nullptr || length <= 0) return 1;
  int value = 0;
  if (static_cast<int>(strnlen(text, static_cast<size_t>(length))) != length ||
      cal_time_atoi_size(text, length, &value) != 0)
    return 1;
  // The mask keeps the low four bits: 5 is stored as 5, while 16 becomes 0.
  head->flags.priority = static_cast<uint16_t>(value & 0xf);
  return 0;
}

int calparser_populateTodoPriorityProp(CALDB_COMPONENT* head, const char* text, int length,
                                       void* scratch) {
  return calparser_populateEventPriorityProp(head, text, length, scratch);
}

int calparser_populateEventStatusProp(CALDB_COMPONENT* head, iCal_Token_t code) {
  if (head == nullptr) return 1;
  switch (code) {
    case ICAL_CONFIRMED: head->flags.status = CALPARSER_STATUS_CONFIRMED; return 0;
    case ICAL_CANCELLED: head->flags.status = CALPARSER_STATUS_CANCELLED; return 0;
    case ICAL_TENTATIVE: head->flags.status = CALPARSER_STATUS_TENTATIVE; return 0;
    default: head->flags.status = CALPARSER_STATUS_CONFIRMED; return 2;
  }
}

int calparser_populateTodoStatusProp(CALDB_COMPONENT* head, iCal_Token_t code) {
  if (head == nullptr) return 1;
  switch (code) {
    case ICAL_NEEDS_ACTION: head->flags.status = CALPARSER_STATUS_NEEDSACTION; return 0;
    case ICAL_COMPLETED: head->flags.status = CALPARSER_STATUS_COMPLETED; return 0;
    case ICAL_CANCELLED: head->flags.status = CALPARSER_STATUS_CANCELLED; return 0;
    case ICAL_IN_PROCESS: head->flags.status = CALPARSER_STATUS_INPROCESS; return 0;
    default: head->flags.status = CALPARSER_STATUS_NEEDSACTION; return 2;
  }
}

int calparser_populateTranspProp(CALDB_COMPONENT* head, iCal_Token_t code) {
  if (head == nullptr) return 1;
  // Codes other than TRANSPARENT clear the bit, so a repeated property can undo an earlier one.
  // The cast brings the inverted mask back from int to the 16 bits of the flags.
  if (code == ICAL_TRANSPARENT)
    head->flags2 |= CALDB_FLAGS2_TRANSP;
  else
    head->flags2 &= static_cast<uint16_t>(~CALDB_FLAGS2_TRANSP);
  return 0;
}

int calparser_populateActionProp(int32_t* action, iCal_Token_t code) {
  if (action == nullptr) return 1;
  switch (code) {
    case ICAL_AUDIO: *action = 1; break;
    case ICAL_DISPLAY: *action = 2; break;
    case ICAL_PROCEDURE: *action = 3; break;
    case ICAL_X_KTLV_FLASHING: *action = 4; break;
    // An unrecognised action is stored as 0 and is not an error.
    default: *action = 0; break;
  }
  return 0;
}

// There is no component argument here, so a date without a time is converted but not marked as
// one.
int calparser_storeDateTimePropertyNoTimeZones(time_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return 1;
  return calparser_datez_to_timet(Cut(text, 17).c_str(), out, nullptr, nullptr);
}

int calparser_storeDateTimeOrDatePropertyNoTimeZones(time_t* out, CALDB_COMPONENT* head,
                                                     int is_start, const char* text) {
  // Sixteen characters hold the full UTC form 20240105T093000Z; what follows is cut off before the
  // conversion.
  return StoreNoZone(out, head, is_start, text, 16);
}

int calparser_storeTodoDateTimeOrDatePropertyNoTimeZones(time_t* out, CALDB_COMPONENT* head,
                                                         int is_start, const char* text) {
  return StoreNoZone(out, head, is_start, text, 17);
}

// The component and is_start matter just when there is no tzid; with one, the time is stored and
// no date mark is set.
int calparser_storeDateTimeOrDateProperty(time_t* out, CALDB_COMPONENT* head, int is_start,
                                          const char* text, const char* tzid,
                                          const array_t* zones) {
  if (tzid == nullptr) return calparser_storeDateTimeOrDatePropertyNoTimeZones(out, head, is_start, text);
  if (out == nullptr || text == nullptr) return 1;
  // A zone defined in the stream comes before a table zone of the same id, so the sender's own
  // rules are the ones applied.
  if (StoreInStreamZone(out, text, tzid, zones)) return 0;
  int rc = calparser_datez_to_timet(text, out, nullptr, tzid);
  ICALREAD_LOG(QZLOG_DEBUG, "%s: TZID of %s for date/time of %s.", kLogName, tzid, text);
  return rc;
}

int calparser_storeTodoDateTimeOrDateProperty(time_t* out, CALDB_COMPONENT* head, int is_start,
                                              const char* text, const char* tzid,
                                              const array_t* zones) {
  // Unlike the event version, an id that the stream does not define is not looked up elsewhere;
  // the text is then read as if it had no zone.
  if (tzid != nullptr && out != nullptr && text != nullptr &&
      StoreInStreamZone(out, text, tzid, zones))
    return 0;
  return calparser_storeTodoDateTimeOrDatePropertyNoTimeZones(out, head, is_start, text);
}

int calparser_populate_DateTimeList(array_t** list, const char* text, const array_t* zones,
                                    const char* tzid) {
  if (list == nullptr) return 1;
  if (*list == nullptr) *list = array_new();
  if (*list == nullptr) return 3;
  if (text == nullptr) return 0;
  char** items = nullptr;
  int count = 0;
  if (cal_parseutil_get_semicolon_list(text, &items, &count) != 0) return 3;
  for (int i = 0; i < count; ++i) {
    // Starting from 0 for each item means that a conversion which writes nothing is dropped by the
    // test below, as are moments at or before the start of 1970.
    time_t t = 0;
    if (items[i] == nullptr) continue;
    calparser_storeDateTimeOrDateProperty(&t, nullptr, 0, items[i], tzid, zones);
    // The time is stored in the pointer value itself, the same form in which the crossover lists
    // are read. Readers cast it back, and the elements must not be freed.
    if (t > 0) array_append(*list, reinterpret_cast<void*>(static_cast<intptr_t>(t)));
  }
  cal_parseutil_free_char_list(&items, count);
  return 0;
}

// A rule stays one string in capitals, so freq=weekly;byday=mo,tu becomes FREQ=WEEKLY;BYDAY=MO,TU.
// It is not split, because commas are part of its syntax.
int calparser_storeRecurrencePropertyToVector(array_t** list, const char* text) {
  if (text == nullptr) return 1;
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return AddCopy(list, upper.c_str());
}

// When the text holds no items the list is not created, so *list can still be null after a result
// of 0.
int calparser_storeRecurDateTimePropertyToVector(array_t** list, const char* text, int length) {
  if (list == nullptr) return 1;
  return ForEachCommaItem(text, length, [&](const char* item) { return AddCopy(list, item); });
}

int calparser_storeRecurDateTimePeriodPropertyToVector(array_t** dates, array_t** periods,
                                                       const char* text, int length) {
  if (dates == nullptr || periods == nullptr) return 1;
  return ForEachCommaItem(text, length, [&](const char* item) {
    // The text of an item goes into dates even when it is a period; 20240105T090000Z/PT1H ends up
    // in both lists. Something that looks like a period but does not parse or is not valid stays
    // in dates alone, without an error.
    int rc = AddCopy(dates, item);
    if (!cal_time_MightBePeriodString(item)) return rc;
    CAL_TIME_PERIOD* period = cal_time_NewPeriod(item);
    if (period == nullptr) return rc;
    if (!cal_time_IsValidPeriod(period)) {
      cal_time_DestroyPeriod(&period);
      return rc;
    }
    if (*periods == nullptr) *periods = array_new();
    if (*periods == nullptr) {
      cal_time_DestroyPeriod(&period);
      return 3;
    }
    // The periods list now owns the period, which is why the other exits destroy it and this one
    // does not.
    array_append(*periods, period);
    return rc;
  });
}

int calparser_populate_commaListArray(array_t** list, const char* text) {
  if (list == nullptr || text == nullptr) return 1;
  char** items = nullptr;
  int count = 0;
  if (cal_parseutil_get_comma_list(text, &items, &count) != 0) return 3;
  int rc = 0;
  // No item is filtered out here, unlike in the date lists: a null item is stored as an empty
  // string, which keeps positions in step with the split text.
  for (int i = 0; i < count; ++i) rc |= AddCopy(list, items[i]);
  cal_parseutil_free_char_list(&items, count);
  return rc;
}

int calparser_addCalAddressListToList(array_t** list, const char* text) {
  if (list == nullptr || text == nullptr) return 1;
  if (*list == nullptr) *list = strarray_new();
  if (*list == nullptr) return 3;
  std::string copy(text);
  // Quotes become spaces so that the trimming below removes them along with the blanks. A comma
  // inside quotes therefore still separates two items.
  for (char& c : copy)
    if (c == '"') c = ' ';
  size_t pos = 0;
  // Take "ab","c" with its quotes, 8 characters: the first comma is at 4, b is 1 and e is 2,
  // giving ab; then pos is 5, the end 8, and c is found at 6. Next pos is 9 and the loop ends.
  while (pos <= copy.size()) {
    size_t comma = copy.find(',', pos);
    if (comma == std::string::npos) comma = copy.size();
    size_t b = copy.find_first_not_of(" \t", pos);
    // Without the test for 0, a comma at the very start would make the position wrap round to the
    // largest size and the search would cover the whole string.
    size_t e = copy.find_last_not_of(" \t", comma == 0 ? 0 : comma - 1);
    // An empty or blank piece has its first non-blank character at or beyond the comma, or none,
    // and is skipped; a,,b yields two items.
    if (b != std::string::npos && b < comma && e != std::string::npos && e >= b) {
      if (strarray_append(*list, copy.substr(b, e - b + 1).c_str()) < 0) return 3;
    }
    pos = comma + 1;
  }
  return 0;
}

}  // extern "C"
