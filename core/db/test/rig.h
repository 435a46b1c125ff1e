// storeprobe: the rig's state, its command table and the operations its command files
// share. Every command handler takes the command line's words (word 0 the command),
// and the row's two numbers; the dispatcher ignores the result.
#pragma once

#include <prio.h>
#include <prmon.h>
#include <stdint.h>

#include "array.h"
#include "caldb.h"
#include "caldb_records.h"
#include "calcmd.h"
#include "dbut.h"
#include "wbt.h"

extern "C" {

struct StoreProbeState {
  int32_t bCreateDB;
  int32_t nEventCount;
  int32_t nCalendarCount;
  int32_t bReadEvents;
  int32_t nUserNames;
  CALDB_CALPROPS* pCurCalProps;
  CALDB_VEVENT* pCurEvent;
  CALDB_VTODO* pCurToDo;
  char* pszUID;
  char* pszToDoUID;
  char* pszLanguage;
  char* pszOrganizerUID;
  char* pszCurCalId;
  int32_t bShowOpStats;
  int32_t nEventSpread;
  int32_t iThreadsAlive;
  int32_t nErrorCount;
  uint32_t tmTimerStart;
  uint32_t tmTimerStop;
  int32_t bRandomAlarms;
  int32_t bAlarmsEnabled;
  CALDB_GSE_ENTRY* pCurGse;
  int32_t bGseFetched;
};

typedef int (*rig_handler)(char** argv, int32_t a1, int32_t a2);

struct rig_cmd {
  const char* name;
  const char* alias;
  rig_handler handler;
  int32_t a1;
  int32_t a2;
};

extern StoreProbeState gStoreProbe;
extern const char* const gStoreProbeUserNames[];
extern const rig_cmd gCmds[];
extern const char* const gtasHelp[];
extern calcmd_state* calcmd;
extern dbut_handle* gDBut;
extern WBT_Handle* wbt_handle;
extern PRFileDesc* fd_stdout;
extern PRFileDesc* fd_stderr;
extern array_t* gpCalPropsList;
extern struct PRMonitor* gpCalPropsMon;

int c_main(int argc, char** argv);
int rig_AppInit(int argc, char** argv);
int rig_AppExit(void);
int rig_Cmds(char** argv);

// ---- Start-up and help (rig_main.cc) ----
int rig_HelpDetail(char** argv, int32_t a1, int32_t a2);
int rig_CallMiscRoutines(char** argv, int32_t a1, int32_t a2);
int rig_CmdSetCalendarCount(char** argv, int32_t a1, int32_t a2);

// ---- Utility commands and comparators (rig_util.cc) ----
int rig_GmTime(char** argv, int32_t a1, int32_t a2);
int rig_LocalTime(char** argv, int32_t a1, int32_t a2);
int rig_Time(char** argv, int32_t a1, int32_t a2);
int rig_GenerateUid(char** argv, int32_t a1, int32_t a2);
int rig_GenerateHash(char** argv, int32_t a1, int32_t a2);
int rig_FmtEventDetail(char** argv, int32_t a1, int32_t a2);
int rig_PlugInTest(char** argv, int32_t a1, int32_t a2);
int rig_NullPointerTest(char** argv, int32_t a1, int32_t a2);
int rig_InvalidComponentTest(char** argv, int32_t a1, int32_t a2);
int rig_ReadAlarmQueue(char** argv, int32_t a1, int32_t a2);
int rig_SetRandomAlarmFlag(char** argv, int32_t a1, int32_t a2);
int rig_DeleteCalendar(char** argv, int32_t a1, int32_t a2);
int rig_DisableCalendar(char** argv, int32_t a1, int32_t a2);
int rig_EnableCalendar(char** argv, int32_t a1, int32_t a2);
int rig_SearchCalProps(char** argv, int32_t a1, int32_t a2);
int rig_SearchCalPropsCategories(char** argv, int32_t a1, int32_t a2);
int rig_FetchAllCalProps(array_t** out);
int RIG_STRCMP(const char* a, const char* b);
int core_CompareStringArrays(const array_t* a, const array_t* b);
int core_CompareAlarm(const CALDB_VALARM* a, const CALDB_VALARM* b);
int core_CompareAlarmList(const array_t* a, const array_t* b);
int core_CompareOrganizer(const CALDB_ORGANIZER* a, const CALDB_ORGANIZER* b);
int core_CompareAttendee(const CALDB_ATTENDEE* a, const CALDB_ATTENDEE* b);
int core_CompareAttendeeList(const array_t* a, const array_t* b);
int core_CompareEvents(const CALDB_VEVENT* a, const CALDB_VEVENT* b);
const char* rig_PF(int failed);

// ---- Threads, alarm dispatch and the test mail server (rig_threads.cc) ----
int rig_CreateThreads(char** argv, int32_t a1, int32_t a2);
int rig_CreateThreads2(char** argv, int32_t a1, int32_t a2);
int rig_TimedThreadTest(char** argv);
int rig_EnableAlarms(char** argv, int32_t a1, int32_t a2);
int rig_DisableAlarms(char** argv, int32_t a1, int32_t a2);
int rig_SetTServScript(char** argv, int32_t a1, int32_t a2);
int rig_ShutDownTServ(char** argv, int32_t a1, int32_t a2);
int rig_GetRandCalendar(CALDB_CALPROPS** out);
// A timed stress run: its threads' monitor, whether they go on, the iterations done.
struct StressRun {
  PRMonitor* monitor;
  int32_t running;
  uint64_t count;
};
// Thread bodies (the argument: the test's monitor, or the stress run) and the timed
// stress run of minutes on threads.
OVK_EXPORT void rig_WorkerThreadReadWrite(void* monitor);
OVK_EXPORT void rig_WorkerThreadReadWrite2(void* monitor);
OVK_EXPORT void rig_StressThread(void* run);
OVK_EXPORT int rig_TimedThreadTestCore(uint32_t minutes, uint32_t threads, StressRun* run);
int rig_ExternalInputHandler(CALDB_EXTERNAL_INFO_QUERY* query);

// ---- Scheduling queue, iMIP and delete log (rig_gse.cc) ----
int rig_AddGseEntry(char** argv, int32_t a1, int32_t a2);
int rig_ReadGseEntry(char** argv, int32_t a1, int32_t a2);
int rig_DeleteGseEntry(char** argv, int32_t a1, int32_t a2);
int rig_QueryGseEntriesByPosition(char** argv, int32_t a1, int32_t a2);
int rig_FetchGse(char** argv, int32_t a1, int32_t a2);
int rig_SetGseProperty(char** argv, int32_t a1, int32_t a2);
int rig_StoreGse(char** argv, int32_t a1, int32_t a2);
int rig_PublishEvent(char** argv, int32_t a1, int32_t a2);
int rig_StoreDeletelogEntry(char** argv, int32_t a1, int32_t a2);
int rig_FetchDeletelogEntry(char** argv, int32_t a1, int32_t a2);
int rig_DeleteDeletelogEntry(char** argv, int32_t a1, int32_t a2);
int rig_ReadDeletelog(char** argv, int32_t a1, int32_t a2);
int rig_PrintGseEntry(CALDB_GSE_ENTRY* entry);

// ---- exec, statistics, search, access, recovery and timer (rig_misc.cc) ----
int rig_Execute(char** argv, int32_t a1, int32_t a2);
int rig_ExecuteNoWait(char** argv, int32_t a1, int32_t a2);
int rig_GetStats(char** argv, int32_t a1, int32_t a2);
int rig_DBInfo(char** argv, int32_t a1, int32_t a2);
int rig_UpdateEventCheck(char** argv, int32_t a1, int32_t a2);
int rig_SearchComponents(char** argv, int32_t a1, int32_t a2);
int rig_SetAccess(char** argv, int32_t a1, int32_t a2);
int rig_DeleteAccess(char** argv, int32_t a1, int32_t a2);
int rig_RecoverCalProps(char** argv, int32_t a1, int32_t a2);
int rig_RecoverComponents(char** argv, int32_t a1, int32_t a2);
int rig_RecoverReport(char** argv, int32_t a1, int32_t a2);
int rig_InitStatCounts(char** argv, int32_t a1, int32_t a2);
int rig_ReloadPrefs(char** argv, int32_t a1, int32_t a2);
int rig_Sleep(char** argv, int32_t a1, int32_t a2);
int rig_PrintRandomNumbers(char** argv, int32_t a1, int32_t a2);
int rig_TimerStart(char** argv, int32_t a1, int32_t a2);
int rig_TimerStop(char** argv, int32_t a1, int32_t a2);
int rig_PrintElapsed(char** argv, int32_t a1, int32_t a2);
uint32_t rig_TimerElapsedInSeconds(void);
uint32_t rig_TimerElapsedInMilliseconds(void);
uint32_t rig_TimerElapsedInMicroseconds(void);
const char* rig_TimerToSeconds(uint32_t value);
const char* rig_TimerToMilliseconds(uint32_t value);
const char* rig_TimerToMicroseconds(uint32_t value);
const char* rig_CheckAccessModeString(const char* word);

// ---- Database open commands and random data (rig_open.cc) ----
int rig_CmdOpenDB(char** argv, int32_t a1, int32_t a2);
int rig_CmdCloseDB(char** argv, int32_t a1, int32_t a2);
int rig_CmdOpenDBWithNamedFlags(char** argv, int32_t a1, int32_t a2);
int rig_CmdOpenDBWithFlagsREC(char** argv, int32_t a1, int32_t a2);
int rig_CmdOpenDBWithFlagsFAT(char** argv, int32_t a1, int32_t a2);
int dbut_CmdOpenCloseDB(char** argv, int32_t a1, int32_t a2);
int dbut_CmdDeleteDB(char** argv, int32_t a1, int32_t a2);
int dbut_CmdPrintEventDetails(char** argv, int32_t a1, int32_t a2);
int dbut_CmdPrintToDoDetails(char** argv, int32_t a1, int32_t a2);
int calcmd_CmdSetUINT32(char** argv, int32_t a1, int32_t a2);
int calcmd_CmdOnOff(char** argv, int32_t a1, int32_t a2);
int rig_CmdSetUID(char** argv, int32_t a1, int32_t a2);
int rig_CmdTimedThreadTest(char** argv, int32_t a1, int32_t a2);
int rig_CmdOpenDBWithFlags(uint32_t flags);
int rig_Rand(int n);
const char* rig_RandomUserName(void);
int SetComponentState(const char* method, const char* state, uint32_t* word);
int rig_CreateRandomAlarms(array_t** list, const char* summary, int32_t start);
int rig_CreateRandomEvent(CALDB_CALPROPS* calprops, CALDB_VEVENT* event);
int rig_SetUID(const char* s);
int rig_WriteRandomEventRecords(CALDB_CALPROPS* calprops, int32_t count);
int rig_CreateNextCalProp(CALDB_CALPROPS* calprops);
int rig_WriteRandomCalendars(int32_t count);

// ---- Calendar commands and listings (rig_cal.cc) ----
int rig_CmdReadCalendarPropEntries(char** argv, int32_t a1, int32_t a2);
int rig_CalendarsOwnedBy(char** argv, int32_t a1, int32_t a2);
int rig_SetOwners(char** argv, int32_t a1, int32_t a2);
int rig_SetPrimaryOwner(char** argv, int32_t a1, int32_t a2);
int rig_SetCalpropsTZID(char** argv, int32_t a1, int32_t a2);
int rig_SetReadAccess(char** argv, int32_t a1, int32_t a2);
int rig_SetWriteAccess(char** argv, int32_t a1, int32_t a2);
int rig_ToggleReadAccess(char** argv, int32_t a1, int32_t a2);
int rig_ToggleWriteAccess(char** argv, int32_t a1, int32_t a2);
int rig_DeleteOwners(char** argv, int32_t a1, int32_t a2);
int rig_DeletePrimaryOwner(char** argv, int32_t a1, int32_t a2);
int rig_SetCalendarCharset(char** argv, int32_t a1, int32_t a2);
int rig_SetNoOverlap(char** argv, int32_t a1, int32_t a2);
int rig_SetCalendarCategory(char** argv, int32_t a1, int32_t a2);
int rig_SetCalendarDescription(char** argv, int32_t a1, int32_t a2);
int rig_SetCalendarName(char** argv, int32_t a1, int32_t a2);
int rig_SetOrganizerUID(char** argv, int32_t a1, int32_t a2);
int rig_SetLanguage(char** argv, int32_t a1, int32_t a2);
int rig_DeleteCategory(char** argv, int32_t a1, int32_t a2);
int rig_CreateCalendar(char** argv, int32_t a1, int32_t a2);
int rig_FastDB(char** argv, int32_t a1, int32_t a2);
int rig_CPDB(char** argv, int32_t a1, int32_t a2);
int rig_DefaultTest(char** argv, int32_t a1, int32_t a2);
void rig_Info(calcmd_state* state);
int rig_PrintCalProps(CALDB_CALPROPS* calprops, int detailed, int ignored);
int rig_PrintCalPropsList(array_t* list);
int rig_PrintEventList(array_t* list, void* print, double seconds, void* extra);
int rig_PrintToDoList(array_t* list, void* print, double seconds, void* extra);
int rig_PrintMasterEventList(array_t* list, void* print, double seconds, void* extra);
int rig_PrintMasterToDoList(array_t* list, void* print, double seconds, void* extra);
int rig_ReadCalendarPropEntries(int read_components);
int rig_SetCurrentCalendar(CALDB_CALPROPS* calprops, const char* calid);
int rig_SetCurrentEvent(CALDB_VEVENT* event);
int rig_SetCurrentGse(CALDB_GSE_ENTRY* entry);
int rig_ParseAccess(const char* word);

// ---- Event and todo commands (rig_event.cc) ----
int rig_FindCalendar(char** argv, int32_t a1, int32_t a2);
int rig_ReadFilterPrivate(char** argv, int32_t a1, int32_t a2);
int rig_CalProps(char** argv, int32_t a1, int32_t a2);
int rig_CopyEvent(char** argv, int32_t a1, int32_t a2);
int rig_ReadEvent(char** argv, int32_t a1, int32_t a2);
int rig_ReadToDo(char** argv, int32_t a1, int32_t a2);
int rig_ReadEventListByID(char** argv, int32_t a1, int32_t a2);
int rig_ReadToDoListByID(char** argv, int32_t a1, int32_t a2);
int rig_ReadEventRange(char** argv, int32_t a1, int32_t a2);
int rig_ReadOpaqueRange(char** argv, int32_t a1, int32_t a2);
int rig_ReadEventsByAlarmRange(char** argv, int32_t a1, int32_t a2);
int rig_ReadEventsByLastModified(char** argv, int32_t a1, int32_t a2);
int rig_ReadEventsByAttendeeError(char** argv, int32_t a1, int32_t a2);
int rig_ReadToDosByAlarmRange(char** argv, int32_t a1, int32_t a2);
int rig_ReadToDosByLastModified(char** argv, int32_t a1, int32_t a2);
int rig_ReadToDosByCompletedRange(char** argv, int32_t a1, int32_t a2);
int rig_DeleteComponentRange(char** argv, int32_t a1, int32_t a2);
int rig_DeleteComponent(char** argv, int32_t a1, int32_t a2);
int rig_DeleteEvent(char** argv, int32_t a1, int32_t a2);
int rig_DeleteToDo(char** argv, int32_t a1, int32_t a2);
int rig_DeleteEventByID(char** argv, int32_t a1, int32_t a2);
int rig_DeleteToDoByID(char** argv, int32_t a1, int32_t a2);
int rig_AddTimedEvent(char** argv, int32_t a1, int32_t a2);
int rig_AddKeyEvent(char** argv, int32_t a1, int32_t a2);
int rig_AddDayEvent(char** argv, int32_t a1, int32_t a2);
int rig_AddNewToDo(char** argv, int32_t a1, int32_t a2);
int rig_StoreToDo(char** argv, int32_t a1, int32_t a2);
int rig_SetToDoProperty(char** argv, int32_t a1, int32_t a2);
int rig_AddEvent(CALDB_VEVENT** event);
int rig_AddToDo(CALDB_VTODO* todo);
int rig_SetCurrentToDo(CALDB_VTODO* todo);

// ---- Alarm, property, attendee and link commands (rig_alarm.cc) ----
int rig_CreateNowRelativeAlarm(char** argv, int32_t a1, int32_t a2);
int rig_CreateNowRelativeToDoAlarm(char** argv, int32_t a1, int32_t a2);
int rig_StoreAlarm(char** argv, int32_t a1, int32_t a2);
int rig_SetEventProperty(char** argv, int32_t a1, int32_t a2);
int rig_AddEventAttendee(char** argv, int32_t a1, int32_t a2);
int rig_DeleteEventAttendee(char** argv, int32_t a1, int32_t a2);
int rig_SetAttendeeProperty(char** argv, int32_t a1, int32_t a2);
int rig_AddToDoAttendee(char** argv, int32_t a1, int32_t a2);
int rig_StoreEvent(char** argv, int32_t a1, int32_t a2);
int rig_CreateEventLink(char** argv, int32_t a1, int32_t a2);
int rig_CreateToDoLink(char** argv, int32_t a1, int32_t a2);
int rig_StoreRandomEvents(char** argv, int32_t a1, int32_t a2);
int rig_SetEventSpread(char** argv, int32_t a1, int32_t a2);
int rig_AddAttendeeCore(array_t** list, char** argv);
int rig_RemoveAttendeeCore(array_t** list, char** argv);
int rig_SetAttendeeCore(array_t* list, char** argv);

}  // extern "C"

namespace rig {

// WBT_fprintf on fd_stdout.
__attribute__((format(printf, 1, 2))) int Out(const char* format, ...);
// Runs a printer of the utility layer that writes to a C stream and copies what it
// wrote to fd_stdout, so that the output keeps its order.
template <class F>
void Captured(F print);
void WriteOut(const char* text, size_t length);
// The number of arguments after the command word.
int ArgCount(char** argv);
// The word at index i, or NULL when the line has fewer words.
const char* Word(char** argv, int i);
// The words from index i on, joined with single blanks ("" when there are none).
const char* RestOfLine(int i);
// Case-insensitive equality (NULL equals nothing).
bool Same(const char* a, const char* b);
// A copy of text into *slot, the old one freed.
void Replace(char** slot, const char* text);
// Appends a copy of text to the string list *list (created when missing): false when
// memory runs out.
bool AppendString(array_t** list, const char* text);
// Message printed by the commands that need a current calendar.
bool NeedCalendar();
// Time text "(%Y%m%dT%H%M%SZ) [%d-%b-%y %I:%M%p]" of a UTC time.
void FormatBound(time_t t, char* out, size_t size);

}  // namespace rig

#include "rig_capture.h"
