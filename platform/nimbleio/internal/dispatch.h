// Shared state of the dispatcher and the sockets. Everything marked "cx->mu" is
// guarded by its context's mutex.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nimbleio.h"

namespace nimbleio {

using Clock = std::chrono::steady_clock;

// The unit of serialisation that grouped handles share.
struct Domain {
  int refs = 0;          // handles in the domain
  bool running = false;  // a job of the domain is running
  GDisp* running_handle = nullptr;
  pthread_t running_thread{};
};

struct Job {
  GDisp* d;
  GDispFunc fn;
  void* arg;
  int err;                     // becomes the handle's asynchronous error
  void (*dispose)(void* arg);  // frees arg when the job is dropped unrun
};

struct TimerKey {
  Clock::time_point when;
  uint64_t seq;
  bool operator<(const TimerKey& o) const { return when != o.when ? when < o.when : seq < o.seq; }
};

enum class WaitKind { kNone, kReadable, kAcceptable, kWriteable, kConnect, kAsyncWrite };

struct Wait {
  WaitKind kind = WaitKind::kNone;
  GDisp* d = nullptr;
  GDispFunc fn = nullptr;
  void* arg = nullptr;
  bool timed = false;
  TimerKey timer{};
  // kAsyncWrite: what is left to write.
  const char* buf = nullptr;
  int len = 0;
  int done = 0;
  bool active() const { return kind != WaitKind::kNone; }
};

enum class Dir { kRead, kWrite };

struct TimerEntry {
  GDisp* d;
  GDispFunc fn;
  void* arg;
  ASock* sock;  // non-null: the time-out of this socket's wait in direction dir
  Dir dir;
};

}  // namespace nimbleio

struct GDisp {
  GDispCx* cx;
  nimbleio::Domain* domain;  // cx->mu
  int async_error = 0;       // written before each of its jobs runs
  bool deleting = false;     // cx->mu: refuses new work
  bool free_after_job = false;
};

struct GDispCx {
  std::mutex mu;
  std::condition_variable work_cv;  // workers wait for jobs
  std::condition_variable done_cv;  // a job ended, or the loop returned
  std::deque<nimbleio::Job> ready;
  std::map<nimbleio::TimerKey, nimbleio::TimerEntry> timers;
  std::unordered_set<GDisp*> handles;
  std::unordered_map<uint64_t, ASock*> socks;  // by registration id
  uint64_t next_seq = 1;
  uint64_t next_reg = 1;
  int epfd = -1;
  int evfd = -1;
  std::atomic<bool> shutdown{false};
  bool loop_running = false;
  bool stopping = false;  // workers leave
  int initial = 0;
  int maximum = 1;
  size_t stacksize = 0;
  std::vector<pthread_t> workers;
  int idle = 0;      // workers waiting for a job
  int starting = 0;  // workers created that have not looked for a job yet
  GDispFunc work_fn = nullptr;
  void* work_arg = nullptr;
};

struct ASock {
  int fd = -1;
  std::atomic<int> last_error{0};
  std::atomic<int> blocking{0};
  std::atomic<int> read_timeout{-1};
  std::atomic<int> write_timeout{-1};
  // Registration with the context of its first wait (cx->mu).
  GDispCx* cx = nullptr;
  uint64_t reg = 0;
  uint32_t mask = 0;
  bool in_epoll = false;
  nimbleio::Wait rd;
  nimbleio::Wait wr;
};

namespace nimbleio {

// All with cx->mu held.
void PushJob(GDispCx* cx, const Job& job);
void WakeLoop(GDispCx* cx);
TimerKey AddTimer(GDispCx* cx, Clock::time_point when, const TimerEntry& entry);
// Socket side, called by the loop and by handle deletion.
void HandleSocketEvent(GDispCx* cx, ASock* s, uint32_t events);
void HandleWaitTimeout(GDispCx* cx, ASock* s, Dir dir);
void CancelWaitsOf(GDispCx* cx, GDisp* d);
void DetachSocket(GDispCx* cx, ASock* s);

}  // namespace nimbleio
