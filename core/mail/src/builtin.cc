// The built-in message templates and the table of message kinds.
//
// The iCalendar lines differ from a literal "PROPERTY:%code" form where the formatter
// writes more than a value: the event organizer code writes its own "ORGANIZER;CN=..:"
// head, "%b" writes DTSTART (and for events DTEND) with VALUE=DATE for date values,
// and "%E" of a todo writes a whole DUE line. "?" leaves out the organizer, summary,
// location and position lines when there is no value for them (an empty value is no
// value). A cancellation names its attendees, as a request does. The
// notification is text for people, so it is sent as text/plain.
#include <cstddef>

#include "internal/mailer.h"

namespace postman {
namespace {

#define SMTP_REMINDER_HEADERS \
  "~~MIME-Version: 1.0%N", "~~Content-Type: %t; charset=%s%N", "~~Content-Transfer-Encoding: %x%N%N"

#define SMTP_IMIP_TOP                                                                   \
  "~~MIME-Version: 1.0%N", "~~Content-Type: %t; method=%m; component=%c; charset=%s%N", \
      "~~Content-Transfer-Encoding: %x%N%N", "BEGIN:VCALENDAR\n", "PRODID:-//Vorn/Almanor//EN\n"

#define SMTP_EVENT_PROPS                                                            \
  "DTSTAMP:%Zn\n", "%b", "SUMMARY:%?s\n", "UID:%U\n", "%R", "%A", "%a", "%e", "%l", \
      "SEQUENCE:%S\n", "LOCATION:%?L\n", "GEO:%?G\n", "%F"

#define SMTP_TODO_PROPS                                                                     \
  "DTSTAMP:%Zn\n", "%b\n", "%E", "SUMMARY:%?s\n", "UID:%U\n", "%R", "%A", "%a", "%e", "%l", \
      "SEQUENCE:%S\n", "LOCATION:%?L\n", "GEO:%?G\n", "%F"

#define SMTP_EVENT_END "STATUS:%t\n", "END:VEVENT\n", "END:VCALENDAR\n", nullptr
#define SMTP_TODO_END "STATUS:%t\n", "END:VTODO\n", "END:VCALENDAR\n", nullptr

const char* const DefaultEventAlarmFmt[] = {"EVENT REMINDER: %s",
                                            SMTP_REMINDER_HEADERS,
                                            "Summary: %s\n",
                                            "Start: %(%a, %d %b %Y %I:%M %p)B\n",
                                            "End: %(%a, %d %b %Y %I:%M %p)E\n",
                                            "Location: %?L\n\n",
                                            "~!Reminder: %?d\n\n",
                                            "Description: %?d\n",
                                            "\n",
                                            nullptr};

const char* const DefaultToDoAlarmFmt[] = {"TASK REMINDER: %s",
                                           SMTP_REMINDER_HEADERS,
                                           "Summary: %s\n",
                                           "Start: %(%a, %d %b %Y %I:%M %p)B\n",
                                           "Due: %(%a, %d %b %Y %I:%M %p)D\n",
                                           "Location: %?L\n\n",
                                           "~!Reminder: %?d\n\n",
                                           "Description: %?d\n",
                                           "\n",
                                           nullptr};

const char* const DefaultImipEventNotification[] = {"EVENT NOTIFICATION: %s",
                                                    "~~MIME-Version: 1.0%N",
                                                    "~~Content-Type: text/plain; charset=%s%N",
                                                    "~~Content-Transfer-Encoding: %x%N%N",
                                                    "Summary: %s\n",
                                                    "Start: %(%a, %d %b %Y %I:%M %p)B\n",
                                                    "End: %(%a, %d %b %Y %I:%M %p)E\n",
                                                    "Location: %?L\n\n",
                                                    "Description: %?d\n",
                                                    "\n",
                                                    nullptr};

const char* const DefaultImipEventPublish[] = {
    "EVENT PUBLICATION", SMTP_IMIP_TOP, "METHOD:PUBLISH\n", "VERSION:2.0\n",
    "BEGIN:VEVENT\n",    "%?K\n",       SMTP_EVENT_PROPS,   SMTP_EVENT_END};

const char* const DefaultImipEventRequest[] = {
    "EVENT REQUEST", SMTP_IMIP_TOP, "METHOD:REQUEST\n", "VERSION:2.0\n", "BEGIN:VEVENT\n",
    "%?K\n",         "%O",          SMTP_EVENT_PROPS,   SMTP_EVENT_END};

const char* const DefaultImipEventReply[] = {
    "EVENT REPLY", SMTP_IMIP_TOP, "METHOD:REPLY\n", "VERSION:2.0\n", "BEGIN:VEVENT\n",
    "%?K\n",       "%O",          SMTP_EVENT_PROPS, SMTP_EVENT_END};

const char* const DefaultImipEventCancel[] = {"EVENT CANCELLATION",
                                              SMTP_IMIP_TOP,
                                              "METHOD:CANCEL\n",
                                              "VERSION:2.0\n",
                                              "BEGIN:VEVENT\n",
                                              "%?K\n",
                                              "%O",
                                              "DTSTAMP:%Zn\n",
                                              "%b",
                                              "UID:%U\n",
                                              "SUMMARY:%?s\n",
                                              "%R",
                                              "SEQUENCE:%S\n",
                                              "LOCATION:%?L\n",
                                              "GEO:%?G\n",
                                              "%F",
                                              SMTP_EVENT_END};

const char* const DefaultImipToDoPublish[] = {
    "TASK PUBLICATION", SMTP_IMIP_TOP,     "METHOD:PUBLISH\n", "VERSION:2.0\n",
    "BEGIN:VTODO\n",    "ORGANIZER:%?K\n", SMTP_TODO_PROPS,    SMTP_TODO_END};

const char* const DefaultImipToDoRequest[] = {
    "TASK REQUEST",    SMTP_IMIP_TOP, "METHOD:REQUEST\n", "VERSION:2.0\n", "BEGIN:VTODO\n",
    "ORGANIZER:%?K\n", "%O",          SMTP_TODO_PROPS,    SMTP_TODO_END};

const char* const DefaultImipToDoReply[] = {
    "TASK REPLY",      SMTP_IMIP_TOP, "METHOD:REPLY\n", "VERSION:2.0\n", "BEGIN:VTODO\n",
    "ORGANIZER:%?K\n", "%O",          SMTP_TODO_PROPS,  SMTP_TODO_END};

const char* const DefaultImipToDoCancel[] = {"TASK CANCELLATION",
                                             SMTP_IMIP_TOP,
                                             "METHOD:CANCEL\n",
                                             "VERSION:2.0\n",
                                             "BEGIN:VTODO\n",
                                             "ORGANIZER:%?K\n",
                                             "%O",
                                             "DTSTAMP:%Zn\n",
                                             "%b\n",
                                             "%E",
                                             "SUMMARY:%?s\n",
                                             "UID:%U\n",
                                             "%R",
                                             "SEQUENCE:%S\n",
                                             "LOCATION:%?L\n",
                                             "GEO:%?G\n",
                                             "%F",
                                             SMTP_TODO_END};

struct KindRow {
  const char* key;
  const char* const* builtin;
};

// In kind order.
constexpr KindRow kKinds[SMTP_KIND_COUNT] = {
    {"calmail.eventreminder", DefaultEventAlarmFmt},
    {"calmail.todoreminder", DefaultToDoAlarmFmt},
    {"calmail.imipeventpublish", DefaultImipEventPublish},
    {"calmail.imipeventrequest", DefaultImipEventRequest},
    {"calmail.imipeventnotification", DefaultImipEventNotification},
    {"calmail.imipeventreply", DefaultImipEventReply},
    {"calmail.imipeventcancel", DefaultImipEventCancel},
    {"calmail.imiptodopublish", DefaultImipToDoPublish},
    {"calmail.imiptodorequest", DefaultImipToDoRequest},
    {"calmail.imiptodoreply", DefaultImipToDoReply},
    {"calmail.imiptodocancel", DefaultImipToDoCancel},
};

}  // namespace

const char* KindKey(int kind) {
  return kind >= 0 && kind < SMTP_KIND_COUNT ? kKinds[kind].key : nullptr;
}

const char* const* BuiltinTemplate(int kind) {
  return kind >= 0 && kind < SMTP_KIND_COUNT ? kKinds[kind].builtin : nullptr;
}

}  // namespace postman
