// String-to-code lookups: one hash of the input compared with the stored hashes of
// each function's candidates, in the candidates' order.
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "calparser_keywords.h"

namespace icalread {
namespace {

int Length(const char* text) { return text ? static_cast<int>(strlen(text)) : 0; }

// The first candidate whose stored hash equals the input's, else 0.
iCal_Token_t Match(const char* text, int length, std::initializer_list<iCal_Token_t> candidates) {
  CALPARSER_STR* table = CALPARSER_STR::Instance();
  if (table == nullptr || text == nullptr) return 0;
  uint32_t h = hashCodeWithLen(text, length);
  for (iCal_Token_t c : candidates)
    if (table->hashes[c] == h) return c;
  return 0;
}

bool HasXPrefix(const char* text, int length) {
  return text != nullptr && length >= 2 && (text[0] == 'x' || text[0] == 'X') && text[1] == '-';
}

// Extension property names compared by length and text, without regard to case.
const struct {
  const char* name;
  iCal_Token_t code;
} kCaselessProps[] = {
    {"X-QDMB-TZCROSS", ICAL_X_QDMB_TZCROSS},
    {"X-V9RX-TZID-ALIAS", ICAL_X_V9RX_TZID_ALIAS},
    {"X-V9RX-RECURRENCE-RDATELIST", ICAL_X_V9RX_RECURRENCE_RDATELIST},
    {"X-V9RX-RECURRENCE-EXDATELIST", ICAL_X_V9RX_RECURRENCE_EXDATELIST},
    {"X-V9RX-ATTENDEE-RDATELIST", ICAL_X_V9RX_ATTENDEE_RDATELIST},
    {"X-V9RX-ATTENDEE-EXDATELIST", ICAL_X_V9RX_ATTENDEE_EXDATELIST},
    {"X-V9RX-RECURRENCE-COUNT", ICAL_X_V9RX_RECURRENCE_COUNT},
    {"X-V9RX-RECURRENCE-UNTIL", ICAL_X_V9RX_RECURRENCE_UNTIL},
};

// Rows of the XML element table: element name, property code, component code.
const struct {
  iCal_Token_t element;
  iCal_Token_t property;
  iCal_Token_t component;
} kXmlElements[] = {
    {ICAL_VCALENDAR, ICAL_BEGIN, ICAL_VCALENDAR},
    {ICAL_XML_ICAL, ICAL_BEGIN, ICAL_VCALENDAR},
    {ICAL_XML_EVENT, ICAL_BEGIN, ICAL_VEVENT},
    {ICAL_XML_TODO, ICAL_BEGIN, ICAL_VTODO},
    {ICAL_XML_JOURNAL, ICAL_BEGIN, ICAL_VJOURNAL},
    {ICAL_XML_FREEBUSY, ICAL_BEGIN, ICAL_VFREEBUSY},
    {ICAL_XML_TIMEZONE, ICAL_BEGIN, ICAL_VTIMEZONE},
    {ICAL_XML_DAYLIGHT, ICAL_BEGIN, ICAL_DAYLIGHT},
    {ICAL_XML_STANDARD, ICAL_BEGIN, ICAL_STANDARD},
    {ICAL_XML_ALARM, ICAL_BEGIN, ICAL_VALARM},
    {ICAL_XML_END_VCALENDAR, ICAL_END, ICAL_VCALENDAR},
    {ICAL_XML_END_ICAL, ICAL_END, ICAL_VCALENDAR},
    {ICAL_XML_END_EVENT, ICAL_END, ICAL_VEVENT},
    {ICAL_XML_END_TODO, ICAL_END, ICAL_VTODO},
    {ICAL_XML_END_JOURNAL, ICAL_END, ICAL_VJOURNAL},
    {ICAL_XML_END_FREEBUSY, ICAL_END, ICAL_VFREEBUSY},
    {ICAL_XML_END_TIMEZONE, ICAL_END, ICAL_VTIMEZONE},
    {ICAL_XML_END_DAYLIGHT, ICAL_END, ICAL_DAYLIGHT},
    {ICAL_XML_END_STANDARD, ICAL_END, ICAL_STANDARD},
    {ICAL_XML_END_ALARM, ICAL_END, ICAL_VALARM},
    {ICAL_XML_ICALENDAR, 0, ICAL_XML_ICAL},
    {ICAL_XML_END_ICALENDAR, 0, ICAL_XML_ICAL},
    {ICAL_XML_RSTATUS, ICAL_REQUEST_STATUS, 0},
    {ICAL_XML_LAST_MOD, ICAL_LAST_MODIFIED, 0},
    {ICAL_XML_SEQ, ICAL_SEQUENCE, 0},
    {ICAL_XML_RECURID, ICAL_RECURRENCE_ID, 0},
    {ICAL_XML_END, ICAL_DTEND, 0},
    {ICAL_XML_START, ICAL_DTSTART, 0},
    {ICAL_XML_FBDATA, ICAL_FREEBUSY, 0},
    {ICAL_XML_PERCENT, ICAL_PERCENT_COMPLETE, 0},
    {ICAL_XML_DESC, ICAL_DESCRIPTION, 0},
};

}  // namespace
}  // namespace icalread

using icalread::HasXPrefix;
using icalread::Length;
using icalread::Match;

extern "C" {

iCal_Token_t calparser_getComponentType(const char* text, int length) {
  iCal_Token_t c = Match(text, length,
                         {ICAL_VCALENDAR, ICAL_VEVENT, ICAL_VTODO, ICAL_VJOURNAL, ICAL_VFREEBUSY,
                          ICAL_VTIMEZONE, ICAL_DAYLIGHT, ICAL_STANDARD, ICAL_VALARM});
  if (c != 0) return c;
  return HasXPrefix(text, length) ? ICAL_X : 0;
}

iCal_Token_t calparser_getMethodType(const char* text, int length) {
  return Match(text, length,
               {ICAL_PUBLISH, ICAL_REQUEST, ICAL_REFRESH, ICAL_CANCEL, ICAL_ADD, ICAL_REPLY,
                ICAL_COUNTER, ICAL_DECLINECOUNTER});
}

iCal_Token_t calparser_getStatusType(const char* text, int length) {
  return Match(text, length,
               {ICAL_TENTATIVE, ICAL_CONFIRMED, ICAL_CANCELLED, ICAL_NEEDS_ACTION,
                ICAL_COMPLETED, ICAL_IN_PROCESS, ICAL_DRAFT});
}

iCal_Token_t calparser_getClassType(const char* text, int length) {
  return Match(text, length, {ICAL_PUBLIC, ICAL_PRIVATE, ICAL_CONFIDENTIAL});
}

iCal_Token_t calparser_getActionType(const char* text, int length) {
  return Match(text, length, {ICAL_AUDIO, ICAL_DISPLAY, ICAL_EMAIL, ICAL_PROCEDURE});
}

iCal_Token_t calparser_getTranspType(const char* text, int length) {
  return Match(text, length, {ICAL_TRANSPARENT, ICAL_OPAQUE});
}

int calparser_getRSVPType(const char* text) {
  return Match(text, Length(text), {ICAL_TRUE}) != 0 ? 1 : 0;
}

int calparser_getSentStatusType(const char* text) {
  iCal_Token_t c = Match(text, Length(text), {ICAL_NOT_SENT, ICAL_SENT_SUCCEEDED});
  return c == ICAL_SENT_SUCCEEDED ? 2 : 0;
}

int calparser_getPartStatType(const char* text) {
  switch (Match(text, Length(text),
                {ICAL_NEEDS_ACTION, ICAL_ACCEPTED, ICAL_DECLINED, ICAL_TENTATIVE, ICAL_DELEGATED,
                 ICAL_COMPLETED, ICAL_IN_PROCESS})) {
    case ICAL_NEEDS_ACTION: return 1;
    case ICAL_ACCEPTED: return 2;
    case ICAL_DECLINED: return 3;
    case ICAL_TENTATIVE: return 4;
    case ICAL_DELEGATED: return 5;
    case ICAL_COMPLETED: return 6;
    case ICAL_IN_PROCESS: return 8;
    default: return 9;
  }
}

int calparser_stringToDay(const char* text, int length, int* error) {
  iCal_Token_t c = Match(text, length,
                         {ICAL_SU, ICAL_MO, ICAL_TU, ICAL_WE, ICAL_TH, ICAL_FR, ICAL_SA});
  if (c == 0) {
    if (error != nullptr) *error = 1;
    return 1;
  }
  return c - ICAL_SU + 1;
}

iCal_Token_t calparser_getRecurrenceParamType(const char* text) {
  int length = Length(text);
  iCal_Token_t c = Match(text, length,
                         {ICAL_FREQ, ICAL_UNTIL, ICAL_COUNT, ICAL_INTERVAL, ICAL_BYSECOND,
                          ICAL_BYMINUTE, ICAL_BYHOUR, ICAL_BYDAY, ICAL_BYMONTHDAY, ICAL_BYYEARDAY,
                          ICAL_BYWEEKNO, ICAL_BYMONTH, ICAL_BYSETPOS, ICAL_WKST});
  if (c != 0) return c;
  return HasXPrefix(text, length) ? ICAL_X_PARAM : 0;
}

iCal_Token_t calparser_getParamType(const char* text) {
  int length = Length(text);
  iCal_Token_t c = Match(
      text, length,
      {ICAL_ALTREP, ICAL_CN, ICAL_CUTYPE, ICAL_DELEGATED_FROM, ICAL_DELEGATED_TO, ICAL_DIR,
       ICAL_ENCODING, ICAL_FMTTYPE, ICAL_FBTYPE, ICAL_LANGUAGE, ICAL_MEMBER, ICAL_PARTSTAT,
       ICAL_RANGE, ICAL_RELATED, ICAL_RELTYPE, ICAL_ROLE, ICAL_RSVP, ICAL_SENT_BY,
       ICAL_SENT_STATUS, ICAL_X_KTLV_SENT_STATUS, ICAL_TZID, ICAL_VALUE,
       ICAL_X_QDMB_ORGANIZER_UID, ICAL_X_QDMB_ORGANIZER_SENT_BY_UID,
       ICAL_X_QDMB_ATTENDEE_GSE_STATUS, ICAL_X_V9RX_CALID, ICAL_X_V9RX_EMAIL});
  if (c != 0) return c;
  return HasXPrefix(text, length) ? ICAL_X_PARAM : 0;
}

iCal_Token_t calparser_getXMLParamType(const char* text) {
  switch (Match(text, Length(text),
                {ICAL_XML_SENTBY, ICAL_XML_RELTYPE, ICAL_XML_LANG, ICAL_XML_DELTO,
                 ICAL_XML_DELFROM})) {
    case ICAL_XML_SENTBY: return ICAL_SENT_BY;
    case ICAL_XML_RELTYPE: return ICAL_RELATED;
    case ICAL_XML_LANG: return ICAL_LANGUAGE;
    case ICAL_XML_DELTO: return ICAL_DELEGATED_TO;
    case ICAL_XML_DELFROM: return ICAL_DELEGATED_FROM;
    default: return calparser_getParamType(text);
  }
}

iCal_Token_t calparser_getPropType(const char* text, int length) {
  iCal_Token_t c = Match(
      text, length,
      {ICAL_BEGIN, ICAL_END, ICAL_CALSCALE, ICAL_METHOD, ICAL_PRODID, ICAL_VERSION,
       ICAL_ATTACH, ICAL_CATEGORIES, ICAL_CLASS, ICAL_COMMENT, ICAL_DESCRIPTION, ICAL_GEO,
       ICAL_LOCATION, ICAL_PERCENT_COMPLETE, ICAL_PRIORITY, ICAL_RESOURCES, ICAL_STATUS,
       ICAL_SUMMARY, ICAL_COMPLETED, ICAL_DTEND, ICAL_DUE, ICAL_DTSTART, ICAL_DURATION,
       ICAL_FREEBUSY, ICAL_TRANSP, ICAL_TZID, ICAL_TZNAME, ICAL_TZOFFSETFROM, ICAL_TZOFFSETTO,
       ICAL_TZURL, ICAL_ATTENDEE, ICAL_CONTACT, ICAL_ORGANIZER, ICAL_RECURRENCE_ID,
       ICAL_RELATED_TO, ICAL_URL, ICAL_UID, ICAL_EXDATE, ICAL_EXRULE, ICAL_RDATE, ICAL_RRULE,
       ICAL_ACTION, ICAL_REPEAT, ICAL_TRIGGER, ICAL_CREATED, ICAL_DTSTAMP, ICAL_LAST_MODIFIED,
       ICAL_SEQUENCE, ICAL_REQUEST_STATUS});
  if (c != 0) return c;
  if (text == nullptr) return 0;
  for (const auto& row : icalread::kCaselessProps)
    if (length == static_cast<int>(strlen(row.name)) && strncasecmp(text, row.name, length) == 0)
      return row.code;
  c = Match(text, length,
            {ICAL_X_QDMB_LANGUAGE, ICAL_X_QDMB_TOMBSTONE, ICAL_X_QDMB_ONGOING,
             ICAL_X_QDMB_CHARSET, ICAL_X_QDMB_CALPROPS_LAST_MODIFIED,
             ICAL_X_QDMB_CALPROPS_CREATED, ICAL_X_QDMB_CALPROPS_READ,
             ICAL_X_QDMB_CALPROPS_WRITE, ICAL_X_QDMB_CALPROPS_DESCRIPTION,
             ICAL_X_QDMB_CALPROPS_PARENT_CALID, ICAL_X_QDMB_CALPROPS_RELATIVE_CALID,
             ICAL_X_QDMB_CALPROPS_CALMASTER, ICAL_X_QDMB_CALPROPS_NAME,
             ICAL_X_QDMB_CALPROPS_CHARSET, ICAL_X_QDMB_CALPROPS_LANGUAGE,
             ICAL_X_QDMB_CALPROPS_PRIMARY_OWNER, ICAL_X_QDMB_CALPROPS_TZID,
             ICAL_X_QDMB_CALPROPS_OWNERS, ICAL_X_QDMB_CALPROPS_CHILDREN,
             ICAL_X_QDMB_CALPROPS_CATEGORIES, ICAL_X_QDMB_CALPROPS_RESOURCE,
             ICAL_X_QDMB_CALPROPS_ACCESS_CONTROL_ENTRY, ICAL_X_QDMB_LINK_CALID,
             ICAL_X_QDMB_GSE_COMPONENT_STATE, ICAL_X_QDMB_ORGANIZER_EMAIL,
             ICAL_X_QDMB_ORIGINAL_DTSTART, ICAL_X_QDMB_DTSTART_TZID});
  if (c != 0) return c;
  return HasXPrefix(text, length) ? ICAL_X : 0;
}

iCal_Token_t calparser_getXMLPropType(const char* text, int length, iCal_Token_t* property,
                                      iCal_Token_t* component) {
  CALPARSER_STR* table = CALPARSER_STR::Instance();
  iCal_Token_t prop = 0;
  iCal_Token_t comp = 0;
  bool found = false;
  if (table != nullptr && text != nullptr) {
    uint32_t h = hashCodeWithLen(text, length);
    for (const auto& row : icalread::kXmlElements) {
      if (table->hashes[row.element] == h) {
        prop = row.property;
        comp = row.component;
        found = true;
        break;
      }
    }
  }
  if (!found) prop = calparser_getPropType(text, length);
  if (property != nullptr) *property = prop;
  if (component != nullptr) *component = comp;
  return prop;
}

}  // extern "C"
