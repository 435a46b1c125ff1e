// storeprobe: start-up, shut-down, the interpreter's callbacks, dispatch and help search.
#include <prinit.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "callog.h"
#include "calservice.h"
#include "config.h"
#include "dbenv.h"
#include "glossa.h"
#include "rig.h"
#include "strarray.h"
#include "torvo.h"
#include "zrapi.h"

extern "C" {
StoreProbeState gStoreProbe;
calcmd_state* calcmd = nullptr;
dbut_handle* gDBut = nullptr;
WBT_Handle* wbt_handle = nullptr;
PRFileDesc* fd_stdout = nullptr;
PRFileDesc* fd_stderr = nullptr;
}

static config_cache* gConfigCache = nullptr;
static GLOSSA_Config gDezConf = {0, 1, ".", "."};

namespace rig {

int Out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = WBT_vfprintf(fd_stdout, format, args);
  va_end(args);
  return n;
}

void WriteOut(const char* text, size_t length) {
  if (text != nullptr && length > 0) PR_Write(fd_stdout, text, static_cast<PRInt32>(length));
}

int ArgCount(char** argv) {
  int n = 0;
  while (argv != nullptr && argv[n + 1] != nullptr) ++n;
  return n;
}

const char* Word(char** argv, int i) {
  if (argv == nullptr) return nullptr;
  for (int k = 0; k <= i; ++k)
    if (argv[k] == nullptr) return nullptr;
  return argv[i];
}

const char* RestOfLine(int i) { return calcmd_ReadToEOL(calcmd, i); }

bool Same(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

void Replace(char** slot, const char* text) { calcmd_ReplaceString(slot, text); }

bool AppendString(array_t** list, const char* text) {
  if (*list == nullptr) *list = strarray_new();
  return *list != nullptr && strarray_append(*list, text != nullptr ? text : "") >= 0;
}

bool NeedCalendar() {
  if (gStoreProbe.pCurCalProps != nullptr) return true;
  Out("There is no current calendar, please select one (use Find)\n");
  return false;
}

void FormatBound(time_t t, char* out, size_t size) {
  struct tm tm;
  mtgmtime(&t, &tm);
  strftime(out, size, "(%Y%m%dT%H%M%SZ) [%d-%b-%y %I:%M%p]", &tm);
}

}  // namespace rig

using rig::Out;

namespace {

const char* const kOptionLines[] = {
    "-e count    - create 'count' events in the database. Default is 1000",
    "-n          - use the existing database, don't create one.",
    "-r          - no event reads",
    "-v          - verbose mode",
    "-I script   - import commands from script",
    "-K          - interactive mode",
    "Scripts are trusted: their exec, Execute, System.system, System.pipe and System.script",
    "lines run the commands they name.",
};

int rig_Ops(char** argv, int argc, int* index) {
  const char* word = argv[*index];
  bool events = strcmp(word, "-e") == 0;
  if (events || strcmp(word, "-c") == 0) {
    if (*index + 1 >= argc || argv[*index + 1] == nullptr) {
      WBT_fprintf(fd_stdout, 0, events ? "A event count must be specified\n"
                                       : "A calendar count must be specified\n");
      return 1;
    }
    const char* value = argv[++*index];
    long n = 0;
    if (sscanf(value, "%ld", &n) != 1) {
      WBT_fprintf(fd_stdout, 0, "Bad number: %s\n", value);
      exit(1);
    }
    (events ? gStoreProbe.nEventCount : gStoreProbe.nCalendarCount) = static_cast<int32_t>(n);
    return 0;
  }
  if (strcmp(word, "-n") == 0) {
    gStoreProbe.bCreateDB = 0;
    Out("Using existing database: ovk50events.db\n");
    return 0;
  }
  if (strcmp(word, "-r") == 0) {
    gStoreProbe.bReadEvents = 0;
    return 0;
  }
  return -1;
}

void rig_Options(calcmd_state*) {
  for (const char* line : kOptionLines) Out("%s\n", line);
}

void rig_Commands(calcmd_state*) {
  for (int i = 0; gtasHelp[i] != nullptr; ++i) Out("%s\n", gtasHelp[i]);
}

int rig_jsImport(const char* path) { return WBT_ExecuteScript(wbt_handle, path); }

// The interpreter's line execution, as the script host calls it.
int RunCommandLine(void* data, const char* line) {
  return calcmd_Cmds(static_cast<calcmd_state*>(data), line);
}

bool Contains(const char* text, const char* part) {
  size_t n = strlen(part);
  for (const char* p = text; *p != '\0'; ++p)
    if (strncasecmp(p, part, n) == 0) return true;
  return n == 0;
}

void ListNames(const char* filter) {
  int shown = 0;
  for (const rig_cmd* row = gCmds; row->handler != nullptr; ++row) {
    if (filter != nullptr && !Contains(row->name, filter) && !Contains(row->alias, filter))
      continue;
    Out("%-26.25s", row->name);
    if (++shown % 3 == 0) Out("\n");
  }
  Out("\n");
}

// The help entries of a command name; false when there is none.
bool PrintEntries(const char* name) {
  size_t n = strlen(name);
  bool found = false;
  for (int i = 0; gtasHelp[i] != nullptr; ++i) {
    const char* line = gtasHelp[i];
    if (strncasecmp(line, name, n) != 0 || line[n] != ' ') continue;
    found = true;
    Out("%s\n", line);
    while (gtasHelp[i + 1] != nullptr && gtasHelp[i + 1][0] == ' ') Out("%s\n", gtasHelp[++i]);
  }
  return found;
}

}  // namespace

extern "C" int rig_Cmds(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  for (const rig_cmd* row = gCmds; row->handler != nullptr; ++row) {
    if (strcasecmp(argv[0], row->name) == 0 || strcasecmp(argv[0], row->alias) == 0) {
      row->handler(argv, row->a1, row->a2);
      return 0;
    }
  }
  return -1;
}

extern "C" int rig_HelpDetail(char** argv, int32_t, int32_t) {
  const char* arg = rig::Word(argv, 1);
  if (arg == nullptr) {
    ListNames(nullptr);
    return 0;
  }
  if (arg[0] == '*') {
    ListNames(arg + 1);
    return 0;
  }
  static const char kSeparator[] =
      "-------------------------------------------------------------------------------";
  for (const rig_cmd* row = gCmds; row->handler != nullptr; ++row) {
    if (strcasecmp(arg, row->name) != 0 && strcasecmp(arg, row->alias) != 0) continue;
    Out("%s\n", kSeparator);
    Out("  Command:  %s\n", row->name);
    Out("Short Cut:  %s\n", row->alias);
    Out("%s\n", kSeparator);
    bool found = PrintEntries(row->name);
    if (!found) Out("Sorry, no description available\n");
    Out("%s\n", kSeparator);
    if (found) return 0;
  }
  return -1;
}

extern "C" int rig_CallMiscRoutines(char**, int32_t, int32_t) {
  CALDB_CALPROPS* cp = nullptr;
  caldb_FreeCalProps(&cp);
  caldb_FreeCalProps(nullptr);
  array_t* list = nullptr;
  caldb_FreeCalPropsList(&list);
  caldb_FreeCalPropsList(nullptr);
  CALDB_VEVENT* ev = nullptr;
  caldb_FreeEvent(nullptr);
  caldb_FreeEvent(&ev);
  CALDB_VTODO* td = nullptr;
  caldb_FreeToDo(nullptr);
  caldb_FreeToDo(&td);
  CALDB_COMPONENT* comp = nullptr;
  caldb_FreeComponent(nullptr);
  caldb_FreeComponent(&comp);
  if (gStoreProbe.pCurEvent != nullptr)
    Out("CMR: called caldb_IsComponentInRange for current event. Returned: %d\n",
        caldb_IsComponentInRange(&gStoreProbe.pCurEvent->comp, 100000000, 200000000));
  else
    Out("CMR: caldb_IsComponentInRange not called, no current event\n");
  if (gStoreProbe.pCurToDo != nullptr)
    Out("CMR: called caldb_IsComponentInRange for current todo. Returned: %d\n",
        caldb_IsComponentInRange(&gStoreProbe.pCurToDo->comp, 100000000, 200000000));
  else
    Out("CMR: caldb_IsComponentInRange not called, no current todo\n");
  return 0;
}

extern "C" int rig_CmdSetCalendarCount(char** argv, int32_t, int32_t) {
  uint32_t n = 0;
  if (calcmd_SetUINT32(rig::Word(argv, 1), &n) == 0)
    gStoreProbe.nCalendarCount = static_cast<int32_t>(n);
  return 0;
}

extern "C" int rig_AppInit(int argc, char** argv) {
  gStoreProbe = StoreProbeState{};
  gStoreProbe.bCreateDB = 1;
  gStoreProbe.nEventCount = 1000;
  gStoreProbe.nCalendarCount = 10;
  gStoreProbe.bReadEvents = 1;
  gStoreProbe.pszLanguage = strdup("en");
  gStoreProbe.bShowOpStats = 1;
  gStoreProbe.nEventSpread = 365;
  gStoreProbe.bRandomAlarms = 1;
  while (gStoreProbeUserNames[gStoreProbe.nUserNames] != nullptr) ++gStoreProbe.nUserNames;

  srand(static_cast<unsigned>(time(nullptr)));

  if (!PR_Initialized()) PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
  fd_stderr = PR_GetSpecialFD(PR_StandardError);
  fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
  PR_SetConcurrency(2);
  atexit([] { PR_Cleanup(); });

  gConfigCache = config_newcache();
  config_driver* driver = config_readdriver_fileinit("config/ovk.conf");
  if (gConfigCache == nullptr || driver == nullptr ||
      config_adddriver(gConfigCache, nullptr, driver) == nullptr ||
      config_fetch(gConfigCache) != 0)
    calservice_exit_fatal(
        "Configuration database initialization failed, check local configuration file", 1);
  config_setdefaultcache(gConfigCache);

  gDezConf.allow8bit_headers =
      config_get_switch(gConfigCache, "local.rfc822header.allow8bit", 0);
  if (DEZ_Initialize(config_get_string(gConfigCache, "local.instancedir", "."), &gDezConf) < 0)
    fprintf(stderr, "Warning: NLS libraries are missing.\n");

  zrapi_init(nullptr);
  zrapi_load_plugins(1);

  calcmd_Init(&calcmd, "storeprobe", "", argc, argv, 1, 0, rig_Ops, rig_Options, rig_Cmds,
              rig_Commands, rig_Info, rig_jsImport);
  // The rig writes where the interpreter writes (standard output, or its output file).
  if (PRFileDesc* out = calcmd_GetOutputFileDescriptor()) fd_stdout = out;
  dbut_Init(&gDBut);
  wbt_handle = WBT_DefaultInit("wbt_db", RunCommandLine, calcmd);
  if (wbt_handle == nullptr) exit(1);
  // The script engine must be down before the C library's exit tears down its statics,
  // also when a command or option ends the process.
  atexit([] { WBT_DefaultFinish(); });
  return 0;
}

extern "C" int rig_AppExit(void) {
  void* db = caldb_GetCalDB();
  calcmd_FreeString(&gStoreProbe.pszUID);
  caldb_FreeEvent(&gStoreProbe.pCurEvent);
  if (db != nullptr) caldb_FreeCalProps(&gStoreProbe.pCurCalProps);
  calcmd_FreeString(&gStoreProbe.pszLanguage);
  if (db != nullptr) {
    rig_DisableAlarms(nullptr, 0, 0);
    if (static_cast<DB_SUBSYSTEM*>(db)->bOpen) rig_CmdCloseDB(nullptr, 0, 0);
  }
  caldb_FreeToDo(&gStoreProbe.pCurToDo);
  caldb_FreeGseEntry(&gStoreProbe.pCurGse);
  calcmd_FreeString(&gStoreProbe.pszOrganizerUID);
  calcmd_FreeString(&gStoreProbe.pszCurCalId);
  WBT_DefaultFinish();
  zrapi_uninit();
  dbut_Exit(&gDBut);
  calcmd_Exit(&calcmd);
  config_setdefaultcache(nullptr);
  config_freecache(gConfigCache);
  gConfigCache = nullptr;
  callog_uninit();
  return 0;
}

extern "C" int c_main(int argc, char** argv) {
  rig_AppInit(argc, argv);
  Out("STOREPROBE Version 2.0\nType '?\?' for a list of commands\n");
  if (calcmd_Ops(calcmd) == 0) calcmd_Input(calcmd);
  rig_AppExit();
  return 0;
}
