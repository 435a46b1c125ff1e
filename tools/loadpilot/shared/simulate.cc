// The user simulation: users bound to profiles of a list start when their trigger time
// comes, run their profile up to its next sleep on a thread of their own, and wait idle
// until the sleep is over.
#include <prerror.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

#include "compfmt.h"
#include "dllist.h"
#include "internal/loadpilot_internal.h"

using namespace lp;

namespace {

DLList* gUserArray = nullptr;
int gbusyUsersCount = 0;
int gMaxBusyUsers = 0;
LPInterval gSimBeginTime = 0;
PRMonitor* pMon_UserData = nullptr;

struct UserTurn {
  LPRig* rig;
  SimUser* user;
};

const char kStampFormat[] = "%b %d, %Y %H:%M:%S";

std::string LocalNow(const char* format) {
  char buf[128];
  cal_strtime(buf, sizeof buf, format, 0);
  return buf;
}

int SecondsSinceBegin() { return static_cast<int>((Now() - gSimBeginTime) / 1000000u); }

// Puts a busy user back among the idle ones, due after seconds; inside pMon_UserData.
void EndTurn(SimUser* user, int position, int seconds) {
  PR_EnterMonitor(pMon_UserData);
  user->position = position;
  user->trigger = SecondsSinceBegin() + seconds;
  int pos = getUserArrayPosition(gUserArray, user);
  if (pos >= 0) {
    DLL_SetToPosition(gUserArray, pos);
    DLL_Delete(gUserArray);
    DLL_InsertSortUnique(gUserArray, user, userTimeCompare, 0);
    if (gUserArray->position < gbusyUsersCount - 1)
      Out("Reinserting in pos %d before other active users! Impossible!\n", gUserArray->position);
  }
  gbusyUsersCount--;
  PR_Notify(pMon_UserData);
  PR_ExitMonitor(pMon_UserData);
}

void ReportConcurrency(int elapsed, int* nextStamp) {
  bool stamp = elapsed >= *nextStamp;
  if (stamp) *nextStamp = elapsed + 3600;
  if (gTestTiming && gTimeFile != nullptr) {
    int dots = gTimeBig ? gbusyUsersCount / 10 + 1 : gbusyUsersCount;
    dots = std::min(dots, 100);
    fprintf(gTimeFile, "%6d%s\n", gbusyUsersCount, std::string(static_cast<size_t>(dots), '.').c_str());
    if (stamp) fprintf(gTimeFile, "Current Time is %s\n", LocalNow(kStampFormat).c_str());
    fflush(gTimeFile);
  } else {
    Out("(Concurrent: %d) \n", gbusyUsersCount);
    if (stamp) Out("Current Time is %s\n", LocalNow(kStampFormat).c_str());
  }
}

}  // namespace

namespace lp {

int DoUserSimulationSeconds(const char* listFile, int seconds) {
  const int users = global_iUserCount;
  Out("User Simulation setup begins at %s", LocalNow("%b %d, %Y %H:%M:%S\n").c_str());
  if (seconds == 0)
    Out("Simulating %d users using profiles in %s until stopped\n", users, listFile);
  else
    Out("Simulating %d users for %d minutes using profiles in %s\n", users, seconds / 60, listFile);
  int nFiles = 0;
  ProfileFile* files = nullptr;
  createCommandArrays(listFile, &nFiles, &files);
  UserDelay* delays = nullptr;
  if (nFiles == 0 || getStartupDelays(nFiles, files, &delays) != 0 ||
      createUsers(nFiles, files, delays, &gUserArray) < 0) {
    free(delays);
    cleanupCommandArrays(&files, nFiles);
    return 0;
  }
  Out("User Simulation setup ends at %s", LocalNow("%b %d, %Y %H:%M:%S\n").c_str());
  Out("User Simulation test begins\n");
  if (gTestTiming) Out("Logging concurrent user info to %s\n", gTimeFileName.c_str());

  pMon_UserData = PR_NewMonitor();
  gbusyUsersCount = 0;
  gMaxBusyUsers = 0;
  gSimBeginTime = Now();
  int e = 0;
  int nextStamp = 3600;
  PR_EnterMonitor(pMon_UserData);
  int T = getUserTrigger(gUserArray, gbusyUsersCount);
  PR_ExitMonitor(pMon_UserData);
  while (seconds == 0 || e < seconds) {
    if (T > 0 && T <= e) {
      PR_EnterMonitor(pMon_UserData);
      int status = 0;
      auto* user = static_cast<SimUser*>(DLL_GetPos(gUserArray, gbusyUsersCount, &status));
      gbusyUsersCount++;
      gMaxBusyUsers = std::max(gMaxBusyUsers, gbusyUsersCount);
      ReportConcurrency(e, &nextStamp);
      PR_ExitMonitor(pMon_UserData);
      startUser(user);
    } else {
      int nap = seconds == 0 ? 5 : std::min(5, seconds - e);
      PR_Sleep(PR_SecondsToInterval(static_cast<PRUint32>(std::max(nap, 0))));
    }
    PR_EnterMonitor(pMon_UserData);
    T = getUserTrigger(gUserArray, gbusyUsersCount);
    PR_ExitMonitor(pMon_UserData);
    e = SecondsSinceBegin();
  }
  // The users still in their turn finish it before the statistics and the tear-down.
  PR_EnterMonitor(pMon_UserData);
  while (gbusyUsersCount > 0) PR_Wait(pMon_UserData, PR_SecondsToInterval(5));
  PR_ExitMonitor(pMon_UserData);

  if (fd_logout != nullptr) ProcessLogOutput();
  Out("\nThe largest number of concurrent users was %d\n", gMaxBusyUsers);
  PR_DestroyMonitor(pMon_UserData);
  pMon_UserData = nullptr;
  cleanupUsers(&gUserArray, gUserArray->count);
  free(delays);
  cleanupCommandArrays(&files, nFiles);
  return 0;
}

}  // namespace lp

extern "C" {

int loadpilotshared_DoUserSimulation(const char* listFile, int minutes) {
  return DoUserSimulationSeconds(listFile, minutes > 0 ? minutes * 60 : 0);
}

int userTimeCompare(const void* a, const void* b) {
  int x = static_cast<const SimUser*>(a)->trigger;
  int y = static_cast<const SimUser*>(b)->trigger;
  return x < y ? -1 : x > y ? 1 : 0;
}

int createUsers(int nFiles, ProfileFile* files, UserDelay* delays, DLList** list) {
  *list = DLL_Create();
  if (*list == nullptr) {
    Out("Not enough memory to complete user simulation\n");
    return -1;
  }
  const int users = global_iUserCount;
  const int quarter = users / 4;
  int created = 0;
  for (int k = 0; k < nFiles && created < users; k++) {
    int share = k == nFiles - 1 ? users - created
                                : static_cast<int>(files[k].percentage / 100 * users);
    int spread = std::max(delays[k].seconds, 1);
    for (int j = 0; j < share && created < users; j++) {
      auto* user = static_cast<SimUser*>(malloc(sizeof(SimUser)));
      if (user == nullptr) {
        Out("Not enough memory to do user simulation\n");
        cleanupUsers(list, created);
        return -1;
      }
      user->trigger = 1 + getRand(spread - 1);
      user->file = &files[k];
      user->position = 0;
      DLL_InsertSortUnique(*list, user, userTimeCompare, 0);
      created++;
      if (gTestTiming && quarter > 0 &&
          (created == quarter || created == 2 * quarter || created == 3 * quarter))
        Out("...next %d users created by %s...\n", quarter, LocalNow(kStampFormat).c_str());
    }
  }
  return created;
}

void cleanupUsers(DLList** list, int n) {
  if (list == nullptr || *list == nullptr) return;
  for (int i = 0; i < n; i++) {
    int status = 0;
    void* user = DLL_GetPos(*list, i, &status);
    if (status == 0) free(user);
  }
  DLL_Free(*list);
  *list = nullptr;
}

int getStartupDelays(int nFiles, ProfileFile* files, UserDelay** delays) {
  *delays = static_cast<UserDelay*>(calloc(static_cast<size_t>(std::max(nFiles, 1)), sizeof(UserDelay)));
  if (*delays == nullptr) {
    Out("Not enough memory to complete user simulation\n");
    return -1;
  }
  for (int k = 0; k < nFiles; k++) (*delays)[k].seconds = pickupDelayTime(files[k].array, files[k].count);
  return 0;
}

int pickupDelayTime(char** array, int count) {
  if (array == nullptr || count <= 1) return global_delayMax;
  char word[LP_LINESIZE];
  const char* last = array[count - 1];
  if (parseArg(last, word, 1) != 0) return global_delayMax;
  if (strcasecmp(word, "Sleep") == 0 || strcasecmp(word, "sl") == 0) {
    parseArg(last, word, 2);
    return atoi(word);
  }
  if (strcasecmp(word, "SleepR") == 0 || strcasecmp(word, "slr") == 0) {
    parseArg(last, word, 3);
    return atoi(word);
  }
  return global_delayMax;
}

int setTimeWithDelay(int lo, int hi) { return lo + getRand(hi - lo); }

int getUserTrigger(DLList* list, int busyCount) {
  if (list == nullptr || list->count == 0) {
    Out("The User Array is empty\n");
    return 0;
  }
  if (busyCount >= global_iUserCount || busyCount >= list->count) return 0;
  int status = 0;
  auto* user = static_cast<SimUser*>(DLL_GetPos(list, busyCount, &status));
  return status == 0 && user != nullptr ? user->trigger : 0;
}

int getUserArrayPosition(DLList* list, SimUser* user) {
  if (list == nullptr || list->count == 0 || list->count < gbusyUsersCount) {
    Out("Not Possible!\n");
    return 0;
  }
  for (int i = 0; i < gbusyUsersCount; i++) {
    int status = 0;
    if (DLL_GetPos(list, i, &status) == user && status == 0) return i;
  }
  Out("\n");
  Out("This pointer not found in busy user list\n");
  return -1;
}

void startUser(SimUser* user) {
  LPRig* rig = NewThreadRig();
  auto* turn = static_cast<UserTurn*>(malloc(sizeof(UserTurn)));
  PRThread* t = nullptr;
  if (rig != nullptr && turn != nullptr) {
    *turn = {rig, user};
    t = PR_CreateThread(PR_USER_THREAD, DoUserSimulationForThread, turn, PR_PRIORITY_NORMAL,
                        PR_GLOBAL_THREAD, PR_UNJOINABLE_THREAD, 0);
  }
  if (t == nullptr) {
    Out("ERROR: Could not create thread (%d, %d)!\n", PR_GetError(), PR_GetOSError());
    DeleteThreadRig(rig);
    free(turn);
    // Not left counted as busy: it tries again a second later.
    EndTurn(user, user->position, 1);
  }
  PR_Sleep(PR_INTERVAL_NO_WAIT);
}

void DoUserSimulationForThread(void* arg) {
  auto* turn = static_cast<UserTurn*>(arg);
  SimUser* user = turn->user;
  SleepResume resume{user->position, 1};
  CmdStats* stats = nullptr;
  bool ok = true;
  if (fd_logout != nullptr) ok = (stats = static_cast<CmdStats*>(calloc(1, sizeof(CmdStats)))) != nullptr;
  if (ok) {
    resume = {0, 1};
    LoopResults results{};
    DoCommandLoop(user->file->array, user->file->count, user->position, 1, 0, turn->rig, &results,
                  stats, &resume);
    SpewAllToFile(stats);
  }
  free(stats);
  LPRig* rig = turn->rig;
  free(turn);
  EndTurn(user, resume.position, resume.seconds);
  DeleteThreadRig(rig);
}

}  // extern "C"
