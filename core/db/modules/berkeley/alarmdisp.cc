// The alarm dispatcher: one thread per environment that takes due alarms from the
// head of the alarm queue and hands them to the edition's delivery
// (caldb_pvt_DispatchAlarm), which mails them or publishes them as notifications; the
// completions of those publications; the connection to the broker; start and stop.

#include <prerror.h>
#include <prinrval.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <new>

#include "alarms.h"
#include "alarmwork.h"
#include "caldb.h"
#include "compstore.h"
#include "config.h"
#include "smtp.h"
#include "strarray.h"

namespace {

// Runs the alarm queue on a thread of its own, handling one alarm at a time. The start call
// creates the shared AlarmDispatch and waits until the thread reports that it is up or has ended.
// The thread builds a dispatcher and one worker, connects to the broker or prepares mail, and sits
// in the dispatch loop, where a timer polls the queue head. A due alarm stays in the worker until
// its delivery or publish callback releases it and arms the next poll. Stopping sets a flag that
// the next poll sees; the loop then unwinds, and the stopping caller joins the thread and frees
// the context.
config_cache* Config() { return config_getdefaultcache(); }

// Recipients of one alarm mail, and the length of one address.
constexpr unsigned kMaxRecipients = 100;
constexpr size_t kMaxAddress = 320;

using namespace zrledger;

AlarmDispatch* Context(DB_SUBSYSTEM* r) { return static_cast<AlarmDispatch*>(r->pAlarmDispatch); }
// Read atomically because another thread sets the flag while the dispatcher runs.
bool Stopping(AlarmDispatch* ctx) { return __atomic_load_n(&ctx->stop, __ATOMIC_SEQ_CST) != 0; }

const char* KindName(const CALDB_VALARM* a) { return a->kind == CALDB_COMP_ALARM_EVENT ? "Event" : "ToDo"; }
const char* CalName(const CALDB_CALPROPS* cal, const CALDB_COMPONENT* c) {
  if (cal != nullptr && cal->calid != nullptr) return cal->calid;
  return c != nullptr && c->calid != nullptr ? c->calid : "<null>";
}
const char* Text(const char* s) { return s != nullptr ? s : ""; }

// Milliseconds until the wall clock reaches second t (0 when it has).
long MillisUntil(int32_t t) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Widened before the multiplication, as present-day seconds times 1000 overflow 32 bits. With t
  // = 100 and the clock at 98.2504, this gives 100000 - 98250 = 1750. Dropping the fraction of a
  // millisecond from the current time rounds the wait up, so it does not end before second t.
  long long ms = static_cast<long long>(t) * 1000 - (static_cast<long long>(now.tv_sec) * 1000 +
                                                     now.tv_nsec / 1000000);
  return ms > 0 ? static_cast<long>(ms) : 0;
}

// The recipients as mail addresses: at most kMaxRecipients, each bounded and free of
// control characters (a CR or LF would add lines to the mail's header).
array_t* SafeRecipients(const CALDB_VALARM* a) {
  array_t* out = strarray_new();
  if (out == nullptr) return nullptr;
  for (unsigned i = 0; i < array_count(a->recipients); i++) {
    const char* to = strarray_elementat(a->recipients, i);
    if (to == nullptr) continue;
    size_t n = strlen(to);
    // Short-circuits: an empty or overlong address is refused before it is searched, and the
    // character loop below does not run for it. 320 bytes pass, 321 do not.
    bool ok = n > 0 && n <= kMaxAddress && strchr(to, '@') != nullptr;
    for (size_t j = 0; ok && j < n; j++)
      if (static_cast<unsigned char>(to[j]) < 0x20 || to[j] == 0x7f) ok = false;
    if (!ok) {
      caldb_Log(4, CALDB_PVT_NAME("DispatchAlarm") ": recipient refused for alarm %s\n", Text(a->alarmid));
      continue;
    }
    // Checked after validation, so refused addresses do not use up the limit, and the message
    // appears only when a further acceptable address exists.
    if (array_count(out) >= kMaxRecipients) {
      caldb_Log(4, CALDB_PVT_NAME("DispatchAlarm") ": more than %u recipients for alarm %s; the rest are not mailed\n",
                kMaxRecipients, Text(a->alarmid));
      break;
    }
    strarray_append(out, to);
  }
  return out;
}

int UpdateStatus(AlarmWorker* w) { return caldb_UpdateAlarmDeliveryStatus(w, 0); }

}  // namespace

namespace zrledger {

// Lets go of everything the worker holds for one alarm. The alarm pointer is only cleared, not
// freed, as it goes with the component. It also runs when comp and cal were released earlier or no
// message was built, so the release calls must leave their pointers null and accept null.
void FreeInHand(AlarmWorker* w) {
  caldb_FreeComponent(&w->comp);
  caldb_FreeCalProps(&w->cal);
  w->alarm = nullptr;
  caldb_ens_DeleteMessage(w->message);
  w->message = nullptr;
}

// Needs the component and the alarm still in hand, so it has to come before FreeInHand; after that
// it does nothing. The alarm's kind decides which component type is named to the queue.
void RemoveFromQueue(AlarmWorker* w) {
  if (w->comp == nullptr || w->alarm == nullptr) return;
  int type = w->alarm->kind == CALDB_COMP_ALARM_EVENT ? CALDB_COMP_EVENT : CALDB_COMP_TODO;
  caldb_pvt_DeleteFromAlarmQueue(w->ctx->r, w->comp, type, w->alarm->alarmid, nullptr, &w->hash);
}

void LogRemoval(const char* format, AlarmWorker* w) {
  caldb_Log(7, format, CalName(w->cal, w->comp), KindName(w->alarm), Text(w->comp->uid),
            Text(w->alarm->alarmid));
}

// A value of 0 or less turns off recording: a failed reliable publication is then removed from the
// queue like a successful one.
int32_t RetryTime() { return config_get_int(Config(), "caldb.berkeleydb.alarmretrytime", 300); }

// Arms a single timer. Each path that finishes with an alarm has to end here or in a shutdown of
// the dispatcher, or the queue is not read again.
void Poll(AlarmWorker* w, long ms) { GDisp_Timer(w->group, ms, caldb_AlarmDispatchThreadWork, w); }

// A reliable publication with its finishing callback in the acknowledgement slot, or
// in the completion slot with no wait for an acknowledgement (the broker client gives
// it the same outcome either way).
void PublishReliably(AlarmWorker* w, publish_cb_t done, bool as_ack) {
  publish_a(w->publisher, w->message->url, w->message->body, w->message->length,
            as_ack ? nullptr : done, as_ack ? done : nullptr, w, w->ctx->ack_ms);
}

// On false nothing was published and no callback will come, so the caller has to carry on itself.
// On true the component and alarm stay in hand, because the callback records a failure on them or
// removes them from the queue.
bool PublishBinary(AlarmWorker* w, bool as_ack) {
  const char* url = w->ctx->binary_url.c_str();
  w->message = caldb_ens_NewMessage(w->comp->calid, url, w->comp, w->alarm, nullptr);
  if (w->message == nullptr) return false;
  caldb_Log(7, "publishing alarm : (%d bytes) %s\n", static_cast<int>(w->message->length), url);
  PublishReliably(w, caldb_AlarmEnsPublishCallback, as_ack);
  return true;
}

// Expects the message to be in the worker already. A reliable publication keeps the alarm in hand
// for its callback.
void PublishFormatted(AlarmWorker* w, const char* url, bool reliable, bool as_ack) {
  caldb_Log(7, "publishing alarm : (%d bytes) %s\n", static_cast<int>(w->message->length), url);
  if (reliable) {
    PublishReliably(w, caldb_AlarmEnsFormattedRENLPublishCallback, as_ack);
    return;
  }
  // The plain publication needs only the message. The rest is released before the publish, because
  // from then on the worker belongs to the callback, which frees what remains and polls again.
  caldb_FreeComponent(&w->comp);
  caldb_FreeCalProps(&w->cal);
  w->alarm = nullptr;
  publish_a(w->publisher, w->message->url, w->message->body, w->message->length,
            caldb_AlarmEnsFormattedPublishCallback, nullptr, w, 0);
}

int SendMail(AlarmWorker* w) {
  // A shallow copy, so the checked recipient list replaces the original for the mail alone and the
  // stored alarm keeps its own. The other pointers are shared, which is why only the list is freed
  // below.
  CALDB_VALARM copy = *w->alarm;
  copy.recipients = SafeRecipients(w->alarm);
  int rc = w->alarm->kind == CALDB_COMP_ALARM_EVENT
               ? smtp_SendEmailAlarm(reinterpret_cast<CALDB_VEVENT*>(w->comp), &copy)
               : smtp_SendEmailToDoAlarm(reinterpret_cast<CALDB_VTODO*>(w->comp), &copy);
  if (copy.recipients != nullptr) strarray_free_and_destroy(&copy.recipients);
  return rc;
}

}  // namespace zrledger

// ---- Delivery -----------------------------------------------------------------------------

extern "C" int caldb_pvt_AlarmDeliveryStatus(const CALDB_VALARM* a) {
  // The low 16 bits are read as a signed number, so negative results survive: 0xffff comes back as
  // -1.
  return static_cast<int16_t>(a->storeflags & 0xffff);
}

extern "C" void caldb_pvt_SetAlarmDeliveryStatus(CALDB_VALARM* a, int status) {
  // Keeps the upper half, which holds other flags. Storing -1 into 0x00030000 gives 0x0003ffff.
  // The status must fit in 16 signed bits to read back unchanged.
  a->storeflags = static_cast<int32_t>((static_cast<uint32_t>(a->storeflags) & 0xffff0000u) |
                                       (static_cast<uint32_t>(status) & 0xffffu));
}


// Writes the component in hand back to the store, and with it the status just set on its alarm.
// The calendar is read afresh from the stored hash into a local, so the one in the worker is
// untouched.
extern "C" int caldb_UpdateAlarmDeliveryStatus(void* worker, int) {
  auto* w = static_cast<AlarmWorker*>(worker);
  CALDB_CALPROPS* cal = nullptr;
  int rc = caldb_ReadCalPropsFromIDHash(w->ctx->r, w->hash.calidhash, &cal);
  if (rc != 0) return rc;
  memcpy(cal->calidhash, w->hash.calidhash, sizeof cal->calidhash);
  cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
  rc = caldb_pvt_WriteComponent(w->ctx->r, cal, w->comp, 0, nullptr);
  // An edition whose write marks the calendar's properties for a write-back at their
  // release: these were only read for the write.
#ifdef CALDB_CALPROPS_WRITEBACK
  cal->storeflags = static_cast<uint8_t>(cal->storeflags & ~CALDB_CALPROPS_WRITEBACK);
#endif
  caldb_FreeCalProps(&cal);
  return rc;
}

extern "C" int caldb_pvt_EnsureLangForComp(CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                                           caldb_alarm_callback callback) {
  // The sources are tried in order: the component's own language, the calendar's, then the primary
  // owner's through the callback. When none is available the result is still 0 and the language
  // stays null.
  if (c == nullptr || c->language != nullptr || cal == nullptr) return 0;
  if (cal->language != nullptr) {
    c->language = strdup(cal->language);
    return 0;
  }
  if (cal->primaryowner == nullptr || callback == nullptr) return 0;
  CALDB_EXTERNAL_INFO_QUERY q;
  // Zeroing leaves pResult null, so the free on the failure path is harmless when the callback set
  // nothing.
  memset(&q, 0, sizeof q);
  q.iQueryKind = CALDB_INFO_LANGUAGE;
  q.pUserID = cal->primaryowner;
  int rc = callback(&q);
  if (rc != 0) {
    free(q.pResult);
    return rc;
  }
  // The result string changes hands here and is not freed; the component owns it from now on.
  c->language = q.pResult;
  return 0;
}

// Steps 1 and 2 of a reliable publish's completion: the failure recorded on the
// alarm (true: the rewrite decided, nothing more to do), or the alarm removed.
static bool RecordOrRemove(AlarmWorker* w, int result, const char* failed, const char* ok,
                           const char* removing) {
  if (result != 0 && RetryTime() > 0) {
    // Must precede UpdateStatus, which stores whatever the alarm holds at that moment.
    caldb_pvt_SetAlarmDeliveryStatus(w->alarm, result);
    caldb_Log(3, failed, result);
    // Once the rewrite succeeds the worker is emptied and the next poll armed, so a caller that
    // gets true must return without touching it. If the rewrite fails, control falls through to
    // the removal, and the alarm does not stay at the head of the queue.
    if (UpdateStatus(w) == 0) {
      FreeInHand(w);
      Poll(w, 0);
      return true;
    }
    caldb_Log(3, "caldb_UpdateAlarmDeliveryStatus failed for alarm %s\n", Text(w->alarm->alarmid));
  } else if (result == 0 && ok != nullptr) {
    caldb_Log(7, "%s", ok);
  }
  LogRemoval(removing, w);
  RemoveFromQueue(w);
  return false;
}

extern "C" void caldb_AlarmEnsPublishCallback(void* worker, int result) {
  auto* w = static_cast<AlarmWorker*>(worker);
  // First of two publications: when the binary one is settled and the alarm is off the queue, a
  // formatted one may follow for the same alarm.
  if (RecordOrRemove(w, result,
                     "caldb_AlarmEnsPublishCallback - caldb.serveralarms.binary.url - Alarm publish failed: return code from heraldd = %d\n",
                     "caldb_AlarmEnsPublishCallback - caldb.serveralarms.binary.url - Alarm successfully published\n",
                     "caldb_AlarmEnsPublishCallback: removing alarm from queue calid=%s, %s uid=%s, alarmuid=%s\n"))
    return;
  const char* url = config_get_string(Config(), "caldb.serveralarms.url", nullptr);
  // Tests the status held by the alarm, not the result of this call. After a failure whose rewrite
  // also failed the status is non-zero, and the formatted publication is left out.
  if (caldb_pvt_AlarmDeliveryStatus(w->alarm) == 0 && url != nullptr) {
    const char* type = config_get_string(Config(), "caldb.serveralarms.contenttype", "text/xml");
    // The worker has room for one message, so the binary one goes before the formatted one takes
    // its place. If the new one cannot be built, the pointer is null and the code below just
    // cleans up and polls.
    caldb_ens_DeleteMessage(w->message);
    w->message = caldb_ens_NewMessage(w->comp->calid, url, w->comp, w->alarm, type);
    if (w->message != nullptr) {
      caldb_Log(7, "publishing alarm : (%d bytes) %s\n", static_cast<int>(w->message->length), url);
      caldb_Log(7, "caldb_AlarmEnsPublishCallback(Formatted) - caldb.serveralarms.contenttype - alarm contenttype : %s\n",
                type);
      caldb_FreeComponent(&w->comp);
      caldb_FreeCalProps(&w->cal);
      w->alarm = nullptr;
      publish_a(w->publisher, w->message->url, w->message->body, w->message->length,
                caldb_AlarmEnsFormattedPublishCallback, nullptr, w, 0);
      // No poll here: the callback of the publication just started arms it.
      return;
    }
  }
  FreeInHand(w);
  Poll(w, 0);
}

extern "C" void caldb_AlarmEnsFormattedPublishCallback(void* worker, int result) {
  auto* w = static_cast<AlarmWorker*>(worker);
  // A failure is only logged. The component was released before the publish, so there is nothing
  // left to record a status on.
  if (result != 0) caldb_Log(3, "Formatted alarm publish failed: return code from heraldd = %d\n", result);
  FreeInHand(w);
  Poll(w, 0);
}

extern "C" void caldb_AlarmEnsFormattedRENLPublishCallback(void* worker, int result) {
  auto* w = static_cast<AlarmWorker*>(worker);
  // Settles the alarm as the binary callback does, but no second publication follows.
  if (RecordOrRemove(w, result, "RENL formatted alarm publish failed: return code from heraldd = %d\n",
                     "RENL formatted alarm successfully published\n",
                     "caldb_AlarmEnsFormattedRENLPublishCallback: removing alarm from queue calid=%s, %s uid=%s, alarmuid=%s\n"))
    return;
  FreeInHand(w);
  Poll(w, 0);
}

// ---- Polling -------------------------------------------------------------------------------

extern "C" void caldb_AlarmDispatchThreadWork(void* worker) {
  auto* w = static_cast<AlarmWorker*>(worker);
  AlarmDispatch* ctx = w->ctx;
  // The flag is looked at here, between alarms, so a delivery under way is finished first. The
  // publisher is cleared after deletion so that the thread does not delete it again once the loop
  // has returned.
  if (Stopping(ctx)) {
    if (w->publisher != nullptr) publisher_delete(w->publisher);
    w->publisher = nullptr;
    GDispCx_Shutdown(ctx->cx);
    return;
  }
  int32_t queued = 0;
  int rc = caldb_GetNextAlarmFromQueue(ctx->r, &w->cal, &w->comp, &w->alarm, &w->hash, &queued);
  if (rc == 0 && w->comp != nullptr) {
    if (time(nullptr) >= queued) {
      caldb_Log(7, "dispatching alarm\n");
      // From here the delivery owns the worker. It is given this function to continue with, so no
      // timer is armed on this path.
      caldb_pvt_DispatchAlarm(caldb_AlarmDispatchThreadWork, w);
      return;
    }
    // An alarm that is not yet due is dropped and read again later, as another may have moved
    // ahead of it in the queue meanwhile.
    FreeInHand(w);
    // Read again every two seconds, and at the second the head falls due.
    long until = MillisUntil(queued);
    // Takes the shorter wait: a head due in 700 ms is read again after 700 ms, one due in an hour
    // after the usual interval.
    Poll(w, until < kAlarmPollMs ? until : kAlarmPollMs);
    return;
  }
  // An empty queue and a failed read are treated alike: wait one full interval and try again.
  FreeInHand(w);
  Poll(w, kAlarmPollMs);
}

// ---- Connecting ---------------------------------------------------------------------------

namespace {

void MarkStarted(AlarmDispatch* ctx) {
  std::lock_guard<std::mutex> hold(ctx->lock);
  // Takes effect once per start; after a reconnection it changes nothing. The lock pairs with the
  // wait in the start call, so the wake-up cannot slip in between its check and its sleep.
  if (!ctx->started) {
    ctx->started = true;
    if (__atomic_load_n(&ctx->r->iAlarmThreadCount, __ATOMIC_SEQ_CST) < 1)
      __atomic_store_n(&ctx->r->iAlarmThreadCount, 1, __ATOMIC_SEQ_CST);
    ctx->cond.notify_all();
  }
}

}  // namespace

extern "C" void caldb_AlarmEnsRenlSetup(void* worker, int error, renl_t* renl) {
  auto* w = static_cast<AlarmWorker*>(worker);
  AlarmDispatch* ctx = w->ctx;
  if (error != 0 || renl == nullptr) {
    caldb_Log(3, "renl_create_publisher failed\n");
    if (w->publisher != nullptr) publisher_delete(w->publisher);
    w->publisher = nullptr;
    GDispCx_Shutdown(ctx->cx);
    return;
  }
  MarkStarted(ctx);
  // A working connection clears the count, so the retry limits measure from the latest loss and
  // not from the start.
  ctx->reconnects = 0;
  caldb_AlarmDispatchThreadWork(w);
  caldb_Log(7, "renl_create_publisher succeded\n");
}

extern "C" void caldb_AlarmEnsOpenCallBack(void* worker, int error, publisher_t* publisher) {
  auto* w = static_cast<AlarmWorker*>(worker);
  AlarmDispatch* ctx = w->ctx;
  if (error != 0 || publisher == nullptr) {
    caldb_Log(3, "publisher_new failed\n");
    // A connection that was up and is lost: the handle is still to be deleted.
    if (publisher != nullptr) publisher_delete(publisher);
    w->publisher = nullptr;
    GDispCx_Shutdown(ctx->cx);
    return;
  }
  w->publisher = publisher;
  if (renl_create_publisher(publisher, "zrAlarm", nullptr, caldb_AlarmEnsRenlSetup, w) != 0) {
    // An immediate refusal goes through the same callback as a later one, so both delete the
    // publisher and end the loop in one place.
    caldb_AlarmEnsRenlSetup(w, -1, nullptr);
    return;
  }
  caldb_Log(7, "publisher_new succeded\n");
}

// ---- Thread, start and stop -------------------------------------------------------------------

namespace {

// Sleeps seconds, waking early when the dispatcher is asked to stop.
void Nap(AlarmDispatch* ctx, int seconds) {
  // Sleeps in tenths of a second, so 3 seconds are 30 short sleeps and a stop request is noticed
  // within about 100 ms.
  for (int i = 0; i < seconds * 10 && !Stopping(ctx); i++) PR_Sleep(PR_MillisecondsToInterval(100));
}

// The thread's last act. It wakes a start call that is still waiting and lets the stop call go on
// to the join.
void Ended(AlarmDispatch* ctx) {
  __atomic_store_n(&ctx->r->iAlarmThreadCount, 0, __ATOMIC_SEQ_CST);
  std::lock_guard<std::mutex> hold(ctx->lock);
  ctx->ended = true;
  ctx->cond.notify_all();
}

}  // namespace

extern "C" void caldb_AlarmDispatchThreadMain(void* arg) {
  auto* r = static_cast<DB_SUBSYSTEM*>(arg);
  AlarmDispatch* ctx = Context(r);
  config_cache* c = Config();
  for (;;) {
    caldb_Log(7, "Alarm dispatch loop starting\n");
    // Each round builds its dispatcher, worker and group anew and tears them down before a retry,
    // so nothing of a lost connection is carried over except the counters in ctx.
    ctx->cx = GDispCx_New(config_get_int(c, "caldb.serveralarms.initthreads", 0),
                          config_get_int(c, "caldb.serveralarms.maxthreads", 10),
                          config_get_int(c, "caldb.serveralarms.stacksize", 65536));
    auto* w = new (std::nothrow) AlarmWorker();
    if (ctx->cx == nullptr || w == nullptr) {
      delete w;
      if (ctx->cx != nullptr) GDispCx_Delete(ctx->cx);
      ctx->cx = nullptr;
      break;
    }
    w->ctx = ctx;
    w->group = GDisp_New(ctx->cx);
    ctx->worker = w;
    bool loop = w->group != nullptr;
    if (loop && ctx->type == 2) {
      ctx->pas = pas_dispatcher_new(ctx->cx);
      if (ctx->pas == nullptr) {
        caldb_Log(3, "Failed to create ENS environment ... exiting ens dispatch thread\n");
        loop = false;
      } else {
        const char* host = config_get_string(c, "service.ens.host", "localhost");
        auto port = static_cast<unsigned short>(config_get_int(c, "service.ens.port", 57997));
        // Returns before the connection is made; the outcome arrives in caldb_AlarmEnsOpenCallBack
        // while the loop below runs.
        publisher_new_a(ctx->pas, nullptr, host != nullptr ? host : "localhost", port,
                        caldb_AlarmEnsOpenCallBack, w);
      }
    } else if (loop && ctx->type == 1) {
      smtp_Init();
      smtp_SetHost(ctx->host.c_str());
      smtp_SetPort(ctx->port);
      // Mail has no connection to wait for, so the start is reported at once and the first poll
      // goes through a timer.
      MarkStarted(ctx);
      Poll(w, 1);
    } else {
      // No dispatch type: there is nothing to do, and the start is reported failed.
      loop = false;
    }
    // Blocks until one of the callbacks shuts the dispatcher down, whether for a stop request or a
    // lost connection.
    if (loop) GDispCx_DispatchLoop(ctx->cx);
    caldb_Log(7, "Alarm dispatch loop exiting\n");
    if (w->group != nullptr) GDisp_Delete(w->group);
    if (ctx->type == 2) {
      // The callbacks clear the pointer when they delete the publisher, so it is still set only if
      // nobody has. The publisher goes before pas, and the dispatcher that pas was built on goes
      // last.
      if (w->publisher != nullptr) publisher_delete(w->publisher);
      w->publisher = nullptr;
      if (ctx->pas != nullptr) pas_dispatcher_delete(ctx->pas);
      ctx->pas = nullptr;
    } else if (ctx->type == 1 && loop) {
      smtp_Exit();
    }
    FreeInHand(w);
    delete w;
    ctx->worker = nullptr;
    GDispCx_Delete(ctx->cx);
    ctx->cx = nullptr;
    // Only the broker type is retried, and only if its loop actually ran.
    if (Stopping(ctx) || ctx->type != 2 || !loop) break;

    // The broker connection failed or was lost.
    int interval = config_get_int(c, "caldb.serveralarms.retryinterval", 0);
    int max_time = config_get_int(c, "caldb.serveralarms.maxretrytime", 0);
    int startup_time = config_get_int(c, "caldb.serveralarms.startupretrytime", 0);
    bool started;
    {
      std::lock_guard<std::mutex> hold(ctx->lock);
      started = ctx->started;
    }
    // An interval of 0 turns retrying off altogether; a startup time of 0 turns it off until the
    // first connection has succeeded.
    if (interval == 0 || (!started && startup_time == 0)) {
      caldb_Log(2, "Failure to contact ENS - exiting\n");
      break;
    }
    // Counts the waits, not the time spent connecting. With interval 10, startup time 30 and no
    // maximum, the values 0, 10, 20 and 30 lead to another try and 40 gives up. A negative maximum
    // means no limit, while 0 allows one retry. Before the first success both limits apply.
    long spent = static_cast<long>(ctx->reconnects) * interval;
    if ((!started && spent > startup_time) || (max_time >= 0 && spent > max_time)) {
      caldb_Log(2, "Too many failures while contacting ENS - exiting\n");
      break;
    }
    caldb_Log(3, "Failure to contact ENS - retrying in %d seconds\n", interval);
    ctx->reconnects++;
    Nap(ctx, interval);
    if (Stopping(ctx)) break;
  }
  Ended(ctx);
}

extern "C" int caldb_pvt_StopServerAlarmDispatch(DB_SUBSYSTEM* r) {
  if (r == nullptr) r = gpCalDB;
  AlarmDispatch* ctx = r != nullptr ? Context(r) : nullptr;
  if (ctx == nullptr) return 2;
  __atomic_store_n(&ctx->stop, 1, __ATOMIC_SEQ_CST);
  // Waits without a time limit, checking ten times a second and logging about once a second. A
  // delivery in progress can therefore hold up the caller.
  for (int i = 1;; i++) {
    {
      std::lock_guard<std::mutex> hold(ctx->lock);
      if (ctx->ended) break;
    }
    PR_Sleep(PR_MillisecondsToInterval(100));
    if (i % 10 == 0) caldb_Log(6, CALDB_PVT_NAME("StopServerAlarmDispatch") ": waiting for alarm thread to stop\n");
  }
  // The thread may still be releasing the lock inside ctx when ended is seen, so it has to be
  // joined before ctx is deleted.
  thread_join(ctx->thread);
  __atomic_store_n(&r->iAlarmThreadCount, 0, __ATOMIC_SEQ_CST);
  r->pAlarmDispatch = nullptr;
  delete ctx;
  return 0;
}

extern "C" int caldb_pvt_StartServerAlarmDispatch(DB_SUBSYSTEM* r, const char* host, uint32_t port,
                                                  caldb_alarm_callback callback) {
  caldb_Log(7, CALDB_PVT_NAME("StartServerAlarmDispatch") ": alarm dispatcher starting\n");
  if (r == nullptr) r = gpCalDB;
  // The host is required for every dispatch type. The results differ: 3 for a missing host, 2 for
  // a dispatcher already running, 1 for the other failures.
  if (host == nullptr || host[0] == '\0') return 3;
  if (r == nullptr) return 1;
  if (__atomic_load_n(&r->iAlarmThreadCount, __ATOMIC_SEQ_CST) > 0) return 2;
  // A dispatcher that gave up on its own is finished off first.
  if (Context(r) != nullptr) caldb_pvt_StopServerAlarmDispatch(r);
  auto* ctx = new (std::nothrow) AlarmDispatch();
  if (ctx == nullptr) return 1;
  ctx->r = r;
  ctx->host = host;
  ctx->port = static_cast<int>(port);
  ctx->callback = callback;
  ctx->type = r->iAlarmDispatchType;
  int ack = config_get_int(Config(), "caldb.serveralarms.acktimeout", 30);
  // Seconds become milliseconds, so 30 gives 30000; zero and negative settings give 0.
  ctx->ack_ms = ack > 0 ? static_cast<unsigned>(ack) * 1000u : 0u;
  ctx->binary_url = config_get_string(Config(), "caldb.serveralarms.binary.url", "enp:///ovk/alarm");
  // Set before the thread is created, because the thread finds its context through r.
  r->pAlarmDispatch = ctx;
  if (thread_new(caldb_AlarmDispatchThreadMain, r, 0, &ctx->thread) != 0) {
    caldb_Log(2, "failed to create thread (NSPR error %d)\n", static_cast<int>(PR_GetError()));
    r->pAlarmDispatch = nullptr;
    delete ctx;
    return 1;
  }
  // Allows ten seconds beyond the configured startup retries: a setting of 60 waits up to 70.
  int wait_s = config_get_int(Config(), "caldb.serveralarms.startupretrytime", 0) + 10;
  bool started;
  {
    std::unique_lock<std::mutex> hold(ctx->lock);
    // The condition is checked before sleeping and after each wake-up, so a thread that was
    // quicker than this call is not missed. An early end also stops the wait.
    ctx->cond.wait_for(hold, std::chrono::seconds(wait_s), [ctx] { return ctx->started || ctx->ended; });
    started = ctx->started;
  }
  // Covers both a timeout and a thread that gave up. The lock is released by now, which matters
  // because the stop call takes it and then deletes ctx.
  if (!started) {
    caldb_Log(2, CALDB_PVT_NAME("StartServerAlarmDispatch") ": failed to start alarm dispatcher\n");
    caldb_pvt_StopServerAlarmDispatch(r);
    return 1;
  }
  caldb_Log(7, CALDB_PVT_NAME("StartServerAlarmDispatch") ": alarm dispatcher started\n");
  return 0;
}
