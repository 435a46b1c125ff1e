// Run loops: a command or a profile a number of times or minutes on one or many
// threads, the wait for the server before the first run, and the timing reports.
#include <prerror.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "internal/loadpilot_internal.h"

using namespace lp;

namespace {

const std::string kFrame(75, '-');

long long Millis(LPInterval t) { return static_cast<long long>(t / 1000u); }

void PrintErrors(int connect, int send, int read, const char* suffix) {
  Out("%d server Connect errors%s\n", connect, suffix);
  Out("%d server Send errors%s\n", send, suffix);
  Out("%d server Read errors%s\n", read, suffix);
}

}  // namespace

extern "C" {

int loadpilotshared_DoCommandLoop(const char* nameOrCommand, int repeat, int byTime,
                                  int isProfile) {
  return rig_DoCommandLoop(nameOrCommand, repeat, byTime, isProfile, iThreadCount, &gLPRig);
}

int loadpilotshared_DoRandomFileLoop(const char* listFile, int repeat, int byTime) {
  return rig_DoRandomFileLoop(listFile, repeat, byTime, iThreadCount, &gLPRig);
}

int rig_DoCommandLoop(const char* nameOrCommand, int repeat, int byTime, int isProfile,
                      int nThreads, LPRig* rig) {
  std::string name = MaskPasswords(nameOrCommand);
  const char* f = kFrame.c_str();
  if (isProfile)
    Out(byTime ? "%s\nExecuting profile commands from %s\nfor %d minutes on %d threads\n%s\n"
               : "%s\nExecuting profile commands from %s\n%d times on %d threads\n%s\n",
        f, name.c_str(), repeat, nThreads, f);
  else
    Out(byTime ? "%s\nExecuting the %s command\nfor %d minutes on %d threads\n%s\n"
               : "%s\nExecuting the %s command\n%d times on %d threads\n%s\n",
        f, name.c_str(), repeat, nThreads, f);
  if (rig->startupDelay > 0) {
    Out("Delaying startup....");
    if (delayStartup(rig) != 0) return -1;
    rig->startupDelay = 0;
  }
  char** array = nullptr;
  int count = generateCommandArray(&array, nameOrCommand, isProfile);
  if (count < 0) return -1;
  int rc = nThreads > 1 ? MultiThreadCommandLoop(array, count, repeat, byTime, nThreads, 0, nullptr)
                        : SingleThreadCommandLoop(array, count, repeat, byTime, rig);
  FreeCommandArray(&array, count);
  return rc;
}

int rig_DoRandomFileLoop(const char* listFile, int repeat, int byTime, int nThreads,
                         LPRig* rig) {
  const char* f = kFrame.c_str();
  Out(byTime ? "%s\n%d threads each executing a file from %s for %d minutes\n%s\n"
             : "%s\n%d threads each executing a file from %s %d times\n%s\n",
      f, nThreads, listFile, repeat, f);
  if (rig->startupDelay > 0) {
    if (delayStartup(rig) != 0) return -1;
    rig->startupDelay = 0;
  }
  int nFiles = 0;
  ProfileFile* files = nullptr;
  createCommandArrays(listFile, &nFiles, &files);
  if (nFiles == 0) return 1;
  int rc = nThreads > 1
               ? MultiThreadCommandLoop(nullptr, 0, repeat, byTime, nThreads, nFiles, files)
               : SingleThreadCommandLoop(files[0].array, files[0].count, repeat, byTime, rig);
  cleanupCommandArrays(&files, nFiles);
  return rc;
}

int DoCommandLoop(char** array, int count, int startPos, int repeat, int byTime, LPRig* rig,
                  LoopResults* results, CmdStats* stats, SleepResume* sleepResume) {
  uint64_t total = 0;
  LPInterval minimum = 2147483647;
  LPInterval maximum = 0;
  int counted = 0;
  int rc = 0;
  int64_t start = WallSeconds();
  for (int done = 0;; done++) {
    if (byTime ? WallSeconds() - start >= static_cast<int64_t>(repeat) * 60 : done >= repeat) break;
    LPInterval elapsed = 0;
    rc = DoCommandArray(array, count, startPos, &elapsed, rig, stats, sleepResume);
    if (rc != 0) continue;
    counted++;
    if (rig->timing) {
      total += elapsed;
      minimum = std::min(minimum, elapsed);
      maximum = std::max(maximum, elapsed);
    }
  }
  if (rig->timing) {
    results->executions = counted > 0 ? counted : 1;
    results->average = total / static_cast<uint64_t>(results->executions);
    results->maximum = maximum;
    results->minimum = minimum;
    results->total = total;
    results->connectErrors = rig->connectErrors;
    results->sendErrors = rig->sendErrors;
    results->readErrors = rig->readErrors;
  }
  return rc;
}

int SingleThreadCommandLoop(char** array, int count, int repeat, int byTime, LPRig* rig) {
  LPInterval t0 = Now();
  CmdStats* stats = nullptr;
  if (fd_logout != nullptr) {
    stats = static_cast<CmdStats*>(calloc(1, sizeof(CmdStats)));
    if (stats == nullptr) return -1;
  }
  LoopResults results{};
  int rc = DoCommandLoop(array, count, 0, repeat, byTime, rig, &results, stats, nullptr);
  SpewAllToFile(stats);
  if (rig->timing) {
    Out("\n************************************\n");
    Out("The Elapsed time is: %lld milli-seconds\n", Millis(Now() - t0));
    Out("*************************************\n\n");
    Out("TIME: %s\n", MaskPasswords(array[0]).c_str());
    if (results.average != 0) {
      if (repeat <= 1 && !byTime) {
        PrintTime("execution", results.average);
      } else {
        PrintTime("average", results.average);
        PrintTime("minimum", results.minimum);
        PrintTime("maximum", results.maximum);
      }
    } else {
      Out("There were no valid timing results due to errors\n");
    }
    if (rig->connectErrors + rig->sendErrors + rig->readErrors > 0)
      PrintErrors(rig->connectErrors, rig->sendErrors, rig->readErrors, "");
    Out("------------------------------------\n");
    if (fd_logout != nullptr) ProcessLogOutput();
  }
  free(stats);
  return rc;
}

int MultiThreadCommandLoop(char** array, int count, int repeat, int byTime, int nThreads,
                           int nFiles, ProfileFile* files) {
  LPInterval t0 = Now();
  auto* results = static_cast<LoopResults*>(calloc(static_cast<size_t>(nThreads), sizeof(LoopResults)));
  if (results == nullptr) {
    Out("ERROR: Could not allocate thread results memory\n");
    return -1;
  }
  auto* rigs = static_cast<LPRig*>(calloc(static_cast<size_t>(nThreads), sizeof(LPRig)));
  if (rigs == nullptr) {
    Out("ERROR: Could not allocate thread lprig memory\n");
    free(results);
    return -1;
  }
  auto* data = static_cast<LoopThreadData*>(calloc(static_cast<size_t>(nThreads), sizeof(LoopThreadData)));
  if (data == nullptr) {
    Out("ERROR: Could not allocate thread data memory\n");
    free(rigs);
    free(results);
    return -1;
  }
  PRMonitor* monitor = PR_NewMonitor();
  for (int k = 0; k < nThreads; k++) {
    copyGlobalLPRig(&rigs[k]);
    data[k] = {monitor, array, count, repeat, byTime, &rigs[k], &results[k]};
    if (files != nullptr && nFiles > 0) {
      // getRand(n) reaches n only once in 32768 draws: each file gets an equal share.
      int pick = std::min(getRand(nFiles), nFiles - 1);
      data[k].array = files[pick].array;
      data[k].count = files[pick].count;
    }
    PRThread* t = PR_CreateThread(PR_USER_THREAD, DoCommandLoopForThread, &data[k],
                                  PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD, PR_UNJOINABLE_THREAD, 0);
    if (t == nullptr) {
      Out("ERROR: Could not create thread (%d, %d)!\n", PR_GetError(), PR_GetOSError());
      PR_EnterMonitor(monitor);
      rigs[k].done = 1;
      PR_ExitMonitor(monitor);
    }
    PR_Sleep(PR_INTERVAL_NO_WAIT);
  }
  PR_EnterMonitor(monitor);
  while (countThreadsNotDone(rigs, nThreads) > 0) PR_Wait(monitor, PR_SecondsToInterval(5));
  PR_ExitMonitor(monitor);
  PR_DestroyMonitor(monitor);

  if (gLPRig.timing) {
    const bool once = repeat <= 1 && !byTime;
    uint64_t cumulative = 0;
    uint64_t sum = 0;
    int valid = 0;
    LPInterval lo = 4294967295u;
    LPInterval hi = 0;
    int connect = 0, send = 0, read = 0;
    long executions = 0;
    for (int k = 0; k < nThreads; k++) {
      const LoopResults& r = results[k];
      Out("Time: Thread %d for %s\n", k, MaskPasswords(data[k].array != nullptr ? data[k].array[0] : "").c_str());
      if (r.average != 0) {
        valid++;
        if (once) {
          PrintTime("execution", r.average);
          cumulative += r.average;
        } else {
          PrintTime("average", r.average);
          PrintTime("minimum", r.minimum);
          PrintTime("maximum", r.maximum);
          sum += r.average;
          lo = std::min(lo, r.minimum);
          hi = std::max(hi, r.maximum);
        }
      }
      connect += r.connectErrors;
      send += r.sendErrors;
      read += r.readErrors;
      executions += r.executions;
      Out("------------------------------------\n");
    }
    Out("-----------------------------------------\n");
    if (valid > 0) {
      if (once) {
        PrintTime("Total Thread Cumulative", cumulative);
      } else {
        PrintTime("Total Thread Average", sum / static_cast<uint64_t>(valid));
        PrintTime("Total Thread Minimum", lo);
        PrintTime("Total Thread Maximum", hi);
      }
    } else {
      Out("No thread generated valid timing results due to errors\n");
    }
    if (connect != 0 || send != 0 || read != 0) PrintErrors(connect, send, read, " for all threads");
    Out("-----------------------------------------\n");
    if (fd_logout != nullptr) ProcessLogOutput();
    Out("\n************************************\n");
    Out("This test file was executed %ld times\n", executions);
    Out("The Elapsed time is: %lld milli-seconds\n", Millis(Now() - t0));
    Out("*************************************\n\n");
  }
  for (int k = 0; k < nThreads; k++) clearLPRig(&rigs[k]);
  free(data);
  free(rigs);
  free(results);
  return 0;
}

void DoCommandLoopForThread(void* threadData) {
  auto* d = static_cast<LoopThreadData*>(threadData);
  CmdStats* stats = nullptr;
  bool ok = true;
  if (fd_logout != nullptr) ok = (stats = static_cast<CmdStats*>(calloc(1, sizeof(CmdStats)))) != nullptr;
  LoopResults r{};
  if (ok) {
    DoCommandLoop(d->array, d->count, 0, d->repeat, d->byTime, d->rig, &r, stats, nullptr);
    SpewAllToFile(stats);
  }
  free(stats);
  PR_EnterMonitor(d->monitor);
  d->results->average = r.average;
  d->results->maximum = r.maximum;
  d->results->minimum = r.minimum;
  d->results->total = r.total;
  d->results->executions = r.executions;
  d->results->connectErrors = d->rig->connectErrors;
  d->results->sendErrors = d->rig->sendErrors;
  d->results->readErrors = d->rig->readErrors;
  d->rig->done = 1;
  PRMonitor* monitor = d->monitor;
  PR_Notify(monitor);
  PR_ExitMonitor(monitor);
}

int countThreadsNotDone(LPRig* rigs, int n) {
  int left = 0;
  for (int k = 0; k < n; k++)
    if (rigs[k].done == 0) left++;
  return left;
}

int delayStartup(LPRig* rig) {
  int limit = std::min(rig->timeout, rig->startupDelay);
  int64_t start = WallSeconds();
  for (;;) {
    Out("Trying connect....");
    ServerConn* conn = nullptr;
    LPInterval t = 0;
    bool answered = false;
    if (ServerConnect(rig->host, rig->port, limit, &conn, &t) == 0) {
      Out("Trying send...");
      std::string ping = "GET /ping.wcap HTTP/1.1\r\nHost: " + std::string(conn->host) +
                         (conn->port != 80 ? ":" + std::to_string(conn->port) : "") +
                         "\r\nConnection: Keep-Alive\r\n\r\n";
      PRInt32 n = PR_Send(conn->fd, ping.data(), static_cast<PRInt32>(ping.size()), 0,
                          PR_SecondsToInterval(static_cast<PRUint32>(limit)));
      if (n == static_cast<PRInt32>(ping.size())) {
        ResponseBuffer rbuf;
        memset(&rbuf, 0, sizeof rbuf);
        char line[LP_LINESIZE];
        int rc;
        do {
          Out("Reading line...");
          rc = loadpilotshared_ReturnResponseLine(conn, &rbuf, line, sizeof line, limit, &t);
        } while (rc == 0);
        Out("\n");
        answered = rc == 1;
      }
    }
    ServerClose(conn);
    if (answered) return 0;
    if (WallSeconds() - start >= rig->startupDelay) return -1;
  }
}

}  // extern "C"
