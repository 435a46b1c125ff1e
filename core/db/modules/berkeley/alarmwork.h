// zrledger: the alarm dispatcher's state, shared by its parts: the worker that holds
// the alarm in hand on the dispatcher's thread, the dispatch context of one
// environment, and the steps every edition's delivery is made of.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "alarms.h"
#include "caldb.h"
#include "dbnotify.h"
#include "nimbleio.h"
#include "tidings.h"
#include "torvo.h"

extern "C" void caldb_AlarmDispatchThreadWork(void* worker);
extern "C" void caldb_AlarmEnsPublishCallback(void* worker, int result);
extern "C" void caldb_AlarmEnsFormattedPublishCallback(void* worker, int result);
extern "C" void caldb_AlarmEnsFormattedRENLPublishCallback(void* worker, int result);
// Delivers the worker's due alarm by the dispatch type and arms the timer again.
extern "C" void caldb_pvt_DispatchAlarm(void (*work)(void*), void* worker);

namespace zrledger {

// Milliseconds between looks at a queue whose head is not due.
constexpr long kAlarmPollMs = 2000;

struct AlarmDispatch;

// The alarm in hand and the connection of one dispatcher run.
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
  bool ended = false;  // the thread has finished
  int stop = 0;        // atomic
  int reconnects = 0;
  // Milliseconds a reliable publish waits for its acknowledgement (0: not reliable).
  unsigned ack_ms = 30000;
  std::string binary_url;
  AlarmWorker* worker = nullptr;
  caldb_alarm_callback callback = nullptr;
  THREAD_HANDLE thread = nullptr;
  int type = 0;  // 1 mail, 2 notifications
};

// The component, calendar properties and message in hand released.
void FreeInHand(AlarmWorker* w);
// The alarm in hand removed from the queue (no transaction of the caller's).
void RemoveFromQueue(AlarmWorker* w);
// A line of the alarm in hand: format takes calendar id, kind, uid and alarm uid.
void LogRemoval(const char* format, AlarmWorker* w);
// The timer armed to run the dispatcher's work after ms milliseconds.
void Poll(AlarmWorker* w, long ms);
// caldb.berkeleydb.alarmretrytime.
int32_t RetryTime();
// as_ack: the finishing callback goes in the acknowledgement slot (the format-5
// edition's form) rather than the completion slot.
// The alarm in hand published reliably as its serialised component on the binary
// alarm topic, finished by caldb_AlarmEnsPublishCallback: false when the message cannot
// be built.
bool PublishBinary(AlarmWorker* w, bool as_ack);
// The message in hand published on url: reliably, finished by
// caldb_AlarmEnsFormattedRENLPublishCallback, or else as it is, the component and
// calendar properties released first.
void PublishFormatted(AlarmWorker* w, const char* url, bool reliable, bool as_ack);
// The alarm in hand mailed to its recipients that are sound mail addresses: the
// mail's result.
int SendMail(AlarmWorker* w);

}  // namespace zrledger
