// storeprobe: event and todo commands of the current calendar.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "compquery.h"
#include "dbutchores.h"
#include "dbutdumps.h"
#include "rig.h"

using rig::Out;

namespace {

// Runs the commands that read, query, add, edit and delete events and to-dos, nearly all against
// the current calendar. Related commands share a worker such as ReadFamily, QueryFamily or
// DeleteByID, and thin entry points pass it the numbers or the table row that set them apart. New
// events and to-dos go through rig_AddEvent or rig_AddToDo, which fill in defaults with
// CompleteComponent before writing. A record that becomes current belongs to gStoreProbe
// afterwards, so code that hands one over must not free it.
const char kTestUrl[] = "http://cal.orvalen.test/probe/event";
const uint32_t kFilterPrivate = 0x2000;       // CALDB_FLAG_FILTER_PRIVATE
const uint32_t kFilterConfidential = 0x4000;  // CALDB_FLAG_FILTER_CONFIDENTIAL
const uint32_t kMaster = 0x20000;
// Added to the flags of the delete commands when their a1 is nonzero.
const uint32_t kTombstone = 0x400;

// Last part of a generated event UID. It advances only when a UID is generated, so two events made
// in the same second differ in this part even if rand() repeats.
uint32_t gEventUidCounter = 0;
uint32_t gToDoUidCounter = 0;

// Declared apart from the definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  // The pointer is undefined after a failed vasprintf, so it is reset and the caller gets null. On
  // success the caller owns the text and releases it with free.
  if (vasprintf(&text, format, args) < 0) text = nullptr;
  va_end(args);
  return text;
}

// The privacy or master flag of a row's second number.
uint32_t PrivacyFlags(int32_t a2) {
  // For example 3 gives 0x2000 | 0x4000 = 0x6000, and a number outside 1 to 4 adds no flag. Value
  // 4 selects the master flag instead of a filter; the delete and store commands turn it into 0
  // before calling.
  switch (a2) {
    case 1:
      return kFilterPrivate;
    case 2:
      return kFilterConfidential;
    case 3:
      return kFilterPrivate | kFilterConfidential;
    case 4:
      return kMaster;
    default:
      return 0;
  }
}

// Word i, or the default when it is missing or "*".
const char* UidWord(char** argv, int i, const char* fallback) {
  const char* w = rig::Word(argv, i);
  // The result is borrowed from argv or from the fallback, and is null when both are absent;
  // callers answer that with 3. The "*" lets a user keep the current UID and still give the words
  // after it.
  return w == nullptr || strcmp(w, "*") == 0 ? fallback : w;
}

int32_t DateWord(char** argv, int i) {
  const char* w = rig::Word(argv, i);
  // A missing word yields 0, so optional dates need no check by the caller.
  return w == nullptr ? 0 : static_cast<int32_t>(calcmd_ParseDate(w));
}

int32_t BoundWord(const char* w) {
  // A literal "0" stays 0 without going through the date parser. The word must not be null, so
  // callers run NeedRange first.
  return strcmp(w, "0") == 0 ? 0 : static_cast<int32_t>(calcmd_ParseDate(w));
}

uint32_t ModifierWord(char** argv, int i) {
  const char* w = rig::Word(argv, i);
  if (rig::Same(w, "THISANDPRIOR")) return CALDB_QUERY_PRIOR;
  if (rig::Same(w, "THISANDFUTURE")) return CALDB_QUERY_FUTURE;
  // A missing or unknown modifier is not reported; it just adds no option.
  return 0;
}

bool NeedRange(char** argv) {
  // The count leaves out the command word, so 2 guarantees both argv[1] and argv[2].
  if (rig::ArgCount(argv) >= 2) return true;
  Out("You must supply the start and end times\n");
  Out("For example: 19981216T080000Z 19981216T090000Z \n");
  return false;
}

// The range header: formatted bounds when both are set, else the numbers.
void RangeHeader(const char* formatted, const char* plain, int32_t start, int32_t end) {
  // A bound of 0 is not a date to show, so one such bound switches the whole header to numbers: 0
  // and 993940000 print as "from 0 to 993940000". The formatted text takes only the start, since
  // the end is added by the second call.
  if (start != 0 && end != 0) {
    char a[128], b[128];
    rig::FormatBound(start, a, sizeof a);
    rig::FormatBound(end, b, sizeof b);
    Out(formatted, a);
    Out("to %s ", b);
  } else {
    Out(plain, static_cast<long>(start), static_cast<long>(end));
  }
}

void PrintComponent(CALDB_COMPONENT* c) {
  // The casts rely on the component being the first member of both record types. Anything that is
  // not one of the two to-do types is printed as an event.
  if (c->type == CALDB_COMP_TODO || c->type == CALDB_COMP_RECURRING_TODO)
    dbut_PrintToDo(reinterpret_cast<CALDB_VTODO*>(c), gStoreProbe.pCurCalProps, 0, fd_stdout);
  else
    dbut_PrintEvent(reinterpret_cast<CALDB_VEVENT*>(c), gStoreProbe.pCurCalProps,
                    calcmd_DateFmt(calcmd), 0, fd_stdout);
}

// Fills what every new component gets.
void CompleteComponent(CALDB_COMPONENT* c) {
  // The fields from here on are assigned without freeing earlier values, so the component must
  // arrive with its description, location, url and organizer unset.
  c->state = 0x10001;
  // A sequence given with the command (AddKeyEvent) is kept.
  if (c->sequence == 0) c->sequence = 1;
  c->flags.priority = 1;
  c->latitude = 37463581;
  c->longitude = -121897606;
  // The UID goes into both the description and the URL, so callers must have set it before this
  // function runs.
  c->description = Format("This is the description for event with UID = %s", c->uid);
  c->location = strdup("Green Conference Room");
  c->url = Format("%s?uid=%s", kTestUrl, c->uid);
  // An organizer is attached only when one was set by command. Its two fields get separate copies,
  // so each can be freed on its own.
  if (gStoreProbe.pszOrganizerUID != nullptr) {
    c->organizer = caldb_NewOrganizer();
    if (c->organizer != nullptr) {
      c->organizer->caladdress = strdup(gStoreProbe.pszOrganizerUID);
      c->organizer->userid = strdup(gStoreProbe.pszOrganizerUID);
    }
  }
}

int ReadFamily(char** argv, int32_t a1, int32_t a2, bool todo) {
  if (!rig::NeedCalendar()) return 1;
  // Each kind falls back to its own remembered UID.
  const char* uid = UidWord(argv, 1, todo ? gStoreProbe.pszToDoUID : gStoreProbe.pszUID);
  if (uid == nullptr) return 3;
  int32_t rid = DateWord(argv, 2);
  // A nonzero a1 adds the option for deleted records, and a2 adds the privacy or master flag.
  uint32_t flags = (a1 != 0 ? CALDB_QUERY_DELETED : 0) | PrivacyFlags(a2);
  if (todo) {
    CALDB_VTODO* record = nullptr;
    int rc = dbut_ReadToDo(gDBut, gStoreProbe.pCurCalProps, &record, uid, rid, flags);
    if (rc == 0) {
      // Success without a record is possible here and ends quietly, leaving the current to-do as
      // it was.
      if (record == nullptr) return 0;
      // A record of some other type is freed, and neither printed nor made current.
      if (record->comp.type != CALDB_COMP_TODO && record->comp.type != CALDB_COMP_RECURRING_TODO) {
        caldb_FreeToDo(&record);
        return 0;
      }
      dbut_PrintToDo(record, gStoreProbe.pCurCalProps, 0, fd_stdout);
      // Hands the record over, so it is not freed here. It is printed first, while this function
      // still owns it.
      rig_SetCurrentToDo(record);
    } else if (rc == 10000) {
      // The code 10000 gets its own wording, but it is returned like any other error.
      Out("That todo was not found\n");
    } else {
      Out("Error from dbut_ReadToDo: %d\n", rc);
    }
    return rc;
  }
  // The event half follows the same steps as the to-do half, with the event types, printer and
  // current slot.
  CALDB_VEVENT* record = nullptr;
  int rc = dbut_ReadEvent(gDBut, gStoreProbe.pCurCalProps, &record, uid, rid, flags);
  if (rc == 0) {
    if (record == nullptr) return 0;
    if (record->comp.type != CALDB_COMP_EVENT && record->comp.type != CALDB_COMP_RECURRING_EVENT) {
      caldb_FreeEvent(&record);
      return 0;
    }
    dbut_PrintEvent(record, gStoreProbe.pCurCalProps, calcmd_DateFmt(calcmd), 0, fd_stdout);
    rig_SetCurrentEvent(record);
  } else if (rc == 10000) {
    Out("That event was not found\n");
  } else {
    Out("Error from dbut_ReadEvent: %d\n", rc);
  }
  return rc;
}

int ListByID(char** argv, bool todo) {
  if (!rig::NeedCalendar()) return 1;
  const char* uid = UidWord(argv, 1, todo ? gStoreProbe.pszToDoUID : gStoreProbe.pszUID);
  if (uid == nullptr) return 3;
  CALDB_COMPQUERYDATA query;
  // Clears the fields that this query doesn't set, so they can't carry stray values into the call.
  memset(&query, 0, sizeof query);
  query.options = ModifierWord(argv, 3);
  query.rid = DateWord(argv, 2);
  // The query only borrows the UID; the cast is needed because its field is not const.
  query.uid = const_cast<char*>(uid);
  array_t* list = nullptr;
  // The kind number picks the record type: 1000 for events, 2000 for to-dos.
  int rc = caldb_QueryComponents(nullptr, gStoreProbe.pCurCalProps, todo ? 2000 : 1000, &query,
                                 &list);
  unsigned count = list != nullptr ? array_count(list) : 0;
  for (unsigned i = 0; i < count; ++i)
    PrintComponent(static_cast<CALDB_COMPONENT*>(array_elementat(list, i)));
  if (count > 0) {
    auto* first = static_cast<CALDB_COMPONENT*>(array_elementat(list, 0));
    // The first element becomes the current record, so it must leave the list before the list is
    // freed; otherwise gStoreProbe would be left pointing at freed memory.
    array_removeat(list, 0);
    if (todo)
      rig_SetCurrentToDo(reinterpret_cast<CALDB_VTODO*>(first));
    else
      rig_SetCurrentEvent(reinterpret_cast<CALDB_VEVENT*>(first));
  }
  caldb_FreeList(&list, CALDB_COMP_COMPONENT);
  return rc;
}

// One row per query command. QueryFamily holds the shared steps and the row supplies what differs.
struct QueryMember {
  int kind;
  // Goes into the query options unchanged; 0 adds none.
  uint32_t flag;
  // Chooses the to-do or the event printer for the result, and has to agree with kind.
  bool todos;
  // True means that words 1 and 2 are time bounds. False means that word 1 is a search text and
  // the two header texts are unused.
  bool range;
  // Takes one %s for the start, while plain takes two %ld for both bounds.
  const char* formatted;
  const char* plain;
  // Needs one %d for the result code.
  const char* error;
};

int QueryFamily(char** argv, const QueryMember& m) {
  if (!rig::NeedCalendar()) return 1;
  CALDB_COMPQUERYDATA query;
  memset(&query, 0, sizeof query);
  query.options = m.flag;
  if (m.range) {
    // Has to come before the bounds are read, because BoundWord can't take a missing word.
    if (!NeedRange(argv)) return 1;
    query.start = BoundWord(argv[1]);
    query.end = BoundWord(argv[2]);
    RangeHeader(m.formatted, m.plain, query.start, query.end);
    // The wording is fixed because this path has no tombstone choice.
    Out("will %suse tombstones.\n", "not ");
  } else {
    if (rig::Word(argv, 1) == nullptr) {
      Out("You must supply the attendee\n");
      return 1;
    }
    // Borrowed from argv, which outlives the query, so nothing is copied or freed.
    query.search = argv[1];
  }
  dbut_OpenDB(gDBut, 0);
  clock_t t0 = clock();
  array_t* list = nullptr;
  int rc = caldb_QueryComponents(nullptr, gStoreProbe.pCurCalProps, m.kind, &query, &list);
  if (rc == 0) {
    // POSIX sets clock() to a million ticks a second, so 2500000 ticks give 2.5. This is processor
    // time used by the program, not time on the wall.
    double seconds = static_cast<double>(clock() - t0) / 1000000.0;
    void* print = reinterpret_cast<void*>(1);
    if (m.todos)
      rig_PrintToDoList(list, print, seconds, nullptr);
    else
      rig_PrintEventList(list, print, seconds, nullptr);
  } else if (rc != -30990) {
    // The code -30990 is returned without a message; every other failure is printed with the text
    // of the row.
    Out(m.error, rc);
  }
  // Reached after success and failure alike, and only after printing, since the printers read the
  // elements.
  caldb_FreeList(&list, CALDB_COMP_COMPONENT);
  dbut_CloseDB(gDBut);
  return rc;
}

// Selecting a calendar with the read flags; read 0 none, 1 quietly, 2 printed.
int SelectCalendar(char** argv, int read, uint32_t flags) {
  const char* calid = rig::Word(argv, 1);
  if (calid == nullptr) {
    Out("Null relative CalID.\n");
    return 1;
  }
  dbut_OpenDB(gDBut, 0);
  CALDB_CALPROPS* calendar = nullptr;
  // Both an error code and a missing record count as not found, and the current calendar is then
  // left alone.
  if (caldb_ReadCalProps(nullptr, calid, &calendar) != 0 || calendar == nullptr) {
    Out("Could not find calendar: %s\n", calid);
  } else {
    Out("Found it!\n");
    rig_PrintCalProps(calendar, 1, 0);
    // The listings print against the calendar being read.
    rig_SetCurrentCalendar(calendar, calid);
    if (read != 0) {
      // A null print flag still reads the range, but the printers then show at most the
      // statistics.
      void* print = read == 2 ? reinterpret_cast<void*>(1) : nullptr;
      // The fifth argument and the callback have to agree: 0 goes with the event printer and 1
      // with the to-do printer. Both bounds are 0 because the command takes no range.
      dbut_ReadComponentRange(calendar, 0, 0, flags, 0, print, rig_PrintEventList, nullptr);
      dbut_ReadComponentRange(calendar, 0, 0, flags, 1, print, rig_PrintToDoList, nullptr);
    }
  }
  dbut_CloseDB(gDBut);
  return 0;
}

}  // namespace

extern "C" int rig_SetCurrentToDo(CALDB_VTODO* todo) {
  // Takes ownership of the to-do. The comparison keeps a record that is set again from being
  // freed, and null drops the current one.
  if (gStoreProbe.pCurToDo != todo) caldb_FreeToDo(&gStoreProbe.pCurToDo);
  gStoreProbe.pCurToDo = todo;
  return 0;
}

extern "C" int rig_FindCalendar(char** argv, int32_t a1, int32_t a2) {
  // With a1 == 0 nothing is read and a2 is ignored. Otherwise a2 decides between reading quietly
  // (1) and printing (2).
  return SelectCalendar(argv, a1 == 0 ? 0 : (a2 != 0 ? 2 : 1), 0);
}

extern "C" int rig_ReadFilterPrivate(char** argv, int32_t a1, int32_t) {
  static const uint32_t kFlags[] = {kFilterPrivate, kFilterConfidential,
                                    kFilterPrivate | kFilterConfidential};
  // The number is an index and is checked before use: 1 gives the confidential filter, while 5 or
  // -1 falls back to entry 0, the private filter.
  return SelectCalendar(argv, 2, kFlags[a1 >= 0 && a1 <= 2 ? a1 : 0]);
}

extern "C" int rig_CalProps(char** argv, int32_t, int32_t) {
  const char* calid = rig::Word(argv, 1);
  CALDB_CALPROPS* calendar = gStoreProbe.pCurCalProps;
  // Holds only a record read by this command. Keeping it apart from calendar lets the end free it
  // without touching the current calendar.
  CALDB_CALPROPS* read = nullptr;
  if (calid != nullptr) {
    dbut_OpenDB(gDBut, 0);
    caldb_ReadCalProps(nullptr, calid, &read);
    dbut_CloseDB(gDBut);
    if (read == nullptr) {
      Out("Couldn't find calendar named %s \n", calid);
      return 1;
    }
    calendar = read;
  } else if (calendar == nullptr) {
    Out("Select a calendar, or specify one as an arg to this command\n");
    return 1;
  }
  rig_PrintCalProps(calendar, 1, 0);
  // With no argument this pointer is still null, so the current calendar that was printed stays
  // alive.
  caldb_FreeCalProps(&read);
  return 0;
}

extern "C" int rig_CopyEvent(char** argv, int32_t, int32_t) {
  const char* calid = rig::Word(argv, 1);
  if (calid == nullptr) {
    Out("You need to supply the calid.\n");
    return 1;
  }
  if (gStoreProbe.pCurEvent == nullptr) {
    Out("There is no current event. Select one first.\n");
    return 1;
  }
  dbut_OpenDB(gDBut, 0);
  CALDB_CALPROPS* target = nullptr;
  if (caldb_ReadCalProps(nullptr, calid, &target) != 0 || target == nullptr) {
    Out("Couldn't find calendar named %s \n", calid);
  } else {
    // Writes the current event into the target calendar; the current event and the current
    // calendar both stay selected.
    int rc = caldb_WriteComponent(nullptr, target, &gStoreProbe.pCurEvent->comp, 0);
    if (rc != 0)
      Out("caldb_WriteComponent error: %d\n", rc);
    else
      Out("Event copied\n");
  }
  // The target was read only for this copy and never becomes current, so it is released here on
  // both paths.
  caldb_FreeCalProps(&target);
  dbut_CloseDB(gDBut);
  return 0;
}

extern "C" int rig_ReadEvent(char** argv, int32_t a1, int32_t a2) {
  return ReadFamily(argv, a1, a2, false);
}

extern "C" int rig_ReadToDo(char** argv, int32_t a1, int32_t a2) {
  return ReadFamily(argv, a1, a2, true);
}

extern "C" int rig_ReadEventListByID(char** argv, int32_t, int32_t) { return ListByID(argv, false); }

extern "C" int rig_ReadToDoListByID(char** argv, int32_t, int32_t) { return ListByID(argv, true); }

extern "C" int rig_ReadEventRange(char** argv, int32_t a1, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  if (!NeedRange(argv)) return 1;
  // Both words are known to exist because NeedRange has passed.
  int32_t start = BoundWord(argv[1]), end = BoundWord(argv[2]);
  RangeHeader("Fetch events from %s ", "Fetch events from %ld to %ld ", start, end);
  Out("will %suse tombstones.\n", a1 != 0 ? "" : "not ");
  dbut_OpenDB(gDBut, 0);
  // A nonzero a1 is reduced to the flag 1, and the 0 after it selects events, matching the event
  // printer.
  int rc = dbut_ReadComponentRange(gStoreProbe.pCurCalProps, start, end, a1 != 0 ? 1 : 0, 0,
                                   reinterpret_cast<void*>(1), rig_PrintEventList, nullptr);
  // The code -30990 passes without a message, as in QueryFamily.
  if (rc != 0 && rc != -30990) Out("error reading events by range: %d\n", rc);
  dbut_CloseDB(gDBut);
  return 0;
}

extern "C" int rig_ReadOpaqueRange(char** argv, int32_t, int32_t) {
  return QueryFamily(argv, {1003, CALDB_QUERY_FREEBUSY, false, true, "Fetch events from %s ",
                            "Fetch events from %ld to %ld ",
                            "error reading opaque events by range: %d\n"});
}

extern "C" int rig_ReadEventsByAlarmRange(char** argv, int32_t, int32_t) {
  return QueryFamily(argv, {1002, 0, false, true, "Read events with alarms from %s ",
                            "Read events with alarms from %ld to %ld ",
                            "error reading events by alarm range: %d\n"});
}

extern "C" int rig_ReadEventsByLastModified(char** argv, int32_t, int32_t) {
  return QueryFamily(argv, {1001, 0, false, true, "Read events with modified times from %s ",
                            "Read events with modified times from %ld to %ld ",
                            "error reading events by last modified time: %d\n"});
}

extern "C" int rig_ReadEventsByAttendeeError(char** argv, int32_t, int32_t) {
  // The range is false, so the header texts can be null and the word typed is the attendee to
  // search for.
  return QueryFamily(argv, {1005, 0, false, false, nullptr, nullptr,
                            "error reading events by attendee error: %d\n"});
}

extern "C" int rig_ReadToDosByAlarmRange(char** argv, int32_t, int32_t) {
  return QueryFamily(argv, {2002, 0, true, true, "Read todos with alarms from %s ",
                            "Read todos with alarms from %ld to %ld ",
                            "error reading todos by alarm range: %d\n"});
}

extern "C" int rig_ReadToDosByLastModified(char** argv, int32_t, int32_t) {
  return QueryFamily(argv, {2001, 0, true, true, "Read todos with modified times from %s ",
                            "Read todos with modified times from %ld to %ld ",
                            "error reading todos by last modified time: %d\n"});
}

extern "C" int rig_ReadToDosByCompletedRange(char** argv, int32_t, int32_t) {
  return QueryFamily(argv, {2003, 0, true, true, "Read todos in range %s ",
                            "Read todos in range %ld to %ld ",
                            "error reading todos by range: %d\n"});
}

extern "C" int rig_DeleteComponentRange(char** argv, int32_t a1, int32_t a2) {
  if (!rig::NeedCalendar()) return 1;
  if (!NeedRange(argv)) return 1;
  int32_t start = BoundWord(argv[1]), end = BoundWord(argv[2]);
  const char* kind = dbut_GetComponentTypeString(a2);
  // Same rule as RangeHeader, repeated here because the text also begins with the component type.
  if (start != 0 && end != 0) {
    char a[128], b[128];
    rig::FormatBound(start, a, sizeof a);
    rig::FormatBound(end, b, sizeof b);
    Out("%s delete from %s ", kind, a);
    Out("to %s ", b);
  } else {
    Out("%s delete from %ld to %ld ", kind, static_cast<long>(start), static_cast<long>(end));
  }
  Out("will %suse tombstones.\n", a1 != 0 ? "" : "not ");
  dbut_OpenDB(gDBut, 0);
  uint32_t count = 0;
  double seconds = 0;
  // Fills in the count and the time; of the two, only the count is shown.
  int rc = dbut_DeleteComponentRange(gStoreProbe.pCurCalProps, start, end, a1, a2, &count, &seconds);
  // An a2 of 0 is worded as events, and any other value as to-dos.
  if (rc != 0)
    Out(a2 == 0 ? "error deleting event: %d\n" : "error deleting to-do: %d\n", rc);
  else
    Out(a2 == 0 ? "Successfully deleted %lu events\n" : "Successfully deleted %lu todos\n",
        static_cast<unsigned long>(count));
  dbut_CloseDB(gDBut);
  return 0;
}

extern "C" int rig_DeleteComponent(char** argv, int32_t, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  const char* type = rig::Word(argv, 1);
  if (type == nullptr) {
    Out("You must supply {EVENT | TODO} and the UID\n");
    return 1;
  }
  bool todo = rig::Same(type, "TODO");
  // Any word other than the two kinds is refused before anything is deleted.
  if (!todo && !rig::Same(type, "EVENT")) {
    Out("Valid component types are {EVENT | TODO}\n");
    return 1;
  }
  const char* uid = UidWord(argv, 2, gStoreProbe.pszUID);
  if (uid == nullptr) return 3;
  int32_t rid = DateWord(argv, 3);
  int rc = caldb_DeleteComponent(nullptr, gStoreProbe.pCurCalProps, todo ? 1 : 0, uid, rid, 0,
                                 nullptr);
  // The recurrence id is made unsigned at 32 bits before it is widened. Otherwise a negative value
  // such as -1 would print as a 64-bit number instead of 4294967295.
  if (rc != 0)
    Out("error deleting component: %d\n", rc);
  else
    Out("Successfully deleted %s, UID = %s , recurrence id %lu\n", todo ? "todo" : "event", uid,
        static_cast<unsigned long>(static_cast<uint32_t>(rid)));
  return rc;
}

extern "C" int rig_DeleteEvent(char** argv, int32_t a1, int32_t a2) {
  if (!rig::NeedCalendar()) return 1;
  const char* uid = UidWord(argv, 1, gStoreProbe.pszUID);
  if (uid == nullptr) return 3;
  // The current event may be freed by the delete: keep the UID.
  std::string kept = uid;
  int32_t rid = DateWord(argv, 2);
  // The master value 4 is dropped, so only the privacy filters pass. With a1 = 1 and a2 = 3 the
  // flags are 0x6000 | 0x400 = 0x6400.
  uint32_t flags = PrivacyFlags(a2 == 4 ? 0 : a2) | (a1 != 0 ? kTombstone : 0);
  // Gets the address of the current event pointer, so the call can change that slot itself.
  int rc = dbut_DeleteEvent(gDBut, gStoreProbe.pCurCalProps, &gStoreProbe.pCurEvent, kept.c_str(),
                            rid, flags);
  if (rc != 0)
    Out("error deleting event: %d\n", rc);
  else
    Out("Successfully deleted event, UID = %s , recurrence id %lu\n", kept.c_str(),
        static_cast<unsigned long>(static_cast<uint32_t>(rid)));
  return rc;
}

extern "C" int rig_DeleteToDo(char** argv, int32_t a1, int32_t a2) {
  if (!rig::NeedCalendar()) return 1;
  const char* uid = UidWord(argv, 1, gStoreProbe.pszUID);
  if (uid == nullptr) return 3;
  std::string kept = uid;
  int32_t rid = DateWord(argv, 2);
  uint32_t flags = PrivacyFlags(a2 == 4 ? 0 : a2) | (a1 != 0 ? kTombstone | CALDB_QUERY_DELETED : 0);
  dbut_OpenDB(gDBut, 0);
  int rc = caldb_DeleteToDo(nullptr, gStoreProbe.pCurCalProps, kept.c_str(), rid, flags, nullptr);
  if (rc != 0)
    Out("error deleting todo: %d\n", rc);
  else
    Out("Successfully deleted todo, UID = %s , recurrence id %lu\n", kept.c_str(),
        static_cast<unsigned long>(static_cast<uint32_t>(rid)));
  dbut_CloseDB(gDBut);
  // The current to-do is dropped only after a successful delete of that very record. UID and
  // recurrence id must both match, so deleting one recurrence leaves another one with the same UID
  // selected.
  CALDB_VTODO* current = gStoreProbe.pCurToDo;
  if (rc == 0 && current != nullptr && current->comp.uid != nullptr &&
      kept == current->comp.uid && current->comp.rid == rid)
    rig_SetCurrentToDo(nullptr);
  return rc;
}

static int DeleteByID(char** argv, int32_t a1, bool todo) {
  if (!rig::NeedCalendar()) return 1;
  const char* uid = UidWord(argv, 1, gStoreProbe.pszUID);
  if (uid == nullptr) return 3;
  CALDB_COMPQUERYDATA query;
  memset(&query, 0, sizeof query);
  // Joins two independent choices: the modifier word for prior or future recurrences, and the
  // tombstone flags when a1 is nonzero.
  query.options = ModifierWord(argv, 3) | (a1 != 0 ? kTombstone | CALDB_QUERY_DELETED : 0);
  query.rid = DateWord(argv, 2);
  query.uid = const_cast<char*>(uid);
  // Kinds 3000 and 4000 delete events and to-dos. No list is wanted, so null is passed, and the
  // number removed comes back in query.deleted.
  int rc = caldb_QueryComponents(nullptr, gStoreProbe.pCurCalProps, todo ? 4000 : 3000, &query,
                                 nullptr);
  if (rc != 0)
    Out("caldb_QueryComponents returned error: %d\n", rc);
  else
    Out(todo ? "Successfully deleted %lu todos\n" : "Successfully deleted %lu events\n",
        static_cast<unsigned long>(query.deleted));
  return rc;
}

extern "C" int rig_DeleteEventByID(char** argv, int32_t a1, int32_t) {
  return DeleteByID(argv, a1, false);
}

extern "C" int rig_DeleteToDoByID(char** argv, int32_t a1, int32_t) {
  return DeleteByID(argv, a1, true);
}

// Takes over the event: it either becomes the current event or is written and freed. Callers must
// not use or free it afterwards, whatever the result.
extern "C" int rig_AddEvent(CALDB_VEVENT** event_inout) {
  CALDB_VEVENT* event = *event_inout;
  CALDB_COMPONENT* c = &event->comp;
  time_t now = time(nullptr);
  c->created = c->lastmod = static_cast<int32_t>(now);
  // A UID given by the command is kept. Otherwise time, random number and counter are joined
  // without separators: 1000000000, 42 and 0 give "1000000000420".
  if (c->uid == nullptr)
    c->uid = Format("%ld%d%ld", static_cast<long>(now), rand(),
                    static_cast<long>(gEventUidCounter++));
  c->type = CALDB_COMP_EVENT;
  c->flags.status = 0;
  // Must follow the UID step, because the description and the URL contain the UID.
  CompleteComponent(c);
  // In this mode nothing is written: the completed event becomes the current one, and the caller's
  // pointer is cleared because ownership has moved.
  if (gStoreProbe.bGseFetched) {
    rig_SetCurrentEvent(event);
    *event_inout = nullptr;
    return 0;
  }
  dbut_OpenDB(gDBut, 0);
  int rc = caldb_WriteComponent(nullptr, gStoreProbe.pCurCalProps, c, 0);
  if (rc != 0) Out("caldb_WriteComponent error: %d\n", rc);
  dbut_CloseDB(gDBut);
  // The write used a component inside this event, so the event can be freed only now. This also
  // happens when the write failed.
  caldb_FreeEvent(event_inout);
  return rc;
}

// Unlike rig_AddEvent, this leaves the to-do with the caller, who must free it.
extern "C" int rig_AddToDo(CALDB_VTODO* todo) {
  CALDB_COMPONENT* c = &todo->comp;
  time_t now = time(nullptr);
  if (c->uid == nullptr)
    c->uid = Format("%ld%d%ld", static_cast<long>(now), rand(),
                    static_cast<long>(gToDoUidCounter++));
  // A due time already set is kept. The default is 432000 seconds from now, which is 5 days of
  // 86400 seconds.
  if (todo->due == 0) todo->due = static_cast<int32_t>(now + 432000);
  c->type = CALDB_COMP_TODO;
  c->flags.status = 3;
  CompleteComponent(c);
  dbut_OpenDB(gDBut, 0);
  caldb_WriteToDo(nullptr, gStoreProbe.pCurCalProps, todo, 0);
  dbut_CloseDB(gDBut);
  return 0;
}

static CALDB_VEVENT* NewZeroedEvent() {
  // Zeroed memory matters to rig_AddEvent: a null UID asks for a generated one, and a sequence of
  // 0 becomes 1.
  auto* event = static_cast<CALDB_VEVENT*>(calloc(1, sizeof(CALDB_VEVENT)));
  if (event == nullptr) Out("Could not allocate pEvent: %s\n", strerror(ENOMEM));
  return event;
}

extern "C" int rig_AddTimedEvent(char** argv, int32_t a1, int32_t a2) {
  if (!rig::NeedCalendar()) return 1;
  // Counts start, end and subject, plus one word each for the UID and the recurrence id. With
  // both, 5 words are needed and the subject starts at word 5; with neither, 3 words and word 3.
  int needed = 3 + a1 + a2;
  if (rig::ArgCount(argv) < needed) {
    if (a2 != 0) {
      Out("You must supply the start time, the end time, a UID, a recurrence id, and a subject\n");
      Out("For example: 19981216T080000Z 19981216T090000Z asdlfkjsdf12341234 993940000 Staff "
          "Meeting\n");
    } else if (a1 != 0) {
      Out("You must supply the start time, the end time, a UID, and a subject\n");
      Out("For example: 19981216T080000Z 19981216T090000Z asdlfkjsdf12341234 Staff Meeting\n");
    } else {
      Out("You must supply the start time, the end time, and a subject\n");
      Out("For example: 19981216T080000Z 19981216T090000Z Staff Meeting\n");
    }
    return 1;
  }
  CALDB_VEVENT* event = NewZeroedEvent();
  if (event == nullptr) return 2;
  event->comp.start = DateWord(argv, 1);
  event->end = DateWord(argv, 2);
  // Copied because the event owns its strings and is freed as a whole later.
  event->comp.summary = strdup(rig::RestOfLine(3 + a1 + a2));
  if (a1 != 0) event->comp.uid = strdup(argv[3]);
  // The recurrence id is read from word 4, behind the UID, so a2 is meant to be set only together
  // with a1.
  if (a2 != 0) event->comp.rid = DateWord(argv, 4);
  event->comp.state = 0x10001;
  return rig_AddEvent(&event);
}

extern "C" int rig_AddKeyEvent(char** argv, int32_t, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  uint32_t sequence = 0;
  const char* seq = rig::Word(argv, 5);
  // The sequence is checked before the event is allocated, so a bad or missing number leaves
  // nothing to free.
  if (seq == nullptr || calcmd_SetUINT32(seq, &sequence) != 0) {
    Out("Bad sequence number: %s\n", seq != nullptr ? seq : "");
    return 2;
  }
  CALDB_VEVENT* event = NewZeroedEvent();
  if (event == nullptr) return 2;
  event->comp.start = DateWord(argv, 1);
  event->end = DateWord(argv, 2);
  if (rig::Word(argv, 3) != nullptr) event->comp.uid = strdup(argv[3]);
  const char* rid = rig::Word(argv, 4);
  // A "0" leaves the field at the zero it was allocated with, so no date is parsed.
  if (rid != nullptr && strcmp(rid, "0") != 0) event->comp.rid = DateWord(argv, 4);
  event->comp.summary = strdup(rig::RestOfLine(6));
  // Set before rig_AddEvent, which keeps a nonzero sequence; a typed 0 is stored as 1.
  event->comp.sequence = sequence;
  return rig_AddEvent(&event);
}

extern "C" int rig_AddDayEvent(char** argv, int32_t a1, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  if (rig::ArgCount(argv) < 2 + a1) {
    if (a1 != 0) {
      Out("You must supply the start time, the end time, and a subject\n");
      Out("For example: 19981216T080000Z 19981216T090000Z Staff Meeting\n");
    } else {
      Out("You must supply the start time and subject\n");
      Out("For example: 19981216T080000Z Staff Meeting\n");
    }
    return 1;
  }
  CALDB_VEVENT* event = NewZeroedEvent();
  if (event == nullptr) return 2;
  // The mark for the start is in flags and the one for the end in flags2, so both have to be set.
  event->comp.flags.startdate = 1;
  event->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  event->comp.start = DateWord(argv, 1);
  // Without an end word the event ends at its start value, and the subject then begins at word 2
  // instead of word 3.
  event->end = a1 != 0 ? DateWord(argv, 2) : event->comp.start;
  event->comp.summary = strdup(rig::RestOfLine(2 + a1));
  return rig_AddEvent(&event);
}

extern "C" int rig_AddNewToDo(char** argv, int32_t a1, int32_t a2) {
  if (!rig::NeedCalendar()) return 1;
  if (a1 == 0 && rig::Word(argv, 1) == nullptr) {
    Out("You must supply the rqd params\n");
    return -1;
  }
  // Makes sure the UID word exists before argv[2] is copied below. It also covers the recurrence
  // id when a2 adds one.
  if (a1 != 0 && rig::ArgCount(argv) < 3 + a2) {
    if (a2 != 0) {
      Out("You must supply a UID, a recurrence id, and a subject\n");
      Out("For example: asdlfkjsdf12341234 19990405T180000 Staff Meeting\n");
    } else {
      Out("You must supply a UID, and a subject\n");
      Out("For example: asdlfkjsdf12341234 Staff Meeting\n");
    }
    return 1;
  }
  CALDB_VTODO* todo = caldb_NewToDo();
  if (todo == nullptr) {
    Out("Could not allocate pEvent: %s\n", strerror(ENOMEM));
    return 2;
  }
  todo->comp.start = DateWord(argv, 1);
  // The subject follows the start and the optional words: word 2 without them, word 3 after a UID,
  // and word 4 after a UID and a recurrence id.
  todo->comp.summary = strdup(rig::RestOfLine(2 + a1 + a2));
  todo->comp.rid = a2 != 0 ? DateWord(argv, 3) : 0;
  if (a1 != 0) todo->comp.uid = strdup(argv[2]);
  rig_AddToDo(todo);
  // rig_AddToDo did not take ownership, so the to-do is released here.
  caldb_FreeToDo(&todo);
  return 0;
}

extern "C" int rig_StoreToDo(char**, int32_t, int32_t a2) {
  if (gStoreProbe.pCurToDo == nullptr) return 2;
  dbut_OpenDB(gDBut, 0);
  // Writes the current to-do as it stands in memory, including changes made by
  // rig_SetToDoProperty. A value of 4 is turned into 0, so the master flag is not passed.
  int rc = caldb_WriteToDo(nullptr, gStoreProbe.pCurCalProps, gStoreProbe.pCurToDo,
                           PrivacyFlags(a2 == 4 ? 0 : a2));
  if (rc != 0) Out("caldb_WriteToDo returned error: %d\n", rc);
  dbut_CloseDB(gDBut);
  return rc;
}

// Changes the current to-do in memory only; rig_StoreToDo writes it. Too few words, no current
// to-do or an unknown property name changes nothing and returns 0.
extern "C" int rig_SetToDoProperty(char** argv, int32_t, int32_t) {
  CALDB_VTODO* td = gStoreProbe.pCurToDo;
  if (rig::ArgCount(argv) < 2 || td == nullptr) return 0;
  CALDB_COMPONENT* c = &td->comp;
  const char* opt = argv[1];
  // Just the one word. Properties that may contain spaces take the rest of the line from word 2
  // instead.
  const char* value = argv[2];
  // The alias may be null for a property that has only its full name.
  auto is = [opt](const char* name, const char* alias) {
    return rig::Same(opt, name) || (alias != nullptr && rig::Same(opt, alias));
  };
  if (is("attachment", "a")) {
    // Attachments, categories, relations and XProps add an entry to a list on each call, while the
    // single-valued texts replace the old value.
    rig::AppendString(&c->attachments, rig::RestOfLine(2));
  } else if (is("attendee", "att")) {
    CALDB_ATTENDEE* att = caldb_NewAttendee();
    if (att == nullptr) return 12;
    att->caladdress = strdup(value);
    // The list is created with the first attendee. If that fails, the new attendee is in no list
    // yet and has to be freed here.
    if (c->attendees == nullptr) c->attendees = array_new();
    if (c->attendees == nullptr) {
      caldb_FreeAttendee(&att);
      return 12;
    }
    // From here on the list holds the attendee, so it is not freed in this branch.
    array_append(c->attendees, att);
  } else if (is("category", "cat")) {
    rig::AppendString(&c->categories, rig::RestOfLine(2));
  } else if (is("class", nullptr)) {
    rig::Replace(&c->compclass, value);
  } else if (is("description", "d")) {
    rig::Replace(&c->description, rig::RestOfLine(2));
  } else if (is("dtdue", "dtd")) {
    td->due = static_cast<int32_t>(calcmd_ParseDate(value));
  } else if (is("dtcompleted", "dtc")) {
    td->completed = static_cast<int32_t>(calcmd_ParseDate(value));
  } else if (is("OrganizerEmail", "oe")) {
    rig::Replace(&c->orgemail, value);
  } else if (is("related-to", "rt")) {
    rig::AppendString(&c->relatedto, rig::RestOfLine(2));
  } else if (is("summary", "s")) {
    rig::Replace(&c->summary, rig::RestOfLine(2));
  } else if (is("XProps", "x")) {
    rig::AppendString(&c->xprops, rig::RestOfLine(2));
  } else if (is("Sequence", "seq")) {
    // Parsed into a local first, so a bad number leaves the stored sequence as it was.
    uint32_t n = 0;
    if (calcmd_SetUINT32(value, &n) != 0)
      Out("bad sequence number: %s\n", value);
    else
      c->sequence = n;
  } else if (is("state", "st")) {
    const char* state = rig::Word(argv, 3);
    // CANCEL is refused here, before the state is looked at; a missing third word is allowed
    // through as null.
    if (state != nullptr && rig::Same(state, "CANCEL")) {
      Out("invalid component state\n");
      return 1;
    }
    // Works on a copy, so a state that is refused leaves the component unchanged.
    uint32_t word = c->state;
    if (SetComponentState(value, state, &word) == 0) c->state = word;
  } else if (is("removeattendee", "ra")) {
    for (unsigned i = 0; c->attendees != nullptr && i < array_count(c->attendees); ++i) {
      auto* att = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
      if (att != nullptr && att->caladdress != nullptr && strcmp(att->caladdress, value) == 0) {
        // Only the first exact match is removed. The attendee is taken out of the list before it
        // is freed, and the loop stops because the list has just changed under the index.
        array_removeat(c->attendees, i);
        caldb_FreeAttendee(&att);
        break;
      }
    }
  }
  return 0;
}
