// Auto-reset events and condition variables built from per-thread events.
#include <nspr.h>

#include <mutex>
#include <new>

#include "torvo.h"

struct torvo_event {
  PRLock* lock;
  PRCondVar* cond;
  bool set;
};

namespace {

// One waiting thread: its event, and whether a signal took it off the list.
struct Waiter {
  TORVO_EVENT* event;
  Waiter* next;
  Waiter* prev;
  bool signalled;
};

}  // namespace

struct torvo_condvar {
  TORVO_MUTEX* mutex;
  bool pending;
  Waiter* head;  // newest waiter first
};

namespace {

std::once_flag g_thread_event_once;
PRUintn g_thread_event_index = 0;
bool g_thread_event_ok = false;

void CloseThreadEvent(void* event) { event_close(static_cast<TORVO_EVENT*>(event)); }

void CreateThreadEventIndex() {
  std::call_once(g_thread_event_once, [] {
    g_thread_event_ok =
        PR_NewThreadPrivateIndex(&g_thread_event_index, CloseThreadEvent) == PR_SUCCESS;
  });
}

TORVO_EVENT* ThreadEvent() {
  auto* e = static_cast<TORVO_EVENT*>(PR_GetThreadPrivate(g_thread_event_index));
  if (e != nullptr) return e;
  e = event_open();
  if (e != nullptr && PR_SetThreadPrivate(g_thread_event_index, e) != PR_SUCCESS) {
    event_close(e);
    e = nullptr;
  }
  return e;
}

void Unlink(TORVO_CONDVAR* cv, Waiter* w) {
  if (w->prev)
    w->prev->next = w->next;
  else
    cv->head = w->next;
  if (w->next) w->next->prev = w->prev;
  w->next = w->prev = nullptr;
}

void WakeFront(TORVO_CONDVAR* cv) {
  Waiter* w = cv->head;
  Unlink(cv, w);
  w->signalled = true;
  event_set(w->event);
}

}  // namespace

extern "C" {

TORVO_EVENT* event_open(void) {
  auto* e = new (std::nothrow) torvo_event{nullptr, nullptr, false};
  if (e == nullptr) return nullptr;
  e->lock = PR_NewLock();
  if (e->lock != nullptr) e->cond = PR_NewCondVar(e->lock);
  if (e->cond == nullptr) {
    if (e->lock) PR_DestroyLock(e->lock);
    delete e;
    return nullptr;
  }
  return e;
}

void event_set(TORVO_EVENT* e) {
  PR_Lock(e->lock);
  e->set = true;
  PR_NotifyCondVar(e->cond);
  PR_Unlock(e->lock);
}

int event_wait(TORVO_EVENT* e, uint32_t timeout) {
  int result = 0;
  PR_Lock(e->lock);
  PRIntervalTime start = PR_IntervalNow();
  while (!e->set) {
    PRIntervalTime wait = PR_INTERVAL_NO_TIMEOUT;
    if (timeout != PR_INTERVAL_NO_TIMEOUT) {
      PRIntervalTime elapsed = PR_IntervalNow() - start;
      if (elapsed >= timeout) break;
      wait = timeout - elapsed;
    }
    if (PR_WaitCondVar(e->cond, wait) != PR_SUCCESS) {
      result = -1;
      break;
    }
  }
  e->set = false;
  PR_Unlock(e->lock);
  return result;
}

void event_close(TORVO_EVENT* e) {
  if (e == nullptr) return;
  PR_DestroyCondVar(e->cond);
  PR_DestroyLock(e->lock);
  delete e;
}

TORVO_CONDVAR* condvar_open(TORVO_MUTEX* mutex) {
  CreateThreadEventIndex();
  if (!g_thread_event_ok || mutex == nullptr) return nullptr;
  return new (std::nothrow) torvo_condvar{mutex, false, nullptr};
}

int condvar_wait(TORVO_CONDVAR* cv) {
  if (cv->pending) {
    cv->pending = false;
    return 0;
  }
  TORVO_EVENT* event = ThreadEvent();
  if (event == nullptr) return -1;
  Waiter self{event, cv->head, nullptr, false};
  if (cv->head) cv->head->prev = &self;
  cv->head = &self;
  mutex_release(cv->mutex);
  int waited = event_wait(event, PR_INTERVAL_NO_TIMEOUT);
  mutex_hold(cv->mutex);
  if (self.signalled) {
    // An interrupted wait may leave the signal's set behind; it must not end the
    // thread's next wait.
    if (waited != 0) {
      PR_Lock(event->lock);
      event->set = false;
      PR_Unlock(event->lock);
    }
    return 0;
  }
  Unlink(cv, &self);
  return -1;
}

void condvar_signal(TORVO_CONDVAR* cv) {
  if (cv->pending) return;
  if (cv->head == nullptr)
    cv->pending = true;
  else
    WakeFront(cv);
}

void condvar_broadcast(TORVO_CONDVAR* cv) {
  if (cv->pending) return;
  if (cv->head == nullptr) {
    cv->pending = true;
    return;
  }
  while (cv->head) WakeFront(cv);
}

void condvar_close(TORVO_CONDVAR* cv) { delete cv; }

}  // extern "C"
