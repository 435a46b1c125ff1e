// The delete-log purge thread: at every purge interval it deletes the delete-log
// records of all calendars older than the purge age, at most 100 per pass.

#include <prerror.h>
#include <prinrval.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <new>

#include "caldb.h"
#include "config.h"
#include "deletelog.h"
#include "nimbleio.h"
#include "torvo.h"

namespace {

constexpr uint32_t kPurgeBatch = 100;

struct PurgeContext;

struct PurgeWorker {
  PurgeWorker* next;  // self links of the worker list
  PurgeWorker* prev;
  GDisp* group;
  PurgeContext* ctx;
};

struct PurgeContext {
  GDispCx* cx = nullptr;
  DB_SUBSYSTEM* r = nullptr;
  int stop = 0;  // atomic
  int32_t interval = 60;
  int32_t age = 86400;
  PurgeWorker* worker = nullptr;
  THREAD_HANDLE thread = nullptr;
  std::mutex lock;  // guards cx against the closer
};

PurgeContext* Context(DB_SUBSYSTEM* r) { return static_cast<PurgeContext*>(r->pPurgeDispatch); }

}  // namespace

extern "C" void caldb_PurgeDeleteLogDispatchThreadWork(void* arg) {
  auto* w = static_cast<PurgeWorker*>(arg);
  PurgeContext* ctx = w->ctx;
  if (__atomic_load_n(&ctx->stop, __ATOMIC_SEQ_CST)) {
    GDispCx_Shutdown(ctx->cx);
    return;
  }
  CALDB_DELETELOG_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = 9003;
  q.dtStart = 0;
  q.dtEnd = static_cast<int32_t>(time(nullptr)) - ctx->age;
  q.iMaxCount = kPurgeBatch;
  int rc = caldb_pvt_QueryDeleteLogEntries(ctx->r, nullptr, &q, nullptr);
  caldb_Log(7, CALDB_PVT_NAME("QueryDeleteLogEntries") " iError=%d", rc);
  GDisp_Timer(w->group, static_cast<long>(ctx->interval) * 1000, caldb_PurgeDeleteLogDispatchThreadWork, w);
}

extern "C" void caldb_PurgeDeleteLogThreadMain(void* arg) {
  auto* r = static_cast<DB_SUBSYSTEM*>(arg);
  PurgeContext* ctx = Context(r);
  caldb_Log(7, "Purge DeleteLog dispatch loop starting\n");
  config_cache* c = config_getdefaultcache();
  ctx->interval = __atomic_load_n(&r->iPurgeInterval, __ATOMIC_RELAXED);
  ctx->age = __atomic_load_n(&r->iPurgeBeforeTime, __ATOMIC_RELAXED);
  if (ctx->interval <= 0) ctx->interval = 1;
  {
    std::lock_guard<std::mutex> hold(ctx->lock);
    if (!__atomic_load_n(&ctx->stop, __ATOMIC_SEQ_CST)) {
      ctx->cx = GDispCx_New(config_get_int(c, "caldb.berkeleydb.purge.initthreads", 0),
                            config_get_int(c, "caldb.berkeleydb.purge.maxthreads", 10),
                            config_get_int(c, "caldb.berkeleydb.purge.stacksize", 65536));
    }
  }
  auto* w = static_cast<PurgeWorker*>(calloc(1, sizeof(PurgeWorker)));
  if (ctx->cx != nullptr && w != nullptr) {
    w->next = w->prev = w;
    w->ctx = ctx;
    w->group = GDisp_New(ctx->cx);
    ctx->worker = w;
  }
  if (ctx->worker != nullptr && w->group != nullptr) {
    __atomic_add_fetch(&r->iThreadCount, 1, __ATOMIC_SEQ_CST);
    GDisp_Timer(w->group, 1, caldb_PurgeDeleteLogDispatchThreadWork, w);
    GDispCx_DispatchLoop(ctx->cx);
    caldb_Log(7, "Purge DeleteLog dispatch loop exiting\n");
    GDisp_Delete(w->group);
    __atomic_sub_fetch(&r->iThreadCount, 1, __ATOMIC_SEQ_CST);
  }
  free(w);
  ctx->worker = nullptr;
  std::lock_guard<std::mutex> hold(ctx->lock);
  if (ctx->cx != nullptr) GDispCx_Delete(ctx->cx);
  ctx->cx = nullptr;
}

extern "C" int caldb_pvt_StartServerPurgeDeleteLogDispatch(DB_SUBSYSTEM* r) {
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || r->pDeleteLogDB == nullptr) return 1;
  PurgeContext* ctx = Context(r);
  if (ctx != nullptr) {
    // A purge asked to stop is finished off before a new one starts.
    if (!__atomic_load_n(&ctx->stop, __ATOMIC_SEQ_CST)) return 1;
    caldb_pvt_EndPurgeDeleteLog(r);
  }
  ctx = new (std::nothrow) PurgeContext();
  if (ctx == nullptr) return 1;
  ctx->r = r;
  r->pPurgeDispatch = ctx;
  if (thread_new(caldb_PurgeDeleteLogThreadMain, r, 0, &ctx->thread) != 0) {
    caldb_Log(2, "failed to create thread (NSPR error %d)\n", static_cast<int>(PR_GetError()));
    r->pPurgeDispatch = nullptr;
    delete ctx;
    return 1;
  }
  return 0;
}

extern "C" int caldb_pvt_StopServerPurgeDeleteLogDispatch(DB_SUBSYSTEM* r) {
  if (r == nullptr) r = gpCalDB;
  PurgeContext* ctx = r != nullptr ? Context(r) : nullptr;
  if (ctx == nullptr) return 2;
  __atomic_store_n(&ctx->stop, 1, __ATOMIC_SEQ_CST);
  return 0;
}

extern "C" void caldb_pvt_EndPurgeDeleteLog(DB_SUBSYSTEM* r) {
  PurgeContext* ctx = r != nullptr ? Context(r) : nullptr;
  if (ctx == nullptr) return;
  __atomic_store_n(&ctx->stop, 1, __ATOMIC_SEQ_CST);
  {
    // The loop ends once the pass in progress (if any) is over.
    std::lock_guard<std::mutex> hold(ctx->lock);
    if (ctx->cx != nullptr) GDispCx_Shutdown(ctx->cx);
  }
  thread_join(ctx->thread);
  r->pPurgeDispatch = nullptr;
  delete ctx;
}
