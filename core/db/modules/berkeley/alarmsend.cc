// The store's delivery of a due alarm: mailed, or published as notifications; an
// alarm it cannot deliver leaves the queue.

#include <stdint.h>

#include "alarms.h"
#include "alarmwork.h"
#include "caldb.h"
#include "compstore.h"
#include "config.h"
#include "dbnotify.h"
#include "tidings.h"

namespace {

using namespace zrledger;

config_cache* Config() { return config_getdefaultcache(); }

// An alarm this dispatcher cannot deliver leaves the queue, so that the alarms after it
// are still reached; the next step runs at once.
void Undeliverable(AlarmWorker* w) {
  // Removal works on the alarm in hand, so it must come before FreeInHand releases it.
  RemoveFromQueue(w);
  FreeInHand(w);
  Poll(w, 0);
}

// The 0 is ignored: the status written is the one already set on the alarm, so
// caldb_pvt_SetAlarmDeliveryStatus must run first.
int UpdateStatus(AlarmWorker* w) { return caldb_UpdateAlarmDeliveryStatus(w, 0); }

}  // namespace

// Each path either arms the timer itself or hands the alarm to a publish that takes over from
// there; a path that did neither would stall the dispatcher.
extern "C" void caldb_pvt_DispatchAlarm(void (*)(void*), void* worker) {
  auto* w = static_cast<AlarmWorker*>(worker);
  AlarmDispatch* ctx = w->ctx;
  caldb_Log(7, "caldb_pvt_DispatchAlarm: entered\n");
  uint32_t method = CALDB_COMPSTATE_METHOD(w->comp->state);
  // Tested ahead of the dispatch type, so such a component leaves the queue without mail or
  // notification.
  if (method == CALDB_METHOD_CANCEL ||
      (method == CALDB_METHOD_REPLY && CALDB_COMPSTATE_STATE(w->comp->state) == 128)) {
    LogRemoval("caldb_pvt_DispatchAlarm: removing alarm from queue because of cancelled state: calid=%s, %s uid=%s, alarmuid=%s\n",
               w);
    RemoveFromQueue(w);
    FreeInHand(w);
    Poll(w, 0);
    return;
  }
  if (ctx->type == 1) {
    if (w->alarm->action != 0) {
      caldb_Log(3, "Unhandled alarm type on alarm queue: %lu\n",
                static_cast<unsigned long>(w->alarm->action));
      Undeliverable(w);
      return;
    }
    caldb_Log(7, "caldb_pvt_DispatchAlarm: dispatching via internal SMTP capability\n");
    caldb_pvt_EnsureLangForComp(w->cal, w->comp, ctx->callback);
    int rc = SendMail(w);
    bool recorded = false;
    // A failed mail keeps its place only if its status could be written, since that rewrite queues
    // the alarm again. With rc 0, recorded stays false and the record is removed; with rc -5 and
    // urc 0 it is left alone; with rc -5 and a failed write it is removed.
    if (rc != 0) {
      caldb_pvt_SetAlarmDeliveryStatus(w->alarm, rc);
      int urc = UpdateStatus(w);
      recorded = urc == 0;
      if (!recorded) caldb_Log(3, "caldb_pvt_DispatchAlarm: caldb_UpdateAlarmDeliveryStatus returned %d\n", urc);
    }
    if (!recorded) {
      LogRemoval("caldb_pvt_DispatchAlarm: removing alarm from queue after delivery: calid=%s, %s uid=%s, alarmuid=%s\n",
                 w);
      RemoveFromQueue(w);
    }
    FreeInHand(w);
    Poll(w, 0);
    return;
  }
  // Notifications.
  const bool all_actions = config_get_switch(Config(), "caldb.serveralarms.actions.all", 1) != 0;
  // Actions 0 to 4 pass, and only while the switch is on; -1 or 5 is dropped.
  if (!all_actions || w->alarm->action < 0 || w->alarm->action > 4) {
    caldb_Log(3, "Unhandled alarm type on alarm queue: %lu\n",
              static_cast<unsigned long>(w->alarm->action));
    Undeliverable(w);
    return;
  }
  caldb_pvt_EnsureLangForComp(w->cal, w->comp, ctx->callback);
  if (config_get_switch(Config(), "caldb.serveralarms.binary.enable", 1)) {
    // On success the alarm stays in hand for caldb_AlarmEnsPublishCallback, so nothing is released
    // here. On false no callback will come.
    if (!zrledger::PublishBinary(w, false)) Undeliverable(w);
    return;
  }
  int32_t retry = RetryTime();
  // Without a retry time the record goes before the publish is tried, so the failure paths below
  // remove it only when retry is positive.
  if (retry <= 0) RemoveFromQueue(w);
  const char* url = config_get_string(Config(), "caldb.serveralarms.url", nullptr);
  const char* type = config_get_string(Config(), "caldb.serveralarms.contenttype", "text/xml");
  if (url == nullptr) {
    // Nothing to publish it on: it cannot be delivered.
    if (retry > 0)
      Undeliverable(w);
    else {
      FreeInHand(w);
      Poll(w, 0);
    }
    return;
  }
  w->message = caldb_ens_NewMessage(w->comp->calid, url, w->comp, w->alarm, type);
  if (w->message == nullptr) {
    if (retry > 0) RemoveFromQueue(w);
    FreeInHand(w);
    Poll(w, 0);
    return;
  }
  // A retry of 60 publishes reliably with the record still queued; 0 publishes once, the record
  // already gone.
  zrledger::PublishFormatted(w, url, retry > 0, false);
}
