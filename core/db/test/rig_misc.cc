// storeprobe: starting programs, statistics and B-tree information, the sequence-checked
// update, component search, access-control entries, recovery, small commands and the
// rig timer.
#include <db.h>
#include <prinrval.h>
#include <prproces.h>
#include <prthread.h>
#include <prerror.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "compquery.h"
#include "dbenv.h"
#include "dbstats.h"
#include "dbutchores.h"
#include "dbutrebuild.h"
#include "rig.h"

using rig::Out;

namespace {

char gSeconds[128];
char gMilliseconds[128];
char gMicroseconds[128];

const char kLine75[] =
    "---------------------------------------------------------------------------\n";

int StartProgram(char** argv, int max_options, bool wait) {
  const char* program = rig::Word(argv, 1);
  if (program == nullptr) {
    Out("There is no program specified.\n");
    return 1;
  }
  std::vector<char*> args;
  args.push_back(argv[1]);
  for (int i = 2; argv[i] != nullptr && i - 1 <= max_options; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  PRProcess* process = PR_CreateProcess(program, args.data(), nullptr, nullptr);
  if (process == nullptr) {
    Out("PR_CreateProcess failed: error %ld.\n", static_cast<long>(PR_GetError()));
    return 1;
  }
  if (!wait) {
    PR_DetachProcess(process);
    return 0;
  }
  PRInt32 code = 0;
  if (PR_WaitProcess(process, &code) != PR_SUCCESS) {
    Out("PR_WaitProcess failed: error %ld.\n", static_cast<long>(PR_GetError()));
    return 1;
  }
  return 0;
}

int MatchMode(const char* word) {
  static const char* const kModes[] = {"CONTAINS", "BEGINSWITH", "ENDSWITH", "EXACT"};
  for (int i = 0; i < 4; ++i)
    if (rig::Same(word, kModes[i])) return i;
  return -1;
}

// Writes the current calendar's properties back.
int WriteCalendar() {
  dbut_OpenDB(gDBut, 0);
  int rc = caldb_WriteCalProps(nullptr, gStoreProbe.pCurCalProps, 0);
  dbut_CloseDB(gDBut);
  return rc;
}

int Recover(char** argv, int kind) {
  const char* dir = rig::Word(argv, 1);
  switch (kind) {
    case 0:
      return dbut_RecoverCalProps(nullptr, dir, fd_stdout, 0);
    case 1:
      return dbut_RecoverComponents(nullptr, dir, fd_stdout);
    default:
      return dbut_RecoverConsistencyCheck(nullptr, fd_stdout);
  }
}

int OpenAndCall(int (*call)(void*)) {
  dbut_OpenDB(gDBut, 0);
  int rc = call(nullptr);
  dbut_CloseDB(gDBut);
  return rc;
}

}  // namespace

extern "C" int rig_Execute(char** argv, int32_t, int32_t) { return StartProgram(argv, 1, true); }

extern "C" int rig_ExecuteNoWait(char** argv, int32_t, int32_t) {
  return StartProgram(argv, 19, false);
}

extern "C" int rig_GetStats(char** argv, int32_t, int32_t) {
  DB_STATISTICS stats;
  memset(&stats, 0, sizeof stats);
  int rc = dbut_DBStats(gDBut, &stats, 65535, rig::Word(argv, 1));
  Out("Total database size in bytes: %lu\n", static_cast<unsigned long>(stats.dbsize));
  Out("Total number of calendars: %lu\n", static_cast<unsigned long>(stats.calendars));
  Out("Total number of events: %lu\n", static_cast<unsigned long>(stats.events));
  Out("Total number of todos: %lu\n", static_cast<unsigned long>(stats.todos));
  Out("Total number of alarms: %lu\n", static_cast<unsigned long>(stats.alarms));
  Out("Total number of gse entries: %lu\n", static_cast<unsigned long>(stats.gse));
  Out("Total number of deletelog entries: %lu\n", static_cast<unsigned long>(stats.deletelog));
  Out("Total size of all logfiles: %lu\n", static_cast<unsigned long>(stats.logsize));
  return rc;
}

extern "C" int rig_DBInfo(char**, int32_t, int32_t) {
  dbut_OpenDB(gDBut, 0);
  Out("%s", kLine75);
  Out("ovk50events.db\n");
  Out("%s", kLine75);
  auto* db = static_cast<DB_SUBSYSTEM*>(caldb_GetCalDB());
  DB_BTREE_STAT* st = nullptr;
  int rc = db != nullptr && db->pEventsDB != nullptr
               ? db->pEventsDB->stat(db->pEventsDB, nullptr, &st, 0)
               : EINVAL;
  if (rc == 0 && st != nullptr) {
    const struct {
      const char* label;
      unsigned long value;
    } rows[] = {{"Maxkey value: %lu\n", 0UL},  // Berkeley DB 5.3 keeps no maximum
                {"Minkey value: %lu\n", st->bt_minkey},
                {"Fixed-length record length: %lu\n", st->bt_re_len},
                {"Fixed-length record pad: %lu\n", st->bt_re_pad},
                {"Page size: %lu\n", st->bt_pagesize},
                {"Tree levels: %lu\n", st->bt_levels},
                {"Internal pages: %lu\n", st->bt_int_pg},
                {"Leaf pages: %lu\n", st->bt_leaf_pg},
                {"Duplicate pages: %lu\n", st->bt_dup_pg},
                {"Overflow pages: %lu\n", st->bt_over_pg},
                {"Pages on the free list: %lu\n", st->bt_free},
                {"Bytes free in internal pages: %lu\n", static_cast<unsigned long>(st->bt_int_pgfree)},
                {"Bytes free in leaf pages: %lu\n", static_cast<unsigned long>(st->bt_leaf_pgfree)},
                {"Bytes free in duplicate pages: %lu\n", static_cast<unsigned long>(st->bt_dup_pgfree)},
                {"Bytes free in overflow pages: %lu\n", static_cast<unsigned long>(st->bt_over_pgfree)},
                {"Magic number: %lu\n", st->bt_magic},
                {"Version number: %lu\n", st->bt_version}};
    for (const auto& row : rows) Out(row.label, row.value);
  }
  free(st);
  dbut_CloseDB(gDBut);
  return rc;
}

extern "C" int rig_UpdateEventCheck(char** argv, int32_t, int32_t) {
  const char* mode = rig::Word(argv, 1);
  uint32_t flags = rig::Same(mode, "CALDB_FLAG_SAME_SEQNO")     ? 0x20
                   : rig::Same(mode, "CALDB_FLAG_HIGHER_SEQNO") ? 0x40
                                                                : 0;
  if (flags == 0) {
    Out("You must specify {CALDB_FLAG_SAME_SEQNO | CALDB_FLAG_HIGHER_SEQNO}\n");
    return 1;
  }
  if (!rig::NeedCalendar()) return 1;
  const char* uid = rig::Word(argv, 2);
  if (uid == nullptr || strcmp(uid, "*") == 0) uid = gStoreProbe.pszUID;
  if (uid == nullptr) return 3;
  std::string kept = uid;
  const char* r = rig::Word(argv, 3);
  int32_t rid = r == nullptr || strcmp(r, "0") == 0 ? 0 : static_cast<int32_t>(calcmd_ParseDate(r));
  CALDB_VEVENT* event = nullptr;
  int rc = dbut_ReadEvent(gDBut, gStoreProbe.pCurCalProps, &event, kept.c_str(), rid, 0);
  if (rc != 0 || event == nullptr) {
    Out("Error reading event: %d\n", rc);
    return 1;
  }
  const char* seq = rig::Word(argv, 4);
  uint32_t sequence = 0;
  if (calcmd_SetUINT32(seq, &sequence) != 0) {
    Out("Bad sequence number: %s\n", seq != nullptr ? seq : "");
    caldb_FreeEvent(&event);
    return 2;
  }
  event->comp.sequence = sequence;
  rig::Replace(&event->comp.summary, rig::Word(argv, 5) != nullptr ? rig::RestOfLine(5) : nullptr);
  rc = caldb_WriteEvent(nullptr, gStoreProbe.pCurCalProps, event, flags);
  caldb_FreeEvent(&event);
  if (rc != 0) {
    Out("caldb_WriteEvent returned error: %d\n", rc);
    return 2;
  }
  return 0;
}

extern "C" int rig_SearchComponents(char** argv, int32_t, int32_t) {
  int mode = MatchMode(rig::Word(argv, 1));
  if (mode < 0) {
    Out("bad match mode, must be one of: CONTAINS | BEGINSWITH | ENDSWITH | EXACT\n");
    return 1;
  }
  if (rig::Word(argv, 2) == nullptr) {
    Out("you must supply a string to match");
    return 2;
  }
  if (!rig::NeedCalendar()) return 1;
  std::string text = rig::RestOfLine(2);
  CALDB_COMPQUERYDATA query;
  memset(&query, 0, sizeof query);
  query.search = text.data();
  query.matchmode = mode;
  dbut_OpenDB(gDBut, 0);
  int result = 0;
  const struct {
    const char* title;
    int kind;
    const char* error;
    bool todos;
  } passes[] = {{"\nEVENTS\n", 1004, "Event search: caldb_QueryComponents returned: %d\n", false},
                {"\nTODOS\n", 2004, "ToDo search: caldb_QueryComponents returned: %d\n", true}};
  for (const auto& pass : passes) {
    Out("%s", pass.title);
    array_t* list = nullptr;
    int rc = caldb_QueryComponents(nullptr, gStoreProbe.pCurCalProps, pass.kind, &query, &list);
    if (rc != 0) {
      Out(pass.error, rc);
      result = 2;
    } else if (list != nullptr && array_count(list) > 0) {
      void* print = reinterpret_cast<void*>(1);
      if (pass.todos)
        rig_PrintToDoList(list, print, 0.0, nullptr);
      else
        rig_PrintEventList(list, print, 0.0, nullptr);
      Out("matches: %d\n", static_cast<int>(array_count(list)));
    } else {
      Out("-- no matches --\n");
    }
    caldb_FreeList(&list, CALDB_COMP_COMPONENT);
    if (rc != 0) break;
  }
  dbut_CloseDB(gDBut);
  return result;
}

extern "C" const char* rig_CheckAccessModeString(const char* word) {
  static const struct {
    const char* name;
    const char* alias;
    const char* letter;
  } kModes[] = {{"read", "r", "R"},      {"write", "w", "W"},     {"delete", "d", "D"},
                {"schedule", "s", "S"},  {"freebusy", "f", "F"},  {"aobReply", "e", "A"},
                {"aobInvite", "i", "A"}, {"aobCancel", "c", "A"}};
  for (const auto& m : kModes)
    if (rig::Same(word, m.name) || rig::Same(word, m.alias)) return m.letter;
  Out("unrecognized access mode: %s\n", word);
  return "";
}

extern "C" int rig_SetAccess(char** argv, int32_t, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  if (calcmd_CheckArgs(calcmd, 3)) {
    Out("sac who scope grant how\n");
    return 1;
  }
  bool grant = rig::Same(argv[1], "grant");
  if (!grant && !rig::Same(argv[1], "deny")) {
    Out("you must use GRANT or DENY\n");
    return 1;
  }
  uint8_t scope = rig::Same(argv[3], "cal")          ? 0x60
                  : rig::Same(argv[3], "calprops")   ? 0x20
                  : rig::Same(argv[3], "components") ? 0x40
                                                     : 0;
  if (scope == 0) {
    Out("you must indicate {cal | calprops | components}\n");
    return 1;
  }
  char letters[128] = "";
  for (int i = 4; argv[i] != nullptr; ++i)
    strncat(letters, rig_CheckAccessModeString(argv[i]), sizeof letters - strlen(letters) - 1);
  CALDB_ACE* ace = caldb_NewACE();
  if (ace == nullptr) {
    Out("could not allocate ACE\n");
    return 12;
  }
  ace->flags = static_cast<uint8_t>(scope | (grant ? 0x80 : 0));
  ace->who = strdup(argv[2]);
  if (letters[0] != '\0') ace->rights = strdup(letters);
  CALDB_CALPROPS* cp = gStoreProbe.pCurCalProps;
  if (cp->acl == nullptr) cp->acl = array_new();
  if (cp->acl == nullptr) {
    caldb_FreeACE(&ace);
    return 12;
  }
  array_append(cp->acl, ace);
  return WriteCalendar();
}

extern "C" int rig_DeleteAccess(char** argv, int32_t, int32_t) {
  if (!rig::NeedCalendar()) return 1;
  const char* w = rig::Word(argv, 1);
  if (w == nullptr) {
    Out("you must supply the index of the ace to delete\n");
    return 1;
  }
  CALDB_CALPROPS* cp = gStoreProbe.pCurCalProps;
  if (cp->acl == nullptr) {
    Out("This calendar has no access control list\n");
    return 1;
  }
  uint32_t index = 0;
  if (calcmd_SetUINT32(w, &index) != 0) {
    Out("bad number %s, try again\n", w);
    return 1;
  }
  if (index >= array_count(cp->acl)) {
    Out("no such index. The list only has %d entries\n", static_cast<int>(array_count(cp->acl)));
    return 1;
  }
  auto* ace = static_cast<CALDB_ACE*>(array_elementat(cp->acl, index));
  array_removeat(cp->acl, index);
  caldb_FreeACE(&ace);
  return WriteCalendar();
}

extern "C" int rig_RecoverCalProps(char** argv, int32_t, int32_t) { return Recover(argv, 0); }

extern "C" int rig_RecoverComponents(char** argv, int32_t, int32_t) { return Recover(argv, 1); }

extern "C" int rig_RecoverReport(char** argv, int32_t, int32_t) { return Recover(argv, 2); }

extern "C" int rig_InitStatCounts(char**, int32_t, int32_t) {
  return OpenAndCall(caldb_InitStatCounts);
}

extern "C" int rig_ReloadPrefs(char**, int32_t, int32_t) { return OpenAndCall(caldb_ReloadPrefs); }

extern "C" int rig_Sleep(char** argv, int32_t, int32_t) {
  uint32_t seconds = 60;
  const char* w = rig::Word(argv, 1);
  if (w != nullptr && calcmd_SetUINT32(w, &seconds) != 0) seconds = 60;
  PR_Sleep(PR_SecondsToInterval(seconds));
  return 0;
}

extern "C" int rig_PrintRandomNumbers(char** argv, int32_t, int32_t) {
  uint32_t max = 99, count = 10;
  const char* w = rig::Word(argv, 1);
  if (w != nullptr && calcmd_SetUINT32(w, &max) != 0) max = 99;
  w = rig::Word(argv, 2);
  if (w != nullptr && calcmd_SetUINT32(w, &count) != 0) count = 10;
  for (uint32_t i = 0; i < count; ++i) Out("%d\n", rig_Rand(static_cast<int>(max)));
  return 0;
}

extern "C" int rig_TimerStart(char**, int32_t, int32_t) {
  gStoreProbe.tmTimerStart = PR_IntervalNow();
  return 0;
}

extern "C" int rig_TimerStop(char**, int32_t, int32_t) {
  gStoreProbe.tmTimerStop = PR_IntervalNow();
  return 0;
}

extern "C" uint32_t rig_TimerElapsedInSeconds(void) {
  return PR_IntervalToSeconds(gStoreProbe.tmTimerStop - gStoreProbe.tmTimerStart);
}

extern "C" uint32_t rig_TimerElapsedInMilliseconds(void) {
  return PR_IntervalToMilliseconds(gStoreProbe.tmTimerStop - gStoreProbe.tmTimerStart);
}

extern "C" uint32_t rig_TimerElapsedInMicroseconds(void) {
  return PR_IntervalToMicroseconds(gStoreProbe.tmTimerStop - gStoreProbe.tmTimerStart);
}

extern "C" const char* rig_TimerToSeconds(uint32_t value) {
  snprintf(gSeconds, sizeof gSeconds, "%lusec", static_cast<unsigned long>(value));
  return gSeconds;
}

extern "C" const char* rig_TimerToMilliseconds(uint32_t value) {
  snprintf(gMilliseconds, sizeof gMilliseconds, "%lumsec", static_cast<unsigned long>(value));
  return gMilliseconds;
}

extern "C" const char* rig_TimerToMicroseconds(uint32_t value) {
  snprintf(gMicroseconds, sizeof gMicroseconds, "%luusec", static_cast<unsigned long>(value));
  return gMicroseconds;
}

extern "C" int rig_PrintElapsed(char** argv, int32_t, int32_t) {
  Out("[TIMER] %s ", "storeprobe");
  uint32_t s = rig_TimerElapsedInSeconds();
  uint32_t ms = rig_TimerElapsedInMilliseconds();
  const char* text = s >= 1    ? rig_TimerToSeconds(s)
                     : ms >= 1 ? rig_TimerToMilliseconds(ms)
                               : rig_TimerToMicroseconds(rig_TimerElapsedInMicroseconds());
  Out("%s ", text);
  for (int i = 1; argv != nullptr && argv[i] != nullptr; ++i)
    Out(argv[i + 1] != nullptr ? "%s " : "%s\n", argv[i]);
  return 0;
}
