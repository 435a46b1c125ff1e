// storeprobe: worker threads, the timed stress run, the store's alarm dispatch and the
// test mail server.
#include <prinrval.h>
#include <prmon.h>
#include <prthread.h>
#include <prerror.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "alarms.h"
#include "rig.h"
#include "smtp.h"

using rig::Out;

extern "C" {
// The calendars of a stress run, and the monitor under which its threads pick one.
array_t* gpCalPropsList = nullptr;
PRMonitor* gpCalPropsMon = nullptr;
}

namespace {

const uint64_t kBatch = 20;

// Ends one worker: its errors counted under the monitor, the waiter told.
void WorkerDone(PRMonitor* monitor, int errors) {
  PR_EnterMonitor(monitor);
  --gStoreProbe.iThreadsAlive;
  gStoreProbe.nErrorCount += errors;
  PR_Notify(monitor);
  PR_ExitMonitor(monitor);
}

// A random calendar of the list that has a calendar id, or NULL for a list without one.
CALDB_CALPROPS* PickCalendar(array_t* list) {
  unsigned count = list != nullptr ? array_count(list) : 0;
  bool any = false;
  for (unsigned i = 0; i < count && !any; ++i) {
    auto* cp = static_cast<CALDB_CALPROPS*>(array_elementat(list, i));
    any = cp != nullptr && cp->calid != nullptr;
  }
  if (!any) return nullptr;
  for (;;) {
    auto* cp = static_cast<CALDB_CALPROPS*>(array_elementat(list, rand() % count));
    if (cp != nullptr && cp->calid != nullptr) return cp;
  }
}

// Reads the event back and compares; deletes it 95 times in 100. Errors counted.
int CheckAndDelete(CALDB_CALPROPS* cal, CALDB_VEVENT* written, CALDB_VEVENT* read, bool stress) {
  int errors = 0;
  if (core_CompareEvents(written, read) != 0) ++errors;
  if (rig_Rand(99) < 95) {
    int rc = caldb_DeleteEvent(nullptr, cal, written->comp.uid, written->comp.rid, 0, nullptr);
    if (stress && rc != 0) ++errors;
    if (rc == 10000) Out(stress ? "*** ErrDelete! (event not found)\n" : "ErrDelete!\n");
  }
  return errors;
}

}  // namespace

extern "C" void rig_WorkerThreadReadWrite(void* arg) {
  auto* monitor = static_cast<PRMonitor*>(arg);
  int errors = 0;
  array_t* list = nullptr;
  rig_FetchAllCalProps(&list);
  if (list != nullptr && PickCalendar(list) != nullptr) {
    for (int i = 0; i < 50; ++i) {
      auto* event = static_cast<CALDB_VEVENT*>(calloc(1, sizeof(CALDB_VEVENT)));
      if (event == nullptr) {
        PR_Sleep(0);
        ++errors;
        continue;
      }
      CALDB_CALPROPS* cal = PickCalendar(list);
      rig_CreateRandomEvent(cal, event);
      int rc = caldb_WriteEvent(nullptr, cal, event, 0);
      if (rc != 0) {
        ++errors;
        Out("ErrWrite:%d\n", rc);
      }
      CALDB_COMPONENT* read = nullptr;
      rc = caldb_ReadComponent(nullptr, cal, CALDB_COMP_EVENT, event->comp.uid, event->comp.rid,
                               0, &read);
      if (rc == 0 && read != nullptr) {
        errors += CheckAndDelete(cal, event, reinterpret_cast<CALDB_VEVENT*>(read), false);
        caldb_FreeComponent(&read);
      } else if (rc == 10000) {
        Out("ErrRead!\n");
      }
      caldb_FreeEvent(&event);
    }
  }
  caldb_FreeCalPropsList(&list);
  WorkerDone(monitor, errors);
}

extern "C" void rig_WorkerThreadReadWrite2(void* arg) {
  auto* monitor = static_cast<PRMonitor*>(arg);
  int errors = 0;
  for (int i = 0; i < 100; ++i) {
    CALDB_CALPROPS* cp = nullptr;
    if (caldb_ReadCalProps(nullptr, "spider", &cp) != 0) ++errors;
    caldb_FreeCalProps(&cp);
  }
  WorkerDone(monitor, errors);
}

namespace {

PRThread* StartThread(void (*body)(void*), void* arg) {
  return PR_CreateThread(PR_USER_THREAD, body, arg, PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD,
                         PR_UNJOINABLE_THREAD, 0);
}

int ThreadTest(char** argv, void (*body)(void*), const char* done) {
  PRMonitor* monitor = PR_NewMonitor();
  if (monitor == nullptr) return 12;
  dbut_OpenDB(gDBut, 0);
  uint32_t n = 50;
  const char* w = rig::Word(argv, 1);
  if (w != nullptr && calcmd_SetUINT32(w, &n) != 0) n = 50;
  PR_EnterMonitor(monitor);
  gStoreProbe.iThreadsAlive = static_cast<int32_t>(n);
  gStoreProbe.nErrorCount = 0;
  PR_ExitMonitor(monitor);
  for (uint32_t i = 0; i < n; ++i) {
    if (StartThread(body, monitor) == nullptr) {
      Out("Could not create thread (%d, %d)!\n", PR_GetError(), PR_GetOSError());
      PR_EnterMonitor(monitor);
      --gStoreProbe.iThreadsAlive;
      PR_ExitMonitor(monitor);
    }
    PR_Sleep(0);
  }
  PR_EnterMonitor(monitor);
  while (gStoreProbe.iThreadsAlive != 0) {
    if (gStoreProbe.bShowOpStats)
      Out("iThreadsAlive = %lu\n", static_cast<unsigned long>(gStoreProbe.iThreadsAlive));
    PR_Wait(monitor, PR_SecondsToInterval(5));
  }
  PR_ExitMonitor(monitor);
  PR_DestroyMonitor(monitor);
  dbut_CloseDB(gDBut);
  Out("%s", done);
  Out("Total error count: %ld\n", static_cast<long>(gStoreProbe.nErrorCount));
  return 0;
}

}  // namespace

extern "C" void rig_StressThread(void* arg) {
  auto* run = static_cast<StressRun*>(arg);
  int errors = 0;
  uint64_t done = 0;
  while (__atomic_load_n(&run->running, __ATOMIC_RELAXED)) {
    CALDB_CALPROPS* cal = nullptr;
    rig_GetRandCalendar(&cal);
    // Without a calendar there is nothing to write into.
    if (cal == nullptr) break;
    CALDB_VEVENT* event = caldb_NewEvent();
    if (event == nullptr) {
      PR_Sleep(0);
      ++errors;
      continue;
    }
    rig_CreateRandomEvent(cal, event);
    int rc = caldb_WriteEvent(nullptr, cal, event, 0);
    if (rc != 0) {
      ++errors;
      Out("*** ErrWrite:%d\n", rc);
      caldb_FreeEvent(&event);
      continue;
    }
    CALDB_VEVENT* read = nullptr;
    rc = caldb_ReadEvent(nullptr, cal, event->comp.uid, event->comp.rid, 0, &read);
    if (rc != 0 || read == nullptr) {
      if (rc == 10000) Out("*** ErrRead! (event not found)\n");
      caldb_FreeEvent(&event);
      ++errors;
      continue;
    }
    errors += CheckAndDelete(cal, event, read, true);
    caldb_FreeEvent(&event);
    caldb_FreeEvent(&read);
    if (++done % kBatch == 0) {
      PR_EnterMonitor(run->monitor);
      run->count += kBatch;
      PR_Notify(run->monitor);
      PR_ExitMonitor(run->monitor);
    }
    PR_Sleep(0);
  }
  WorkerDone(run->monitor, errors);
}

extern "C" int rig_TimedThreadTestCore(uint32_t minutes, uint32_t threads, StressRun* run) {
  dbut_OpenDB(gDBut, 0);
  PRIntervalTime start = PR_IntervalNow();
  PRUint32 length = minutes * 60;
  run->monitor = PR_NewMonitor();
  run->running = 1;
  run->count = 0;
  rig_FetchAllCalProps(&gpCalPropsList);
  gpCalPropsMon = PR_NewMonitor();
  PR_EnterMonitor(run->monitor);
  gStoreProbe.iThreadsAlive = static_cast<int32_t>(threads);
  gStoreProbe.nErrorCount = 0;
  PR_ExitMonitor(run->monitor);
  for (uint32_t i = 0; i < threads; ++i) {
    if (StartThread(rig_StressThread, run) == nullptr) {
      Out("*** Could not create thread (%d, %d)!\n", PR_GetError(), PR_GetOSError());
      PR_EnterMonitor(run->monitor);
      --gStoreProbe.iThreadsAlive;
      PR_ExitMonitor(run->monitor);
    }
    PR_Sleep(0);
  }
  for (;;) {
    PRUint32 elapsed = PR_IntervalToSeconds(PR_IntervalNow() - start);
    if (elapsed >= length) break;
    if (gStoreProbe.bShowOpStats) {
      PR_EnterMonitor(run->monitor);
      long long rate = elapsed > 0 ? static_cast<long long>(run->count / elapsed) : 0;
      char text[80];
      snprintf(text, sizeof text, "%lld  (%lld/sec)", static_cast<long long>(run->count), rate);
      Out("count: %s   remaining: %lu sec   err: %lu\n", text,
          static_cast<unsigned long>(length - elapsed),
          static_cast<unsigned long>(gStoreProbe.nErrorCount));
      PR_ExitMonitor(run->monitor);
    }
    // Sleeps at most until the run's end.
    PR_Sleep(PR_SecondsToInterval(length - elapsed < 10 ? length - elapsed : 10));
  }
  __atomic_store_n(&run->running, 0, __ATOMIC_RELAXED);
  PR_EnterMonitor(run->monitor);
  while (gStoreProbe.iThreadsAlive != 0) PR_Wait(run->monitor, PR_SecondsToInterval(2));
  PR_ExitMonitor(run->monitor);
  PR_DestroyMonitor(run->monitor);
  PR_DestroyMonitor(gpCalPropsMon);
  gpCalPropsMon = nullptr;
  caldb_FreeCalPropsList(&gpCalPropsList);
  dbut_CloseDB(gDBut);
  return 0;
}

extern "C" int rig_GetRandCalendar(CALDB_CALPROPS** out) {
  *out = nullptr;
  PR_EnterMonitor(gpCalPropsMon);
  unsigned count = gpCalPropsList != nullptr ? array_count(gpCalPropsList) : 0;
  if (count > 0)
    *out = static_cast<CALDB_CALPROPS*>(array_elementat(gpCalPropsList, rand() % count));
  PR_Notify(gpCalPropsMon);
  PR_ExitMonitor(gpCalPropsMon);
  return 0;
}

extern "C" int rig_CreateThreads(char** argv, int32_t, int32_t) {
  return ThreadTest(argv, rig_WorkerThreadReadWrite, "Thread test complete\n");
}

extern "C" int rig_CreateThreads2(char** argv, int32_t, int32_t) {
  return ThreadTest(argv, rig_WorkerThreadReadWrite2, "Thread test 2 complete\n");
}

extern "C" int rig_TimedThreadTest(char** argv) {
  uint32_t minutes = 1, threads = 50;
  const char* w = rig::Word(argv, 1);
  if (w != nullptr && calcmd_SetUINT32(w, &minutes) != 0) {
    Out("Bad number for minutes: %s\n", w);
    minutes = 1;
  }
  w = rig::Word(argv, 2);
  if (w != nullptr && calcmd_SetUINT32(w, &threads) != 0) {
    Out("Bad number for threads: %s\n", w);
    threads = 50;
  }
  Out("[L] Starting DB Stress Test with %lu threads for %lu minutes\n",
      static_cast<unsigned long>(threads), static_cast<unsigned long>(minutes));
  StressRun run;
  rig_TimedThreadTestCore(minutes, threads, &run);
  Out("Thread test complete\n");
  Out("Total profile iterations: %lld\n", static_cast<long long>(run.count));
  Out("Average iterations per second: %lld\n",
      minutes > 0 ? static_cast<long long>(run.count / (minutes * 60)) : 0LL);
  Out("Total run time = %ld minutes\n", static_cast<long>(minutes));
  Out("Total error count: %ld\n", static_cast<long>(gStoreProbe.nErrorCount));
  return 0;
}

extern "C" int rig_ExternalInputHandler(CALDB_EXTERNAL_INFO_QUERY* query) {
  if (query == nullptr || query->iQueryKind != CALDB_INFO_LANGUAGE) return -1;
  query->pResult = gStoreProbe.pszLanguage != nullptr ? strdup(gStoreProbe.pszLanguage) : nullptr;
  return 0;
}

extern "C" int rig_EnableAlarms(char** argv, int32_t, int32_t) {
  if (!dbut_DBIsOpen(gDBut)) {
    Out("The Database must be opened first.\n");
    return 1;
  }
  const char* host = rig::Word(argv, 1);
  if (host == nullptr) {
    Out("you must supply the name of the smtp server\n");
    return 1;
  }
  uint32_t port = 25;
  const char* w = rig::Word(argv, 2);
  if (w != nullptr && calcmd_SetUINT32(w, &port) != 0) port = 25;
  if (caldb_StartServerAlarmDispatch(nullptr, host, port, rig_ExternalInputHandler) != 0) {
    Out("ERROR: Could not start Alarm Dispatch thread\n");
    return 1;
  }
  Out("Alarm dispatch thread started. SMTP server = %s\n", host);
  gStoreProbe.bAlarmsEnabled = 1;
  return 0;
}

extern "C" int rig_DisableAlarms(char**, int32_t, int32_t) {
  if (!gStoreProbe.bAlarmsEnabled) {
    Out("alarms were not enabled\n");
    return 1;
  }
  gStoreProbe.bAlarmsEnabled = 0;
  if (caldb_StopServerAlarmDispatch(nullptr) != 0) {
    Out("Alarms were not enabled\n");
    return 1;
  }
  Out("Alarm have been successfully disabled\n");
  return 0;
}

extern "C" int rig_SetTServScript(char** argv, int32_t, int32_t) {
  const char* script = rig::Word(argv, 1);
  const char* host = rig::Word(argv, 2);
  const char* port = rig::Word(argv, 3);
  if (script == nullptr) {
    Out("you must supply the script file name\n");
    return 1;
  }
  if (host == nullptr) {
    Out("you must supply the the TSERV hostname #\n");
    return 1;
  }
  if (port == nullptr) {
    Out("you must supply the the TSERV port #\n");
    return 1;
  }
  if (smtp_SetHost(host) != 0) {
    Out("problems setting TSERV host.\n");
    return 1;
  }
  if (smtp_SetPort(atoi(port)) != 0) {
    Out("problems setting TSERV port #.\n");
    return 1;
  }
  if (smtp_SetTServScript(script) != 0) {
    Out("problems in having tserv switch scripts, check tserv output.\n");
    return 1;
  }
  return 0;
}

extern "C" int rig_ShutDownTServ(char**, int32_t, int32_t) { return smtp_CloseTServ(); }
