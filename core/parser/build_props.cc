// Storing the property tokens of events, todos and alarms into their records, and
// the defaults of a finished component.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calargs.h"
#include "calparser.h"
#include "calparser_time.h"
#include "calparser_values.h"
#include "iso8601.h"
#include "internal/comp_fields.h"
#include "internal/parser_log.h"

using namespace icalread;

namespace icalread {
namespace {

// Result of a property whose value the record cannot hold (nothing is stored).
constexpr int kUnrepresentable = 2;

int Len(const char* v) { return v ? static_cast<int>(strlen(v)) : 0; }

// Narrows a time to the record's 32 bits. When it does not fit, the field keeps its old value and
// the caller reports the property as not storable.
bool Store(int32_t* field, time_t t) {
  if (!FitsRecordTime(t)) return false;
  *field = static_cast<int32_t>(t);
  return true;
}

const char* Param(const CALPARSER_TOKEN* t, iCal_Token_t code) {
  // Starts at null, which the callers take as the parameter being absent.
  const char* v = nullptr;
  calparser_FindParamInParamList(t->params, code, &v);
  return v;
}

// A date-time without zone into field.
int StoreNoZone(int32_t* field, const char* v) {
  // A property without a value is no error: nothing is stored and the result is 0.
  if (v == nullptr) return 0;
  time_t t = 0;
  calparser_storeDateTimePropertyNoTimeZones(&t, v);
  return Store(field, t) ? 0 : kUnrepresentable;
}

// The TZID of DTSTART is the zone the series runs in, unless X-QDMB-DTSTART-TZID named
// one.
int StartZone(CALDB_COMPONENT* c, const CALPARSER_TOKEN* t) {
  const char* tzid = Param(t, ICAL_TZID);
  // A zone that is already set wins, so DTSTART does not replace one named earlier by
  // X-QDMB-DTSTART-TZID.
  if (tzid == nullptr || c->starttzid != nullptr) return 0;
  return calparser_recurrence_populateProperties(&c->starttzid, tzid);
}

// A time named with a TZID (RECURRENCE-ID;TZID=...) into field, in that zone.
int StoreZoned(int32_t* field, const CALPARSER_TOKEN* t, const array_t* zones) {
  const char* tzid = Param(t, ICAL_TZID);
  if (tzid == nullptr) return StoreNoZone(field, t->value);
  if (t->value == nullptr) return 0;
  time_t when = 0;
  // No component is passed, so the call can give back the time but not touch the component's
  // fields.
  calparser_storeDateTimeOrDateProperty(&when, nullptr, 0, t->value, tzid, zones);
  return Store(field, when) ? 0 : kUnrepresentable;
}

// The items of an RDATE or EXDATE value with a TZID: wall-clock date-times (and a
// period's start and end) become UTC texts, so they name the same instants whatever
// zone the series is expanded in; dates and durations stay.
std::string InUtc(const CALPARSER_TOKEN* t, const array_t* zones) {
  // The token must have a value, since a string cannot be made from null; both callers test that
  // first. Without a TZID the text is returned unchanged.
  const char* tzid = Param(t, ICAL_TZID);
  std::string value = t->value;
  if (tzid == nullptr) return value;
  auto convert = [&](const std::string& text) {
    // Matches a wall-clock date-time by its shape. "20240105T090000" has 15 characters with the T
    // at index 8. "20240105T090000Z" has 16 and is UTC already, and "20240105" or "PT1H" is too
    // short, so these stay as written.
    if (text.size() != 15 || text[8] != 'T') return text;
    time_t when = 0;
    if (calparser_storeDateTimeOrDateProperty(&when, nullptr, 0, text.c_str(), tzid, zones) != 0)
      return text;
    char utc[32] = "";
    // A time that cannot be converted stays in the list as its original text, so the number of
    // items does not change.
    if (cal_time_timet_to_datez(when, utc) != 0) return text;
    return std::string(utc);
  };
  std::string out;
  size_t from = 0;
  // The test includes the position just past the last character, so a trailing comma yields an
  // empty last item. For "A,B" the starts are 0 and 2; then from becomes 4, past the size of 3,
  // and the loop ends.
  while (from <= value.size()) {
    size_t comma = value.find(',', from);
    if (comma == std::string::npos) comma = value.size();
    std::string item = value.substr(from, comma - from);
    // A period has a start and an end or duration around the slash. Each side is converted by
    // itself, and a duration passes through unchanged.
    const size_t slash = item.find('/');
    if (slash == std::string::npos)
      item = convert(item);
    else
      item = convert(item.substr(0, slash)) + "/" + convert(item.substr(slash + 1));
    // Position 0 belongs to the first item alone, so every later item gets its comma back.
    out += (from == 0 ? "" : ",") + item;
    from = comma + 1;
  }
  return out;
}

// GEO: exactly two ";" items, each degrees times one million truncated toward zero.
int StoreGeo(CALDB_COMPONENT* c, const char* v) {
  if (v == nullptr) return 0;
  char** items = nullptr;
  int count = 0;
  if (cal_parseutil_get_semicolon_list(v, &items, &count) != 0) return 3;
  int rc = 0;
  // Any other number of items leaves the position unset and is not an error.
  if (count == 2) {
    double d[2];
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
      char* end = nullptr;
      errno = 0;
      // "1.5;-2.25" is stored as 1500000 and -2250000. A value of 0.0000019 degrees becomes 1.9
      // and is cut to 1, not rounded to 2.
      d[i] = strtod(items[i] ? items[i] : "", &end) * 1000000.0;
      // Checked before the cast, because converting a double that is infinite, not a number or
      // outside the integer's range is undefined in C++.
      if (!isfinite(d[i]) || d[i] > INT32_MAX || d[i] < INT32_MIN) ok = false;
    }
    // Both numbers are stored or neither, so a latitude is never paired with an old longitude.
    if (ok) {
      c->latitude = static_cast<int32_t>(trunc(d[0]));
      c->longitude = static_cast<int32_t>(trunc(d[1]));
    } else {
      rc = kUnrepresentable;
    }
  }
  // Reached with good and bad numbers alike, so the list is freed on every path after it was made.
  cal_parseutil_free_char_list(&items, count);
  return rc;
}

// The record is created at the first DURATION and used again by a later one. It is kept apart from
// the component because it can be applied only once the start is known; Build hands it to the
// defaults and then frees it.
int Duration(CAL_TIME_DURATION** duration, const char* v) {
  if (duration == nullptr || v == nullptr) return 0;
  if (*duration == nullptr)
    *duration = static_cast<CAL_TIME_DURATION*>(calloc(1, sizeof(CAL_TIME_DURATION)));
  if (*duration == nullptr) return 3;
  cal_time_buf_to_duration(v, *duration);
  return 0;
}

// An organizer written with the calendar that organizes it (X-V9RX-CALID, as an export
// writes it) is that calendar again; its address is the organizer's mail unless the
// component names one or it is only the calendar id.
int StoreOrganizer(const CALPARSER_TOKEN* t, CALDB_COMPONENT* c) {
  // The ordinary organizer is stored first, and its result is final unless there is a usable
  // calendar id. An id that is itself a mailto address is not taken as a calendar.
  int rc = calparser_storeOrganizerProperty(&c->organizer, t);
  const char* calid = Param(t, ICAL_X_V9RX_CALID);
  if (rc != 0 || c->organizer == nullptr || calid == nullptr || calid[0] == '\0' ||
      bIsMailto(calid))
    return rc;
  const char* v = t->value;
  // Seven is the length of "mailto:". With the value "mailto:room1" and the calendar id "room1" no
  // mail is stored, as the address says nothing beyond the id. A mail the component already has is
  // kept.
  if (c->orgemail == nullptr && bIsMailto(v) && v[7] != '\0' && strcasecmp(v + 7, calid) != 0) {
    rc = calparser_storeEmailProperty(&c->orgemail, v);
    if (rc != 0) return rc;
  }
  // Comes last, so a failure to store the mail leaves the organizer's address as it was.
  return calparser_recurrence_populateProperties(&c->organizer->caladdress, calid);
}

// The X-V9RX-CALID line of an export names the calendar it was read from, which the
// store gives every component it reads: kept, it would come back beside that one.
bool CalendarOfExport(const CALPARSER_TOKEN* t) {
  // A token without a name cannot be this line and is kept with the other X- properties.
  return t->name != nullptr && strcasecmp(t->name, "X-V9RX-CALID") == 0;
}

// The properties events and todos store alike; -1 for a code they do not share.
int Common(const CALPARSER_TOKEN* t, CALDB_COMPONENT* c, CAL_TIME_DURATION** duration,
           array_t** rrules, array_t** rdates, array_t** exrules, array_t** exdates,
           array_t** periods, const array_t* zones, int attendee_flag, const char* options) {
  // Results are passed up to Build: 0 for stored or ignored, 2 for a value that refuses the
  // component, 3 for memory. The value may be null, so cases that read it directly test it first.
  const char* v = t->value;
  switch (t->code) {
    case ICAL_DURATION: return Duration(duration, v);
    case ICAL_CREATED: return StoreNoZone(&c->created, v);
    case ICAL_LAST_MODIFIED: return StoreNoZone(&c->lastmod, v);
    case ICAL_RECURRENCE_ID: return StoreZoned(&c->rid, t, zones);
    case ICAL_SEQUENCE:
      if (v) calparser_storeIntegerProperty(reinterpret_cast<int32_t*>(&c->sequence), v, Len(v), nullptr);
      return 0;
    case ICAL_CLASS: return calparser_recurrence_populateProperties(&c->compclass, v);
    case ICAL_SUMMARY: return calparser_recurrence_populateProperties(&c->summary, v);
    case ICAL_DESCRIPTION: return calparser_recurrence_populateProperties(&c->description, v);
    case ICAL_LOCATION: return calparser_recurrence_populateProperties(&c->location, v);
    case ICAL_URL: return calparser_recurrence_populateProperties(&c->url, v);
    case ICAL_UID: return calparser_recurrence_populateProperties(&c->uid, v);
    case ICAL_X_QDMB_LANGUAGE: return calparser_recurrence_populateProperties(&c->language, v);
    case ICAL_X_QDMB_CHARSET: return calparser_recurrence_populateProperties(&c->charset, v);
    case ICAL_X_QDMB_ORGANIZER_EMAIL: return v ? calparser_storeEmailProperty(&c->orgemail, v) : 0;
    case ICAL_X_QDMB_LINK_CALID:
      c->flags.link = 1;
      return calparser_recurrence_populateProperties(&c->store_str5, v);
    case ICAL_X_QDMB_GSE_COMPONENT_STATE:
      // The state read here is what SetState finds at the end of the component; unless it is 1, it
      // is kept over the state worked out from the method.
      if (v) calparser_storeIntegerProperty(reinterpret_cast<int32_t*>(&c->state), v, Len(v), nullptr);
      return 0;
    case ICAL_X_QDMB_ORIGINAL_DTSTART:
      return v ? calparser_addOriginalDtStartXTokenIfNotAlreadyExists(&c->xprops, v) : 0;
    case ICAL_X_V9RX_RECURRENCE_RDATELIST:
      return v ? calparser_populate_commaListArray(&c->internalrdates, v) : 0;
    case ICAL_X_V9RX_RECURRENCE_EXDATELIST:
      return v ? calparser_populate_commaListArray(&c->internalexdates, v) : 0;
    case ICAL_X_V9RX_RECURRENCE_COUNT:
      if (v) calparser_storeIntegerProperty(reinterpret_cast<int32_t*>(&c->rcount), v, Len(v), nullptr);
      return 0;
    case ICAL_X_V9RX_RECURRENCE_UNTIL: return calparser_recurrence_populateProperties(&c->rruntil, v);
    case ICAL_RRULE:
      if (v == nullptr) return 0;
      // The rule is kept twice: in the vector that Build puts into the recurrence list, and as
      // text in the component itself.
      calparser_storeRecurrencePropertyToVector(rrules, v);
      return calparser_addStringToPropertyArray(&c->rrules, v);
    case ICAL_EXRULE:
      if (v == nullptr) return 0;
      calparser_storeRecurrencePropertyToVector(exrules, v);
      return calparser_addStringToPropertyArray(&c->exrules, v);
    case ICAL_RDATE: {
      if (v == nullptr) return 0;
      // Converted once and used for both the vectors and the component's own list, so the two name
      // the same instants. The TZID is not stored with the items, so they would lose their zone if
      // they were kept as written.
      const std::string items = InUtc(t, zones);
      calparser_storeRecurDateTimePeriodPropertyToVector(rdates, periods, items.c_str(),
                                                         Len(items.c_str()));
      return calparser_populate_commaListArray(&c->rdates, items.c_str());
    }
    case ICAL_EXDATE: {
      if (v == nullptr) return 0;
      // As for RDATE, but EXDATE has no periods, so a single vector takes the items.
      const std::string items = InUtc(t, zones);
      calparser_storeRecurDateTimePropertyToVector(exdates, items.c_str(), Len(items.c_str()));
      return calparser_populate_commaListArray(&c->exdates, items.c_str());
    }
    case ICAL_ATTENDEE:
      return calparser_storeAttendeeProperty(&c->attendees, t, 1, attendee_flag, options);
    case ICAL_ORGANIZER: return StoreOrganizer(t, c);
    case ICAL_CATEGORIES: return v ? calparser_populate_commaListArray(&c->categories, v) : 0;
    case ICAL_RESOURCES: return v ? calparser_populate_commaListArray(&c->resources, v) : 0;
    case ICAL_RELATED_TO: return calparser_addStringToPropertyArray(&c->relatedto, v);
    case ICAL_CONTACT: return calparser_addStringToPropertyArray(&c->contacts, v);
    case ICAL_COMMENT: return calparser_addStringToPropertyArray(&c->comments, v);
    case ICAL_ATTACH: return calparser_addStringToPropertyArray(&c->attachments, v);
    case ICAL_GEO: return StoreGeo(c, v);
    // Other X- lines are kept as text; the calendar line of an export is dropped.
    case ICAL_X: return CalendarOfExport(t) ? 0 : calparser_addStringToPropertyArray(&c->xprops, v);
    default: return -1;
  }
}

}  // namespace
}  // namespace icalread

extern "C" {

int calparser_populateVEventProp(const CALPARSER_TOKEN* t, CALDB_VEVENT* e,
                                 CAL_TIME_DURATION** duration, array_t** rrules, array_t** rdates,
                                 array_t** exrules, array_t** exdates, array_t** periods,
                                 const array_t* zones, int attendee_flag, const char* options) {
  if (t == nullptr || e == nullptr) return 1;
  CALDB_COMPONENT* c = &e->comp;
  const char* v = t->value;
  switch (t->code) {
    case ICAL_DTSTART:
    case ICAL_DTEND: {
      if (v == nullptr) return 0;
      bool start = t->code == ICAL_DTSTART;
      time_t when = 0;
      // The component goes along with a mark telling start from end, so the helper can tell which
      // of the two it is reading.
      calparser_storeDateTimeOrDateProperty(&when, c, start ? 1 : 0, v, Param(t, ICAL_TZID), zones);
      // The zone is stored with the start, and running out of memory there is reported ahead of a
      // time that does not fit.
      if (start && StartZone(c, t) == 3) return 3;
      return Store(start ? &c->start : &e->end, when) ? 0 : kUnrepresentable;
    }
    case ICAL_TRANSP: return calparser_populateTranspProp(c, t->valuecode);
    case ICAL_STATUS:
      // The helper's 2 means that a default was assigned. It is logged and turned into 0, since a
      // 2 returned from here would make Build refuse the whole event.
      if (calparser_populateEventStatusProp(c, t->valuecode) == 2)
        ICALREAD_LOG(QZLOG_INFO,
                     "line (%d), %s: Bad value for STATUS in VEVENT.  Assigning default value of "
                     "CONFIRMED.",
                     t->line, kLogName);
      return 0;
    case ICAL_PRIORITY:
      if (v) calparser_populateEventPriorityProp(c, v, Len(v), nullptr);
      return 0;
    case ICAL_X_QDMB_DTSTART_TZID: return calparser_recurrence_populateProperties(&c->starttzid, v);
    case ICAL_X_V9RX_ATTENDEE_RDATELIST:
      return v ? calparser_populate_commaListArray(&c->attendeerdates, v) : 0;
    case ICAL_X_V9RX_ATTENDEE_EXDATELIST:
      return v ? calparser_populate_commaListArray(&c->attendeeexdates, v) : 0;
    default: {
      int rc = Common(t, c, duration, rrules, rdates, exrules, exdates, periods, zones,
                      attendee_flag, options);
      // A property that neither this switch nor the shared one knows is ignored without an error.
      return rc < 0 ? 0 : rc;
    }
  }
}

int calparser_populateVTodoProp(const CALPARSER_TOKEN* t, CALDB_VTODO* todo,
                                CAL_TIME_DURATION** duration, array_t** rrules, array_t** rdates,
                                array_t** exrules, array_t** exdates, array_t** periods,
                                const array_t* zones, int attendee_flag, const char* options) {
  if (t == nullptr || todo == nullptr) return 1;
  CALDB_COMPONENT* c = &todo->comp;
  const char* v = t->value;
  switch (t->code) {
    case ICAL_DTSTART:
    case ICAL_DUE: {
      if (v == nullptr) return 0;
      bool start = t->code == ICAL_DTSTART;
      time_t when = 0;
      calparser_storeTodoDateTimeOrDateProperty(&when, c, start ? 1 : 0, v, Param(t, ICAL_TZID),
                                                zones);
      if (start && StartZone(c, t) == 3) return 3;
      return Store(start ? &c->start : &todo->due, when) ? 0 : kUnrepresentable;
    }
    case ICAL_COMPLETED: return StoreNoZone(&todo->completed, v);
    case ICAL_PERCENT_COMPLETE:
      if (v) calparser_storeIntegerProperty(&todo->percent, v, Len(v), nullptr);
      return 0;
    case ICAL_STATUS:
      if (calparser_populateTodoStatusProp(c, t->valuecode) == 2)
        ICALREAD_LOG(QZLOG_INFO,
                     "line (%d), %s: Bad value for STATUS in VTODO.  Assigning default value of "
                     "NEEDS-ACTION.",
                     t->line, kLogName);
      return 0;
    case ICAL_PRIORITY:
      if (v) calparser_populateTodoPriorityProp(c, v, Len(v), nullptr);
      return 0;
    default: {
      int rc = Common(t, c, duration, rrules, rdates, exrules, exdates, periods, zones,
                      attendee_flag, options);
      // The shared switch's -1 must not leave this function: Build compares the result with 2, and
      // other callers could take it for an error.
      return rc < 0 ? 0 : rc;
    }
  }
}

int calparser_populateAlarmProp(const CALPARSER_TOKEN* t, CALDB_VALARM* a, array_t*, time_t base) {
  if (t == nullptr || a == nullptr) return 1;
  const char* v = t->value;
  switch (t->code) {
    case ICAL_TRIGGER: {
      if (v == nullptr) return 0;
      const char* type = Param(t, ICAL_VALUE);
      time_t when = 0;
      if (type == nullptr || strcasecmp(type, "DATE-TIME") != 0) {
        CAL_TIME_DURATION d = {};
        // A duration that cannot be read leaves the trigger as it was and is not an error. One
        // that can be read but gives no usable time from the base is reported as not storable.
        if (cal_time_buf_to_duration(v, &d) != 0) return 0;
        if (calparser_computeAlarmTrigger(&d, base, &when) != 0) return kUnrepresentable;
      } else {
        calparser_datez_to_timet(v, &when, nullptr, nullptr);
      }
      return Store(&a->trigger, when) ? 0 : kUnrepresentable;
    }
    case ICAL_DURATION: {
      if (v == nullptr) return 0;
      CAL_TIME_DURATION d = {};
      time_t when = 0;
      if (cal_time_buf_to_duration(v, &d) != 0) return 0;
      // Added to time 0, the duration becomes a plain number of seconds: PT5M gives 300.
      cal_time_addDurationToTimeT(&d, 0, &when);
      return Store(&a->interval, when) ? 0 : kUnrepresentable;
    }
    case ICAL_REPEAT:
      if (v) calparser_storeIntegerProperty(&a->repeat, v, Len(v), nullptr);
      return 0;
    case ICAL_ACTION: return calparser_populateActionProp(&a->action, t->valuecode);
    case ICAL_SUMMARY: return calparser_recurrence_populateProperties(&a->summary, v);
    case ICAL_DESCRIPTION: return calparser_recurrence_populateProperties(&a->description, v);
    case ICAL_ATTENDEE: {
      if (v == nullptr) return 0;
      // Must start as null, because calparser_valarm_stripMailto does nothing when the output
      // already points somewhere. Null afterwards means that the copy could not be made, hence the
      // 3.
      char* address = nullptr;
      calparser_valarm_stripMailto(v, &address);
      int rc = address ? calparser_addStringToPropertyArray(&a->recipients, address) : 3;
      // The copy belongs to this case and is freed whether or not it was added to the recipients.
      free(address);
      return rc;
    }
    case ICAL_X: return calparser_addStringToPropertyArray(&a->list2, v);
    default: return 0;
  }
}

// Gives a newly allocated copy that the caller frees. Nothing is written when an argument is null
// or the output is already set, so an address held there is not leaked.
void calparser_valarm_stripMailto(const char* text, char** out) {
  if (text == nullptr || out == nullptr || *out != nullptr) return;
  // The prefix is found in any case and anywhere in the text, and what stands before it is dropped
  // too. "mailto:room1" gives "room1"; "MAILTO:" with nothing after it is copied whole, so the
  // result is not empty.
  const char* at = strcasestr(text, "MAILTO:");
  *out = strdup(at != nullptr && at[7] != '\0' ? at + 7 : text);
}

int calparser_event_set_defaults(CALDB_VEVENT* e, const CAL_TIME_DURATION* duration) {
  if (e == nullptr) return 1;
  // An end below 1 counts as not given. The event then ends at its start, moved on by the duration
  // if there was one; a DTEND that was read takes precedence over DURATION.
  if (e->end < 1) {
    e->end = e->comp.start;
    if (duration != nullptr) calparser_addDurationToEvent(duration, e);
  }
  // The end follows the start: when the start is marked as a date, the end is marked as one too.
  if (e->comp.flags.startdate) e->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  calparser_addOriginalDtStartXTokenIfNotAlreadyExistsOnComponent(&e->comp);
  return 0;
}

int calparser_todo_set_defaults(CALDB_VTODO* t, const CAL_TIME_DURATION* duration) {
  if (t == nullptr) return 1;
  if (t->due < 1 && duration != nullptr) {
    t->due = t->comp.start;
    calparser_addDurationToTodo(duration, t);
  }
  if (t->comp.flags.startdate) t->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  // A todo without a start has no original start to keep.
  if (t->comp.start != 0 || t->comp.rid != 0)
    calparser_addOriginalDtStartXTokenIfNotAlreadyExistsOnComponent(&t->comp);
  return 0;
}

int calparser_isValidEvent(const CALDB_VEVENT*, iCal_Token_t) { return 1; }
int calparser_isValidTodo(const CALDB_VTODO*, iCal_Token_t) { return 1; }
int calparser_isValidAlarm(const CALDB_VALARM*) { return 1; }

}  // extern "C"
