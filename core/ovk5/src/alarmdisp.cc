// Format-5 alarm dispatch: one thread per environment, started on request, takes the
// head of the alarm queue each time its timer fires and mails the alarm or publishes
// it as an event notification when it is due.

#include <prinrval.h>
#include <prmon.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>

#include "caldb.h"
#include "compstore.h"
#include "config.h"
#include "dbnotify.h"
#include "internal/txnrule.h"
#include "nimbleio.h"
#include "ovk5.h"
#include "ovk5alarm.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "smtp.h"
#include "tidings.h"
#include "torvo.h"

namespace {

config_cache* Config() { return config_getdefaultcache(); }

constexpr long kPollMs = 2000;
constexpr int kDispatchSmtp = 1;
constexpr int kDispatchEns = 2;

struct AlarmDispatch;

// The alarm in hand and the connection of the dispatcher.
struct AlarmWorker {
  publisher_t* publisher = nullptr;
  GDisp* group = nullptr;
  CALDB_CALPROPS* cal = nullptr;
  CALDB_COMPONENT* comp = nullptr;
  CALDB_VALARM* alarm = nullptr;
  CALDB_COMP_HASH hash;
  caldb_ens_message* message = nullptr;
  AlarmDispatch* ctx = nullptr;
};

struct AlarmDispatch {
  pas_dispatcher_t* pas = nullptr;
  GDispCx* cx = nullptr;
  DB_SUBSYSTEM* r = nullptr;
  int port = 25;
  std::string host;
  std::mutex lock;
  std::condition_variable cond;
  bool started = false;
  bool ended = false;
  int stop = 0;  // atomic
  std::string binary_url;
  caldb_alarm_callback callback = nullptr;
  THREAD_HANDLE thread = nullptr;
  int type = 0;
};

AlarmDispatch* Context(DB_SUBSYSTEM* r) { return static_cast<AlarmDispatch*>(r->pAlarmDispatch); }
bool Stopping(AlarmDispatch* ctx) { return __atomic_load_n(&ctx->stop, __ATOMIC_SEQ_CST) != 0; }

const char* KindName(const CALDB_VALARM* a) { return a->kind == CALDB_COMP_ALARM_EVENT ? "Event" : "ToDo"; }
const char* Text(const char* s) { return s != nullptr ? s : ""; }
const char* CalName(const AlarmWorker* w) {
  if (w->comp != nullptr && w->comp->calid != nullptr) return w->comp->calid;
  return w->cal != nullptr && w->cal->calid != nullptr ? w->cal->calid : "<null>";
}

void FreeInHand(AlarmWorker* w) {
  caldb_FreeComponent(&w->comp);
  caldb_FreeCalProps(&w->cal);
  w->alarm = nullptr;
  caldb_ens_DeleteMessage(w->message);
  w->message = nullptr;
}

void RemoveFromQueue(AlarmWorker* w) {
  if (w->comp == nullptr || w->alarm == nullptr) return;
  const int type = w->alarm->kind == CALDB_COMP_ALARM_EVENT ? CALDB_COMP_EVENT : CALDB_COMP_TODO;
  ovk5_pvt_DeleteFromAlarmQueue(w->ctx->r, w->comp, type, w->alarm->alarmid, nullptr, &w->hash);
}

void LogRemoval(const char* format, AlarmWorker* w) {
  caldb_Log(7, format, CalName(w), KindName(w->alarm), Text(w->comp->uid), Text(w->alarm->alarmid));
}

void Arm(AlarmWorker* w, long ms) { GDisp_Timer(w->group, ms, caldb_AlarmDispatchThreadWork, w); }

// An alarm this dispatcher cannot handle stays in the queue; the dispatcher looks at
// the queue again after its polling interval.
void LeaveInQueue(AlarmWorker* w) {
  FreeInHand(w);
  Arm(w, kPollMs);
}

bool NewSchema() { return config_get_switch(Config(), "caldb.serveralarms.newschema", 1) != 0; }

int32_t RetryTime() { return config_get_int(Config(), "caldb.berkeleydb.alarmretrytime", 300); }

}  // namespace

extern "C" int caldb_ReadCalPropsFromIDHash(DB_SUBSYSTEM* r, const uint8_t digest[CALDB_HASH_SIZE],
                                            CALDB_CALPROPS** out) {
  *out = nullptr;
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  memcpy(k, digest, sizeof k);
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value = zrledger::MallocData();
  int rc = ovk5_pvt_DbCode(r->pCalPropsDB->get(r->pCalPropsDB, nullptr, &key, &value, 0));
  if (rc != 0) return rc;
  CALDB_CALPROPS* cal = nullptr;
  rc = ovk5_pvt_CreateCalProps(r, nullptr, &cal);
  if (rc == 0) rc = ovk5_pvt_DeserializeCalProps(cal, static_cast<const char*>(value.data), value.size, nullptr);
  free(value.data);
  if (rc != 0) {
    caldb_FreeCalProps(&cal);
    return rc;
  }
  memcpy(cal->calidhash, digest, sizeof cal->calidhash);
  cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
  *out = cal;
  return 0;
}

extern "C" int caldb_GetNextAlarmFromQueue(DB_SUBSYSTEM* r, CALDB_CALPROPS** cal_out,
                                           CALDB_COMPONENT** comp_out, CALDB_VALARM** alarm_out,
                                           CALDB_COMP_HASH* hash_out, int32_t* due_out) {
  if (r == nullptr) r = gpCalDB;
  caldb_Log(7, "caldb_GetNextAlarmFromQueue: entered\n");
  *comp_out = nullptr;
  *alarm_out = nullptr;
  DB* db = r->pAlarmsDB;
  DBC* cursor = nullptr;
  int rc = ovk5_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "caldb_GetNextAlarmFromQueue: pAlarmDB->cursor() returned %d\n", rc);
    return CALDB_ERR_NOMEM;
  }
  for (;;) {
    uint8_t k[CALDB_ALARM_KEY_SIZE];
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value = zrledger::MallocData();
    rc = ovk5_pvt_DbCode(cursor->get(cursor, &key, &value, DB_NEXT));
    if (rc != 0) {
      cursor->close(cursor);
      caldb_Log(7, "caldb_GetNextAlarmFromQueue: closing alarm queue cursor. Returning error=%d\n", rc);
      return rc;
    }
    const auto due = static_cast<int32_t>(zrledger::GetU32(k));
    CALDB_ALARMQUEUE_VALUE v;
    memset(&v, 0, sizeof v);
    int err = ovk5_pvt_DeserializeAlarmQueueEntry(&v, static_cast<const char*>(value.data), value.size);
    free(value.data);
    caldb_Log(7, "caldb_GetNextAlarmFromQueue: read alarm queue entry. deserialize error = %d\n", err);
    CALDB_COMPONENT* c = nullptr;
    CALDB_CALPROPS* cal = nullptr;
    CALDB_VALARM* alarm = nullptr;
    if (err == 0) {
      uint8_t ck[CALDB_COMP_KEY_SIZE];
      zrledger::ComponentKey(v.hash, ck);
      DBT comp_key = zrledger::UserKey(ck, sizeof ck);
      const int type = v.kind == CALDB_COMP_ALARM_EVENT ? CALDB_COMP_EVENT : CALDB_COMP_TODO;
      err = ovk5_pvt_ReadComponentCore(r, nullptr, type, &comp_key, nullptr, 0, nullptr, &c);
      if (err == 0) caldb_Log(7, "caldb_GetNextAlarmFromQueue: successfully read component core\n");
    }
    if (err == 0 && c->calid == nullptr) {
      err = caldb_ReadCalPropsFromIDHash(r, v.hash.calidhash, &cal);
      if (err == 0 && cal->calid != nullptr && (c->calid = strdup(cal->calid)) == nullptr) err = CALDB_ERR_NOMEM;
    }
    // The calendar's properties, for its disabled bit, when the component named it.
    if (err == 0 && cal == nullptr && caldb_ReadCalPropsFromIDHash(r, v.hash.calidhash, &cal) != 0)
      cal = nullptr;
    if (err == 0 && cal != nullptr && (cal->access & CALDB_CALPROPS_DISABLED) != 0) err = CALDB_DB_NOTFOUND;
    const char* examined = nullptr;
    for (unsigned i = 0; err == 0 && alarm == nullptr && i < array_count(c->alarms); i++) {
      auto* a = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i));
      if (a == nullptr) continue;
      examined = a->alarmid;
      if (a->alarmid != nullptr && v.alarmid != nullptr && strcmp(a->alarmid, v.alarmid) == 0 &&
          (NewSchema() || a->trigger == due))
        alarm = a;
    }
    if (err == 0 && alarm == nullptr) {
      caldb_Log(4, "Did not find event or alarm for alarm %s. Deleting the alarm.\n",
                examined != nullptr ? examined : "<no uid>");
      err = CALDB_DB_NOTFOUND;
    }
    if (err == 0) {
      cursor->close(cursor);
      memcpy(hash_out, &v.hash, sizeof *hash_out);
      ovk5_pvt_FreeAlarmQueueValue(&v);
      *comp_out = c;
      *alarm_out = alarm;
      *cal_out = cal;
      *due_out = due;
      return 0;
    }
    ovk5_pvt_FreeAlarmQueueValue(&v);
    caldb_FreeComponent(&c);
    caldb_FreeCalProps(&cal);
    caldb_Log(7, "caldb_GetNextAlarmFromQueue: error occurred (err=%d), removing this entry from the alarm queue\n",
              err);
    rc = ovk5::InOwnTransaction(r, r->pAlarmsMon, nullptr, [&](DB_TXN* t) {
      DBT gone = zrledger::UserKey(k, sizeof k);
      return ovk5_pvt_DbCode(db->del(db, t, &gone, 0));
    });
    if (rc != 0) {
      caldb_Log(3, "caldb_GetNextAlarmFromQueue: DB returned error %d\n", rc);
      if (rc == -30974 || rc == -30978) caldb_Log(3, "caldb_GetNextAlarmFromQueue: need to run:  tkstoreadm recover\n");
    }
    caldb_Log(7, "caldb_GetNextAlarmFromQueue: entry removed from the alarm queue. Will re-read new head of queue\n");
  }
}

extern "C" int caldb_UpdateAlarmDeliveryStatus(void* worker, int) {
  auto* w = static_cast<AlarmWorker*>(worker);
  CALDB_CALPROPS* cal = nullptr;
  int rc = caldb_ReadCalPropsFromIDHash(w->ctx->r, w->hash.calidhash, &cal);
  if (rc != 0) return rc;
  rc = ovk5_pvt_WriteComponent(w->ctx->r, cal, w->comp, 0, nullptr);
  cal->storeflags = static_cast<uint8_t>(cal->storeflags & ~0x40u);
  caldb_FreeCalProps(&cal);
  return rc;
}

extern "C" int ovk5_pvt_EnsureLangForComp(CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                                          caldb_alarm_callback callback) {
  if (c == nullptr || c->language != nullptr || cal == nullptr) return 0;
  if (cal->language != nullptr) {
    c->language = strdup(cal->language);
    return 0;
  }
  if (cal->primaryowner == nullptr || callback == nullptr) return 0;
  CALDB_EXTERNAL_INFO_QUERY q;
  memset(&q, 0, sizeof q);
  q.iQueryKind = CALDB_INFO_LANGUAGE;
  q.pUserID = cal->primaryowner;
  int rc = callback(&q);
  if (rc != 0) {
    free(q.pResult);
    return rc;
  }
  c->language = q.pResult;
  return 0;
}

// Completions of the publications: a failed delivery recorded on the alarm, else the
// entry removed; then the next alarm at once.
extern "C" void caldb_AlarmEnsPublishCallback(void* worker, int result) {
  auto* w = static_cast<AlarmWorker*>(worker);
  if (result != 0) {
    w->alarm->storeflags = static_cast<int32_t>((static_cast<uint32_t>(w->alarm->storeflags) & 0xffff0000u) |
                                                (static_cast<uint32_t>(result) & 0xffffu));
    if (caldb_UpdateAlarmDeliveryStatus(w, result) != 0) RemoveFromQueue(w);
  } else {
    RemoveFromQueue(w);
  }
  FreeInHand(w);
  Arm(w, 0);
}

extern "C" void caldb_AlarmEnsFormattedPublishCallback(void* worker, int) {
  auto* w = static_cast<AlarmWorker*>(worker);
  FreeInHand(w);
  Arm(w, 0);
}

extern "C" void caldb_AlarmEnsFormattedRENLPublishCallback(void* worker, int result) {
  caldb_AlarmEnsPublishCallback(worker, result);
}

extern "C" void ovk5_pvt_DispatchAlarm(void (*)(void*), void* worker) {
  auto* w = static_cast<AlarmWorker*>(worker);
  AlarmDispatch* ctx = w->ctx;
  caldb_Log(7, "ovk5_pvt_DispatchAlarm: entered\n");
  const uint32_t method = CALDB_COMPSTATE_METHOD(w->comp->state);
  if (method == CALDB_METHOD_CANCEL ||
      (method == CALDB_METHOD_REPLY && (CALDB_COMPSTATE_STATE(w->comp->state) & 128) != 0)) {
    LogRemoval("ovk5_pvt_DispatchAlarm: removing alarm from queue because of cancelled state: calid=%s, %s uid=%s, alarmuid=%s\n",
               w);
    RemoveFromQueue(w);
    FreeInHand(w);
    Arm(w, 0);
    return;
  }
  if (w->alarm->action != 0) {
    caldb_Log(3, "Unhandled alarm type on alarm queue: %lu\n", static_cast<unsigned long>(w->alarm->action));
    LeaveInQueue(w);
    return;
  }
  if (ctx->type == kDispatchSmtp) {
    caldb_Log(7, "ovk5_pvt_DispatchAlarm: dispatching via internal SMTP capability\n");
    ovk5_pvt_EnsureLangForComp(w->cal, w->comp, ctx->callback);
    int rc = w->alarm->kind == CALDB_COMP_ALARM_EVENT
                 ? smtp_SendEmailAlarm(reinterpret_cast<CALDB_VEVENT*>(w->comp), w->alarm)
                 : smtp_SendEmailToDoAlarm(reinterpret_cast<CALDB_VTODO*>(w->comp), w->alarm);
    if (rc != 0) {
      w->alarm->storeflags = static_cast<int32_t>((static_cast<uint32_t>(w->alarm->storeflags) & 0xffff0000u) |
                                                  (static_cast<uint32_t>(rc) & 0xffffu));
      int urc = caldb_UpdateAlarmDeliveryStatus(w, rc);
      if (urc != 0) caldb_Log(3, "caldb_AlarmEnsPublishCallback: could not read CalProps: %d\n", urc);
    }
    LogRemoval("ovk5_pvt_DispatchAlarm: removing alarm from queue after delivery: calid=%s, %s uid=%s, alarmuid=%s\n",
               w);
    RemoveFromQueue(w);
    FreeInHand(w);
    Arm(w, 0);
    return;
  }
  if (ctx->type != kDispatchEns) {
    caldb_Log(3, "Unhandled alarm dispatch type %lu\n", static_cast<unsigned long>(ctx->type));
    LeaveInQueue(w);
    return;
  }
  ovk5_pvt_EnsureLangForComp(w->cal, w->comp, ctx->callback);
  if (config_get_switch(Config(), "caldb.serveralarms.binary.enable", 1)) {
    w->message = caldb_ens_NewMessage(w->comp->calid, ctx->binary_url.c_str(), w->comp, w->alarm, nullptr);
    if (w->message == nullptr) {
      LeaveInQueue(w);
      return;
    }
    caldb_Log(7, "publishing alarm : (%d bytes) %s\n", static_cast<int>(w->message->length),
              ctx->binary_url.c_str());
    publish_a(w->publisher, w->message->url, w->message->body, w->message->length,
              caldb_AlarmEnsPublishCallback, nullptr, w, 0);
    return;
  }
  const int32_t retry = RetryTime();
  if (retry <= 0) RemoveFromQueue(w);
  const char* url = config_get_string(Config(), "caldb.serveralarms.url", nullptr);
  if (url == nullptr) {
    LeaveInQueue(w);
    return;
  }
  const char* type = config_get_string(Config(), "caldb.serveralarms.contenttype", "text/xml");
  w->message = caldb_ens_NewMessage(w->comp->calid, url, w->comp, w->alarm, type);
  if (w->message == nullptr) {
    LeaveInQueue(w);
    return;
  }
  caldb_Log(7, "publishing alarm : (%d bytes) %s\n", static_cast<int>(w->message->length), url);
  if (retry <= 0) {
    caldb_FreeComponent(&w->comp);
    caldb_FreeCalProps(&w->cal);
    w->alarm = nullptr;
    publish_a(w->publisher, w->message->url, w->message->body, w->message->length,
              caldb_AlarmEnsFormattedPublishCallback, nullptr, w, 0);
  } else {
    publish_a(w->publisher, w->message->url, w->message->body, w->message->length,
              caldb_AlarmEnsFormattedRENLPublishCallback, nullptr, w, 0);
  }
}

extern "C" void caldb_AlarmDispatchThreadWork(void* worker) {
  auto* w = static_cast<AlarmWorker*>(worker);
  AlarmDispatch* ctx = w->ctx;
  if (Stopping(ctx)) {
    if (w->publisher != nullptr) publisher_delete(w->publisher);
    w->publisher = nullptr;
    GDispCx_Shutdown(ctx->cx);
    return;
  }
  int32_t due = 0;
  int rc = caldb_GetNextAlarmFromQueue(ctx->r, &w->cal, &w->comp, &w->alarm, &w->hash, &due);
  if (rc == 0 && w->comp != nullptr && due <= static_cast<int32_t>(time(nullptr))) {
    ovk5_pvt_DispatchAlarm(caldb_AlarmDispatchThreadWork, w);
    return;
  }
  FreeInHand(w);
  Arm(w, kPollMs);
}

namespace {

void MarkStarted(AlarmDispatch* ctx) {
  std::lock_guard<std::mutex> hold(ctx->lock);
  ctx->started = true;
  __atomic_store_n(&ctx->r->iAlarmThreadCount, 1, __ATOMIC_SEQ_CST);
  ctx->cond.notify_all();
}

}  // namespace

extern "C" void caldb_AlarmEnsOpenCallBack(void* worker, int error, publisher_t* publisher) {
  auto* w = static_cast<AlarmWorker*>(worker);
  if (error != 0 || publisher == nullptr) {
    caldb_Log(3, "publisher_new failed\n");
    if (publisher != nullptr) publisher_delete(publisher);
    GDispCx_Shutdown(w->ctx->cx);
    return;
  }
  w->publisher = publisher;
  MarkStarted(w->ctx);
  caldb_AlarmDispatchThreadWork(w);
}

extern "C" void ovk5_AlarmDispatchThreadMain(void* arg) {
  auto* r = static_cast<DB_SUBSYSTEM*>(arg);
  AlarmDispatch* ctx = Context(r);
  config_cache* c = Config();
  ctx->cx = GDispCx_New(config_get_int(c, "caldb.serveralarms.initthreads", 0),
                        config_get_int(c, "caldb.serveralarms.maxthreads", 10),
                        config_get_int(c, "caldb.serveralarms.stacksize", 65536));
  auto* w = ctx->cx != nullptr ? new (std::nothrow) AlarmWorker() : nullptr;
  if (w != nullptr) {
    w->ctx = ctx;
    w->group = GDisp_New(ctx->cx);
    bool loop = w->group != nullptr;
    if (loop && ctx->type == kDispatchEns) {
      ctx->pas = pas_dispatcher_new(ctx->cx);
      loop = ctx->pas != nullptr;
      if (loop) {
        const char* host = config_get_string(c, "service.ens.host", "localhost");
        auto port = static_cast<unsigned short>(config_get_int(c, "service.ens.port", 57997));
        publisher_new_a(ctx->pas, nullptr, host, port, caldb_AlarmEnsOpenCallBack, w);
      }
    } else if (loop && ctx->type == kDispatchSmtp) {
      smtp_Init();
      smtp_SetHost(ctx->host.c_str());
      smtp_SetPort(ctx->port);
      MarkStarted(ctx);
      Arm(w, 1);
    } else {
      loop = false;
    }
    if (loop) GDispCx_DispatchLoop(ctx->cx);
    if (w->group != nullptr) GDisp_Delete(w->group);
    if (w->publisher != nullptr) publisher_delete(w->publisher);
    if (ctx->pas != nullptr) pas_dispatcher_delete(ctx->pas);
    ctx->pas = nullptr;
    if (ctx->type == kDispatchSmtp && loop) smtp_Exit();
    FreeInHand(w);
    delete w;
  }
  if (ctx->cx != nullptr) GDispCx_Delete(ctx->cx);
  ctx->cx = nullptr;
  __atomic_store_n(&r->iAlarmThreadCount, 0, __ATOMIC_SEQ_CST);
  std::lock_guard<std::mutex> hold(ctx->lock);
  ctx->ended = true;
  ctx->cond.notify_all();
}

extern "C" int ovk5_pvt_StopServerAlarmDispatch(DB_SUBSYSTEM* r) {
  if (r == nullptr) r = gpCalDB;
  AlarmDispatch* ctx = r != nullptr ? Context(r) : nullptr;
  if (ctx == nullptr) return 2;
  __atomic_store_n(&ctx->stop, 1, __ATOMIC_SEQ_CST);
  {
    std::unique_lock<std::mutex> hold(ctx->lock);
    ctx->cond.wait(hold, [ctx] { return ctx->ended; });
  }
  thread_join(ctx->thread);
  r->pAlarmDispatch = nullptr;
  delete ctx;
  return 0;
}

extern "C" int ovk5_pvt_StartServerAlarmDispatch(DB_SUBSYSTEM* r, const char* host, uint32_t port,
                                                 caldb_alarm_callback callback) {
  if (r == nullptr) r = gpCalDB;
  if (host == nullptr || host[0] == '\0') return 3;
  if (r == nullptr) return 1;
  if (r->pAlarmDispatch != nullptr) return 2;
  auto* ctx = new (std::nothrow) AlarmDispatch();
  if (ctx == nullptr) return 1;
  ctx->r = r;
  ctx->host = host;
  ctx->port = static_cast<int>(port);
  ctx->callback = callback;
  ctx->type = r->iAlarmDispatchType;
  ctx->binary_url = config_get_string(Config(), "caldb.serveralarms.binary.url", "enp:///ovk/alarm");
  r->pAlarmDispatch = ctx;
  if (thread_new(ovk5_AlarmDispatchThreadMain, r, 0, &ctx->thread) != 0) {
    r->pAlarmDispatch = nullptr;
    delete ctx;
    return 1;
  }
  bool started;
  {
    std::unique_lock<std::mutex> hold(ctx->lock);
    ctx->cond.wait_for(hold, std::chrono::seconds(10), [ctx] { return ctx->started || ctx->ended; });
    started = ctx->started;
  }
  if (!started) {
    ovk5_pvt_StopServerAlarmDispatch(r);
    return 1;
  }
  return 0;
}
