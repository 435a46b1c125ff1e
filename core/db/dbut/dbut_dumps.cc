// Human-readable dumps of events, todos and attendees on an NSPR stream.

#include <iconv.h>
#include <langinfo.h>
#include <prprf.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "compfmt.h"
#include "dbutdumps.h"
#include "internal/dbut_internal.h"
#include "strarray.h"

namespace {

constexpr size_t kTextSize = 10000;
constexpr const char* kNotSpecified = "<not specified>";
constexpr const char* kNotPresent = "<not present>";
// The alarm's flag word: the trigger is absolute; the delivery status in its low half.
constexpr uint32_t kAbsoluteTrigger = 0x80000000u;

const char* Or(const char* text, const char* fallback) { return text != nullptr ? text : fallback; }

void Time(PRFileDesc* out, const char* label, int32_t t) {
  PR_fprintf(out, "%s = %lu  %s\n", label, static_cast<unsigned long>(static_cast<uint32_t>(t)),
             dbut::GmtText(t).c_str());
}

void List(PRFileDesc* out, const char* label, const array_t* list) {
  PR_fprintf(out, "%s = %lu\n", label, static_cast<unsigned long>(array_count(list)));
  for (unsigned i = 0; i < array_count(list); i++)
    PR_fprintf(out, "                     %s\n", Or(strarray_elementat(list, i), ""));
}

void IndexedList(PRFileDesc* out, const char* label, const char* item, const array_t* list) {
  PR_fprintf(out, "%s = %lu\n", label, static_cast<unsigned long>(array_count(list)));
  for (unsigned i = 0; i < array_count(list); i++)
    PR_fprintf(out, "%s[%lu] = %s\n", item, static_cast<unsigned long>(i),
               Or(strarray_elementat(list, i), ""));
}

struct ModName {
  uint64_t bit;
  const char* name;
};
const ModName kModNames[] = {
    {CALDB_MOD_DTSTART, "dtstart;"},
    {CALDB_MOD_TYPE, "type;"},
    {CALDB_MOD_SEQUENCE, "sequence;"},
    {CALDB_MOD_DTSTAMP, "dtstamp;"},
    {CALDB_MOD_DTMODIFIED, "dtmodified;"},
    {CALDB_MOD_DTCREATED, "dtcreated;"},
    {CALDB_MOD_RID, "rid;"},
    {CALDB_MOD_GEOLAT, "geolat;"},
    {CALDB_MOD_GEOLON, "geolon;"},
    {CALDB_MOD_SUMMARY, "summary;"},
    {CALDB_MOD_UID, "uid;"},
    {CALDB_MOD_DESC, "desc;"},
    {CALDB_MOD_LOCATION, "location;"},
    {CALDB_MOD_URL, "url;"},
    {CALDB_MOD_CLASS, "class;"},
    {CALDB_MOD_ORGEMAIL, "orgEmail;"},
    {CALDB_MOD_CHARSET, "charset;"},
    {CALDB_MOD_LANG, "lang;"},
    {CALDB_MOD_STARTTZID, "startTZID;"},
    {CALDB_MOD_ORGANIZER, "organizer;"},
    {CALDB_MOD_ATTENDEELIST, "attendeeList;"},
    {CALDB_MOD_ALARMLIST, "alarmList;"},
    {CALDB_MOD_RDATELIST, "rDateList;"},
    {CALDB_MOD_EXDATELIST, "exDateList;"},
    {CALDB_MOD_RRULELIST, "rruleList;"},
    {CALDB_MOD_EXRULELIST, "exRuleList;"},
    {CALDB_MOD_RELATEDTOLIST, "relatedToList;"},
    {CALDB_MOD_RESOURCESLIST, "resourcesList;"},
    {CALDB_MOD_COMMENTLIST, "commentList;"},
    {CALDB_MOD_CONTACTLIST, "contactList;"},
    {CALDB_MOD_CATEGORYLIST, "categoryList;"},
    {CALDB_MOD_ATTACHMENTLIST, "attachmentList;"},
    {CALDB_MOD_XPROPLIST, "xpropList;"},
    {CALDB_MOD_SRCURL, "srcURL;"},
    {CALDB_MOD_ZRAPIDATA, "zrapiData;"},
    {CALDB_MOD_DATA, "data;"},
    {CALDB_MOD_FLAGS, "flags;"},
    {CALDB_MOD_CALID, "calid;"},
    {CALDB_MOD_FORCENEWREPLY, "forceNewReply;"},
    {CALDB_MOD_COMPSTATE, "compState;"},
    {CALDB_MOD_ALARM, "alarm;"},
    {CALDB_MOD_PARTSTAT, "partstat;"},
    {CALDB_MOD_TRANSP, "transp;"},
    {CALDB_MOD_INTERNALRDATELIST, "internalRDateList;"},
    {CALDB_MOD_INTERNALEXDATELIST, "internalEXDateList;"},
};

void ModFlags(PRFileDesc* out, uint64_t flags) {
  PR_fprintf(out, "        modflags = ");
  bool any = false;
  for (const ModName& m : kModNames) {
    if ((flags & m.bit) == 0) continue;
    PR_fprintf(out, "%s", m.name);
    any = true;
  }
  PR_fprintf(out, "%s\n", any ? "" : kNotSpecified);
}

// UTF-8 text in the process's character set; the text unchanged when it cannot be
// converted.
std::string ToLocal(const std::string& text) {
  iconv_t cd = iconv_open(nl_langinfo(CODESET), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = out.data();
  size_t to_left = out.size();
  size_t rc = iconv(cd, &in, &in_left, &to, &to_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return text;
  out.resize(out.size() - to_left);
  return out;
}

void Alarms(PRFileDesc* out, const array_t* alarms, bool event) {
  PR_fprintf(out, "          Alarms = %ld\n", static_cast<long>(array_count(alarms)));
  for (unsigned i = 0; i < array_count(alarms); i++) {
    auto* a = static_cast<const CALDB_VALARM*>(array_elementat(alarms, i));
    PR_fprintf(out, "Alarm %lu.", static_cast<unsigned long>(i));
    if (a == nullptr) {
      PR_fprintf(out, "\n");
      continue;
    }
    char text[kTextSize];
    cal_strvalarm(text, sizeof text, "  Action = %A  at %T\n    UID: %U\n    Subj: %s\n", a);
    PR_fprintf(out, "%s", text);
    if (event) {
      PR_fprintf(out, "    Trigger Type: %s\n",
                 (static_cast<uint32_t>(a->storeflags) & kAbsoluteTrigger) != 0 ? "absolute"
                                                                                : "relative");
      PR_fprintf(out, "    Delivery Error: %d\n", static_cast<int16_t>(a->storeflags & 0xffff));
    }
    std::string format = "    Description: %d ";
    if (a->repeat != 0) format += " repeats %R times every %D seconds ";
    if (a->action == 0) format += "\n    email to: %M";
    cal_strvalarm(text, sizeof text, format.c_str(), a);
    PR_fprintf(out, "%s", ToLocal(text).c_str());
  }
}

void Attendees(PRFileDesc* out, const array_t* attendees) {
  PR_fprintf(out, "       attendees = %lu\n", static_cast<unsigned long>(array_count(attendees)));
  for (unsigned i = 0; i < array_count(attendees); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(attendees, i));
    if (a == nullptr) {
      PR_fprintf(out, "Attendee pointer is NULL, db corruption in DB serialize and/or desrialize\n");
      continue;
    }
    char* text = dbut_FmtAttendee(a);
    PR_fprintf(out, "                   attendee[%lu] = %s\n", static_cast<unsigned long>(i),
               text != nullptr ? text : "internal error");
    free(text);
  }
}

void StateLine(PRFileDesc* out, uint32_t state) {
  PR_fprintf(out, "           state = ");
  PR_fprintf(out, "%s", caldb_GetCompStateMethodString(state));
  PR_fprintf(out, "_%s", caldb_GetCompStateStateString(state));
  PR_fprintf(out, "\n");
}

const char* TypeName(int32_t type) {
  return type >= 0 && type < 15 ? stCompType[type] : "Unknown";
}

void Texts(PRFileDesc* out, const CALDB_COMPONENT* c) {
  PR_fprintf(out, "             URL = %s\n", Or(c->url, kNotSpecified));
  PR_fprintf(out, "     Description = %s\n", Or(c->description, kNotSpecified));
  PR_fprintf(out, "           Class = %s\n", Or(c->compclass, kNotSpecified));
  PR_fprintf(out, "  OrganizerEmail = %s\n", Or(c->orgemail, kNotSpecified));
  PR_fprintf(out, "         Charset = %s\n", Or(c->charset, kNotSpecified));
  PR_fprintf(out, "        Language = %s\n", Or(c->language, kNotSpecified));
  PR_fprintf(out, "       Organizer = %s\n", c->organizer != nullptr ? "present" : "not present");
}

void OrganizerLine(PRFileDesc* out, const char* label, const char* value) {
  PR_fprintf(out, "                  organizer %s = %s\n", label, Or(value, kNotPresent));
}

void ComponentLists(PRFileDesc* out, const CALDB_COMPONENT* c) {
  IndexedList(out, "      related to", "                 related to", c->relatedto);
  IndexedList(out, "       resources", "                  resources", c->resources);
  IndexedList(out, "        comments", "                    comment", c->comments);
  IndexedList(out, "        contacts", "                   contacts", c->contacts);
  IndexedList(out, "      categories", "                   category", c->categories);
  Attendees(out, c->attendees);
  IndexedList(out, "     attachments", "                 attachment", c->attachments);
  IndexedList(out, "          xprops", "                   xprop", c->xprops);
}

}  // namespace

extern "C" {

OVK_EXPORT char* dbut_FmtAttendee(const CALDB_ATTENDEE* a) {
  if (a == nullptr) return nullptr;
  std::string s;
  char number[32];
  s.append(Or(a->caladdress, "")).append(" CALID=").append(Or(a->calid, ""));
  s.append(";RSVP=").append((a->flags & CALDB_ATTENDEE_RSVP) != 0 ? "TRUE" : "FALSE");
  if (a->cn != nullptr) s.append(";CN=").append(a->cn);
  if (a->cutype != nullptr) s.append(";CUTYPE=").append(a->cutype);
  snprintf(number, sizeof number, "%ld", static_cast<long>(a->partstat));
  s.append(";iPartStat=").append(number);
  if (a->partstat >= 0 && a->partstat <= 6) {
    s.append(";PARTSTAT=").append(gasPartStat[a->partstat]);
  } else if (a->partstat >= 8 && a->partstat_text != nullptr) {
    s.append(";PARTSTAT=").append(a->partstat_text);
  }
  if (a->dir != nullptr) s.append(";DIR=").append(a->dir);
  if (a->role != nullptr) s.append(";ROLE=").append(a->role);
  if (a->sentby != nullptr) s.append(";SENT-BY=").append(a->sentby);
  s.append(";status=").append(a->delivery >= 0 && a->delivery <= 9 ? stAttStatTable[a->delivery]
                                                                   : "Unknown");
  if (a->delivery_error != 0) {
    snprintf(number, sizeof number, "%ld", static_cast<long>(a->delivery_error));
    s.append(";error=").append(number);
  }
  if (a->retries != 0) {
    snprintf(number, sizeof number, "%ld", static_cast<long>(a->retries));
    s.append(";retry=").append(number);
  }
  snprintf(number, sizeof number, "%ld", static_cast<long>(a->sequence));
  s.append(";seq=").append(number);
  snprintf(number, sizeof number, "%ld", static_cast<long>(a->dtstamp));
  s.append(";dtStamp=").append(number);
  const struct {
    const char* name;
    const array_t* list;
  } lists[] = {{";DELEGATED-FROM=", a->delegatedfrom},
               {";DELEGATED-TO=", a->delegatedto},
               {";MEMBER=", a->members}};
  for (const auto& l : lists) {
    if (array_count(l.list) == 0) continue;
    s.append(l.name);
    for (unsigned i = 0; i < array_count(l.list); i++)
      s.append(i == 0 ? "" : ",").append("\"").append(Or(strarray_elementat(l.list, i), "")).append("\"");
  }
  return strdup(s.c_str());
}

OVK_EXPORT int dbut_PrintEventDetails(CALDB_VEVENT* event, CALDB_CALPROPS* calprops,
                                      PRFileDesc* out) {
  if (event == nullptr) return 1;
  const CALDB_COMPONENT* c = &event->comp;
  CALDB_COMP_HASH hash;
  memset(&hash, 0, sizeof hash);
  if (calprops != nullptr) caldb_EventHash(calprops, event, &hash);
  PR_fprintf(out, "  Event Details:  database key = %s\n", dbut_strhash(&hash));
  PR_fprintf(out, "            type = %s\n", TypeName(c->type));
  StateLine(out, c->state);
  PR_fprintf(out, "           calid = %s\n", Or(c->calid, ""));
  PR_fprintf(out, "        pSummary = %s\n", Or(c->summary, kNotSpecified));
  PR_fprintf(out, "         dtStart = %lu  %s  (isDate = %d)\n",
             static_cast<unsigned long>(static_cast<uint32_t>(c->start)),
             dbut::GmtText(c->start).c_str(), c->flags.startdate ? 1 : 0);
  PR_fprintf(out, "           dtEnd = %lu  %s  (isDate = %d)\n",
             static_cast<unsigned long>(static_cast<uint32_t>(event->end)),
             dbut::GmtText(event->end).c_str(), (c->flags2 & CALDB_FLAGS2_ENDDATE) != 0 ? 1 : 0);
  PR_fprintf(out, "     DtStartTZID = %s\n", Or(c->starttzid, kNotSpecified));
  PR_fprintf(out, "       DtEndTZID = %s\n", Or(event->endtzid, kNotSpecified));
  PR_fprintf(out, "            pUID = %s\n", Or(c->uid, kNotSpecified));
  Time(out, "    RecurrenceID", c->rid);
  Time(out, "         Created", c->created);
  Time(out, "        Modified", c->lastmod);
  Time(out, "      iTip Stamp", c->dtstamp);
  List(out, "Recurrence Rules", c->rrules);
  List(out, "   Exclude Rules", c->exrules);
  List(out, "          RDates", c->rdates);
  List(out, "         EXDates", c->exdates);
  List(out, "          Internal RDates", c->internalrdates);
  List(out, "         Internal EXDates", c->internalexdates);
  List(out, "          Attendee RDates", c->attendeerdates);
  List(out, "         Attendee EXDates", c->attendeeexdates);
  PR_fprintf(out, "Recurrence Count = %d\n", static_cast<int>(c->rcount));
  PR_fprintf(out, "Recurrence Until = %s\n", Or(c->rruntil, "(null)"));
  PR_fprintf(out, " Component State = %d\n", static_cast<int>(c->state));
  PR_fprintf(out, "        Location = %s\n", Or(c->location, kNotSpecified));
  PR_fprintf(out, "       iSequence = %lu\n", static_cast<unsigned long>(c->sequence));
  PR_fprintf(out, "  iForceNewReply = %d\n", static_cast<int>(c->forcenewreply));
  PR_fprintf(out, "        Priority = %d\n", static_cast<int>(c->flags.priority));
  PR_fprintf(out, "          Status = %d\n", static_cast<int>(c->flags.status));
  PR_fprintf(out, "       Tombstone = %d\n", static_cast<int>(c->flags.tombstone));
  PR_fprintf(out, "       MasterComponent = %d\n", static_cast<int>(c->flags.master));
  PR_fprintf(out, "   flags.bTransp = %d\n", (c->flags2 & CALDB_FLAGS2_TRANSP) != 0 ? 1 : 0);
  PR_fprintf(out, "flags.bDtEndIsDate = %d\n", (c->flags2 & CALDB_FLAGS2_ENDDATE) != 0 ? 1 : 0);
  ModFlags(out, c->modflags);
  PR_fprintf(out, "             Geo = (%f,%f)\n", c->latitude / 1e6, c->longitude / 1e6);
  Texts(out, c);
  if (const CALDB_ORGANIZER* o = c->organizer) {
    OrganizerLine(out, "caladdress ", o->caladdress);
    OrganizerLine(out, "uid        ", o->userid);
    OrganizerLine(out, "sent by uid", o->sentbyuserid);
    OrganizerLine(out, "sent by    ", o->sentby);
    OrganizerLine(out, "common name", o->cn);
    OrganizerLine(out, "dir param  ", o->dir);
    OrganizerLine(out, "URI        ", o->uri);
    OrganizerLine(out, "lang       ", o->language);
  }
  PR_fprintf(out, "     flags.bLink = %d\n", static_cast<int>(c->flags.link));
  ComponentLists(out, c);
  Alarms(out, c->alarms, true);
  return 0;
}

OVK_EXPORT int dbut_PrintToDoDetails(CALDB_VTODO* todo, CALDB_CALPROPS* calprops,
                                     PRFileDesc* out) {
  if (todo == nullptr) return 1;
  const CALDB_COMPONENT* c = &todo->comp;
  CALDB_COMP_HASH hash;
  memset(&hash, 0, sizeof hash);
  if (calprops != nullptr) dbut_CompHashCore(calprops, c->uid, c->rid, &hash);
  PR_fprintf(out, "  ToDo Details:  database key = %s\n", dbut_strhash(&hash));
  PR_fprintf(out, "            type = %s\n", TypeName(c->type));
  PR_fprintf(out, "        pSummary = %s\n", Or(c->summary, kNotSpecified));
  PR_fprintf(out, "         dtStart = %lu  %s  (isDate = %d)\n",
             static_cast<unsigned long>(static_cast<uint32_t>(c->start)),
             dbut::GmtText(c->start).c_str(), c->flags.startdate ? 1 : 0);
  PR_fprintf(out, "           dtDue = %lu  %s  (isDate = %d)\n",
             static_cast<unsigned long>(static_cast<uint32_t>(todo->due)),
             dbut::GmtText(todo->due).c_str(), (c->flags2 & CALDB_FLAGS2_ENDDATE) != 0 ? 1 : 0);
  PR_fprintf(out, "     DtStartTZID = %s\n", Or(c->starttzid, kNotSpecified));
  PR_fprintf(out, "       DtDueTZID = %s\n", Or(todo->duetzid, kNotSpecified));
  Time(out, "     dtCompleted", todo->completed);
  PR_fprintf(out, "         Percent = %d\n", static_cast<int>(todo->percent));
  PR_fprintf(out, "            pUID = %s\n", Or(c->uid, kNotSpecified));
  Time(out, "    RecurrenceID", c->rid);
  Time(out, "         Created", c->created);
  Time(out, "        Modified", c->lastmod);
  Time(out, "      iTip Stamp", c->dtstamp);
  List(out, "Recurrence Rules", c->rrules);
  List(out, "   Exclude Rules", c->exrules);
  List(out, "          RDates", c->rdates);
  List(out, "         EXDates", c->exdates);
  PR_fprintf(out, "Recurrence Count = %d\n", static_cast<int>(c->rcount));
  PR_fprintf(out, "Recurrence Until = %s\n", Or(c->rruntil, "(null)"));
  PR_fprintf(out, " Component State = %d\n", static_cast<int>(c->state));
  PR_fprintf(out, "        Location = %s\n", Or(c->location, kNotSpecified));
  PR_fprintf(out, "       iSequence = %lu\n", static_cast<unsigned long>(c->sequence));
  PR_fprintf(out, "        Priority = %d\n", static_cast<int>(c->flags.priority));
  PR_fprintf(out, "          Status = %d\n", static_cast<int>(c->flags.status));
  PR_fprintf(out, "       Tombstone = %d\n", static_cast<int>(c->flags.tombstone));
  ModFlags(out, c->modflags);
  PR_fprintf(out, "             Geo = (%f,%f)\n", c->latitude / 1e6, c->longitude / 1e6);
  Texts(out, c);
  if (const CALDB_ORGANIZER* o = c->organizer) {
    OrganizerLine(out, "caladdress ", o->caladdress);
    OrganizerLine(out, "uid        ", o->userid);
    OrganizerLine(out, "common name", o->cn);
    OrganizerLine(out, "dir param  ", o->dir);
    OrganizerLine(out, "sent by    ", o->sentby);
    OrganizerLine(out, "sent by uid", o->sentbyuserid);
    OrganizerLine(out, "lang       ", o->language);
  }
  PR_fprintf(out, "     flags.bLink = %d\n", static_cast<int>(c->flags.link));
  PR_fprintf(out, "            Link = %s\n",
             c->flags.link ? Or(c->store_str5, "") : "<not a link>");
  ComponentLists(out, c);
  Alarms(out, c->alarms, false);
  return 0;
}

OVK_EXPORT int dbut_PrintEvent(CALDB_VEVENT* event, CALDB_CALPROPS* calprops,
                               const char* time_format, int details, PRFileDesc* out) {
  if (event == nullptr) return 1;
  if (details != 0) return dbut_PrintEventDetails(event, calprops, out);
  char start[100], end[100];
  const char* format = time_format != nullptr ? time_format : "";
  cal_strtime(start, sizeof start, format, static_cast<time_t>(event->comp.start));
  cal_strtime(end, sizeof end, format, static_cast<time_t>(event->end));
  std::string line = std::string(start) + "- " + end + " ";
  PR_fprintf(out, "%s [UID: %s", line.c_str(), Or(event->comp.uid, "(null)"));
  const char* summary = Or(event->comp.summary, kNotSpecified);
  if (event->comp.rid != 0) {
    char rid[64];
    cal_strgmtime(rid, sizeof rid, "%Y%m%dT%H%M%SZ", static_cast<time_t>(event->comp.rid));
    PR_fprintf(out, " RID: %s] %s \n", rid, summary);
  } else {
    PR_fprintf(out, "] %s \n", summary);
  }
  return 0;
}

OVK_EXPORT int dbut_PrintToDo(CALDB_VTODO* todo, CALDB_CALPROPS* calprops, int details,
                              PRFileDesc* out) {
  if (todo == nullptr) return 1;
  if (details != 0) return dbut_PrintToDoDetails(todo, calprops, out);
  char text[kTextSize];
  cal_strvtodo(text, sizeof text, "  UID: %U  RID: %ZB  dtStart=%ZB %s", todo);
  PR_fprintf(out, " %s\n", text);
  return 0;
}

}  // extern "C"
