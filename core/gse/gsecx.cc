// The engine context: start and stop of the one worker thread and its dispatcher.
#include <stdlib.h>

#include "internal/gse_internal.h"
#include "internal/engine.h"
#include "nimbleio.h"
#include "prcvar.h"
#include "prerror.h"
#include "prinrval.h"
#include "prlock.h"
#include "prthread.h"

using namespace convene;

namespace {

// Bounds the wait for the worker's answer at start and, separately, the wait for its end in
// GSECx_Delete.
constexpr uint32_t kHandshakeSeconds = 60;
// maxGDisps is this times the thread count plus one, capped at kMostGDisps. One thread gives 50 *
// 1 + 1 = 51; the cap would first apply at ten threads, where 501 becomes 500.
constexpr uint32_t kJobsPerThread = 50;
constexpr uint32_t kMostGDisps = 500;

// The context with what only the handshake needs: whether the worker has answered.
struct Engine {
  // Has to stay the first member: Answer and GSECx_Delete cast a GSECxStruct pointer back to the
  // Engine around it.
  GSECxStruct cx;
  bool answered;
};

// Set by the first call of GSECx_New_Common and never cleared, not even by GSECx_Delete. No lock
// guards it, so creation belongs on one thread.
bool gbGSECxCreated = false;

// An empty circular list is a sentinel whose links point to itself. Zeroed memory is not an empty
// list, so this must run before the first add or dequeue.
void EmptyList(GSEParamList* list) {
  list->head.pNext = &list->head;
  list->head.pPrev = &list->head;
}

// Waits on the context's condition variable until done() holds or the time is up;
// 0, or the NSPR error of a failed wait. Called with pLock held.
template <class Done>
int WaitForWorker(GSECxStruct* cx, Done done, const char* failure) {
  const PRIntervalTime limit = PR_SecondsToInterval(kHandshakeSeconds);
  const PRIntervalTime start = PR_IntervalNow();
  while (!done()) {
    // The unsigned difference stays right when the interval counter wraps. Waiting only for limit
    // - spent keeps early wake-ups from stretching the total time.
    PRIntervalTime spent = static_cast<PRIntervalTime>(PR_IntervalNow() - start);
    // Running out of time also returns 0, so callers must test their condition again afterwards to
    // tell a timeout from success.
    if (spent >= limit) break;
    if (PR_WaitCondVar(cx->pCondVar, limit - spent) != PR_SUCCESS) {
      int error = PR_GetError();
      GSE_ERROR(failure, error);
      return error != 0 ? error : GSE_E_TIMEOUT;
    }
  }
  return 0;
}

// Condition variables go before the locks they were created on. Any argument may be null, so a
// half-finished setup can be released with the same call.
void FreeLocks(PRLock* a, PRLock* b, PRLock* c, PRCondVar* v1, PRCondVar* v2) {
  if (v1 != nullptr) PR_DestroyCondVar(v1);
  if (v2 != nullptr) PR_DestroyCondVar(v2);
  if (a != nullptr) PR_DestroyLock(a);
  if (b != nullptr) PR_DestroyLock(b);
  if (c != nullptr) PR_DestroyLock(c);
}

// No lock is passed, because GSECx_Delete calls this only after the worker has reported that it
// left its dispatch loop.
void DeleteList(GSEParamList* list) {
  while (GSEParamStruct* p = GSEParam_Dequeue(list, nullptr, nullptr)) GSEParam_Delete(p, 0);
}

// The worker's answer to the creator: running or not, under pLock.
void Answer(GSECxStruct* cx, bool running) {
  reinterpret_cast<Engine*>(cx)->answered = true;
  cx->bRunning = running ? 1 : 0;
  PR_NotifyCondVar(cx->pCondVar);
}

}  // namespace

extern "C" {

OVK_EXPORT GSECxStruct* GSECx_New(void) { return GSECx_New_Common(ProcessJob); }

OVK_EXPORT GSECxStruct* GSECx_New_SetCallBack(GSEJobCallback callback) {
  return GSECx_New_Common(callback != nullptr ? callback : ProcessJob);
}

OVK_EXPORT void GSECx_SetCallBack(GSECxStruct* context, GSEJobCallback callback) {
  if (context != nullptr) context->pCallBack = callback != nullptr ? callback : ProcessJob;
}

OVK_EXPORT GSECxStruct* GSECx_New_Common(GSEJobCallback callback) {
  GSE_ENTER("GSECx_New_Common()");
  // Each setup step runs only while err is 0, and the first failure skips the rest. What was not
  // created stays null, so one cleanup block near the end serves every failure.
  int err = 0;
  GSEConfigStruct* config = nullptr;
  PRLock* lock = nullptr;
  PRLock* free_lock = nullptr;
  PRLock* param_lock = nullptr;
  PRCondVar* cv = nullptr;
  PRCondVar* param_cv = nullptr;
  Engine* engine = nullptr;
  bool methods = false;

  if (gbGSECxCreated) {
    err = GSE_E_SECOND_CX;
    GSE_ERROR("GSECx_New_Common(): Cannot create more than 1 GSECx!!");
  }
  // Set before the setup is tried, so a failed first attempt also uses up the only engine of the
  // process.
  gbGSECxCreated = true;
  if (err == 0 && (config = GSEConfig_New()) == nullptr) {
    err = GSE_E_SETUP;
    GSE_ERROR("GSECx_New_Common(): GSE_InitConfig failed");
  }
  if (err == 0 && (lock = PR_NewLock()) == nullptr) {
    err = GSE_E_SETUP;
    GSE_ERROR("GSECx_New_Common(): PR_NewLock pLock failed");
  }
  if (err == 0 && (free_lock = PR_NewLock()) == nullptr) {
    err = GSE_E_SETUP;
    GSE_ERROR("GSECx_New_Common(): PR_NewLock pFreeGDListLock failed");
  }
  if (err == 0 && (param_lock = PR_NewLock()) == nullptr) {
    err = GSE_E_SETUP;
    GSE_ERROR("GSECx_New_Common(): PR_NewLock pParamListLock failed");
  }
  if (err == 0 && ((cv = PR_NewCondVar(lock)) == nullptr ||
                   (param_cv = PR_NewCondVar(param_lock)) == nullptr)) {
    err = GSE_E_SETUP;
    GSE_ERROR("GSECx_New_Common(): PR_NewCondVar failed");
  }
  // The zeroed memory makes answered false, which the handshake below starts from.
  if (err == 0 && (engine = static_cast<Engine*>(calloc(1, sizeof(Engine)))) == nullptr) {
    err = GSE_E_NOMEM;
    GSE_ERROR("GSECx_New_Common(): PR_NEWZAP failed");
  }
  if (err == 0) {
    if (Method_Initialize() != 0) {
      err = GSE_E_SETUP;
      GSE_ERROR("GSECx_New_Common(): Method_Initialize failed");
    }
    methods = true;
  }
  if (err == 0 && GSEInitCounters() != 0) {
    err = GSE_E_SETUP;
    GSE_ERROR("GSECx_New_Common(): GSEInitCounters failed");
  }
  GSECxStruct* cx = engine != nullptr ? &engine->cx : nullptr;
  if (err == 0) {
    cx->pLock = lock;
    cx->pCondVar = cv;
    cx->pConfig = config;
    cx->bRunning = 0;
    uint32_t most = kJobsPerThread * config->uiThreadCount + 1;
    cx->maxGDisps = most < kMostGDisps ? most : kMostGDisps;
    cx->pFreeGDListLock = free_lock;
    EmptyList(&cx->freeList);
    cx->pParamListLock = param_lock;
    cx->pParamListCondVar = param_cv;
    EmptyList(&cx->inuseList);
    cx->pCallBack = callback != nullptr ? callback : ProcessJob;

    // The worker's first step is to take pLock, so it stays blocked until pThread is stored and
    // WaitForWorker releases the lock by waiting.
    PR_Lock(lock);
    // The thread is unjoinable, so its end can't be awaited with a join; GSECx_Delete watches
    // bRunning instead.
    cx->pThread = PR_CreateThread(PR_USER_THREAD, CreateGSEWorker, cx, PR_PRIORITY_NORMAL,
                                  PR_GLOBAL_THREAD, PR_UNJOINABLE_THREAD, config->uiStackSize);
    if (cx->pThread == nullptr) {
      err = GSE_E_SETUP;
      GSE_ERROR("GSECx_New_Common(): PR_CreateThread failed");
    } else {
      err = WaitForWorker(cx, [&] { return engine->answered; },
                          "GSECx_New_Common(): PR_WaitCondVar failed error %d");
      // Covers both a worker that reported a failed start and one that did not answer in time; the
      // caller's log shows a timeout for either.
      if (err == 0 && cx->bRunning == 0) {
        err = GSE_E_TIMEOUT;
        GSE_ERROR("GSECx_New_Common(): PR_WaitCondVar failed timeout error");
      }
    }
    PR_Unlock(lock);
    // A worker that never answered may still touch the context: leave it.
    if (err != 0 && cx->pThread != nullptr && !engine->answered) {
      GSE_EXIT(err, "GSECx_New_Common()");
      return nullptr;
    }
  }
  if (err != 0) {
    // Runs only if this call got as far as Method_Initialize. A refused second call therefore does
    // not release the method objects of the running engine.
    if (methods) Method_UnInitialize();
    FreeLocks(lock, free_lock, param_lock, cv, param_cv);
    GSEConfig_Delete(config);
    free(engine);
    GSE_EXIT(err, "GSECx_New_Common()");
    return nullptr;
  }
  GSE_EXIT(0, "GSECx_New_Common()");
  return cx;
}

OVK_EXPORT void CreateGSEWorker(void* arg) {
  auto* cx = static_cast<GSECxStruct*>(arg);
  GSE_ENTER("CreateGSEWorker()");
  // Held through the whole setup, so the creator sees either a finished start or a reported
  // failure, nothing in between.
  PR_Lock(cx->pLock);
  int threads = static_cast<int>(cx->pConfig->uiThreadCount);
  cx->pGDispCx = GDispCx_New(threads, threads, static_cast<int>(cx->pConfig->uiStackSize));
  GDisp* poll = nullptr;
  GSEParamStruct* param = nullptr;
  if (cx->pGDispCx == nullptr) {
    GSE_ERROR("CreateGSEWorker(): GDispCx_New failed");
  } else if ((poll = GSEGDisp_New(cx)) == nullptr) {
    GSE_ERROR("CreateGSEWorker(): GSEGDisp_New failed");
  } else if ((param = GSEParam_New(cx, poll)) == nullptr) {
    GSE_ERROR("CreateGSEWorker(): GSEParam_New failed");
  }
  // The steps above form one chain, so a null param stands for a failure of any of them.
  if (param == nullptr) {
    if (cx->pGDispCx != nullptr) GDispCx_Delete(cx->pGDispCx);
    cx->pGDispCx = nullptr;
    cx->totalGDisps = 0;
    // The creator may free the context once it gets pLock back, so nothing after the unlock uses
    // cx.
    Answer(cx, false);
    PR_Unlock(cx->pLock);
    GSE_EXIT(1, "CreateGSEWorker()");
    return;
  }
  // While it is on inuseList the parameter can be found and freed by GSECx_Delete.
  GSEParam_Add(param, &cx->inuseList, cx->pParamListLock, &cx->inuseGDisps);
  GDisp_Resume(poll, ProcessGSEQueue, param);
  Answer(cx, true);
  PR_Unlock(cx->pLock);

  // Blocks for the life of the engine. It runs without pLock, which GSECx_Delete needs to request
  // the shutdown.
  GDispCx_DispatchLoop(cx->pGDispCx);

  // Last use of the context on this thread: as soon as GSECx_Delete sees bRunning at 0 and gets
  // the lock, it frees everything.
  PR_Lock(cx->pLock);
  cx->bRunning = 0;
  PR_NotifyCondVar(cx->pCondVar);
  PR_Unlock(cx->pLock);
  GSE_EXIT(0, "CreateGSEWorker()");
}

OVK_EXPORT int GSECx_Delete(GSECxStruct* cx) {
  GSE_ENTER("GSE_Delete()");
  int err = 0;
  // Without a context only the method objects are released.
  if (cx == nullptr) {
    Method_UnInitialize();
    GSE_EXIT(0, "GSE_Delete()");
    return 0;
  }
  PR_Lock(cx->pLock);
  // Requested with pLock held: the worker needs that lock to clear bRunning, so its notification
  // can't fall between the test in WaitForWorker and the wait.
  GDispCx_Shutdown(cx->pGDispCx);
  err = WaitForWorker(cx, [&] { return cx->bRunning == 0; },
                      "GSE_Delete(): PR_WaitCondVar failed error %d");
  if (err == 0 && cx->bRunning != 0) {
    err = GSE_E_TIMEOUT;
    GSE_ERROR("GSE_Delete(): PR_WaitCondVar failed timeout error");
  }
  PR_Unlock(cx->pLock);
  // After a timeout or a failed wait the worker may still be running, so its context, locks and
  // configuration are left allocated.
  if (err == 0) {
    DeleteList(&cx->freeList);
    DeleteList(&cx->inuseList);
    GDispCx_Delete(cx->pGDispCx);
    FreeLocks(cx->pLock, cx->pFreeGDListLock, cx->pParamListLock, cx->pCondVar,
              cx->pParamListCondVar);
    GSEConfig_Delete(cx->pConfig);
    free(reinterpret_cast<Engine*>(cx));
  }
  Method_UnInitialize();
  GSE_EXIT(err, "GSE_Delete()");
  return err;
}

}  // extern "C"
