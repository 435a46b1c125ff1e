// Change notifications: releasing and rendering messages, the environment's message
// queue, and the publisher thread that hands them to the notification broker one at
// a time.

#include "dbnotify.h"

#include <prerror.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>

#include "acstore.h"
#include "busytime.h"
#include "caldb.h"
#include "calemitter.h"
#include "calprops.h"
#include "compcmp.h"
#include "config.h"
#include "prot.h"
#include "tidings.h"
#include "torvo.h"

// Limits both waits on the queue: how long a writer may be held up by a full queue, and how long
// the publisher thread sleeps before it looks at the stop flags again.
const int gtiQTimeout = 500;

namespace {

// A null record means the process-wide one, which may itself be null, so callers still test the
// result.
DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

config_cache* Config() { return config_getdefaultcache(); }

// ---- Publisher state -----------------------------------------------------------------

// Guards every record's queue pointer against the publisher thread taking it down:
// writers enqueue under a shared hold, the thread deletes the queue under an
// exclusive one.
std::shared_mutex g_queue_lock;

// A context starts as kConnecting, the state caldb_ens_Start waits to see end; a lost connection
// or the thread's exit turns kUp into kDown.
enum class Link { kConnecting, kUp, kDown };

// One publisher thread of a record.
struct EnsContext {
  DB_SUBSYSTEM* r = nullptr;
  publisher_t* publisher = nullptr;
  // The message now with publish_a. The context owns it until the completion callback or the
  // thread's exit releases it.
  caldb_ens_message* current = nullptr;
  pas_dispatcher_t* dispatcher = nullptr;
  THREAD_HANDLE thread = nullptr;
  bool counted = false;  // raised the record's thread count
  // The opener's wait and the closer's request.
  std::mutex lock;
  std::condition_variable changed;
  Link link = Link::kConnecting;
  bool abandon = false;  // the opener stopped waiting, or the record closes
};

std::mutex g_contexts_lock;
// The thread is started with the record alone and finds its context through this map. Callers hold
// g_contexts_lock for each access.
std::map<DB_SUBSYSTEM*, EnsContext*>& Contexts() {
  static std::map<DB_SUBSYSTEM*, EnsContext*> contexts;
  return contexts;
}

// The state changes under the lock, so the opener cannot miss the wake-up between testing the link
// and going to sleep.
void SetLink(EnsContext* ctx, Link link) {
  std::lock_guard<std::mutex> hold(ctx->lock);
  ctx->link = link;
  ctx->changed.notify_all();
}

bool Abandoned(EnsContext* ctx) {
  std::lock_guard<std::mutex> hold(ctx->lock);
  return ctx->abandon;
}

void ReleaseQueued(void* item) { caldb_ens_DeleteMessage(static_cast<caldb_ens_message*>(item)); }

// Ends publishing on this connection: writers stop queueing, the publisher goes and
// the thread leaves its dispatcher.
void EndPublishing(EnsContext* ctx) {
  // Cleared before the publisher is deleted, so that writers asking caldb_ens_Publishing are
  // turned away first.
  __atomic_store_n(&ctx->r->iEnsResult, 0, __ATOMIC_SEQ_CST);
  if (ctx->publisher != nullptr) publisher_delete(ctx->publisher);
  // Cleared so that a second call does not delete the same publisher again.
  ctx->publisher = nullptr;
  // Makes pas_dispatch return in caldb_ens_ThreadMain, which then takes down the dispatcher and
  // the queue.
  pas_shutdown(ctx->dispatcher);
}

}  // namespace

// ---- Messages -------------------------------------------------------------------------

extern "C" void caldb_ens_DeleteMessage(caldb_ens_message* m) {
  if (m == nullptr) return;
  free(m->url);
  free(m->body);
  free(m);
}

// Renders the component by placing it in a temporary container beside its calendar's properties
// and emitting that container into a memory stream. On failure the message's body and length are
// left as they were.
extern "C" void caldb_ens_FormatPayload(caldb_ens_message* m, const char* calid,
                                        CALDB_COMPONENT* c, const char* contenttype) {
  if (m == nullptr || c == nullptr) return;
  // This changes the caller's component: a missing calid is filled in and stays set after the
  // call.
  if (c->calid == nullptr && calid != nullptr) c->calid = strdup(calid);
  CALDB_CALPROPS* cal = nullptr;
  caldb_pvt_CreateCalProps(nullptr, calid, &cal);
  cal_comparray* box = cal_comparray_new();
  ac_store* store = acstore_new(nullptr, calid, 0, nullptr, nullptr, nullptr, 0, nullptr);
  protstream* stream = prot_memory();
  array_t* errors = array_new();
  array_t* earlier = array_new();
  bool event = c->type == CALDB_COMP_EVENT;
  if (box != nullptr && cal != nullptr && store != nullptr && stream != nullptr) {
    cal_comparray_insertCalProps(box, cal);
    // The container now owns the properties. Clearing the pointer keeps the release at the end
    // from freeing them twice, while that release still covers the path where this block is
    // skipped.
    cal = nullptr;
    if (event)
      cal_comparray_insertEvent(box, reinterpret_cast<CALDB_VEVENT*>(c));
    else
      cal_comparray_insertTodo(box, reinterpret_cast<CALDB_VTODO*>(c));
    cal_compfmt format;
    memset(&format, 0, sizeof format);
    cal_emit_SetupCompFmt(&format, 0, 0, store, "Africa/Casablanca", 1, 1, nullptr, 0, 0, 0, calid,
                          0, 1, 0, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
    int rc = 0;
    cal_emit_Translate(box, errors, earlier, &format, nullptr, stream, &rc, contenttype, nullptr);
    prot_flush(stream);
    size_t n = 0;
    const char* bytes = prot_memory_bytes(stream, &n);
    // The extra byte holds a terminator that the length leaves out: 200 rendered bytes take a
    // 201-byte buffer and give a length of 200.
    m->body = static_cast<char*>(malloc(n + 1));
    if (m->body != nullptr) {
      if (n > 0) memcpy(m->body, bytes, n);
      m->body[n] = '\0';
      m->length = static_cast<uint32_t>(n);
    }
    // The component is the caller's: out of the container before it is released.
    array_t* list = event ? box->events : box->todos;
    // Compares addresses, not contents, so it finds exactly the object inserted above. Left in the
    // list, the component would be freed with the container while the caller still uses it.
    int at = array_locate(list, c, [](const void* a, const void* b) { return a == b ? 0 : 1; });
    if (at >= 0) array_removeat(list, static_cast<unsigned>(at));
  }
  cal_comparray_free_and_destroy(&box);
  caldb_FreeCalProps(&cal);
  if (store != nullptr) acstore_delete(store);
  if (stream != nullptr) prot_free(stream);
  array_delete(errors);
  array_delete(earlier);
}

// On 0 the queue owns the message; on 1 it is still the caller's to release or keep.
extern "C" int caldb_ens_AddToQueue(DB_SUBSYSTEM* r, caldb_ens_message* m) {
  r = Rec(r);
  if (r == nullptr || m == nullptr) return 1;
  // Held through the enqueue, so the publisher thread cannot delete the queue under a waiting
  // writer. Teardown may therefore wait for as long as a writer's timeout.
  std::shared_lock<std::shared_mutex> hold(g_queue_lock);
  auto* queue = static_cast<mq_t*>(r->pEnsQueue);
  if (queue == nullptr) return 1;
  if (mq_enqueue(queue, m, 0, gtiQTimeout) != 0) {
    caldb_Log(3, "caldb_ens_AddToQueue: mq_enqueue: timeout adding event\n");
    return 1;
  }
  return 0;
}

extern "C" int caldb_local_BuildEnsMessage(caldb_ens_message** out, const char* contenttype,
                                           const char* url, const char* calid,
                                           CALDB_COMPONENT* c) {
  *out = caldb_ens_NewMessage(calid, url, c, nullptr, contenttype);
  return *out != nullptr ? 0 : CALDB_ERR_NOMEM;
}

extern "C" int caldb_ens_Publishing(DB_SUBSYSTEM* r) {
  r = Rec(r);
  return r != nullptr && __atomic_load_n(&r->iEnsResult, __ATOMIC_SEQ_CST) != 0;
}

// CALDB_ERR_NO_PUBLISHER leaves the message with the caller. After 0 it must not be touched again,
// whether it was queued or dropped.
extern "C" int caldb_local_SendEnsMessage(DB_SUBSYSTEM* r, caldb_ens_message* m) {
  r = Rec(r);
  if (r == nullptr || m == nullptr || !caldb_ens_Publishing(r)) return CALDB_ERR_NO_PUBLISHER;
  // A message the queue did not take is dropped here: the writer has moved on.
  if (caldb_ens_AddToQueue(r, m) != 0) caldb_ens_DeleteMessage(m);
  return 0;
}

extern "C" int caldb_local_QueueCalPropsEnsMessage(DB_SUBSYSTEM* r, const char* calid,
                                                   const char* url, const char* contenttype) {
  r = Rec(r);
  // Tested before the message is built, so that nothing is allocated while no broker is connected.
  if (r == nullptr || !caldb_ens_Publishing(r)) return CALDB_ERR_NO_PUBLISHER;
  caldb_ens_message* m = caldb_ens_NewMessage(calid, url, nullptr, nullptr, contenttype);
  if (m == nullptr) return CALDB_ERR_NOMEM;
  if (caldb_ens_AddToQueue(r, m) != 0) caldb_ens_DeleteMessage(m);
  return 0;
}

// ---- Calendar messages ------------------------------------------------------------------

extern "C" int caldb_pvt_NotifyCalPropsWanted(DB_SUBSYSTEM* r, int kind) {
  r = Rec(r);
  // The range test has to come before kind is used as an index into abEnsMsg.
  return r != nullptr && kind >= CALDB_ENS_CREATECAL && kind <= CALDB_ENS_DELETECAL && r->abEnsMsg[kind] != 0;
}

extern "C" void caldb_pvt_NotifyCalProps(DB_SUBSYSTEM* r, const char* calid, int kind) {
  r = Rec(r);
  // A null record is never wanted, so r can be used below without another test.
  if (!caldb_pvt_NotifyCalPropsWanted(r, kind) || !caldb_ens_Publishing(r)) return;
  // Only lack of memory is logged here; a publisher lost since the test above passes silently.
  if (caldb_local_QueueCalPropsEnsMessage(r, calid, r->apsEnsUrl[kind], r->apsEnsContentType[kind]) ==
      CALDB_ERR_NOMEM)
    caldb_Log(3, CALDB_LOCAL_NAME("QueueCalPropsEnsMessage") ": caldb_ens_NewMessage failed\n");
}

// ---- Publisher thread --------------------------------------------------------------------

extern "C" int caldb_ens_Init(EnsContext* ctx);
extern "C" void caldb_ens_InitialQueueCB(void* context, int error, publisher_t* publisher);
extern "C" void caldb_ens_ProcessQueue(void* context, int result);

extern "C" int caldb_ens_Init(EnsContext* ctx) {
  // A configured size of zero or less falls back to 10000.
  int size = config_get_int(Config(), "caldb.berkeleydb.ensmsg.qsize", 10000);
  // Messages left in the queue own their URL and body: they are released whole.
  mq_t* queue = mq_new(size > 0 ? size : 10000, ReleaseQueued);
  // The new queue becomes visible to writers under the exclusive hold, matching their shared one.
  std::unique_lock<std::shared_mutex> hold(g_queue_lock);
  ctx->r->pEnsQueue = queue;
  return 0;
}

// Both the first step and the completion callback of publishing: it releases the message just
// sent, waits for the next and hands it to publish_a, whose completion calls it again. One message
// at a time is in flight, so they go out in the order they were dequeued.
extern "C" void caldb_ens_ProcessQueue(void* context, int result) {
  auto* ctx = static_cast<EnsContext*>(context);
  DB_SUBSYSTEM* r = ctx->r;
  caldb_ens_DeleteMessage(ctx->current);
  ctx->current = nullptr;
  // A positive result loses just that message and publishing goes on; a negative one ends it for
  // this connection.
  if (result != 0) {
    caldb_Log(3, "caldb_ens_ProcessQueue: publish_a returned %d\n", result);
    if (result < 0) {
      EndPublishing(ctx);
      return;
    }
  }
  // Read without the lock because the publisher thread itself is the one that sets and deletes
  // this pointer.
  auto* queue = static_cast<mq_t*>(r->pEnsQueue);
  for (;;) {
    auto* m = static_cast<caldb_ens_message*>(mq_dequeue(queue, gtiQTimeout));
    // Tested after the wait, so a stop request is noticed after one timeout at the latest. A
    // message that arrived meanwhile has already left the queue and must be released here.
    if (__atomic_load_n(&r->bStopThreads, __ATOMIC_SEQ_CST) || Abandoned(ctx)) {
      caldb_ens_DeleteMessage(m);
      EndPublishing(ctx);
      return;
    }
    // The wait ran out with nothing queued; go round again to re-read the stop flags.
    if (m == nullptr) continue;
    ctx->current = m;
    // The url and body must outlive this call, which is why the message was stored in current
    // first. Returning gives control back to the dispatcher until the completion arrives.
    publish_a(ctx->publisher, m->url, m->body, m->length, caldb_ens_ProcessQueue, nullptr, ctx, 0);
    return;
  }
}

// Handles the outcome of the connection attempt and also its later loss; the error branch
// therefore copes with a publisher and a current message that may or may not exist.
extern "C" void caldb_ens_InitialQueueCB(void* context, int error, publisher_t* publisher) {
  auto* ctx = static_cast<EnsContext*>(context);
  DB_SUBSYSTEM* r = ctx->r;
  if (error != 0 || publisher == nullptr) {
    caldb_Log(3, "caldb_ens_InitialQueueCB: ens session was closed. Bailing...\n");
    caldb_ens_DeleteMessage(ctx->current);
    ctx->current = nullptr;
    // A connection that was up is lost: its handle is still ours to delete.
    if (publisher != nullptr && ctx->publisher == nullptr) publisher_delete(publisher);
    EndPublishing(ctx);
    SetLink(ctx, Link::kDown);
    return;
  }
  // The opener has given up or the record is closing, so the late connection is dropped before
  // iEnsResult or the thread count is touched.
  if (Abandoned(ctx)) {
    publisher_delete(publisher);
    pas_shutdown(ctx->dispatcher);
    SetLink(ctx, Link::kDown);
    return;
  }
  ctx->publisher = publisher;
  __atomic_add_fetch(&r->iThreadCount, 1, __ATOMIC_SEQ_CST);
  // Remembers the increment, so the thread's exit lowers the count only if it was raised.
  ctx->counted = true;
  // Set once the publisher is stored: from here on writers queue messages.
  __atomic_store_n(&r->iEnsResult, 1, __ATOMIC_SEQ_CST);
  // Must precede the call below, which may sit waiting for a first message while caldb_ens_Start
  // is still waiting for the link.
  SetLink(ctx, Link::kUp);
  caldb_ens_ProcessQueue(ctx, 0);
}

// Sets up queue and dispatcher, runs the callbacks inside pas_dispatch, then takes everything
// down. Failed setups fall through to the same teardown, so the opener is still told.
extern "C" void caldb_ens_ThreadMain(void* arg) {
  auto* r = static_cast<DB_SUBSYSTEM*>(arg);
  EnsContext* ctx = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_contexts_lock);
    auto it = Contexts().find(r);
    if (it != Contexts().end()) ctx = it->second;
  }
  if (ctx == nullptr) {
    caldb_Log(3, "caldb_ens_ThreadMain: could not allocate an ENS Context\n");
    return;
  }
  const char* host = config_get_string(Config(), "service.ens.host", "localhost");
  auto port = static_cast<unsigned short>(config_get_int(Config(), "service.ens.port", 57997));
  std::string host_copy = host != nullptr ? host : "localhost";
  // The queue has to exist before the connection is requested, because the connect callback starts
  // dequeuing at once.
  caldb_ens_Init(ctx);
  ctx->dispatcher = pas_dispatcher_new(nullptr);
  r->pEnsDispatcher = ctx->dispatcher;
  if (ctx->dispatcher == nullptr || r->pEnsQueue == nullptr) {
    caldb_Log(3, "caldb_ens_ThreadMain: could not allocate new dispatcher\n");
  } else if (publisher_new_a(ctx->dispatcher, nullptr, host_copy.c_str(), port,
                             caldb_ens_InitialQueueCB, ctx) == 0) {
    pas_dispatch(ctx->dispatcher);
  }
  // The dispatcher goes first, so no callback can run while the queue and the current message are
  // released.
  if (ctx->dispatcher != nullptr) pas_dispatcher_delete(ctx->dispatcher);
  ctx->dispatcher = nullptr;
  r->pEnsDispatcher = nullptr;
  {
    std::unique_lock<std::shared_mutex> hold(g_queue_lock);
    // Waits for writers inside an enqueue, then releases the queue with any messages left in it;
    // later writers find a null pointer and get 1.
    if (r->pEnsQueue != nullptr) mq_delete(static_cast<mq_t*>(r->pEnsQueue));
    r->pEnsQueue = nullptr;
  }
  caldb_ens_DeleteMessage(ctx->current);
  ctx->current = nullptr;
  if (ctx->counted) __atomic_sub_fetch(&r->iThreadCount, 1, __ATOMIC_SEQ_CST);
  ctx->counted = false;
  // Wakes the opener on paths where no callback ran, such as a failed dispatcher or connection
  // request; repeating kDown is harmless.
  SetLink(ctx, Link::kDown);
}

// The record must not be null. Only the kinds listed here count: enabling some other kind alone
// gives 0.
extern "C" int caldb_ens_Wanted(const DB_SUBSYSTEM* r) {
  static const int kStarting[] = {CALDB_ENS_CREATEEVENT, CALDB_ENS_DELETEEVENT, CALDB_ENS_MODIFYEVENT,
                                  CALDB_ENS_CREATETODO,  CALDB_ENS_DELETETODO,  CALDB_ENS_MODIFYTODO,
                                  CALDB_ENS_CREATECAL,   CALDB_ENS_MODIFYCAL,   CALDB_ENS_DELETECAL};
  for (int kind : kStarting)
    if (r->abEnsMsg[kind]) return 1;
  return 0;
}

// Returns -1 only when the thread cannot be created. A missing context, a refused connection or a
// slow broker gives 0, and the record works without notifications.
extern "C" int caldb_ens_Start(DB_SUBSYSTEM* r) {
  auto* ctx = new (std::nothrow) EnsContext();
  if (ctx == nullptr) {
    caldb_Log(3, "caldb_ens_ThreadMain: could not allocate an ENS Context\n");
    return 0;
  }
  ctx->r = r;
  {
    // Registered before the thread starts, since the thread looks itself up here first.
    std::lock_guard<std::mutex> hold(g_contexts_lock);
    Contexts()[r] = ctx;
  }
  if (thread_new(caldb_ens_ThreadMain, r, 0, &ctx->thread) != 0) {
    caldb_Log(2, "failed to create thread (NSPR error %d)\n", static_cast<int>(PR_GetError()));
    std::lock_guard<std::mutex> hold(g_contexts_lock);
    Contexts().erase(r);
    delete ctx;
    return -1;
  }
  // The broker's answer is bounded by the client's connect time; past that (and a
  // margin) the record runs without notifications.
  std::unique_lock<std::mutex> hold(ctx->lock);
  // The predicate also covers an answer that came before the wait began, and wake-ups without a
  // change of state.
  bool answered = ctx->changed.wait_for(hold, std::chrono::milliseconds(TIDINGS_CONNECT_MS + 1000),
                                        [ctx] { return ctx->link != Link::kConnecting; });
  if (!answered) {
    // Set under the lock that Abandoned takes, so a connection arriving later is dropped. The
    // context stays registered, and caldb_ens_Stop still joins the thread.
    ctx->abandon = true;
    caldb_Log(3, CALDB_PVT_NAME("OpenDBInstance") ": the notification broker did not answer in time; "
                 "change notifications are off\n");
  }
  return 0;
}

// Does nothing for a record without a context. Taking the entry out of the map first makes a
// repeated call return early.
extern "C" void caldb_ens_Stop(DB_SUBSYSTEM* r) {
  EnsContext* ctx = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_contexts_lock);
    auto it = Contexts().find(r);
    if (it == Contexts().end()) return;
    ctx = it->second;
    Contexts().erase(it);
  }
  {
    std::lock_guard<std::mutex> hold(ctx->lock);
    ctx->abandon = true;
  }
  // The thread uses the context up to its last step, so it is deleted only after the join, which
  // can last until a queue wait runs out.
  thread_join(ctx->thread);
  delete ctx;
}
