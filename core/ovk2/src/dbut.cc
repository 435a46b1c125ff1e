// Setters of legacy calendar properties, the attendee line and the text dumps.
#include <prprf.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "caldb_records.h"
#include "compfmt.h"
#include "ovk2dbut.h"
#include "strarray.h"
#include "torvo.h"

namespace {

const char* const kNotSpecified = "<not specified>";

// Fills *list from the NULL-terminated array names; returns 0, or -1 when a list or an entry
// cannot be made. With replace the names go in as given; without it, names already in the list are
// skipped, including repeats within names. Adding {a, b, b} to {a} gives {a, b}, while replacing
// with it gives {a, b, b}. A failure part way leaves the entries appended so far.
int SetList(array_t** list, const char* const* names, int replace) {
  if (replace) {
    strarray_free_and_destroy(list);
    *list = strarray_new();
    if (*list == nullptr) return -1;
  }
  // With replace set, NULL names has by now emptied the list, so this is the way to clear it;
  // without replace it changes nothing.
  if (names == nullptr) return 0;
  // A merge into a record that has no list yet must create one before the first lookup.
  if (*list == nullptr && (*list = strarray_new()) == nullptr) return -1;
  for (const char* const* n = names; *n != nullptr; ++n) {
    if (!replace && strarray_indexof(*list, *n, 0) >= 0) continue;
    if (strarray_append(*list, *n) < 0) return -1;
  }
  return 0;
}

const char* Or(const char* text, const char* absent) { return text != nullptr ? text : absent; }

// Gives the UTC time in two notations, or an empty text for 0, which the dumps treat as "no time".
// For example, 86400 gives "(19700102T000000Z) [02-Jan-70 12:00AM GMT]". A negative t keeps its
// sign here and gives a date before 1970.
std::string GmtText(int32_t t) {
  if (t == 0) return std::string();
  time_t when = t;
  struct tm fields;
  mtgmtime(&when, &fields);
  char buffer[128];
  // strftime returns the length without the NUL, or 0 if the text does not fit, so the string
  // built from n never reads undefined buffer contents.
  size_t n = strftime(buffer, sizeof buffer, "(%Y%m%dT%H%M%SZ) [%d-%b-%y %I:%M%p GMT]", &fields);
  return std::string(buffer, n);
}

// The step through uint32_t stops sign extension where long has 64 bits: -1 prints as 4294967295,
// not as a 20-digit number.
unsigned long Number(int32_t t) { return static_cast<unsigned long>(static_cast<uint32_t>(t)); }

// The format must take an unsigned long and then a string, in that order; nothing checks it
// against the arguments. The temporary from GmtText lives until the call returns, so its c_str()
// stays valid.
void TimeLine(PRFileDesc* out, const char* format, int32_t t) {
  PR_fprintf(out, format, Number(t), GmtText(t).c_str());
}

// Same contract as TimeLine, with an int as third argument. Passing the flag through an int
// parameter also turns a bit field into a plain int for the variadic call.
void DateLine(PRFileDesc* out, const char* format, int32_t t, int is_date) {
  PR_fprintf(out, format, Number(t), GmtText(t).c_str(), is_date);
}

void CountedTexts(PRFileDesc* out, const char* head, const array_t* list) {
  PR_fprintf(out, head, static_cast<unsigned long>(array_count(list)));
  for (unsigned int i = 0; i < array_count(list); ++i)
    PR_fprintf(out, "                     %s\n", Or(strarray_elementat(list, i), ""));
}

// Here head takes the count, and line takes the index and the text. Indexes start at 0, and a NULL
// entry still gets its line, so the numbers match positions in the list.
void IndexedTexts(PRFileDesc* out, const char* head, const char* line, const array_t* list) {
  PR_fprintf(out, head, static_cast<unsigned long>(array_count(list)));
  for (unsigned int i = 0; i < array_count(list); ++i)
    PR_fprintf(out, line, static_cast<unsigned long>(i), Or(strarray_elementat(list, i), ""));
}

// Appends the label and the quoted entries joined by commas, such as ;MEMBER="g1","g2". An empty
// list adds nothing, not even the label. Quotes inside an entry are not escaped.
void Entries(std::string* s, const char* label, const array_t* list) {
  if (array_count(list) == 0) return;
  s->append(label);
  for (unsigned int i = 0; i < array_count(list); ++i) {
    if (i > 0) s->append(",");
    s->append("\"").append(Or(strarray_elementat(list, i), "")).append("\"");
  }
}

// Prints each alarm in two parts by filling a CALDB_VALARM on the stack and handing it to
// cal_strvalarm.
void Alarms(PRFileDesc* out, const array_t* alarms) {
  PR_fprintf(out, "          Alarms = %ld\n", static_cast<long>(array_count(alarms)));
  for (unsigned int i = 0; i < array_count(alarms); ++i) {
    const auto* a = static_cast<const oVK2_VALARM*>(array_elementat(alarms, i));
    PR_fprintf(out, "Alarm %lu.", static_cast<unsigned long>(i));
    if (a == nullptr) continue;
    // The formatter reads the leading fields the two alarm records share.
    CALDB_VALARM current;
    // Fields not assigned below have to be zero, since the formatter gets the whole record.
    memset(&current, 0, sizeof current);
    current.trigger = a->dtTrigger;
    current.interval = static_cast<int32_t>(a->iDuration);
    current.action = static_cast<int32_t>(a->iAction);
    current.repeat = static_cast<int32_t>(a->iRepeat);
    current.kind = static_cast<int32_t>(a->iAlarmType);
    // The strings and lists are borrowed from the legacy alarm, not copied, so current must not be
    // freed and must not outlive a.
    current.alarmid = a->pUID;
    current.summary = a->pSummary;
    current.description = a->pDescription;
    current.recipients = a->emailList;
    current.list1 = a->alarmList2;
    current.list2 = a->alarmList3;
    char head[10000];
    cal_strvalarm(head, sizeof head, "  Action = %A  at %T\n    UID: %U\n    Subj: %s\n", &current);
    // The formatted text goes out as an argument, not as the format, because a summary may itself
    // contain percent signs.
    PR_fprintf(out, "%s", head);
    // The second format grows with the alarm: a nonzero repeat count adds the repeat clause, and
    // action 0 adds the recipients. An alarm with action 0 and no repeats uses "    Description:
    // %d \n    email to: %M".
    std::string format = "    Description: %d ";
    if (a->iRepeat != 0) format += " repeats %R times every %D seconds ";
    if (a->iAction == 0) format += "\n    email to: %M";
    char body[10000];
    cal_strvalarm(body, sizeof body, format.c_str(), &current);
    PR_fprintf(out, "%s\n", body);
  }
}

// What the event and todo dumps share after their time lines.
template <class T>
void Middle(PRFileDesc* out, const T* c) {
  // T must offer the field names used here; oVK2_VEVENT and oVK2_VTODO both do. Renaming a field
  // in one of them breaks the instantiation for that type.
  CountedTexts(out, "Recurrence Rules = %lu\n", c->rruleList);
  CountedTexts(out, "   Exclude Rules = %lu\n", c->exRuleList);
  CountedTexts(out, "          RDates = %lu\n", c->rDateList);
  CountedTexts(out, "         EXDates = %lu\n", c->exDateList);
  PR_fprintf(out, "        Location = %s\n", Or(c->pLocation, kNotSpecified));
  PR_fprintf(out, "       iSequence = %lu\n", static_cast<unsigned long>(c->iSequence));
  // The flags are cast to int so that the argument matches %d whatever type the record declares
  // for them.
  PR_fprintf(out, "        Priority = %d\n", static_cast<int>(c->flags.priority));
  PR_fprintf(out, "          Status = %d\n", static_cast<int>(c->flags.status));
  PR_fprintf(out, "       Tombstone = %d\n", static_cast<int>(c->flags.bTombstone));
  // Coordinates are stored as integers in millionths of a degree: 37386013 prints as 37.386013.
  // Dividing by a double keeps the fraction, which an integer division would drop.
  PR_fprintf(out, "             Geo = (%f,%f)\n", c->iGeoLat / 1000000.0, c->iGeoLon / 1000000.0);
  PR_fprintf(out, "             URL = %s\n", Or(c->pURL, kNotSpecified));
  PR_fprintf(out, "     Description = %s\n", Or(c->pDescription, kNotSpecified));
  PR_fprintf(out, "           Class = %s\n", Or(c->pClass, kNotSpecified));
  PR_fprintf(out, "  OrganizerEmail = %s\n", Or(c->pOrganizerEmail, kNotSpecified));
  PR_fprintf(out, "         Charset = %s\n", Or(c->pCharset, kNotSpecified));
  PR_fprintf(out, "        Language = %s\n", Or(c->pLanguage, kNotSpecified));
  const oVK2_ORGANIZER* o = c->pOrganizer;
  PR_fprintf(out, "       Organizer = %s\n", o != nullptr ? "present" : "not present");
  if (o != nullptr) {
    PR_fprintf(out, "                  organizer caladdress  = %s\n", Or(o->pCalAddress, kNotSpecified));
    PR_fprintf(out, "                  organizer common name = %s\n", Or(o->pCN, "<not present>"));
    PR_fprintf(out, "                  organizer dir param   = %s\n", Or(o->pDir, "<not present>"));
    PR_fprintf(out, "                  organizer sent by     = %s\n", Or(o->pSentBy, "<not present>"));
    PR_fprintf(out, "                  organizer lang        = %s\n", Or(o->pLanguage, "<not present>"));
  }
}

template <class T>
void Tail(PRFileDesc* out, const T* c) {
  IndexedTexts(out, "      related to = %lu\n", "                 related to[%lu] = %s\n",
               c->relatedToList);
  IndexedTexts(out, "      categories = %lu\n", "                   category[%lu] = %s\n",
               c->categoryList);
  PR_fprintf(out, "       attendees = %lu\n", static_cast<unsigned long>(array_count(c->pAttendees)));
  for (unsigned int i = 0; i < array_count(c->pAttendees); ++i) {
    // The line is owned here and released after printing. It is NULL for a NULL attendee or when
    // memory runs out; Or then prints an empty text and free accepts the NULL.
    char* line = ovk2dbut_FmtAttendee(
        static_cast<const oVK2_ATTENDEE*>(array_elementat(c->pAttendees, i)));
    PR_fprintf(out, "                   attendee[%lu] = %s\n", static_cast<unsigned long>(i),
               Or(line, ""));
    free(line);
  }
  IndexedTexts(out, "     attachments = %lu\n", "                 attachment[%lu] = %s\n",
               c->attachmentList);
  IndexedTexts(out, "          xprops = %lu\n", "                   xprop[%lu] = %s\n",
               c->xpropList);
  Alarms(out, c->pAlarms);
}

}  // namespace

extern "C" {

// Returns 0, or -1 for NULL calprops or a failed list operation. The access setters below report
// failure as 1 instead, so callers should test for nonzero.
OVK_EXPORT int ovk2dbut_SetOwners(oVK2_CALPROPS* calprops, const char* const* owners, int replace) {
  return calprops != nullptr ? SetList(&calprops->otherOwners, owners, replace) : -1;
}

OVK_EXPORT int ovk2dbut_SetCategory(oVK2_CALPROPS* calprops, const char* const* categories,
                                    int replace) {
  return calprops != nullptr ? SetList(&calprops->categoryList, categories, replace) : -1;
}

OVK_EXPORT int ovk2dbut_SetReadAccess(oVK2_CALPROPS* calprops, unsigned int code) {
  // The check comes before the store, so a refused code leaves the old one in place. As code is
  // unsigned, a negative argument turns into a large value and is refused too.
  if (calprops == nullptr || code > OVK2_ACCESS_PRIMARY) return 1;
  calprops->flags.readAccess = code;
  return 0;
}

OVK_EXPORT int ovk2dbut_SetWriteAccess(oVK2_CALPROPS* calprops, unsigned int code) {
  if (calprops == nullptr || code > OVK2_ACCESS_PRIMARY) return 1;
  calprops->flags.writeAccess = code;
  return 0;
}

// Builds one line of address, RSVP and the parameters that are present, such as jdoe
// RSVP=TRUE;CN=Jo;MEMBER="g1","g2". A NULL text or an empty list leaves its parameter out. The
// result comes from strdup and must be released with free; it is NULL for a NULL attendee or when
// memory runs out.
OVK_EXPORT char* ovk2dbut_FmtAttendee(const oVK2_ATTENDEE* a) {
  if (a == nullptr) return nullptr;
  std::string s = std::string(Or(a->pCalAddress, "")) + " RSVP=" + (a->bRSVP ? "TRUE" : "FALSE");
  const struct {
    const char* label;
    const char* text;
  } params[] = {{";CN=", a->pCN},   {";CUTYPE=", a->pCUType}, {";PARTSTAT=", a->pPartStat},
                {";DIR=", a->pDir}, {";ROLE=", a->pRole},     {";SENT-BY=", a->pSentBy}};
  for (const auto& p : params)
    if (p.text != nullptr) s.append(p.label).append(p.text);
  Entries(&s, ";DELEGATE-FROM=", a->delegatedFromList);
  Entries(&s, ";DELEGATE-TO=", a->delegatedToList);
  Entries(&s, ";MEMBER=", a->memberList);
  return strdup(s.c_str());
}

OVK_EXPORT void ovk2dbut_PrintCalProps(const oVK2_CALPROPS* c, PRFileDesc* out) {
  if (c == nullptr || out == nullptr) return;
  char modified[256], created[256];
  cal_strgmtime(modified, sizeof modified, "%b %d, %Y %H:%M:%S", c->dtModified);
  cal_strgmtime(created, sizeof created, "%b %d, %Y %H:%M:%S", c->dtCreated);
  // The bound keeps the index within the names of gtasCalAccess used here, 0 to 5; a higher code
  // read from a stored record prints as empty.
  auto access = [](unsigned int code) { return code <= 5 ? gtasCalAccess[code] : ""; };
  // Each field starts with a line break instead of ending with one, so the break at the end of the
  // function is what closes the last line.
  PR_fprintf(out, "\ndtModified = %s", modified);
  PR_fprintf(out, "\ndtCreated = %s", created);
  PR_fprintf(out, "\nReadAccess = %s", access(c->flags.readAccess));
  PR_fprintf(out, "\nWriteAccess = %s", access(c->flags.writeAccess));
  PR_fprintf(out, "\nDisable? = %s", c->flags.bDisabled ? "disabled" : "enabled");
  PR_fprintf(out, "\nDescription = %s", Or(c->pDescription, ""));
  PR_fprintf(out, "\nParentCalID = %s", Or(c->pParentCalID, "[root]"));
  PR_fprintf(out, "\nRelativeCalID = %s", Or(c->pRelativeCalID, ""));
  const struct {
    const char* label;
    const char* text;
  } plain[] = {{"\nCalMaster = ", c->pCalMaster},
               {"\nName = ", c->pName},
               {"\nCharSet = ", c->pCharset},
               {"\nLanguage = ", c->pLanguage}};
  for (const auto& p : plain) PR_fprintf(out, "%s%s", p.label, Or(p.text, ""));
  PR_fprintf(out, "\nPrimaryOwner = %s", Or(c->pPrimaryOwner, ""));
  const struct {
    const char* label;
    const array_t* list;
  } lists[] = {{"\nOtherOwners = ", c->otherOwners},
               {"\nChildList = ", c->childList},
               {"\nCategoryList = ", c->categoryList}};
  for (const auto& l : lists) {
    PR_fprintf(out, "%s", l.label);
    // The separator precedes each entry but the first, so an empty list leaves just its label.
    for (unsigned int i = 0; i < array_count(l.list); ++i)
      PR_fprintf(out, "%s%s", i == 0 ? "" : ",", Or(strarray_elementat(l.list, i), ""));
  }
  PR_fprintf(out, "\n");
}

OVK_EXPORT int ovk2dbut_PrintEvent(const oVK2_VEVENT* e, PRFileDesc* out) {
  // The record is tested before the stream: a NULL event returns 1 even without a stream, while a
  // valid event without a stream counts as success and prints nothing.
  if (e == nullptr) return 1;
  if (out == nullptr) return 0;
  PR_fprintf(out, "        pSummary = %s\n", Or(e->pSummary, kNotSpecified));
  DateLine(out, "         dtStart = %lu  %s  (isDate = %d)\n", e->dtStart, e->flags.bDtStartIsDate);
  DateLine(out, "           dtEnd = %lu  %s  (isDate = %d)\n", e->dtEnd, e->flags.bDtEndIsDate);
  PR_fprintf(out, "            pUID = %s\n", Or(e->pUID, kNotSpecified));
  TimeLine(out, "    RecurrenceID = %lu  %s\n", e->dtRecurrenceID);
  TimeLine(out, "         Created = %lu  %s\n", e->dtCreated);
  TimeLine(out, "        Modified = %lu  %s\n", e->dtModified);
  Middle(out, e);
  PR_fprintf(out, "   rtflags.bLink = %d\n", static_cast<int>(e->rtflags.bLink));
  Tail(out, e);
  return 0;
}

OVK_EXPORT int ovk2dbut_PrintToDo(const oVK2_VTODO* t, PRFileDesc* out) {
  if (t == nullptr) return 1;
  if (out == nullptr) return 0;
  PR_fprintf(out, "        pSummary = %s\n", Or(t->pSummary, kNotSpecified));
  DateLine(out, "         dtStart = %lu  %s  (isDate = %d)\n", t->dtStart, t->flags.bDtStartIsDate);
  DateLine(out, "           dtDue = %lu  %s  (isDate = %d)\n", t->dtDue, t->flags.bDtDueIsDate);
  TimeLine(out, "     dtCompleted = %lu  %s\n", t->dtCompleted);
  PR_fprintf(out, "            pUID = %s\n", Or(t->pUID, kNotSpecified));
  TimeLine(out, "    RecurrenceID = %lu  %s\n", t->dtRecurrenceID);
  TimeLine(out, "         Created = %lu  %s\n", t->dtCreated);
  TimeLine(out, "        Modified = %lu  %s\n", t->dtModified);
  Middle(out, t);
  PR_fprintf(out, "     flags.bLink = %d\n", static_cast<int>(t->flags.bLink));
  PR_fprintf(out, "            Link = %s\n", t->flags.bLink ? Or(t->pURL, "") : "<not a link>");
  Tail(out, t);
  return 0;
}

}  // extern "C"
