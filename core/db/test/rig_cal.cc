// storeprobe: calendar commands, the shared printers and setters, info and the default test.
#include <db.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calmd5.h"
#include "dbenv.h"
#include "dbutcalprops.h"
#include "dbutdumps.h"
#include "dbutlistings.h"
#include "rig.h"

using rig::Out;

namespace {

// Runs the storeprobe commands that select, print and change the current calendar, and supplies
// the list printers that the event commands also use. A setter first checks
// gStoreProbe.pCurCalProps, then either hands that record to a dbut_ function or edits a field in
// memory and calls WriteCurrent. Output of the C-stream printers is collected by rig::Captured
// before it is shown. The rig_SetCurrent functions own the records they are given and free the
// previous one, so a record passed to them must not be freed by the caller.
const char kNoCalendar[] = "There is no current calendar, please select one (use Find)\n";

void Prop(FILE* f, const CALDB_CALPROPS* cp, int code) { dbut_PrintCalProp(cp, code, f); }

// The argument is only a flag: non-null asks for the detailed form, null for the one-line summary.
// It is never dereferenced.
int CalendarCallback(CALDB_CALPROPS* calprops, void* argument, void*) {
  return rig_PrintCalProps(calprops, argument != nullptr, 0);
}

// The argument ends up as the print flag of PrintList, so null leaves out the elements but not the
// statistics.
int EventsCallback(array_t* list, void* argument, double seconds, void* extra) {
  return rig_PrintEventList(list, argument, seconds, extra);
}

int ToDosCallback(array_t* list, void* argument, double seconds, void* extra) {
  return rig_PrintToDoList(list, argument, seconds, extra);
}

// The list printers: print every element, then the statistics line.
int PrintList(array_t* list, void* print, double seconds, bool todos, const char* label) {
  // A null list counts as empty, so the statistics line still appears with a count of 0.
  unsigned count = list != nullptr ? array_count(list) : 0;
  const char* last_uid = nullptr;
  if (print != nullptr) {
    for (unsigned i = 0; i < count; ++i) {
      if (todos) {
        auto* td = static_cast<CALDB_VTODO*>(array_elementat(list, i));
        dbut_PrintToDo(td, gStoreProbe.pCurCalProps, 0, fd_stdout);
        last_uid = td != nullptr ? td->comp.uid : nullptr;
      } else {
        auto* ev = static_cast<CALDB_VEVENT*>(array_elementat(list, i));
        dbut_PrintEvent(ev, gStoreProbe.pCurCalProps, calcmd_DateFmt(calcmd), 0, fd_stdout);
        last_uid = ev != nullptr ? ev->comp.uid : nullptr;
      }
    }
    // last_uid points into the last list element, so it has to be handed on here, while the list
    // still exists. An empty list skips the call and leaves the earlier UID in place.
    if (count > 0) rig_SetUID(last_uid);
  }
  // The statistics depend on their own setting and not on print. Each label must hold exactly one
  // %ld, which is why the count is cast to long.
  if (gStoreProbe.bShowOpStats) {
    Out(label, static_cast<long>(count));
    Out("Time to read: %6.3f\n", seconds);
  }
  return 0;
}

// The calendar property commands that need a current calendar and one argument word.
bool NeedCalendarAndArgument(char** argv, const char* message) {
  // The calendar is tested before the word, so a user with neither is told to select a calendar
  // first. A false result means the reason has already been printed, and the callers just return
  // 1.
  if (gStoreProbe.pCurCalProps == nullptr) {
    Out(kNoCalendar);
    return false;
  }
  if (calcmd_CheckArgs(calcmd, 1)) {
    // The message goes through %s so that a percent sign in it could never be read as a
    // conversion.
    Out("%s", message);
    return false;
  }
  (void)argv;
  return true;
}

// Points into argv and copies nothing, so the result is valid only as long as argv. Callers pass 1
// to leave out the command word: with "cmd ann bob" the callee sees "ann", "bob".
const char* const* WordsFrom(char** argv, int i) { return const_cast<const char* const*>(argv + i); }

// Writes the current calendar as the commands that change a field themselves do.
void WriteCurrent() {
  // The field has already been changed in memory; the whole record is then written between an open
  // and a close of its own.
  dbut_OpenDB(gDBut, 0);
  caldb_WriteCalProps(nullptr, gStoreProbe.pCurCalProps, 0);
  dbut_CloseDB(gDBut);
}

const char* AccessName(int level) {
  switch (level) {
    case 0:
      return "PRIVATE";
    case 1:
      return "PUBLIC";
    case 4:
      return "PRIMARY";
    default:
      return "???";
  }
}

int SetAccess(int level, bool read) {
  int rc = read ? dbut_SetReadAccess(gDBut, gStoreProbe.pCurCalProps, level)
                : dbut_SetWriteAccess(gDBut, gStoreProbe.pCurCalProps, level);
  // Only a negative result counts as failure; zero and positive results report the change.
  if (rc < 0)
    Out(read ? "Error: Read access of calendar not changed.\n"
             : "Error: Write access of calendar not changed.\n");
  else
    Out(read ? "Changed read access to %s\n" : "Changed write access to %s\n", AccessName(level));
  return rc;
}

int SetAccessCommand(char** argv, bool read) {
  if (gStoreProbe.pCurCalProps == nullptr) {
    Out(kNoCalendar);
    return 1;
  }
  // A missing word and an unknown word both become -1, so a single test and message cover them.
  // The word is parsed only after the argument check has passed.
  int level = calcmd_CheckArgs(calcmd, 1) ? -1 : rig_ParseAccess(rig::Word(argv, 1));
  if (level < 0) {
    Out("You must supply the access level: PUBLIC, PRIVATE, or PRIMARY\n");
    return 1;
  }
  SetAccess(level, read);
  return 0;
}

int ToggleAccess(bool read) {
  if (gStoreProbe.pCurCalProps == nullptr) {
    Out(kNoCalendar);
    return 1;
  }
  int current = read ? dbut_GetReadAccess(gStoreProbe.pCurCalProps)
                     : dbut_GetWriteAccess(gStoreProbe.pCurCalProps);
  // Only PUBLIC (1) turns into PRIVATE (0); every other level turns into PUBLIC. A calendar at
  // PRIMARY (4) therefore goes to 1, then to 0 on the next toggle, and never returns to 4 this
  // way.
  SetAccess(current == 1 ? 0 : 1, read);
  return 0;
}

// The result can be null, so callers test it before they read or set a field.
DB_SUBSYSTEM* StoreHandle() { return static_cast<DB_SUBSYSTEM*>(caldb_GetCalDB()); }

}  // namespace

extern "C" int rig_PrintCalProps(CALDB_CALPROPS* cp, int detailed, int) {
  if (cp == nullptr) return 0;
  char guid[64];
  cal_strguid(guid, sizeof guid, cp->calidhash);
  // The property printer needs a FILE*, so the text is built in a memory stream and passed on in
  // one piece once the lambda ends. If that stream can't be opened, the lambda never runs and
  // nothing is printed.
  rig::Captured([&](FILE* f) {
    fprintf(f, "%s: ", guid);
    Prop(f, cp, 6);
    fputs(" (read:", f);
    Prop(f, cp, 2);
    fputs(",write:", f);
    Prop(f, cp, 3);
    fputs(")  Owner=(", f);
    Prop(f, cp, 11);
    fputs(")\n", f);
    // This leaves only the lambda, so the summary line written so far is still shown.
    if (!detailed) return;
    // Each label after the first begins with the newline that ends the field before it. The first
    // needs none because the summary line has already ended.
    const struct {
      const char* label;
      int code;
    } fields[] = {{"  Created = ", 1},          {"\n  Last Modified = ", 0},
                  {"\n  Events Last Modified = ", 22}, {"\n  Todos Last Modified = ", 23},
                  {"\n  Deletelog Last Modified = ", 24}, {"\n  Name = ", 8},
                  {"\n  Status = ", 17},        {"\n  Flags = ", 16}};
    for (const auto& field : fields) {
      fputs(field.label, f);
      Prop(f, cp, field.code);
    }
    // The time zone is read straight from the record, so null must be replaced here before it
    // reaches %s.
    fprintf(f, "\n  TZID = %s", cp->tzid != nullptr ? cp->tzid : "");
    fputs("\n  Description = ", f);
    Prop(f, cp, 4);
    fputs("\n  OtherOwners=(", f);
    Prop(f, cp, 12);
    fputs(")\n  Parent=(", f);
    Prop(f, cp, 5);
    fputs(") Children=(", f);
    Prop(f, cp, 13);
    fputs(")\n  Categories(", f);
    Prop(f, cp, 14);
    fputs(")\n  CalMaster=", f);
    Prop(f, cp, 7);
    fputs("\n  CharacterSet=", f);
    Prop(f, cp, 9);
    fputs("\n  LanguageCode=", f);
    Prop(f, cp, 10);
    fputs("\n  Access Control List=(\n", f);
    Prop(f, cp, 15);
    fputs("  )\n", f);
  });
  return 0;
}

extern "C" int rig_PrintCalPropsList(array_t* list) {
  // The null test sits in the loop condition, so a null list prints nothing and still returns 0.
  // Each entry gets the one-line form.
  for (unsigned i = 0; list != nullptr && i < array_count(list); ++i)
    rig_PrintCalProps(static_cast<CALDB_CALPROPS*>(array_elementat(list, i)), 0, 0);
  return 0;
}

extern "C" int rig_PrintEventList(array_t* list, void* print, double seconds, void*) {
  return PrintList(list, print, seconds, false, "Events in range found: %ld\n");
}

extern "C" int rig_PrintToDoList(array_t* list, void* print, double seconds, void*) {
  return PrintList(list, print, seconds, true, "ToDos in range found: %ld\n");
}

// Differs from rig_PrintEventList only in the label of the statistics line.
extern "C" int rig_PrintMasterEventList(array_t* list, void* print, double seconds, void*) {
  return PrintList(list, print, seconds, false, "Master Events in range found: %ld\n");
}

extern "C" int rig_PrintMasterToDoList(array_t* list, void* print, double seconds, void*) {
  return PrintList(list, print, seconds, true, "Master ToDos in range found: %ld\n");
}

extern "C" int rig_ReadCalendarPropEntries(int read_components) {
  // Any non-null pointer would do; CalendarCallback tests it only for null.
  void* verbose = calcmd_Verbose(calcmd) ? reinterpret_cast<void*>(1) : nullptr;
  int rc = dbut_Calendars(gDBut, nullptr, CalendarCallback, read_components, verbose,
                          EventsCallback, ToDosCallback, nullptr);
  // The codes 12 and -30990 are returned to the caller like the others, but without a message.
  if (rc != 0 && rc != 12 && rc != -30990)
    Out("rig_ReadCalendarPropEntries: get: %s\n", strerror(rc));
  return rc;
}

extern "C" int rig_CmdReadCalendarPropEntries(char**, int32_t a1, int32_t) {
  return rig_ReadCalendarPropEntries(a1);
}

extern "C" int rig_SetCurrentCalendar(CALDB_CALPROPS* calprops, const char* calid) {
  // Takes ownership of calprops. The comparison matters when the current record is selected again:
  // without it the record would be freed and then stored as a dangling pointer.
  if (gStoreProbe.pCurCalProps != calprops) caldb_FreeCalProps(&gStoreProbe.pCurCalProps);
  gStoreProbe.pCurCalProps = calprops;
  rig::Replace(&gStoreProbe.pszCurCalId, calid);
  return 0;
}

extern "C" int rig_SetCurrentEvent(CALDB_VEVENT* event) {
  // Same ownership rule as for the calendar: the old event is freed unless it is the one being
  // set, and the caller gives up the new one.
  if (gStoreProbe.pCurEvent != event) caldb_FreeEvent(&gStoreProbe.pCurEvent);
  gStoreProbe.pCurEvent = event;
  return 0;
}

extern "C" int rig_SetCurrentGse(CALDB_GSE_ENTRY* entry) {
  if (gStoreProbe.pCurGse != entry) caldb_FreeGseEntry(&gStoreProbe.pCurGse);
  gStoreProbe.pCurGse = entry;
  return 0;
}

extern "C" int rig_ParseAccess(const char* word) {
  if (rig::Same(word, "PUBLIC")) return 1;
  if (rig::Same(word, "PRIVATE")) return 0;
  if (rig::Same(word, "PRIMARY")) return 4;
  // Negative because 0 is a valid level; SetAccessCommand tests for a value below 0.
  return -1;
}

extern "C" int rig_CalendarsOwnedBy(char** argv, int32_t, int32_t) {
  const char* owner = rig::Word(argv, 1);
  if (owner == nullptr) {
    Out("You must supply the name of the owner\n");
    return 1;
  }
  // Captured returns nothing, so the result is carried out of the lambda by reference.
  int rc = 0;
  rig::Captured([&](FILE* f) { rc = dbut_OwnedBy(gDBut, owner, f); });
  return rc;
}

extern "C" int rig_SetOwners(char** argv, int32_t, int32_t) {
  if (!NeedCalendarAndArgument(argv, "You must supply at least one owner name\n")) return 1;
  return dbut_SetOwners(gDBut, gStoreProbe.pCurCalProps, WordsFrom(argv, 1), 1);
}

extern "C" int rig_SetPrimaryOwner(char** argv, int32_t, int32_t) {
  if (!NeedCalendarAndArgument(argv, "You must supply the owner name\n")) return 1;
  return dbut_SetPrimaryOwner(gDBut, gStoreProbe.pCurCalProps, rig::Word(argv, 1));
}

extern "C" int rig_SetCalpropsTZID(char** argv, int32_t, int32_t) {
  if (!NeedCalendarAndArgument(argv, "You must supply the time zone id\n")) return 1;
  return dbut_SetCalPropsTZID(gDBut, gStoreProbe.pCurCalProps, rig::Word(argv, 1));
}

extern "C" int rig_SetReadAccess(char** argv, int32_t, int32_t) {
  return SetAccessCommand(argv, true);
}

extern "C" int rig_SetWriteAccess(char** argv, int32_t, int32_t) {
  return SetAccessCommand(argv, false);
}

extern "C" int rig_ToggleReadAccess(char**, int32_t, int32_t) { return ToggleAccess(true); }

extern "C" int rig_ToggleWriteAccess(char**, int32_t, int32_t) { return ToggleAccess(false); }

extern "C" int rig_DeleteOwners(char** argv, int32_t, int32_t) {
  // WriteCurrent is not used here: the database handle and the record go to the dbut_ function
  // together with the names.
  if (!NeedCalendarAndArgument(argv, "You must supply at least one owner name\n")) return 1;
  int rc = dbut_DeleteOwners(gDBut, gStoreProbe.pCurCalProps, WordsFrom(argv, 1));
  if (rc != 0) Out("Problems deleting one or more owners\n");
  return rc;
}

extern "C" int rig_DeletePrimaryOwner(char**, int32_t, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  int rc = dbut_DeletePrimaryOwner(gDBut, gStoreProbe.pCurCalProps);
  if (rc != 0) Out("Problems deleting the primary owner\n");
  return rc;
}

extern "C" int rig_SetCalendarCharset(char** argv, int32_t, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  // This check guarantees that argv[1] is present when it is used below.
  if (rig::Word(argv, 1) == nullptr) {
    Out("You must supply the character name\n");
    return 1;
  }
  rig::Replace(&gStoreProbe.pCurCalProps->charset, argv[1]);
  WriteCurrent();
  return 0;
}

extern "C" int rig_SetNoOverlap(char** argv, int32_t, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  if (rig::Word(argv, 1) == nullptr) {
    Out("You must specify on or off\n");
    return 1;
  }
  // Only the one bit is set or cleared, so the other settings held in access survive.
  if (calcmd_OnOff(argv[1]))
    gStoreProbe.pCurCalProps->access |= CALDB_CALPROPS_NOOVERLAP;
  else
    gStoreProbe.pCurCalProps->access &= ~CALDB_CALPROPS_NOOVERLAP;
  WriteCurrent();
  return 0;
}

extern "C" int rig_SetCalendarCategory(char** argv, int32_t, int32_t) {
  if (!NeedCalendarAndArgument(argv, "You must supply at least one category name\n")) return 1;
  return dbut_SetCategory(gDBut, gStoreProbe.pCurCalProps, WordsFrom(argv, 1), 1);
}

extern "C" int rig_DeleteCategory(char** argv, int32_t, int32_t) {
  if (!NeedCalendarAndArgument(argv, "You must supply at least one category name\n")) return 1;
  return dbut_DeleteCategory(gDBut, gStoreProbe.pCurCalProps, WordsFrom(argv, 1));
}

extern "C" int rig_SetCalendarDescription(char** argv, int32_t a1, int32_t) {
  if (!NeedCalendarAndArgument(argv, "You must supply the description\n")) return 1;
  CALDB_CALPROPS* cp = gStoreProbe.pCurCalProps;
  // With a1 == 0 the rest of the line is the description as typed. Otherwise word 1 is a repeat
  // count and the text starts at word 2.
  if (a1 == 0) {
    rig::Replace(&cp->description, rig::RestOfLine(1));
  } else {
    // A count without any text after it is treated as 0.
    int n = rig::Word(argv, 2) != nullptr ? atoi(argv[1]) : 0;
    std::string text;
    std::string rest = rig::RestOfLine(2);
    // Lines are numbered from 0: "3 foo" gives "0. foo", "1. foo" and "2. foo", each ended by a
    // newline.
    for (int i = 0; i < n; ++i) text += std::to_string(i) + ". " + rest + "\n";
    // With a zero or negative count the loop adds nothing, and null is passed in place of an empty
    // text.
    rig::Replace(&cp->description, n > 0 ? text.c_str() : nullptr);
  }
  WriteCurrent();
  return 0;
}

extern "C" int rig_SetCalendarName(char** argv, int32_t, int32_t) {
  if (!NeedCalendarAndArgument(argv, "You must supply the calendar name\n")) return 1;
  rig::Replace(&gStoreProbe.pCurCalProps->name, rig::RestOfLine(1));
  WriteCurrent();
  return 0;
}

extern "C" int rig_SetOrganizerUID(char** argv, int32_t, int32_t) {
  if (rig::Word(argv, 1) == nullptr) {
    Out("You must supply the organizerUID as an argument\n");
    return 1;
  }
  rig::Replace(&gStoreProbe.pszOrganizerUID, argv[1]);
  Out("OrganizerUID set to: %s\n", argv[1]);
  return 0;
}

extern "C" int rig_SetLanguage(char** argv, int32_t, int32_t) {
  if (rig::Word(argv, 1) == nullptr) {
    Out("You must supply the language as an argument\n");
    return 1;
  }
  rig::Replace(&gStoreProbe.pszLanguage, argv[1]);
  Out("Language set to: %s\n", argv[1]);
  return 0;
}

extern "C" int rig_CreateCalendar(char** argv, int32_t, int32_t) {
  const char* calid = rig::Word(argv, 1);
  if (calid == nullptr) {
    Out("You must supply the calendar name and its index\n");
    return 2;
  }
  // The second word is optional; without it n is 0 and no random events are written.
  int n = rig::Word(argv, 2) != nullptr ? atoi(argv[2]) : 0;
  // The database stays open across the creation and the random events, and is closed on success
  // and failure alike.
  dbut_OpenDB(gDBut, 0);
  CALDB_CALPROPS* calendar = nullptr;
  int rc = dbut_CreateCalendar(gDBut, calid, &calendar, 1, 0);
  if (rc != 0) {
    caldb_Log(3, "rig_CreateCalendar: Unable to create new calendar entry");
    caldb_FreeCalProps(&calendar);
  }
  // gStoreProbe owns the record from here on, so it is not freed below, yet the pointer stays
  // usable for the events.
  rig_SetCurrentCalendar(calendar, calid);
  if (calendar != nullptr && n > 0) rig_WriteRandomEventRecords(calendar, n);
  dbut_CloseDB(gDBut);
  // Every failure of the creation becomes 1; 2 is kept for the missing argument.
  return rc != 0 ? 1 : 0;
}

extern "C" int rig_FastDB(char** argv, int32_t, int32_t) {
  dbut_FastDB(gDBut, calcmd_OnOff(rig::Word(argv, 1)));
  return 0;
}

extern "C" int rig_CPDB(char** argv, int32_t, int32_t) {
  DB_SUBSYSTEM* db = StoreHandle();
  // Without a store handle there is nothing to set, and the command quietly does nothing.
  if (db != nullptr) db->bDebugCheckpointing = calcmd_OnOff(rig::Word(argv, 1));
  return 0;
}

extern "C" int rig_DefaultTest(char**, int32_t a1, int32_t) {
  dbut_OpenDB(gDBut, 0);
  rig_WriteRandomCalendars(gStoreProbe.nCalendarCount);
  // Reading back comes after the write, within the same open, so the new calendars are part of the
  // listing. It happens only when a1 is nonzero.
  if (a1) rig_ReadCalendarPropEntries(gStoreProbe.bReadEvents);
  dbut_CloseDB(gDBut);
  return 0;
}

extern "C" void rig_Info(calcmd_state* state) {
  char buffer[512];
  // Starting from an empty string gives %s a terminated text even if the call writes nothing.
  buffer[0] = '\0';
  caldb_GetDBPluginVersion(nullptr, buffer, sizeof buffer);
  Out("DB Subsystem Plugin Version: %s\n", buffer);
  DB_SUBSYSTEM* db = StoreHandle();
  // The database version is asked for only when the handle exists and is open; the plugin version
  // above needs neither.
  if (db != nullptr && db->bOpen) {
    buffer[0] = '\0';
    caldb_GetDBVersion(nullptr, buffer, sizeof buffer);
    Out("Calendar DB Version: %s\n", buffer);
  }
  Out("Berkeley database: %s\n", db_version(nullptr, nullptr, nullptr));
  Out("Show Operation Stats = %s\n", gStoreProbe.bShowOpStats ? "on" : "off");
  // The sense is inverted: fast mode is on when safe open and close is 0.
  Out("Fast DB = %s\n", dbut_SafeOpenClose(gDBut) == 0 ? "on" : "off");
  Out("Checkpoint debug messages: %s\n", db != nullptr && db->bDebugCheckpointing ? "yes" : "no");
  Out("Create new database: %s\n", gStoreProbe.bCreateDB ? "yes" : "no");
  Out("Number of calendars to create: %lu\n",
      static_cast<unsigned long>(gStoreProbe.nCalendarCount));
  Out("Number of events to create:    %lu\n", static_cast<unsigned long>(gStoreProbe.nEventCount));
  Out("Event spread is: %lu\n", static_cast<unsigned long>(gStoreProbe.nEventSpread));
  Out("Create Random Alarms: %s\n", gStoreProbe.bRandomAlarms ? "on" : "off");
  Out("OrganizerUID: %s\n", gStoreProbe.pszOrganizerUID ? gStoreProbe.pszOrganizerUID : "(null)");
  Out("Language: %s\n", gStoreProbe.pszLanguage ? gStoreProbe.pszLanguage : "(null)");
  Out("Current calendar: ");
  if (gStoreProbe.pCurCalProps == nullptr)
    Out("<none>\n");
  else
    rig_PrintCalProps(gStoreProbe.pCurCalProps, 1, 0);
  Out("Current VEVENT: ");
  if (gStoreProbe.pCurEvent == nullptr)
    Out("<none>\n");
  else
    dbut_PrintEvent(gStoreProbe.pCurEvent, gStoreProbe.pCurCalProps, calcmd_DateFmt(calcmd), 0,
                    fd_stdout);
  Out("Current Event UID: %s\n", gStoreProbe.pszUID ? gStoreProbe.pszUID : "<none>");
  Out("Current VTODO: ");
  if (gStoreProbe.pCurToDo == nullptr)
    Out("<none>\n");
  else
    dbut_PrintToDo(gStoreProbe.pCurToDo, gStoreProbe.pCurCalProps, 0, fd_stdout);
  calcmd_PrintInfo(state);
}
