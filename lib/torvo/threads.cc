// Threads, priorities, processor masks, sleeping and thread-local storage over NSPR.
#include <errno.h>
#include <nspr.h>
#include <private/pprthred.h>

#include <new>

#include "torvo.h"

namespace {

PRThread* Resolve(THREAD_HANDLE handle) {
  return handle == THREAD_SELF ? PR_GetCurrentThread() : static_cast<PRThread*>(handle);
}

struct Start {
  thread_fn fn;
  void* arg;
};

// Set in threads that thread_new started: NSPR created their records and releases them
// itself when the thread ends or is joined.
thread_local bool t_started_by_nspr = false;

void Trampoline(void* p) {
  Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  t_started_by_nspr = true;
  start.fn(start.arg);
}

}  // namespace

extern "C" {

int thread_new(thread_fn fn, void* arg, size_t stack_size, THREAD_HANDLE* out_handle) {
  if (fn == nullptr) {
    errno = EINVAL;
    return -1;
  }
  auto* start = new (std::nothrow) Start{fn, arg};
  if (start == nullptr) return -1;
  PRThreadState state = out_handle ? PR_JOINABLE_THREAD : PR_UNJOINABLE_THREAD;
  PRThread* t = PR_CreateThread(PR_USER_THREAD, Trampoline, start, PR_PRIORITY_NORMAL,
                                PR_GLOBAL_THREAD, state, static_cast<PRUint32>(stack_size));
  if (t == nullptr) {
    delete start;
    return -1;
  }
  if (out_handle) *out_handle = t;
  return 0;
}

int thread_join(THREAD_HANDLE handle) {
  return PR_JoinThread(Resolve(handle)) == PR_SUCCESS ? 0 : -1;
}

THREAD_HANDLE thread_id(void) { return PR_GetCurrentThread(); }

THREAD_HANDLE thread_get_current(void) { return PR_GetCurrentThread(); }

void thread_exit(int) {
  // Detaching a thread NSPR created frees its record under NSPR's feet (a joinable
  // thread's join, or the thread's own end, then uses it again): only threads NSPR
  // merely attached are detached.
  if (!t_started_by_nspr) PR_DetachThread();
}

int highpriority(void) {
  PR_SetThreadPriority(PR_GetCurrentThread(), PR_PRIORITY_HIGH);
  return 0;
}

int idlepriority(void) {
  PR_SetThreadPriority(PR_GetCurrentThread(), PR_PRIORITY_LOW);
  return 0;
}

int lowpriority(void) {
  PR_SetThreadPriority(PR_GetCurrentThread(), PR_PRIORITY_LOW);
  return 0;
}

int cpu_get_thread_priority(THREAD_HANDLE handle) {
  return static_cast<int>(PR_GetThreadPriority(Resolve(handle)));
}

int cpu_set_thread_priority(THREAD_HANDLE handle, int priority) {
  PR_SetThreadPriority(Resolve(handle), static_cast<PRThreadPriority>(priority));
  return 0;
}

int cpu_get_thread_mask(THREAD_HANDLE handle, uint32_t* out_mask) {
  PRUint32 mask = 0;
  int r = PR_GetThreadAffinityMask(Resolve(handle), &mask);
  if (out_mask) *out_mask = mask;
  return r;
}

int cpu_set_thread_mask(THREAD_HANDLE handle, uint32_t mask) {
  return PR_SetThreadAffinityMask(Resolve(handle), mask);
}

int cpu_count(void) { return 1; }

uint32_t cpu_get_process_mask(void) { return 1; }

int cpu_set_process_mask(uint32_t) { return 0; }

int cpu_prefer(void) { return 0; }

void torvo_sleep(unsigned int seconds) { PR_Sleep(PR_SecondsToInterval(seconds)); }

void torvo_usleep(unsigned int microseconds) {
  PR_Sleep(PR_MicrosecondsToInterval(microseconds));
}

TLS_INDEX tls_open(tls_destructor_fn destructor) {
  PRUintn index = 0;
  if (PR_NewThreadPrivateIndex(&index, destructor) != PR_SUCCESS) return static_cast<TLS_INDEX>(-1);
  return index;
}

int tls_set(TLS_INDEX index, void* value) {
  return PR_SetThreadPrivate(index, value) == PR_SUCCESS ? 0 : -1;
}

void* tls_get(TLS_INDEX index) { return PR_GetThreadPrivate(index); }

void tls_close(TLS_INDEX) {}

}  // extern "C"
