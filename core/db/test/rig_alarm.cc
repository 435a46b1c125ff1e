// storeprobe: alarms, properties and attendees of the current event or todo, links,
// random events of the current calendar.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "compfmt.h"
#include "dbutchores.h"
#include "rig.h"

using rig::Out;

namespace {

const char kNoEvent[] = "There is no current event. Use fe to select one.\n";
const char kNoToDo[] = "There is no current todo. Use ftd to select one.\n";
// Top bit of the alarm's flag byte: the trigger is absolute.
const int32_t kAbsoluteTrigger = static_cast<int32_t>(0x80000000u);

struct Code {
  const char* name;
  int32_t value;
};
const Code kPartStat[] = {{"NEEDS-ACTION", 1}, {"ACCEPTED", 2}, {"DECLINED", 3},
                          {"TENTATIVE", 4},    {"DELEGATED", 5}};
const Code kSentStatus[] = {{"NOT-SENT", 0},    {"SENT-RETRY", 1}, {"SENT-SUCCEEDED", 2},
                            {"SENT-FAILED", 3}, {"RETRY-EXPIRED", 6}};

// The value of a KEY=value word when the word starts with key (any case), else NULL.
const char* KeyValue(const char* word, const char* key) {
  size_t n = strlen(key);
  if (strncasecmp(word, key, n) != 0) return nullptr;
  const char* eq = strchr(word, '=');
  return eq != nullptr ? eq + 1 : nullptr;
}

// The parameters both adding and changing apply; true when the word was one of them.
bool ApplyCommon(CALDB_ATTENDEE* a, const char* word) {
  const char* v;
  if ((v = KeyValue(word, "ROLE=")) != nullptr) {
    rig::Replace(&a->role, v);
  } else if ((v = KeyValue(word, "PARTSTAT=")) != nullptr) {
    rig::Replace(&a->partstat_text, v);
    a->partstat = 0;
    for (const Code& c : kPartStat)
      if (strcasecmp(v, c.name) == 0) a->partstat = c.value;
  } else if ((v = KeyValue(word, "SENTSTATUS=")) != nullptr) {
    for (const Code& c : kSentStatus)
      if (strcasecmp(v, c.name) == 0) a->delivery = c.value;
  } else if ((v = KeyValue(word, "RSVP=")) != nullptr) {
    if (strcasecmp(v, "TRUE") == 0)
      a->flags |= CALDB_ATTENDEE_RSVP;
    else
      a->flags &= ~CALDB_ATTENDEE_RSVP;
  } else if ((v = KeyValue(word, "CN=")) != nullptr) {
    rig::Replace(&a->cn, v);
  } else if ((v = KeyValue(word, "CUTYPE=")) != nullptr) {
    rig::Replace(&a->cutype, v);
  } else if ((v = KeyValue(word, "DIR=")) != nullptr) {
    rig::Replace(&a->dir, v);
  } else if ((v = KeyValue(word, "SENT-BY=")) != nullptr) {
    rig::Replace(&a->sentby, v);
  } else {
    return false;
  }
  return true;
}

// A whole unsigned number, or false.
bool Number(const char* text, uint32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  unsigned long n = strtoul(text, &end, 10);
  if (*end != '\0') return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

int MakeAlarm(CALDB_COMPONENT* c, char** argv, int32_t trigger, bool absolute, bool report) {
  auto* alarm = static_cast<CALDB_VALARM*>(calloc(1, sizeof(CALDB_VALARM)));
  if (alarm == nullptr) return 12;
  char* summary = nullptr;
  if (asprintf(&summary, "Reminder: %s", c->summary != nullptr ? c->summary : "") < 0)
    summary = nullptr;
  alarm->summary = summary;
  alarm->description = strdup("This is the alarm description");
  alarm->trigger = trigger;
  alarm->action = 0;
  for (int i = 2; argv[i] != nullptr; ++i) {
    if (!rig::AppendString(&alarm->recipients, argv[i])) {
      if (report) Out("could not allocate a new cal array!\n");
      caldb_FreeAlarm(&alarm);
      return 1;
    }
  }
  if (absolute) alarm->storeflags |= kAbsoluteTrigger;
  if (c->alarms == nullptr) c->alarms = array_new();
  if (c->alarms == nullptr) {
    if (report) Out("Could not allocate a new array_t!\n");
    caldb_FreeAlarm(&alarm);
    return -1;
  }
  array_append(c->alarms, alarm);
  if (!absolute) {
    char text[1024];
    cal_strvalarm(text, sizeof text, "alarm is scheduled for: %T", alarm);
    Out("%s\n", text);
  }
  return 0;
}

int RelativeAlarm(CALDB_COMPONENT* c, char** argv, const char* missing) {
  if (c == nullptr) {
    Out("%s", missing);
    return 1;
  }
  if (rig::Word(argv, 2) == nullptr) {
    Out("You must supply at least one e-mail recipient\n");
    return 1;
  }
  if (rig::Word(argv, 1) == nullptr) {
    Out("You must supply the offset from now in seconds\n");
    return 1;
  }
  char* end = nullptr;
  long offset = strtol(argv[1], &end, 10);
  if (end == argv[1]) offset = 1;
  return MakeAlarm(c, argv, static_cast<int32_t>(time(nullptr) + offset), false, false);
}

int AttendeeCommand(char** argv, bool todo) {
  CALDB_COMPONENT* c = todo ? (gStoreProbe.pCurToDo ? &gStoreProbe.pCurToDo->comp : nullptr)
                            : (gStoreProbe.pCurEvent ? &gStoreProbe.pCurEvent->comp : nullptr);
  if (c == nullptr) {
    Out("%s", todo ? kNoToDo : kNoEvent);
    return 1;
  }
  if (rig::Word(argv, 1) == nullptr) {
    Out("You must supply the calendar address\n");
    return 1;
  }
  return 0;
}

CALDB_COMPONENT* CurrentEvent() {
  return gStoreProbe.pCurEvent != nullptr ? &gStoreProbe.pCurEvent->comp : nullptr;
}

int Link(char** argv, bool todo) {
  if (gStoreProbe.pCurCalProps == nullptr) {
    Out("There is no current calendar. Use Find or Read to set one\n");
    return 1;
  }
  if (rig::Word(argv, 1) == nullptr || rig::Word(argv, 2) == nullptr) {
    Out(todo ? "You MUST supply the source calid and the todo uid\n"
             : "You MUST supply the source calid and the event uid\n");
    return 2;
  }
  int32_t rid = rig::Word(argv, 3) != nullptr ? atoi(argv[3]) : 0;
  CALDB_CALPROPS* source = nullptr;
  CALDB_CALPROPS stand_in;
  CALDB_CALPROPS* use = nullptr;
  if (caldb_ReadCalProps(nullptr, argv[1], &source) == 0 && source != nullptr) {
    use = source;
  } else {
    Out("WARNING: Could not find calendar named: %s\n", argv[1]);
    memset(&stand_in, 0, sizeof stand_in);
    stand_in.calid = argv[1];
    use = &stand_in;
  }
  int rc = todo ? caldb_LinkToDo(nullptr, use, argv[2], rid, gStoreProbe.pCurCalProps, 0)
                : caldb_LinkEvent(nullptr, use, argv[2], rid, gStoreProbe.pCurCalProps, 0);
  if (rc == 0)
    Out("Link added\n");
  else
    Out(todo ? "caldb_LinkToDo returned error: %d\n" : "caldb_LinkEvent returned error: %d\n", rc);
  caldb_FreeCalProps(&source);
  return 0;
}

}  // namespace

extern "C" int rig_CreateNowRelativeAlarm(char** argv, int32_t, int32_t) {
  return RelativeAlarm(CurrentEvent(), argv, kNoEvent);
}

extern "C" int rig_CreateNowRelativeToDoAlarm(char** argv, int32_t, int32_t) {
  return RelativeAlarm(gStoreProbe.pCurToDo != nullptr ? &gStoreProbe.pCurToDo->comp : nullptr,
                       argv, kNoToDo);
}

extern "C" int rig_StoreAlarm(char** argv, int32_t, int32_t) {
  CALDB_COMPONENT* c = CurrentEvent();
  if (c == nullptr) {
    Out(kNoEvent);
    return 1;
  }
  if (rig::Word(argv, 1) == nullptr) {
    Out("You must supply the alarm trigger time\n");
    return 1;
  }
  int32_t trigger = static_cast<int32_t>(calcmd_ParseDate(argv[1]));
  if (rig::Word(argv, 2) == nullptr) {
    Out("You must supply at least one e-mail recipient\n");
    return 1;
  }
  return MakeAlarm(c, argv, trigger, true, true);
}

extern "C" int rig_SetEventProperty(char** argv, int32_t, int32_t) {
  CALDB_VEVENT* ev = gStoreProbe.pCurEvent;
  if (rig::ArgCount(argv) < 2 || ev == nullptr) return 0;
  CALDB_COMPONENT* c = &ev->comp;
  const char* opt = argv[1];
  const char* value = argv[2];
  auto is = [opt](const char* name, const char* alias) {
    return rig::Same(opt, name) || (alias != nullptr && rig::Same(opt, alias));
  };
  const char* rest = rig::RestOfLine(2);
  if (is("attachment", "a")) {
    rig::AppendString(&c->attachments, rest);
  } else if (is("attendee", "att")) {
    CALDB_ATTENDEE* att = caldb_NewAttendee();
    if (att == nullptr) return 12;
    att->caladdress = strdup(value);
    if (c->attendees == nullptr) c->attendees = array_new();
    if (c->attendees == nullptr) {
      caldb_FreeAttendee(&att);
      return 12;
    }
    array_append(c->attendees, att);
  } else if (is("category", "cat")) {
    rig::AppendString(&c->categories, rest);
  } else if (is("class", nullptr)) {
    rig::Replace(&c->compclass, value);
  } else if (is("description", "d")) {
    rig::Replace(&c->description, rest);
  } else if (is("dtend", "dte")) {
    ev->end = static_cast<int32_t>(calcmd_ParseDate(value));
  } else if (is("dtstart", "dts")) {
    c->start = static_cast<int32_t>(calcmd_ParseDate(value));
  } else if (is("exdate", "exd")) {
    rig::AppendString(&c->exdates, value);
  } else if (is("exrule", "exr")) {
    rig::AppendString(&c->exrules, value);
  } else if (is("language", "lang")) {
    rig::Replace(&c->language, rest);
  } else if (is("location", "loc")) {
    rig::Replace(&c->location, rest);
  } else if (is("Organizer", "org")) {
    CALDB_ORGANIZER* o = caldb_NewOrganizer();
    if (o == nullptr) return 12;
    char** slots[] = {&o->caladdress, &o->userid, &o->sentbyuserid, &o->sentby, &o->language,
                      &o->dir};
    for (int i = 0; i < 6; ++i)
      if (rig::Word(argv, 2 + i) != nullptr) rig::Replace(slots[i], argv[2 + i]);
    if (rig::Word(argv, 8) != nullptr) rig::Replace(&o->cn, rig::RestOfLine(8));
    caldb_FreeOrganizer(&c->organizer);
    c->organizer = o;
  } else if (is("OrganizerEmail", "oe")) {
    rig::Replace(&c->orgemail, value);
  } else if (is("related-to", "rt")) {
    rig::AppendString(&c->relatedto, rest);
  } else if (is("rdate", "rd")) {
    rig::AppendString(&c->rdates, value);
  } else if (is("rrule", "rr")) {
    rig::AppendString(&c->rrules, value);
  } else if (is("summary", "s")) {
    rig::Replace(&c->summary, rest);
  } else if (is("XProps", "x")) {
    rig::AppendString(&c->xprops, rest);
  } else if (is("Sequence", "seq")) {
    uint32_t n = 0;
    if (calcmd_SetUINT32(value, &n) != 0)
      Out("bad sequence number: %s\n", value);
    else
      c->sequence = n;
  } else if (is("state", "st")) {
    uint32_t word = c->state;
    if (SetComponentState(value, rig::Word(argv, 3), &word) == 0) c->state = word;
  } else if (is("flags.bTransp", "transp")) {
    if (calcmd_OnOff(value))
      c->flags2 |= CALDB_FLAGS2_TRANSP;
    else
      c->flags2 &= ~CALDB_FLAGS2_TRANSP;
  } else if (is("removeattendee", "ra")) {
    for (unsigned i = 0; c->attendees != nullptr && i < array_count(c->attendees); ++i) {
      auto* att = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
      if (att != nullptr && att->caladdress != nullptr && strcmp(att->caladdress, value) == 0) {
        array_removeat(c->attendees, i);
        caldb_FreeAttendee(&att);
        break;
      }
    }
  } else if (is("ForceReply", "fr")) {
    char* end = nullptr;
    long n = strtol(value, &end, 10);
    if (end == value || *end != '\0')
      Out("bad Force Reply value: %s\n", value);
    else
      c->forcenewreply = n != 0 ? 1 : 0;
  }
  return 0;
}

extern "C" int rig_AddAttendeeCore(array_t** list, char** argv) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  if (a == nullptr) return 12;
  a->caladdress = strdup(argv[1]);
  for (int i = 2; argv[i] != nullptr; ++i) {
    const char* word = argv[i];
    if (strchr(word, '=') == nullptr || ApplyCommon(a, word)) continue;
    const char* v;
    array_t** target = nullptr;
    if ((v = KeyValue(word, "MEMBER=")) != nullptr)
      target = &a->members;
    else if ((v = KeyValue(word, "DELEGATE-TO=")) != nullptr)
      target = &a->delegatedto;
    else if ((v = KeyValue(word, "DELEGATE-FROM=")) != nullptr)
      target = &a->delegatedfrom;
    if (target != nullptr && !rig::AppendString(target, v)) {
      caldb_FreeAttendee(&a);
      return 12;
    }
  }
  if (*list == nullptr) *list = array_new();
  if (*list == nullptr) {
    Out("Could not allocate a new array_t!\n");
    caldb_FreeAttendee(&a);
    return -1;
  }
  array_append(*list, a);
  return 0;
}

extern "C" int rig_RemoveAttendeeCore(array_t** list, char** argv) {
  for (unsigned i = 0; *list != nullptr && i < array_count(*list); ++i) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(*list, i));
    if (a != nullptr && a->caladdress != nullptr && strcasecmp(a->caladdress, argv[1]) == 0) {
      array_removeat(*list, i);
      caldb_FreeAttendee(&a);
      break;
    }
  }
  return 0;
}

extern "C" int rig_SetAttendeeCore(array_t* list, char** argv) {
  if (list == nullptr) {
    Out("There is no attendee list.\n");
    return 1;
  }
  if (array_count(list) == 0) return 0;
  CALDB_ATTENDEE* a = nullptr;
  for (unsigned i = 0; i < array_count(list) && a == nullptr; ++i) {
    auto* candidate = static_cast<CALDB_ATTENDEE*>(array_elementat(list, i));
    if (candidate != nullptr && candidate->caladdress != nullptr &&
        strcasecmp(candidate->caladdress, argv[1]) == 0)
      a = candidate;
  }
  if (a == nullptr) {
    Out("Attendee %s is not found in the attendee list.\n", argv[1]);
    return 1;
  }
  for (int i = 2; argv[i] != nullptr; ++i) {
    const char* word = argv[i];
    if (strchr(word, '=') == nullptr || ApplyCommon(a, word)) continue;
    const char* v;
    uint32_t n = 0;
    if ((v = KeyValue(word, "ERROR=")) != nullptr) {
      if (!Number(v, &n)) {
        Out("bad error number: %s\n", v);
        return 1;
      }
      a->delivery_error = static_cast<int32_t>(n);
    } else if ((v = KeyValue(word, "SEQ=")) != nullptr) {
      if (!Number(v, &n)) {
        Out("bad sequence number: %s\n", v);
        return 1;
      }
      a->sequence = n;
    } else if ((v = KeyValue(word, "CALID=")) != nullptr) {
      rig::Replace(&a->calid, v);
    } else if ((v = KeyValue(word, "DTSTAMP=")) != nullptr) {
      if (!Number(v, &n)) {
        Out("bad dtStamp: %s\n", v);
        return 1;
      }
      a->dtstamp = static_cast<int32_t>(n);
    }
  }
  return 0;
}

extern "C" int rig_AddEventAttendee(char** argv, int32_t, int32_t) {
  if (AttendeeCommand(argv, false) != 0) return 1;
  return rig_AddAttendeeCore(&gStoreProbe.pCurEvent->comp.attendees, argv);
}

extern "C" int rig_DeleteEventAttendee(char** argv, int32_t, int32_t) {
  if (AttendeeCommand(argv, false) != 0) return 1;
  return rig_RemoveAttendeeCore(&gStoreProbe.pCurEvent->comp.attendees, argv);
}

extern "C" int rig_SetAttendeeProperty(char** argv, int32_t, int32_t) {
  if (AttendeeCommand(argv, false) != 0) return 1;
  return rig_SetAttendeeCore(gStoreProbe.pCurEvent->comp.attendees, argv);
}

extern "C" int rig_AddToDoAttendee(char** argv, int32_t, int32_t) {
  if (AttendeeCommand(argv, true) != 0) return 1;
  return rig_AddAttendeeCore(&gStoreProbe.pCurToDo->comp.attendees, argv);
}

extern "C" int rig_StoreEvent(char**, int32_t, int32_t a2) {
  if (gStoreProbe.pCurEvent == nullptr) return 2;
  uint32_t flags = a2 == 1 ? 0x2000 : a2 == 2 ? 0x4000 : a2 == 3 ? 0x6000 : 0;
  int rc = dbut_StoreEvent(gDBut, gStoreProbe.pCurCalProps, gStoreProbe.pCurEvent, flags);
  if (rc != 0) Out("dbut_StoreEvent returned error: %d\n", rc);
  return rc;
}

extern "C" int rig_CreateEventLink(char** argv, int32_t, int32_t) { return Link(argv, false); }

extern "C" int rig_CreateToDoLink(char** argv, int32_t, int32_t) { return Link(argv, true); }

extern "C" int rig_StoreRandomEvents(char** argv, int32_t, int32_t) {
  if (gStoreProbe.pCurCalProps == nullptr) {
    Out("You must first select a calendar. Use Find.\n");
    return 2;
  }
  int32_t n = gStoreProbe.nEventCount;
  uint32_t given = 0;
  const char* w = rig::Word(argv, 1);
  if (w != nullptr && calcmd_SetUINT32(w, &given) == 0) n = static_cast<int32_t>(given);
  dbut_OpenDB(gDBut, 0);
  int rc = rig_WriteRandomEventRecords(gStoreProbe.pCurCalProps, n);
  dbut_CloseDB(gDBut);
  return rc;
}

extern "C" int rig_SetEventSpread(char** argv, int32_t, int32_t) {
  const char* w = rig::Word(argv, 1);
  if (w == nullptr) {
    Out("You must supply the event spread number. Current number is: %lu\n",
        static_cast<unsigned long>(gStoreProbe.nEventSpread));
    return 0;
  }
  uint32_t n = 0;
  if (calcmd_SetUINT32(w, &n) == 0) gStoreProbe.nEventSpread = static_cast<int32_t>(n);
  return 0;
}
