// Dispatcher contexts, handles, the ready queue, timers and the dispatch loop.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal/dispatch.h"

namespace nimbleio {
namespace {

// Stacks sized for 32-bit frames are too tight for the same code on 64 bits.
constexpr size_t kMinStack = 256 * 1024;
constexpr int kMaxEvents = 64;

void* WorkerMain(void* p);

// Callers hold cx->mu, so the new thread blocks on its first lock until they release it, and the
// starting++ here comes before the decrement in WorkerMain. If thread creation fails, neither the
// list nor the counter changes.
void SpawnWorker(GDispCx* cx) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, cx->stacksize);
  pthread_t t;
  if (pthread_create(&t, &attr, WorkerMain, cx) == 0) {
    cx->workers.push_back(t);
    cx->starting++;
  }
  pthread_attr_destroy(&attr);
}

// The first ready job whose group is not running.
std::deque<Job>::iterator FindRunnable(GDispCx* cx) {
  // Scans from the front, so order within a group is kept. With A1, A2, B1 queued while group A
  // runs, B1 is picked and both A jobs keep their places.
  return std::find_if(cx->ready.begin(), cx->ready.end(),
                      [](const Job& j) { return !j.d->domain->running; });
}

// A running domain is kept even at zero references, because WorkerMain still writes to it after
// the job returns.
void ReleaseDomain(Domain* dom) {
  if (dom->refs == 0 && !dom->running) delete dom;
}

void FreeHandle(GDispCx* cx, GDisp* d) {
  cx->handles.erase(d);
  Domain* dom = d->domain;
  dom->refs--;
  ReleaseDomain(dom);
  delete d;
}

void DropJob(const Job& j) {
  if (j.dispose) j.dispose(j.arg);
}

// Removes everything still pending for d.
void Purge(GDispCx* cx, GDisp* d) {
  // Jobs are dropped through their dispose function, so an unrun lookup frees its request.
  for (auto it = cx->ready.begin(); it != cx->ready.end();) {
    if (it->d == d) {
      DropJob(*it);
      it = cx->ready.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = cx->timers.begin(); it != cx->timers.end();) {
    // Entries with a socket belong to a socket wait and are left for CancelWaitsOf; only plain
    // timers of the handle are erased here.
    if (it->second.sock == nullptr && it->second.d == d) {
      it = cx->timers.erase(it);
    } else {
      ++it;
    }
  }
  CancelWaitsOf(cx, d);
}

void* WorkerMain(void* p) {
  auto* cx = static_cast<GDispCx*>(p);
  std::unique_lock<std::mutex> lk(cx->mu);
  cx->starting--;
  for (;;) {
    if (cx->stopping) break;
    auto it = FindRunnable(cx);
    if (it == cx->ready.end()) {
      cx->idle++;
      // The mutex is held from the failed search until wait releases it, so a job pushed in
      // between cannot be missed. Spurious wake-ups are harmless because the search is repeated.
      cx->work_cv.wait(lk);
      cx->idle--;
      continue;
    }
    Job job = *it;
    cx->ready.erase(it);
    Domain* dom = job.d->domain;
    // Marking the domain before the next search and before unlocking is what keeps the group's
    // other jobs from starting. The handle and thread recorded here let GDisp_Delete tell a call
    // from inside the job from one made elsewhere.
    dom->running = true;
    dom->running_handle = job.d;
    dom->running_thread = pthread_self();
    job.d->async_error = job.err;
    // More work waiting while this thread is busy: let another thread take it.
    if (FindRunnable(cx) != cx->ready.end()) {
      if (cx->idle > 0) {
        cx->work_cv.notify_one();
      } else if (cx->starting == 0 && static_cast<int>(cx->workers.size()) < cx->maximum) {
        SpawnWorker(cx);
      }
    }
    // The callback runs without the mutex, so it can call functions that lock it, such as
    // GDisp_Resume or GDisp_Delete.
    lk.unlock();
    job.fn(job.arg);
    lk.lock();
    // Cleared before FreeHandle, since ReleaseDomain does not delete a running domain. The handle
    // is still valid here: a GDisp_Delete on another thread waits for this change and needs the
    // mutex to see it.
    dom->running = false;
    dom->running_handle = nullptr;
    if (job.d->free_after_job) {
      FreeHandle(cx, job.d);
    } else {
      ReleaseDomain(dom);
    }
    cx->done_cv.notify_all();
    // Jobs passed over while this group was running may be runnable now, so an idle worker is
    // woken as well.
    if (!cx->ready.empty()) cx->work_cv.notify_one();
  }
  return nullptr;
}

long MillisUntil(Clock::time_point when) {
  auto now = Clock::now();
  if (when <= now) return 0;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
  // Rounds up, so 1200 microseconds become 2 ms; rounding down would wake the loop before the
  // timer is due and make it poll again. The cap keeps the value within epoll_wait's int, and a
  // longer wait is simply taken in several rounds.
  long ms = static_cast<long>((us + 999) / 1000);
  return std::min<long>(ms, INT_MAX);
}

void FireDueTimers(GDispCx* cx) {
  // The time is read once, so timers that fall due during this pass wait for the next round. Each
  // entry is copied and erased before it is acted on.
  auto now = Clock::now();
  while (!cx->timers.empty() && cx->timers.begin()->first.when <= now) {
    TimerEntry e = cx->timers.begin()->second;
    cx->timers.erase(cx->timers.begin());
    if (e.sock) {
      HandleWaitTimeout(cx, e.sock, e.dir);
    } else {
      PushJob(cx, Job{e.d, e.fn, e.arg, 0, nullptr});
    }
  }
}

struct Resolve {
  GDisp* d;
  char* host;
  uint32_t* address;
  GDispFunc fn;
  void* arg;
};

void DisposeResolve(void* p) {
  auto* r = static_cast<Resolve*>(p);
  free(r->host);
  delete r;
}

// Runs on a worker in the handle's group: the lookup, then the caller's function.
void RunResolve(void* p) {
  auto* r = static_cast<Resolve*>(p);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int err = EHOSTUNREACH;
  // The lookup blocks this worker, but without cx->mu held, so other groups go on. On failure
  // *address is left untouched.
  if (r->host && getaddrinfo(r->host, nullptr, &hints, &res) == 0 && res) {
    *r->address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    err = 0;
  }
  if (res) freeaddrinfo(res);
  // Replaces the 0 that WorkerMain stored before the job, so fn sees the result of the lookup.
  r->d->async_error = err;
  // Both values are copied out because the request is freed before fn is called. Once the job has
  // started, its dispose function is no longer used, so the request is freed exactly once.
  GDispFunc fn = r->fn;
  void* arg = r->arg;
  DisposeResolve(r);
  fn(arg);
}

}  // namespace

void PushJob(GDispCx* cx, const Job& job) {
  cx->ready.push_back(job);
  // A thread is added only when none is idle or starting. Two quick pushes with no workers create
  // one thread: the second sees starting == 1, and that worker calls in another when it finds a
  // job still waiting. Before the loop runs, jobs just queue up.
  if (cx->idle + cx->starting == 0 && cx->loop_running && !cx->stopping &&
      static_cast<int>(cx->workers.size()) < cx->maximum) {
    SpawnWorker(cx);
  } else {
    cx->work_cv.notify_one();
  }
}

void WakeLoop(GDispCx* cx) {
  uint64_t one = 1;
  ssize_t r = write(cx->evfd, &one, sizeof one);
  (void)r;  // a full counter already means "wake up"
}

TimerKey AddTimer(GDispCx* cx, Clock::time_point when, const TimerEntry& entry) {
  TimerKey key{when, cx->next_seq++};
  // Only a new earliest deadline needs a wake-up, since the loop sleeps until the first one. If it
  // sleeps for 500 ms, a 50 ms timer wakes it and a 900 ms timer does not. Equal deadlines are
  // ordered by seq, so they fire in the order they were added.
  bool earliest = cx->timers.empty() || key < cx->timers.begin()->first;
  cx->timers.emplace(key, entry);
  if (earliest) WakeLoop(cx);
  return key;
}

}  // namespace nimbleio

using namespace nimbleio;

extern "C" {

GDispCx* GDispCx_New(int initial, int maximum, int stacksize) {
  auto* cx = new (std::nothrow) GDispCx;
  if (!cx) return nullptr;
  cx->epfd = epoll_create1(EPOLL_CLOEXEC);
  cx->evfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // registration ids start at 1
  if (cx->epfd < 0 || cx->evfd < 0 || epoll_ctl(cx->epfd, EPOLL_CTL_ADD, cx->evfd, &ev) != 0) {
    if (cx->epfd >= 0) close(cx->epfd);
    if (cx->evfd >= 0) close(cx->evfd);
    delete cx;
    return nullptr;
  }
  // The maximum is fixed first because it is the upper bound for initial: (8, 4) starts 4 workers,
  // and (-1, 0) gives a maximum of 1 and starts none.
  cx->maximum = std::max(maximum, 1);
  cx->initial = std::clamp(initial, 0, cx->maximum);
  cx->stacksize = std::max(stacksize > 0 ? static_cast<size_t>(stacksize) : 0, kMinStack);
  return cx;
}

int GDispCx_Shutdown(GDispCx* cx) {
  if (!cx) return -1;
  // The flag is set before the wake-up, so the woken loop sees it. Only an atomic store and a
  // write are used; taking the mutex here would rule out calls from a signal handler.
  cx->shutdown.store(true);
  WakeLoop(cx);
  return 0;
}

int GDispCx_SetWorkFunction(GDispCx* cx, GDispFunc fn, void* arg) {
  if (!cx) return -1;
  std::lock_guard<std::mutex> lk(cx->mu);
  cx->work_fn = fn;
  cx->work_arg = arg;
  return 0;
}

int GDispCx_DispatchLoop(GDispCx* cx) {
  if (!cx) return -1;
  {
    std::lock_guard<std::mutex> lk(cx->mu);
    if (cx->loop_running) return -1;
    if (cx->shutdown.load()) return 0;
    cx->loop_running = true;
    cx->stopping = false;
    // Jobs queued before the loop started created no threads, so at least one worker is needed for
    // them: initial 0, maximum 4 and three queued jobs give 1, and the pool grows from there.
    size_t want =
        std::min<size_t>(cx->maximum, std::max<size_t>(cx->initial, cx->ready.empty() ? 0 : 1));
    while (cx->workers.size() < want) {
      size_t before = cx->workers.size();
      SpawnWorker(cx);
      // An unchanged count means thread creation failed; without this check the loop would never
      // end.
      if (cx->workers.size() == before) break;
    }
    cx->work_cv.notify_all();
  }
  epoll_event evs[kMaxEvents];
  while (!cx->shutdown.load()) {
    int timeout;
    {
      std::lock_guard<std::mutex> lk(cx->mu);
      timeout =
          cx->timers.empty() ? -1 : static_cast<int>(MillisUntil(cx->timers.begin()->first.when));
    }
    // A timer added after the time-out was computed still takes effect, because its write to evfd
    // makes this call return at once. An interrupted wait gives n == -1, which skips the event
    // loop below but still fires due timers.
    int n = epoll_wait(cx->epfd, evs, kMaxEvents, timeout);
    if (n < 0 && errno != EINTR) break;
    GDispFunc work_fn;
    void* work_arg;
    {
      std::lock_guard<std::mutex> lk(cx->mu);
      for (int i = 0; i < n; i++) {
        // epoll_event is packed: copy the id out rather than bind a reference to it.
        const uint64_t reg = evs[i].data.u64;
        if (reg == 0) {
          uint64_t count;
          while (read(cx->evfd, &count, sizeof count) > 0) {
          }
          continue;
        }
        // Events carry an id rather than a pointer, so one for a socket no longer registered finds
        // nothing and is ignored.
        auto it = cx->socks.find(reg);
        if (it != cx->socks.end()) HandleSocketEvent(cx, it->second, evs[i].events);
      }
      FireDueTimers(cx);
      work_fn = cx->work_fn;
      work_arg = cx->work_arg;
    }
    // Called without the mutex, so the function may use the context.
    if (work_fn && !cx->shutdown.load()) work_fn(work_arg);
  }
  std::vector<pthread_t> workers;
  {
    std::lock_guard<std::mutex> lk(cx->mu);
    cx->stopping = true;
    cx->work_cv.notify_all();
    // The threads are joined outside the mutex, which they need in order to finish. loop_running
    // stays true until all are joined, and that is what GDispCx_Delete waits for.
    workers.swap(cx->workers);
  }
  for (pthread_t t : workers) pthread_join(t, nullptr);
  {
    std::lock_guard<std::mutex> lk(cx->mu);
    cx->loop_running = false;
    cx->done_cv.notify_all();
  }
  return 0;
}

void GDispCx_Delete(GDispCx* cx) {
  if (!cx) return;
  GDispCx_Shutdown(cx);
  {
    std::unique_lock<std::mutex> lk(cx->mu);
    cx->done_cv.wait(lk, [cx] { return !cx->loop_running; });
    for (const Job& j : cx->ready) DropJob(j);
    cx->ready.clear();
    cx->timers.clear();
    for (auto& [reg, s] : cx->socks) DetachSocket(cx, s);
    cx->socks.clear();
    for (GDisp* d : cx->handles) {
      Domain* dom = d->domain;
      // Grouped handles share a domain, so it goes with the last of them; no worker is left that
      // could be running it.
      if (--dom->refs == 0) delete dom;
      delete d;
    }
    cx->handles.clear();
  }
  close(cx->epfd);
  close(cx->evfd);
  delete cx;
}

GDisp* GDisp_New(GDispCx* cx) {
  if (!cx) return nullptr;
  auto* d = new (std::nothrow) GDisp;
  auto* dom = new (std::nothrow) Domain;
  if (!d || !dom) {
    delete d;
    delete dom;
    return nullptr;
  }
  d->cx = cx;
  d->domain = dom;
  dom->refs = 1;
  std::lock_guard<std::mutex> lk(cx->mu);
  cx->handles.insert(d);
  return d;
}

void GDisp_Delete(GDisp* d) {
  if (!d) return;
  GDispCx* cx = d->cx;
  std::unique_lock<std::mutex> lk(cx->mu);
  // Set before anything is purged, so new resumes, timers and lookups are refused from here on.
  d->deleting = true;
  Purge(cx, d);
  // Tests this handle, not the whole group: a running job of another handle in the group does not
  // delay the deletion.
  auto mine_running = [d] { return d->domain->running && d->domain->running_handle == d; };
  if (mine_running()) {
    if (pthread_equal(d->domain->running_thread, pthread_self())) {
      // Waiting here would deadlock, as the job would wait for its own end; WorkerMain frees the
      // handle once the job returns.
      d->free_after_job = true;
      return;
    }
    cx->done_cv.wait(lk, [&] { return !mine_running(); });
    // The wait released the mutex, so pending work is cleared once more before the handle is
    // freed.
    Purge(cx, d);
  }
  FreeHandle(cx, d);
}

int GDisp_Group(GDisp* a, GDisp* b) {
  if (!a || !b || a->cx != b->cx) return -1;
  GDispCx* cx = a->cx;
  std::lock_guard<std::mutex> lk(cx->mu);
  Domain* from = b->domain;
  Domain* to = a->domain;
  if (from == to) return 0;
  if (from->running && to->running) return -1;
  // The running domain must survive, because WorkerMain holds a pointer to it during the job. If b
  // is running and a is idle, a's handles move to b's domain. Two running jobs cannot be made to
  // take turns, hence the -1 above.
  if (from->running) std::swap(from, to);
  for (GDisp* h : cx->handles) {
    if (h->domain == from) {
      // Queued jobs reach their domain through the handle, so they follow it without being
      // touched.
      h->domain = to;
      from->refs--;
      to->refs++;
    }
  }
  ReleaseDomain(from);
  return 0;
}

int GDisp_Resume(GDisp* d, GDispFunc fn, void* arg) {
  if (!d || !fn) return -1;
  std::lock_guard<std::mutex> lk(d->cx->mu);
  if (d->deleting) return -1;
  PushJob(d->cx, Job{d, fn, arg, 0, nullptr});
  return 0;
}

int GDisp_Timer(GDisp* d, long milliseconds, GDispFunc fn, void* arg) {
  if (!d || !fn) return -1;
  std::lock_guard<std::mutex> lk(d->cx->mu);
  if (d->deleting) return -1;
  auto when = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0L));
  AddTimer(d->cx, when, TimerEntry{d, fn, arg, nullptr, Dir::kRead});
  return 0;
}

int GDisp_GetAsyncError(GDisp* d) { return d ? d->async_error : EINVAL; }

}  // extern "C"

extern "C" int GDisp_GetAddr(GDisp* d, const char* host, uint32_t* address, GDispFunc fn,
                             void* arg) {
  if (!d || !host || !address || !fn) return -1;
  auto* r = new (std::nothrow) Resolve{d, strdup(host), address, fn, arg};
  if (!r || !r->host) {
    if (r) DisposeResolve(r);
    return -1;
  }
  std::lock_guard<std::mutex> lk(d->cx->mu);
  if (d->deleting) {
    DisposeResolve(r);
    return -1;
  }
  // From here the queue owns the request: RunResolve frees it when the job runs, DisposeResolve
  // when it is dropped.
  PushJob(d->cx, Job{d, RunResolve, r, 0, DisposeResolve});
  return 0;
}
