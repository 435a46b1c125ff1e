// The context slots of page requests and the request entry.
#include <prlock.h>
#include <prmon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "busytime.h"
#include "calerr.h"
#include "config.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageview.h"
#include "qzlog.h"
#include "strarray.h"

namespace {

// How long a request waits for a slot before it is refused.
constexpr PRIntervalTime kSlotWaitSeconds = 30;

PRMonitor* pMon_CBContext = nullptr;
PRLock* gBlockCommandsLock = nullptr;
int ContextArraySize = 0;
CBContextEntry* CBContextList = nullptr;
CBFreeNode* free_CBContextList = nullptr;

cal_html_dh_fn g_dh = nullptr;
cal_html_dh_copy_fn g_dh_copy = nullptr;
cal_html_hss_fn g_hss = nullptr;
cal_html_hs_fn g_hs = nullptr;

bool ValidSlot(int slot) { return slot >= 0 && slot < ContextArraySize; }

// A page address carries the preference checksum as "crc": another one means the
// session's preferences changed elsewhere, so they are read again.
void ReloadChangedPrefs(int slot, CBUserStat* user, int* mode) {
  if (user == nullptr) return;
  auto* text = static_cast<const char*>(caldict_get(user->args, "crc", 0));
  unsigned crc = 0;
  if (text == nullptr || text[0] == '\0' || sscanf(text, "%u", &crc) != 1) crc = 0;
  if (crc == 0 || crc == user->crc || user->reloadPrefs == nullptr) return;
  user->reloadPrefs(user->httpSession);
  SetUserPrefs(slot);
  if (mode != nullptr) GetCRC(slot, reinterpret_cast<unsigned*>(mode));
}

}  // namespace

extern "C" {

void cal_html_context_init(cal_html_dh_fn dh, cal_html_dh_copy_fn dh_copy, cal_html_hss_fn hss,
                           cal_html_hs_fn hs) {
  if (pMon_CBContext == nullptr) pMon_CBContext = PR_NewMonitor();
  if (gBlockCommandsLock == nullptr) gBlockCommandsLock = PR_NewLock();
  if (CBContextList == nullptr) {
    int size = config_get_int(config_getdefaultcache(), "service.http.maxthreads", 1000);
    if (size < 1) {
      qzlog(nullptr, 3, "service.http.maxthreads %d is below 1; 1 context slot is used", size);
      size = 1;
    }
    ContextArraySize = size;
    CBContextList = static_cast<CBContextEntry*>(calloc(static_cast<size_t>(size),
                                                        sizeof(CBContextEntry)));
    for (int i = 0; CBContextList != nullptr && i < size; ++i) {
      auto* node = static_cast<CBFreeNode*>(calloc(1, sizeof(CBFreeNode)));
      node->slot = i;
      node->next = free_CBContextList;
      free_CBContextList = node;
      CBContextList[i].node = node;
      CBContextList[i].holder = static_cast<CBContextHolder*>(calloc(1, sizeof(CBContextHolder)));
    }
    if (CBContextList != nullptr) CBContextList[0].blockCommands = DLL_Create();
  }
  g_dh = dh;
  g_dh_copy = dh_copy;
  g_hss = hss;
  g_hs = hs;
}

int GetFreeCBContext(void) {
  if (pMon_CBContext == nullptr) return -1;
  PR_EnterMonitor(pMon_CBContext);
  PRIntervalTime limit = PR_SecondsToInterval(kSlotWaitSeconds);
  PRIntervalTime start = PR_IntervalNow();
  while (free_CBContextList == nullptr) {
    PRIntervalTime waited = static_cast<PRIntervalTime>(PR_IntervalNow() - start);
    if (waited >= limit) break;
    PR_Wait(pMon_CBContext, limit - waited);
  }
  CBFreeNode* node = free_CBContextList;
  if (node != nullptr) free_CBContextList = node->next;
  PR_ExitMonitor(pMon_CBContext);
  if (node == nullptr) {
    qzlog(nullptr, 3, "GetFreeCBContext: no context slot came free within %d seconds",
          static_cast<int>(kSlotWaitSeconds));
    return -1;
  }
  node->next = nullptr;
  CBContextList[node->slot].inUse = 1;
  CBContextList[node->slot].node = node;
  return node->slot;
}

void ReleaseCBContext(int slot) {
  if (!ValidSlot(slot)) return;
  CBContextEntry* entry = &CBContextList[slot];
  freeContextInfo(entry->holder->context);
  entry->holder->context = nullptr;
  entry->inUse = 0;
  PR_EnterMonitor(pMon_CBContext);
  entry->node->next = free_CBContextList;
  free_CBContextList = entry->node;
  PR_Notify(pMon_CBContext);
  PR_ExitMonitor(pMon_CBContext);
}

CBContextHolder* cal_html_GetContext(int slot) {
  return ValidSlot(slot) ? CBContextList[slot].holder : nullptr;
}

void cal_html_SetContext(int slot, CBContextHolder* holder) {
  if (ValidSlot(slot)) CBContextList[slot].holder = holder;
}

CBContextHolder* cal_html_PushContext(int slot) {
  if (!ValidSlot(slot)) return nullptr;
  CBContextHolder* holder = CBContextList[slot].holder;
  auto* saved = static_cast<CBContextHolder*>(calloc(1, sizeof(CBContextHolder)));
  if (saved == nullptr) return holder;
  *saved = *holder;
  holder->saved = saved;
  holder->context = g_dh_copy != nullptr ? g_dh_copy(slot) : nullptr;
  return holder;
}

CBContextHolder* cal_html_PopContext(int slot) {
  if (!ValidSlot(slot)) return nullptr;
  CBContextHolder* holder = CBContextList[slot].holder;
  CBContextHolder* saved = holder->saved;
  if (saved == nullptr) return holder;
  freeContextInfo(holder->context);
  *holder = *saved;
  free(saved);
  return holder;
}

DLList* cal_html_GetBlockCommands(void) {
  return CBContextList != nullptr ? CBContextList[0].blockCommands : nullptr;
}

void cal_html_LockBlockCommands(void) {
  if (gBlockCommandsLock != nullptr) PR_Lock(gBlockCommandsLock);
}

void cal_html_UnlockBlockCommands(void) {
  if (gBlockCommandsLock != nullptr) PR_Unlock(gBlockCommandsLock);
}

void freeContextInfo(ContextInfo* context) {
  if (context == nullptr) return;
  free(context->auxText);
  context->auxText = nullptr;
  free(context->pendingScript);
  context->pendingScript = nullptr;
  if (context->fetchErrors != nullptr) ac_err_FreeList(&context->fetchErrors);
  if (context->fetchResult != nullptr) cal_comparray_free_and_destroy(&context->fetchResult);
  array_free_and_destroy(&context->texts);
  if (context->events != nullptr) caldb_FreeEventList(&context->events);
  if (context->tasks != nullptr) caldb_FreeToDoList(&context->tasks);
  if (context->calprops != nullptr) caldb_FreeCalProps(&context->calprops);
  delete_and_zero_CBGroup(&context->group);
  free(context->newOrgCalid);
  if (context->displayErrors != nullptr) display_error_entry_FreeList(&context->displayErrors);
  if (context->exportList != nullptr) strarray_free_and_destroy(&context->exportList);
  free(context);
}

int calhtml_callback(protstream* stream, int slot, const char*, CBUserStat* user, int* mode) {
  if (slot < 0) {
    int work = mode != nullptr ? *mode : 1;
    slot = GetFreeCBContext();
    if (slot < 0) return -1;
    CBContextHolder* holder = cal_html_GetContext(slot);
    holder->state = 1;
    holder->user = user;
    holder->out = stream;
    holder->saved = nullptr;
    holder->context = g_dh != nullptr ? g_dh() : nullptr;
    if (g_hss != nullptr) g_hss(slot);
    SetUserPrefs(slot);
    if (work == 0) GetCRC(slot, reinterpret_cast<unsigned*>(mode));
    ReloadChangedPrefs(slot, user, work == 0 ? mode : nullptr);
    if (work == 0) {
      ReleaseCBContext(slot);
      return 0;
    }
    if (work == 2) {
      char now[32];
      time_t t = time(nullptr);
      struct tm tm;
      gmtime_r(&t, &tm);
      strftime(now, sizeof now, "%Y%m%dT%H%M%SZ", &tm);
      if (user != nullptr) snprintf(user->date, sizeof user->date, "%s", now);
      ReleaseCBContext(slot);
      return 0;
    }
  }
  if (g_hs == nullptr) return 0;
  int logout = 0;
  if (g_hs(slot, &logout) != 0) ReleaseCBContext(slot);
  return logout != 0 ? 1 : 0;
}

}  // extern "C"
