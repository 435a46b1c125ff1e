// Format-5 alarm dispatch: the head of this edition's alarm queue, and the delivery
// of a due alarm; the dispatcher's thread, timer, publications and their completions
// are the store's (alarmdisp.cc). Only alarms whose type word is 0 are delivered; one
// this edition cannot deliver is left in the queue and passed over, so that the
// alarms behind it go out; it is looked at again once a look at the queue finds
// nothing more that is due.

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "alarmwork.h"
#include "caldb.h"
#include "compstore.h"
#include "config.h"
#include "dbnotify.h"
#include "dbretry.h"
#include "ovk5.h"
#include "ovk5alarm.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "tidings.h"

namespace {

using namespace zrledger;

config_cache* Config() { return config_getdefaultcache(); }

constexpr int kDispatchSmtp = 1;
constexpr int kDispatchEns = 2;

// The queue keys a dispatcher passes over until its look at the queue reaches an entry
// that is not due yet, or the end.
std::mutex g_passed_lock;
std::map<DB_SUBSYSTEM*, std::set<std::string>> g_passed;

// The key of the head last handed out on this thread: the dispatcher takes the head
// and delivers it on its own thread.
thread_local DB_SUBSYSTEM* tl_head_r = nullptr;
thread_local std::string tl_head_key;

bool PassedOver(DB_SUBSYSTEM* r, const uint8_t* k) {
  std::lock_guard<std::mutex> hold(g_passed_lock);
  auto it = g_passed.find(r);
  return it != g_passed.end() &&
         it->second.count(std::string(reinterpret_cast<const char*>(k), CALDB_ALARM_KEY_SIZE)) != 0;
}

void ForgetPassed(DB_SUBSYSTEM* r) {
  std::lock_guard<std::mutex> hold(g_passed_lock);
  g_passed.erase(r);
}

// An alarm this edition cannot handle stays in the queue; the dispatcher goes on with
// the entries behind it at once.
void LeaveInQueue(AlarmWorker* w) {
  DB_SUBSYSTEM* r = w->ctx != nullptr ? w->ctx->r : nullptr;
  if (r != nullptr && r == tl_head_r && !tl_head_key.empty()) {
    caldb_Log(4, "ovk5_pvt_DispatchAlarm: alarm %s of %s not delivered; the alarms behind it go on.\n",
              w->alarm != nullptr && w->alarm->alarmid != nullptr ? w->alarm->alarmid : "<no uid>",
              w->comp != nullptr && w->comp->uid != nullptr ? w->comp->uid : "<no uid>");
    {
      std::lock_guard<std::mutex> hold(g_passed_lock);
      g_passed[r].insert(tl_head_key);
    }
    tl_head_key.clear();
    FreeInHand(w);
    Poll(w, 0);
    return;
  }
  FreeInHand(w);
  Poll(w, zrledger::kAlarmPollMs);
}

bool NewSchema() { return config_get_switch(Config(), "caldb.serveralarms.newschema", 1) != 0; }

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
    if (rc == 0 && PassedOver(r, k)) {
      free(value.data);
      continue;
    }
    if (rc != 0) {
      // A get can fail after it copied the record out.
      free(value.data);
      // The end of the queue: what was passed over is looked at again next time.
      if (rc == CALDB_DB_NOTFOUND) ForgetPassed(r);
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
      if (due > static_cast<int32_t>(time(nullptr))) ForgetPassed(r);
      tl_head_r = r;
      tl_head_key.assign(reinterpret_cast<const char*>(k), CALDB_ALARM_KEY_SIZE);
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
    // The cursor keeps a read lock on the entry's page, which the delete's transaction
    // would wait for on this very thread: it is closed first and opened again after.
    cursor->close(cursor);
    cursor = nullptr;
    rc = zrledger::InOwnTransaction(r, r->pAlarmsMon, nullptr, [&](DB_TXN* t) {
      DBT gone = zrledger::UserKey(k, sizeof k);
      return ovk5_pvt_DbCode(db->del(db, t, &gone, 0));
    });
    if (rc != 0) {
      caldb_Log(3, "caldb_GetNextAlarmFromQueue: DB returned error %d\n", rc);
      if (rc == -30978) caldb_Log(3, "caldb_GetNextAlarmFromQueue: need to run:  tkstoreadm recover\n");
    }
    caldb_Log(7, "caldb_GetNextAlarmFromQueue: entry removed from the alarm queue. Will re-read new head of queue\n");
    rc = ovk5_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
    if (rc != 0) {
      caldb_Log(3, "caldb_GetNextAlarmFromQueue: pAlarmDB->cursor() returned %d\n", rc);
      return CALDB_ERR_NOMEM;
    }
  }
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
    Poll(w, 0);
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
    const int rc = zrledger::SendMail(w);
    if (rc != 0) {
      ovk5_pvt_SetAlarmDeliveryStatus(w->alarm, rc);
      const int urc = caldb_UpdateAlarmDeliveryStatus(w, rc);
      if (urc != 0) caldb_Log(3, "caldb_AlarmEnsPublishCallback: could not read CalProps: %d\n", urc);
    }
    LogRemoval("ovk5_pvt_DispatchAlarm: removing alarm from queue after delivery: calid=%s, %s uid=%s, alarmuid=%s\n",
               w);
    RemoveFromQueue(w);
    FreeInHand(w);
    Poll(w, 0);
    return;
  }
  if (ctx->type != kDispatchEns) {
    caldb_Log(3, "Unhandled alarm dispatch type %lu\n", static_cast<unsigned long>(ctx->type));
    LeaveInQueue(w);
    return;
  }
  ovk5_pvt_EnsureLangForComp(w->cal, w->comp, ctx->callback);
  // Reliable publications end in their acknowledgement callback, which finishes the
  // alarm: recorded as failed, or removed.
  if (config_get_switch(Config(), "caldb.serveralarms.binary.enable", 1)) {
    if (!zrledger::PublishBinary(w, true)) LeaveInQueue(w);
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
  zrledger::PublishFormatted(w, url, retry > 0, true);
}
