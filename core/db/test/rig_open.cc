// storeprobe: database-open commands, three settings, and the random test data.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "dbutchores.h"
#include "dbutdumps.h"
#include "dbutfiles.h"
#include "rig.h"
#include "torvo.h"

using rig::Out;

namespace {

// Numbers the summaries, descriptions and URLs of random events.
uint32_t gRandomEventCounter = 0;
// Numbers the random calendars; the first is 1.
uint32_t gRandomCalendarCounter = 0;

const uint32_t kCheckpointing = 1;      // CALDB_BERKELEY_CHECKPOINTING
const uint32_t kDeadlockDetection = 2;  // CALDB_BERKELEY_DEADLOCKDETECTION
const uint32_t kDwp = 4;
// The flag byte after the digest: the digest is set.
const uint8_t kGuidSet = 0x80;

const char kTestRecipient[] = "storeprobe-alarms@orvalen.test";
const char kTestDomain[] = "orvalen.test";
const char kTestUrl[] = "http://cal.orvalen.test/probe/event";

struct Named {
  const char* name;
  uint32_t value;
};

const Named kMethods[] = {{"PUBLISH", 1}, {"REQUEST", 2}, {"REPLY", 4}, {"CANCEL", 8},
                          {"REMOVE", 32}};
const Named kStates[] = {{"PENDING", 1},      {"COMPLETED", 2},  {"NEEDSNOACTION", 4},
                         {"NEEDSACTION", 8},  {"WAITFORREPLY", 16}, {"DELEGATE", 512},
                         {"ACCEPTED", 32},    {"DECLINED", 64},  {"TENTATIVE", 256},
                         {"CANCEL", 8}};

// Moves t back to the whole local hour, or half an hour before it.
int32_t RoundToHalfHour(int32_t t) {
  time_t tt = t;
  struct tm tm;
  mtlocaltime(&tt, &tm);
  return t - (tm.tm_sec + 60 * tm.tm_min + 1800 * (rand() & 1));
}

char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  if (vasprintf(&text, format, args) < 0) text = nullptr;
  va_end(args);
  return text;
}

}  // namespace

// The rig's open flags, each its own bit: the store's thread and DWP bits, and the
// two recovery runs (the numbers of the recovery flags of the Berkeley DB release the
// rig was written for; this release's DB_RECOVER is the store's deadlock bit). A
// recovery runs on the closed store, which then opens with the store bits alone.
const uint32_t kRigRecover = 32;
const uint32_t kRigRecoverFatal = 0x200000;

extern "C" int rig_CmdOpenDBWithFlags(uint32_t flags) {
  if ((flags & (kRigRecover | kRigRecoverFatal)) != 0 && !dbut_DBIsOpen(gDBut))
    dbut_RecoverDB(gDBut, nullptr, (flags & kRigRecoverFatal) != 0 ? 1 : 0);
  dbut_CmdOpenDB(gDBut, flags & (kCheckpointing | kDeadlockDetection | kDwp));
  return 0;
}

extern "C" int rig_CmdOpenDB(char** argv, int32_t a1, int32_t) {
  return dbut_OpenDBdir(gDBut, a1 != 0 ? kDwp : 0, rig::Word(argv, 1));
}

extern "C" int rig_CmdCloseDB(char**, int32_t, int32_t) {
  dbut_CmdCloseDB(gDBut);
  return 0;
}

extern "C" int rig_CmdOpenDBWithNamedFlags(char** argv, int32_t, int32_t) {
  uint32_t flags = 0;
  for (int i = 1; argv != nullptr && argv[i] != nullptr; ++i) {
    if (strcasecmp(argv[i], "CALDB_BERKELEY_DEADLOCKDETECTION") == 0) flags |= kDeadlockDetection;
    if (strcasecmp(argv[i], "CALDB_BERKELEY_CHECKPOINTING") == 0) flags |= kCheckpointing;
  }
  return rig_CmdOpenDBWithFlags(flags);
}

extern "C" int rig_CmdOpenDBWithFlagsREC(char**, int32_t, int32_t) {
  return rig_CmdOpenDBWithFlags(kRigRecover);
}

extern "C" int rig_CmdOpenDBWithFlagsFAT(char**, int32_t, int32_t) {
  return rig_CmdOpenDBWithFlags(kRigRecoverFatal);
}

extern "C" int dbut_CmdOpenCloseDB(char**, int32_t, int32_t) { return dbut_OpenCloseDB(gDBut); }

extern "C" int dbut_CmdDeleteDB(char**, int32_t, int32_t) { return dbut_DeleteDB(gDBut, nullptr); }

extern "C" int dbut_CmdPrintEventDetails(char**, int32_t, int32_t) {
  if (gStoreProbe.pCurEvent == nullptr) return 0;
  return dbut_PrintEventDetails(gStoreProbe.pCurEvent, gStoreProbe.pCurCalProps, fd_stdout);
}

extern "C" int dbut_CmdPrintToDoDetails(char**, int32_t, int32_t) {
  if (gStoreProbe.pCurToDo == nullptr) return 0;
  return dbut_PrintToDoDetails(gStoreProbe.pCurToDo, gStoreProbe.pCurCalProps, fd_stdout);
}

extern "C" int calcmd_CmdSetUINT32(char** argv, int32_t, int32_t) {
  uint32_t n = 0;
  if (calcmd_SetUINT32(rig::Word(argv, 1), &n) != 0) return 1;
  gStoreProbe.nEventCount = static_cast<int32_t>(n);
  return 0;
}

extern "C" int calcmd_CmdOnOff(char** argv, int32_t, int32_t) {
  gStoreProbe.bShowOpStats = calcmd_OnOff(rig::Word(argv, 1));
  return 0;
}

extern "C" int rig_CmdSetUID(char** argv, int32_t, int32_t) { return rig_SetUID(rig::Word(argv, 1)); }

extern "C" int rig_CmdTimedThreadTest(char** argv, int32_t, int32_t) {
  return rig_TimedThreadTest(argv);
}

// rand() as a 15-bit number, the range the rig's formulas are made for (the C
// library's own range is larger).
static int Rand15() { return rand() & 0x7fff; }

extern "C" int rig_Rand(int n) {
  return static_cast<int>(static_cast<long long>(Rand15()) * (n + 1) / 32767);
}

extern "C" const char* rig_RandomUserName(void) {
  for (;;) {
    long long index = static_cast<long long>(Rand15()) * gStoreProbe.nUserNames / 32767;
    if (index >= 0 && index < gStoreProbe.nUserNames) return gStoreProbeUserNames[index];
  }
}

extern "C" int SetComponentState(const char* method, const char* state, uint32_t* word) {
  if (method == nullptr) {
    Out("You must supply the component method\n");
    return 1;
  }
  uint32_t m = 0, s = 0;
  for (const Named& n : kMethods)
    if (strcasecmp(method, n.name) == 0) m = n.value;
  if (m == 0) {
    Out("invalid component state method\n");
    return 1;
  }
  for (const Named& n : kStates)
    if (state != nullptr && strcasecmp(state, n.name) == 0) {
      s = n.value;
      break;
    }
  if (s == 0) {
    Out("invalid component state\n");
    return 1;
  }
  *word = m << 16 | s;
  return 0;
}

extern "C" int rig_CreateRandomAlarms(array_t** list, const char* summary, int32_t start) {
  int count = rig_Rand(3);
  if (count == 0 || *list != nullptr) return 0;
  *list = array_new();
  if (*list == nullptr) return 12;
  for (int i = 0; i < count; ++i) {
    CALDB_VALARM* alarm = caldb_NewAlarm();
    if (alarm == nullptr) return 12;
    alarm->summary = Format("Reminder: %s", summary != nullptr ? summary : "");
    alarm->description = strdup("This is the alarm description");
    alarm->trigger = start - 3600 * rig_Rand(4);
    if (!rig::AppendString(&alarm->recipients, kTestRecipient)) {
      caldb_FreeAlarm(&alarm);
      return -1;
    }
    int extra = rig_Rand(4);
    for (int k = 0; k < extra; ++k) {
      char address[256];
      snprintf(address, sizeof address, "%s@%s", rig_RandomUserName(), kTestDomain);
      if (!rig::AppendString(&alarm->recipients, address)) {
        caldb_FreeAlarm(&alarm);
        return -1;
      }
    }
    alarm->action = 0;
    array_append(*list, alarm);
  }
  return 0;
}

extern "C" int rig_CreateRandomEvent(CALDB_CALPROPS* calprops, CALDB_VEVENT* event) {
  int32_t now = static_cast<int32_t>(time(nullptr));
  int days = rig_Rand(2 * gStoreProbe.nEventSpread) - gStoreProbe.nEventSpread;
  int seconds = rig_Rand(86400) - 43200;
  int fivehours = rig_Rand(5);
  CALDB_COMPONENT& c = event->comp;
  c.start = RoundToHalfHour(now + days * 86400 + seconds);
  event->end = RoundToHalfHour(c.start + 3600 * fivehours);
  uint32_t number = gRandomEventCounter;
  const char* calid = calprops != nullptr && calprops->calid != nullptr ? calprops->calid : "";
  c.summary = Format("%s event %lu", calid, static_cast<unsigned long>(number));
  c.uid = nullptr;
  c.sequence = 1;
  c.flags.priority = 1;
  c.flags.status = 0;
  c.rid = 0;
  c.latitude = 37463581;
  c.longitude = -121897606;
  c.description =
      Format("This is the description for random event %lu", static_cast<unsigned long>(number));
  c.location = strdup("Green Conference Room");
  c.url = Format("%s?itVal=%lu", kTestUrl, static_cast<unsigned long>(number));
  c.state = 0x10001;
  rig_CreateRandomAlarms(&c.alarms, c.summary, c.start);
  ++gRandomEventCounter;
  return 0;
}

extern "C" int rig_SetUID(const char* s) {
  if (s == nullptr) return 1;
  rig::Replace(&gStoreProbe.pszUID, s);
  return 0;
}

extern "C" int rig_WriteRandomEventRecords(CALDB_CALPROPS* calprops, int32_t count) {
  clock_t t0 = clock();
  for (int32_t i = 1; i <= count; ++i) {
    auto* event = static_cast<CALDB_VEVENT*>(calloc(1, sizeof(CALDB_VEVENT)));
    if (event == nullptr) return 12;
    rig_CreateRandomEvent(calprops, event);
    caldb_WriteEvent(nullptr, calprops, event, 0);
    if (i == count) rig_SetUID(event->comp.uid);
    caldb_FreeEvent(&event);
  }
  double seconds = static_cast<double>(clock() - t0) / 1000000.0;
  if (gStoreProbe.bShowOpStats) {
    Out("Random event records written %ld\n", static_cast<long>(count));
    Out("Time in seconds: %6.3f\n", seconds);
    Out("Time per record: %1.9lf\n", count != 0 ? seconds / count : 0.0);
  }
  return 0;
}

extern "C" int rig_CreateNextCalProp(CALDB_CALPROPS* calprops) {
  memset(calprops, 0, sizeof *calprops);
  ++gRandomCalendarCounter;
  calprops->calid = Format("%s%lu", rig_RandomUserName(),
                           static_cast<unsigned long>(gRandomCalendarCounter));
  dbut_MD5Hash(calprops->calid, calprops->calidhash);
  calprops->storeflags |= kGuidSet;
  return 0;
}

extern "C" int rig_WriteRandomCalendars(int32_t count) {
  if (!gStoreProbe.bCreateDB || count == 0) return 0;
  for (int32_t i = 0; i < count; ++i) {
    auto* calprops = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
    if (calprops == nullptr) return 12;
    rig_CreateNextCalProp(calprops);
    caldb_WriteCalProps(nullptr, calprops, 22);
    rig_WriteRandomEventRecords(calprops, gStoreProbe.nEventCount);
    caldb_FreeCalProps(&calprops);
  }
  return 0;
}
