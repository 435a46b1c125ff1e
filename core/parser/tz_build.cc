// Builders of VTIMEZONE components and their STANDARD and DAYLIGHT parts.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "calparser_tz.h"
#include "calparser_values.h"
#include "internal/parser_log.h"
#include "repeater.h"
#include "strarray.h"

namespace icalread {
namespace {

// Moves the shared iterator on and returns NULL at the end. The zone reader and the part reader
// use the same iterator, so one continues where the other stopped.
const CALPARSER_TOKEN* Next(const array_t* tokens, array_iterator* it) {
  if (!array_findnext(tokens, it)) return nullptr;
  return static_cast<const CALPARSER_TOKEN*>(it->element);
}

void AddString(array_t** list, const char* text) {
  if (text == nullptr) return;
  if (*list == nullptr) *list = strarray_new();
  if (*list != nullptr) strarray_append(*list, text);
}

// The copy comes before the free, so a failed copy keeps the old string. A NULL text clears the
// field.
void Replace(char** field, const char* text) {
  char* copy = text ? strdup(text) : nullptr;
  if (text != nullptr && copy == nullptr) return;
  free(*field);
  *field = copy;
}

// The change rule of a part from one RRULE text.
void ReadRule(const char* rule, CAL_VZONE* part) {
  // The rule is read through a scratch token: it is framed by ";" and ":", and its parts come back
  // as parameters.
  std::string framed = std::string(";") + rule + ":";
  CALPARSER_TOKEN* token = calparser_NewToken();
  if (token == nullptr) return;
  bool invalid = false;
  if (calparser_populateRecurrence_token(token, framed.c_str(), 0) == 0) {
    for (unsigned int i = 0; i < array_count(token->params); ++i) {
      auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
      const char* v = p->value ? p->value : "";
      size_t n = strlen(v);
      int error = 0;
      if (p->code == ICAL_BYMONTH) {
        // Months are kept from 0, so BYMONTH=3 gives 2, and -1 is free to mean that no month is
        // known.
        part->month = atoi(v) - 1;
      } else if (p->code == ICAL_BYDAY && n == 2) {
        // A weekday alone goes with the BYMONTHDAY that gives the week.
        part->dayofweek = calparser_stringToDay(v, 2, &error);
        if (error) invalid = true;
      } else if (p->code == ICAL_BYDAY && n == 3) {
        if (!isdigit(static_cast<unsigned char>(v[0]))) {
          invalid = true;
          continue;
        }
        part->weekofmonth = v[0] - '0';
        part->dayofweek = calparser_stringToDay(v + 1, 2, &error);
      } else if (p->code == ICAL_BYDAY && n == 4) {
        if ((v[0] != '+' && v[0] != '-') || !isdigit(static_cast<unsigned char>(v[1]))) {
          invalid = true;
          continue;
        }
        // The sign gives the direction: "-1SU" gives week -1, the last one of the month, and
        // "+2SU" gives 2, as "2SU" does above.
        part->weekofmonth = v[0] == '-' ? -(v[1] - '0') : v[1] - '0';
        part->dayofweek = calparser_stringToDay(v + 2, 2, &error);
      } else if (p->code == ICAL_BYMONTHDAY && strchr(v, ',') != nullptr) {
        part->weekofmonth = atoi(v);
      }
    }
  }
  calparser_FreeToken(&token);
  // The rule is taken whole or not at all: a bad weekday, no month, or a month with neither
  // weekday nor week resets all three fields, including values set by an earlier property.
  if (invalid || part->month == -1 || (part->dayofweek == -1 && part->weekofmonth == 0)) {
    part->month = -1;
    part->dayofweek = -1;
    part->weekofmonth = 0;
  }
}

}  // namespace
}  // namespace icalread

using namespace icalread;

extern "C" {

// STANDARD is required and DAYLIGHT is optional; a zone with DAYLIGHT alone is refused.
int calparser_isValidVTimeZone(const CAL_VTIMEZONE* zone) {
  return zone != nullptr && zone->standard != nullptr ? 1 : 0;
}

int calparser_isValidZone(const CAL_VZONE*) { return 1; }

// TZID, TZURL and LAST-MODIFIED hold one value, so a repeated property overwrites it; extension
// lines and aliases are collected. Other properties are skipped with 0. The zone reader stops on
// result 3 alone.
int calparser_populateCalVTimeZoneProp(const CALPARSER_TOKEN* token, CAL_VTIMEZONE* zone) {
  if (token == nullptr || zone == nullptr || zone->data == nullptr) return 1;
  CALDB_VTIMEZONE* d = zone->data;
  switch (token->code) {
    case ICAL_TZID:
      Replace(&d->tzid, token->value);
      break;
    case ICAL_TZURL:
      Replace(&d->tzurl, token->value);
      break;
    case ICAL_LAST_MODIFIED: {
      time_t t = 0;
      calparser_storeDateTimePropertyNoTimeZones(&t, token->value);
      d->lastmod = static_cast<int32_t>(t);
      break;
    }
    case ICAL_X:
      AddString(&d->xprops, token->value);
      break;
    case ICAL_X_QDMB_TZCROSS:
      if (calparser_populate_DateTimeList(&zone->crossovers, token->value, nullptr, nullptr) == 3)
        return 3;
      break;
    case ICAL_X_V9RX_TZID_ALIAS:
      AddString(&zone->aliases, token->value);
      break;
    default:
      break;
  }
  return 0;
}

int calparser_populateCalVZoneProp(const CALPARSER_TOKEN* token, CAL_VZONE* part) {
  if (token == nullptr || part == nullptr || part->data == nullptr) return 1;
  CALDB_VZONE* d = part->data;
  const char* v = token->value;
  switch (token->code) {
    case ICAL_DTSTART: {
      time_t t = 0;
      calparser_storeDateTimePropertyNoTimeZones(&t, v);
      // Observances often begin long before 1901 (16010101): such a start is not kept.
      d->start = t >= INT32_MIN && t <= INT32_MAX ? static_cast<int32_t>(t) : 0;
      // These fields are read from the text itself, so a start outside the range of d->start can
      // still have them. mon counts from 1 and comes from DTSTART; month counts from 0 and belongs
      // to the change rule. timeofday is in milliseconds: 02:30 gives (7200 + 1800) * 1000 =
      // 9000000.
      if (v != nullptr && datetime_IsParseable(v)) {
        part->year = datetime_get(v, DATETIME_YEAR);
        part->mon = datetime_get(v, DATETIME_MONTH) + 1;  // the text's month, not 0-11
        part->day = datetime_get(v, DATETIME_DATE);
        part->hour = datetime_get(v, DATETIME_HOUR_OF_DAY);
        part->minute = datetime_get(v, DATETIME_MINUTE);
        part->second = datetime_get(v, DATETIME_SECOND);
        part->timeofday = (part->hour * 3600 + part->minute * 60) * 1000;
      }
      break;
    }
    case ICAL_RDATE:
      if (calparser_populate_DateTimeList(&d->rdates, v, nullptr, nullptr) == 3) return 3;
      if (v != nullptr) {
        // An RDATE takes from its date the same three fields that ReadRule sets, and overwrites
        // those of an earlier rule.
        part->month = datetime_get(v, DATETIME_MONTH);
        part->dayofweek = datetime_get(v, DATETIME_DAY_OF_WEEK);
        part->weekofmonth = datetime_get(v, DATETIME_DAY_OF_WEEK_IN_MONTH);
        // The fourth and the fifth weekday of a month are both stored as -1, the value that a
        // "-1SU" rule gives: a date on the 25th is in week 4 and becomes -1.
        if (part->weekofmonth == 4 || part->weekofmonth == 5) part->weekofmonth = -1;
      }
      break;
    case ICAL_TZOFFSETTO:
    case ICAL_TZOFFSETFROM: {
      int hours = 0, minutes = 0;
      datetime_parseUTCOffset(v, &hours, &minutes);
      (token->code == ICAL_TZOFFSETTO ? d->offsetto : d->offsetfrom) = hours * 60 + minutes;
      break;
    }
    case ICAL_TZNAME:
      AddString(&d->tznames, v);
      break;
    case ICAL_COMMENT:
      AddString(&d->comments, v);
      break;
    case ICAL_X:
      AddString(&d->xprops, v);
      break;
    case ICAL_RRULE:
      // ReadRule builds a std::string from v, which must not be NULL.
      if (v == nullptr) break;
      AddString(&d->rrules, v);
      ReadRule(v, part);
      break;
    default:
      break;
  }
  return 0;
}

// The iterator must stand on the part's BEGIN and is left on the token that ended the part. Pass 1
// builds; in any other pass the tokens are walked without creating a part.
int calparser_create_vzone_from_tokens(const array_t* tokens, array_iterator* it,
                                       array_t* parts, iCal_Token_t kind, int pass,
                                       iCal_Token_t) {
  if (tokens == nullptr || it == nullptr || parts == nullptr || it->element == nullptr) return 1;
  const bool build = pass == 1;
  const char* keyword = calparser_getICALString(kind);
  CAL_VZONE* part = nullptr;
  if (build) {
    part = CAL_VZONE_NEW();
    if (part == nullptr) return 3;
  }
  for (;;) {
    const CALPARSER_TOKEN* t = Next(tokens, it);
    if (t == nullptr) {
      ICALREAD_LOG(QZLOG_INFO, "%s: Parse error: reached abrupt end of file in parsing %s TimeZone part.",
                   kLogName, keyword);
      break;
    }
    if (t->code == ICAL_END && t->valuecode == kind) break;
    // A BEGIN or a foreign END cuts the part short. That token is used up here, and in pass 1 what
    // was read so far is still appended.
    if (t->code == ICAL_END || t->code == ICAL_BEGIN) {
      ICALREAD_LOG(QZLOG_INFO,
                   "line (%d), %s: Parse error: encountered abrupt end of parsing %s TimeZone part.",
                   t->line, kLogName, keyword);
      break;
    }
    if (build && calparser_populateCalVZoneProp(t, part) == 3) {
      CAL_VZONE_FREE(&part);
      return 3;
    }
  }
  if (build) array_append(parts, part);
  return 0;
}

// The iterator must stand on the BEGIN of the VTIMEZONE. In pass 1 a valid zone is appended to
// zones; in other passes the tokens are read but nothing is built.
int calparser_create_vtimezone_from_tokens(const array_t* tokens, array_iterator* it,
                                           array_t* zones, int pass, iCal_Token_t method) {
  if (zones == nullptr || it == nullptr || tokens == nullptr || it->element == nullptr) return 1;
  const bool build = pass == 1;
  int begin_line = static_cast<const CALPARSER_TOKEN*>(it->element)->line;
  CAL_VTIMEZONE* zone = nullptr;
  // This list carries a part from calparser_create_vzone_from_tokens to this function. The zone's
  // standard and daylight pointers keep the part, so at the end the list alone is deleted.
  array_t* parts = array_new();
  if (parts == nullptr) return 3;
  if (build) {
    zone = CAL_VTIMEZONE_NEW();
    if (zone == nullptr) {
      array_delete(parts);
      return 3;
    }
  }
  int rc = 0;
  unsigned int built = 0;
  for (;;) {
    const CALPARSER_TOKEN* t = Next(tokens, it);
    if (t == nullptr) {
      ICALREAD_LOG(QZLOG_INFO, "%s: Parse error: reached abrupt end of file in parsing VTIMEZONE.",
                   kLogName);
      break;
    }
    if (t->code == ICAL_END) {
      if (t->valuecode != ICAL_VTIMEZONE)
        ICALREAD_LOG(QZLOG_INFO,
                     "line (%d), %s: Parse error: encountered abrupt end of parsing VTIMEZONE.",
                     t->line, kLogName);
      break;
    }
    if (t->code == ICAL_BEGIN) {
      if (t->valuecode != ICAL_DAYLIGHT && t->valuecode != ICAL_STANDARD) {
        ICALREAD_LOG(QZLOG_INFO,
                     "line (%d), %s: Parse error: encountered abrupt end of parsing VTIMEZONE.",
                     t->line, kLogName);
        break;
      }
      iCal_Token_t kind = t->valuecode;
      unsigned int before = array_count(parts);
      rc = calparser_create_vzone_from_tokens(tokens, it, parts, kind, pass, method);
      if (rc == 3) break;
      // A grown list shows that a part was built; the newest one is last.
      if (build && array_count(parts) > before) {
        ++built;
        auto* part = static_cast<CAL_VZONE*>(array_last_element(parts));
        CAL_VZONE** slot = kind == ICAL_DAYLIGHT ? &zone->daylight : &zone->standard;
        // A later part of the same kind replaces the earlier one, which is freed.
        if (*slot != nullptr) {
          // Taken out of the list before it is freed, so that parts holds no dangling pointer.
          array_remove(parts, *slot);
          CAL_VZONE_FREE(slot);
        }
        *slot = part;
      }
      // The part reader may have run to the end of the tokens, which leaves no element to go on
      // from.
      if (it->element == nullptr) break;
      continue;
    }
    if (build && calparser_populateCalVTimeZoneProp(t, zone) == 3) {
      rc = 3;
      break;
    }
  }
  // A zone cut short is judged like a complete one: it is kept if it has a STANDARD part.
  if (build && rc != 3) {
    if (built > 2)
      ICALREAD_LOG(QZLOG_WARNING, "line (%d), %s: VTIMEZONE has more than 2 zones.", begin_line,
                   kLogName);
    if (!calparser_isValidVTimeZone(zone)) {
      ICALREAD_LOG(QZLOG_WARNING, "line (%d), %s: Parse error: Illegally formatted VTIMEZONE.",
                   begin_line, kLogName);
      // A refused zone is dropped without changing rc, so the caller can tell from zones but not
      // from the result.
      CAL_VTIMEZONE_FREE(&zone);
    } else {
      zone->icuzone = create_SimpleTimeZone(zone);
      array_append(zones, zone);
    }
  } else if (build) {
    CAL_VTIMEZONE_FREE(&zone);
  }
  array_delete(parts);
  return rc;
}

}  // extern "C"
