/*
 * Drives the dispatcher through its C interface and checks order, exclusion, cancellation,
 * shutdown and name lookup. The usual path is a loop started on its own thread by Running, jobs
 * submitted as a function pointer plus a void* to a struct owned by the test, and a poll with
 * WaitUntil on atomics that the jobs update. Tests that must queue work, install a work function
 * or shut down before the loop starts make the context themselves, and one never runs a loop.
 * Where order matters, the context is limited to a single worker, which a gate job may hold while
 * the queue is filled.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "nimbleio.h"
#include "ovk_testsupport.h"

using namespace std::chrono_literals;
using ovktest::WaitUntil;

namespace {

// A context whose loop runs on its own thread for the fixture's lifetime.
class Running {
 public:
  // The thread is started in the body rather than the initialiser list because returned_ is
  // declared after thread_; by now every member is constructed, so the lambda may write it.
  Running(int initial, int maximum) : cx_(GDispCx_New(initial, maximum, 65536)) {
    thread_ = std::thread([this] {
      GDispCx_DispatchLoop(cx_);
      returned_ = true;
    });
  }
  // The loop must have returned and its thread been joined before the context goes, since the
  // thread still uses cx_ until then.
  ~Running() {
    Stop();
    GDispCx_Delete(cx_);
  }
  // May be called more than once: a test may stop early and the destructor stops again. The
  // joinable check skips the second join, while the shutdown call is simply repeated on the same
  // context.
  void Stop() {
    GDispCx_Shutdown(cx_);
    if (thread_.joinable()) thread_.join();
  }
  GDispCx* cx() const { return cx_; }
  bool returned() const { return returned_; }
  std::thread& thread() { return thread_; }

 private:
  GDispCx* cx_;
  std::thread thread_;
  // Atomic because the loop thread sets it while a test polls it to learn that the loop has ended
  // without joining.
  std::atomic<bool> returned_{false};
};

void Sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

struct Counter {
  std::atomic<int> n{0};
  // Has the shape of a dispatcher job, so it can be passed directly with a Counter as its
  // argument.
  static void Bump(void* p) { static_cast<Counter*>(p)->n++; }
};

}  // namespace

TEST(NimbleioDispatcher, TimerFiresOnceAfterItsDelay) {
  Running r(0, 4);
  GDisp* d = GDisp_New(r.cx());
  Counter c;
  // Taken before the timer is armed, so the measured time can only be longer than the real delay
  // and the check for at least 50 ms does not fail through the measurement itself.
  auto armed = std::chrono::steady_clock::now();
  std::atomic<long long> fired_after_ms{-1};
  struct Arg {
    Counter* c;
    std::chrono::steady_clock::time_point armed;
    std::atomic<long long>* out;
  } arg{&c, armed, &fired_after_ms};
  ASSERT_EQ(GDisp_Timer(
                d, 50,
                [](void* p) {
                  auto* a = static_cast<Arg*>(p);
                  *a->out = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - a->armed)
                                .count();
                  // Counted last: once the waiting test sees n at 1, the elapsed time has already
                  // been stored.
                  a->c->n++;
                },
                &arg),
            0);
  ASSERT_TRUE(WaitUntil([&] { return c.n.load() == 1; }, 5000ms));
  // Four times the delay, so a timer that wrongly repeated would have raised the count above 1.
  Sleep(200ms);
  EXPECT_EQ(c.n.load(), 1);
  EXPECT_GE(fired_after_ms.load(), 50);
  GDisp_Delete(d);
}

TEST(NimbleioDispatcher, TimersWithTheSameDelayFireInArmingOrder) {
  Running r(1, 1);
  GDisp* d = GDisp_New(r.cx());
  std::mutex mu;
  std::vector<int> order;
  struct Arg {
    int i;
    std::mutex* mu;
    std::vector<int>* order;
  };
  std::vector<Arg> args;
  // The vector is filled completely before any address is handed out; a later push_back could
  // reallocate it and leave armed timers with dangling arguments.
  for (int i = 0; i < 20; i++) args.push_back({i, &mu, &order});
  for (auto& a : args) {
    GDisp_Timer(
        d, 0,
        [](void* p) {
          auto* a = static_cast<Arg*>(p);
          std::lock_guard<std::mutex> lk(*a->mu);
          a->order->push_back(a->i);
        },
        &a);
  }
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lk(mu);
        return order.size() == 20;
      },
      5000ms));
  // All 20 jobs have added their entry by now, so the vector is read without the mutex.
  for (int i = 0; i < 20; i++) EXPECT_EQ(order[i], i);
}

// One worker takes ready jobs first in, first out, whatever their groups.
TEST(NimbleioDispatcher, SingleWorkerRunsJobsInSubmissionOrder) {
  Running r(1, 1);
  std::vector<GDisp*> groups;
  for (int i = 0; i < 10; i++) groups.push_back(GDisp_New(r.cx()));
  std::vector<int> order;  // only the single worker writes it
  struct Arg {
    int i;
    std::vector<int>* order;
  };
  std::vector<Arg> args;
  for (int i = 0; i < 100; i++) args.push_back({i, &order});
  std::atomic<bool> gate{false};
  Counter done;
  // Hold the worker so that every job is queued before the first runs.
  GDisp_Resume(
      groups[0],
      [](void* p) {
        while (!static_cast<std::atomic<bool>*>(p)->load()) std::this_thread::sleep_for(1ms);
      },
      &gate);
  // Neighbouring jobs go to different groups, for example job 13 to groups[3] and job 14 to
  // groups[4], so the order seen is that of the worker's queue and not merely of one group.
  for (int i = 0; i < 100; i++) {
    GDisp_Resume(
        groups[i % 10],
        [](void* p) {
          auto* a = static_cast<Arg*>(p);
          a->order->push_back(a->i);
        },
        &args[i]);
  }
  // Queued last, so with one worker its count of 1 means that all 100 jobs have run. The atomic
  // count also makes their plain writes to order visible to this thread.
  GDisp_Resume(groups[3], Counter::Bump, &done);
  gate = true;
  ASSERT_TRUE(WaitUntil([&] { return done.n.load() == 1; }, 5000ms));
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; i++) EXPECT_EQ(order[i], i);
}

// The scheduling engine's pattern: a poll job queues jobs, then itself; with one
// worker the next poll runs only after every job it queued.
namespace {
struct Engine {
  GDisp* poll = nullptr;
  std::vector<GDisp*> work;
  std::atomic<int> finished{0};
  std::atomic<int> polls{0};
  std::atomic<int> finished_at_second_poll{-1};
};

void EngineJob(void* p) {
  // The delay makes a poll that ran too early see fewer than five finished jobs.
  std::this_thread::sleep_for(2ms);
  static_cast<Engine*>(p)->finished++;
}

void EnginePoll(void* p) {
  auto* e = static_cast<Engine*>(p);
  // The first poll queues the work and then itself, the second takes the snapshot, and nothing
  // queues a third.
  int n = ++e->polls;
  if (n == 1) {
    for (GDisp* w : e->work) GDisp_Resume(w, EngineJob, e);
    GDisp_Resume(e->poll, EnginePoll, e);
  } else if (n == 2) {
    e->finished_at_second_poll = e->finished.load();
  }
}
}  // namespace

TEST(NimbleioDispatcher, RequeuedPollRunsAfterTheJobsItQueued) {
  Engine e;
  // The single worker is what gives the guarantee: the queue holds five jobs followed by the poll,
  // so finished is 5 when the second poll starts. With two workers the poll could overtake a
  // sleeping job.
  GDispCx* cx = GDispCx_New(1, 1, 65535);
  e.poll = GDisp_New(cx);
  for (int i = 0; i < 5; i++) e.work.push_back(GDisp_New(cx));
  // Queued before the loop runs, as the engine's worker does.
  GDisp_Resume(e.poll, EnginePoll, &e);
  std::thread loop([cx] { GDispCx_DispatchLoop(cx); });
  ASSERT_TRUE(WaitUntil([&] { return e.polls.load() == 2; }, 5000ms));
  EXPECT_EQ(e.finished_at_second_poll.load(), 5);
  GDispCx_Shutdown(cx);
  loop.join();
  GDispCx_Delete(cx);
}

namespace {
// Records whether two jobs of one group ever ran at the same time.
struct OverlapProbe {
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> runs{0};
  static void Run(void* p) {
    auto* o = static_cast<OverlapProbe*>(p);
    // The increment and test are one atomic step: if two jobs overlap, the later one gets 2 and
    // sets the flag, which is never cleared again.
    if (++o->active > 1) o->overlapped = true;
    std::this_thread::sleep_for(1ms);
    o->active--;
    // The last access to the probe, so once the expected number of runs is reached no job touches
    // it any more and the test may let it go out of scope.
    o->runs++;
  }
};
}  // namespace

TEST(NimbleioDispatcher, JobsOfOneGroupNeverOverlap) {
  Running r(8, 8);
  GDisp* single = GDisp_New(r.cx());
  GDisp* a = GDisp_New(r.cx());
  GDisp* b = GDisp_New(r.cx());
  // After this call a and b count as one group, so jobs sent to either must not overlap with jobs
  // of the other.
  ASSERT_EQ(GDisp_Group(a, b), 0);
  OverlapProbe one, pair;
  std::vector<std::thread> submitters;
  for (int t = 0; t < 4; t++) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < 25; i++) {
        GDisp_Resume(single, OverlapProbe::Run, &one);
        // Threads with even and odd t start on different handles, t = 0 on b and t = 1 on a, so
        // both halves of the pair receive jobs at about the same time.
        GDisp_Resume((i + t) % 2 ? a : b, OverlapProbe::Run, &pair);
        if (i % 5 == 0) GDisp_Timer(single, 1, OverlapProbe::Run, &one);
      }
    });
  }
  // Each of the 4 threads resumes single 25 times and arms 5 timers, at i = 0, 5, 10, 15 and 20,
  // which makes 4 * 30 = 120 runs. The pair gets 4 * 25 = 100.
  for (auto& t : submitters) t.join();
  ASSERT_TRUE(
      WaitUntil([&] { return one.runs.load() == 120 && pair.runs.load() == 100; }, 10000ms));
  EXPECT_FALSE(one.overlapped.load());
  EXPECT_FALSE(pair.overlapped.load());
}

// Different groups are not serialised against each other: two jobs that each wait
// for the other both finish.
TEST(NimbleioDispatcher, DifferentGroupsRunSideBySide) {
  Running r(0, 4);
  GDisp* a = GDisp_New(r.cx());
  GDisp* b = GDisp_New(r.cx());
  struct Meet {
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
  } m;
  auto job = [](void* p) {
    auto* m = static_cast<Meet*>(p);
    m->arrived++;
    // The deadline turns a serialising dispatcher into a failure instead of a hang: the first job
    // would give up with arrived at 1, the second would then see 2, and met would stop at 1.
    auto end = std::chrono::steady_clock::now() + 5s;
    while (m->arrived.load() < 2 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    if (m->arrived.load() == 2) m->met++;
  };
  GDisp_Resume(a, job, &m);
  GDisp_Resume(b, job, &m);
  ASSERT_TRUE(WaitUntil([&] { return m.met.load() == 2; }, 10000ms));
}

TEST(NimbleioDispatcher, NeverMoreWorkersThanTheMaximum) {
  Running r(0, 2);
  std::vector<GDisp*> groups;
  for (int i = 0; i < 10; i++) groups.push_back(GDisp_New(r.cx()));
  struct Peak {
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    std::atomic<int> runs{0};
  } p;
  for (GDisp* g : groups) {
    GDisp_Resume(
        g,
        [](void* a) {
          auto* p = static_cast<Peak*>(a);
          int now = ++p->active;
          int seen = p->peak.load();
          // Raises the peak to now unless another job has stored a higher value. A failed exchange
          // reloads seen, so with now = 2 and a peak that has meanwhile become 2 the loop ends
          // without a write.
          while (now > seen && !p->peak.compare_exchange_weak(seen, now)) {
          }
          // Holds the job active long enough for others to start beside it, so that an excess
          // worker would show in the peak.
          std::this_thread::sleep_for(5ms);
          p->active--;
          p->runs++;
        },
        &p);
  }
  ASSERT_TRUE(WaitUntil([&] { return p.runs.load() == 10; }, 10000ms));
  EXPECT_LE(p.peak.load(), 2);
  EXPECT_GE(p.peak.load(), 1);
}

TEST(NimbleioDispatcher, DeletingAGroupCancelsItsPendingTimerAndJobs) {
  Running r(1, 1);
  GDisp* d = GDisp_New(r.cx());
  GDisp* other = GDisp_New(r.cx());
  Counter cancelled, kept;
  std::atomic<bool> gate{false};
  // Keep the only worker busy so the resumed job is still queued at the delete.
  GDisp_Resume(
      other,
      [](void* p) {
        while (!static_cast<std::atomic<bool>*>(p)->load()) std::this_thread::sleep_for(1ms);
      },
      &gate);
  GDisp_Timer(d, 50, Counter::Bump, &cancelled);
  GDisp_Resume(d, Counter::Bump, &cancelled);
  // Due 10 ms after the cancelled timer, so once it has fired the cancelled one would have been
  // due as well.
  GDisp_Timer(other, 60, Counter::Bump, &kept);
  // Must come before the gate opens; otherwise the worker could take the resumed job before the
  // delete removes it.
  GDisp_Delete(d);
  gate = true;
  ASSERT_TRUE(WaitUntil([&] { return kept.n.load() == 1; }, 5000ms));
  Sleep(100ms);
  EXPECT_EQ(cancelled.n.load(), 0);
}

// A timer job that deletes its own group (the handle goes once the job returns).
TEST(NimbleioDispatcher, AGroupMayBeDeletedFromItsOwnJob) {
  Running r(0, 2);
  struct Self {
    GDisp* d;
    std::atomic<int> runs{0};
  } s;
  s.d = GDisp_New(r.cx());
  GDisp_Timer(
      s.d, 1,
      [](void* p) {
        auto* s = static_cast<Self*>(p);
        s->runs++;
        // Armed just before the delete, so the group is deleted with a timer still pending.
        GDisp_Timer(
            s->d, 1, [](void*) {}, nullptr);
        GDisp_Delete(s->d);
        // The handle can still be passed here because its job has not returned, but a deleted
        // group refuses new work.
        EXPECT_EQ(GDisp_Resume(
                      s->d, [](void*) {}, nullptr),
                  -1);
      },
      &s);
  ASSERT_TRUE(WaitUntil([&] { return s.runs.load() == 1; }, 5000ms));
  // A second context-wide job runs normally afterwards.
  GDisp* d2 = GDisp_New(r.cx());
  Counter c;
  GDisp_Resume(d2, Counter::Bump, &c);
  ASSERT_TRUE(WaitUntil([&] { return c.n.load() == 1; }, 5000ms));
}

// The monitor pattern: the job re-arms its own timer; deleting the group from another
// thread waits for the running job and leaves nothing armed.
TEST(NimbleioDispatcher, DeleteWaitsForTheRunningJobOfTheGroup) {
  Running r(0, 2);
  struct Monitor {
    GDisp* d;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> runs{0};
  } m;
  m.d = GDisp_New(r.cx());
  GDispFunc run = [](void* p) {
    auto* m = static_cast<Monitor*>(p);
    m->runs++;
    m->started = true;
    std::this_thread::sleep_for(100ms);
    m->finished = true;
  };
  GDisp_Resume(m.d, run, &m);
  // Waits until the job is inside its 100 ms sleep, so the delete below meets a running job and
  // not one still queued.
  ASSERT_TRUE(WaitUntil([&] { return m.started.load(); }, 5000ms));
  GDisp_Delete(m.d);
  // True only if the delete returned after the job's end; a delete that did not wait would come
  // back during the sleep.
  EXPECT_TRUE(m.finished.load());
  Sleep(50ms);
  EXPECT_EQ(m.runs.load(), 1);
}

TEST(NimbleioDispatcher, ShutdownEndsTheLoopPromptly) {
  Running r(2, 4);
  GDisp* d = GDisp_New(r.cx());
  Counter c;
  GDisp_Timer(d, 60000, Counter::Bump, &c);  // a far timer must not hold the loop
  // Gives the loop thread time to enter the loop, so the shutdown has to wake it rather than being
  // found at the start.
  Sleep(20ms);
  auto start = std::chrono::steady_clock::now();
  GDispCx_Shutdown(r.cx());
  ASSERT_TRUE(WaitUntil([&] { return r.returned(); }, 3000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
  EXPECT_EQ(c.n.load(), 0);
}

TEST(NimbleioDispatcher, ShutdownBeforeTheLoopMakesItReturnAtOnce) {
  GDispCx* cx = GDispCx_New(0, 1, 65536);
  ASSERT_NE(cx, nullptr);
  GDisp* d = GDisp_New(cx);
  Counter c;
  GDisp_Resume(d, Counter::Bump, &c);
  GDispCx_Shutdown(cx);
  // Runs on the test's own thread: the earlier shutdown is remembered, so the call returns 0
  // without starting the job queued above.
  EXPECT_EQ(GDispCx_DispatchLoop(cx), 0);
  EXPECT_EQ(c.n.load(), 0);
  GDispCx_Delete(cx);
}

namespace {
// A signal handler receives only the signal number, so the context reaches it through this global,
// which is set before the handler is installed.
GDispCx* g_signal_cx = nullptr;
void OnSignal(int) { GDispCx_Shutdown(g_signal_cx); }
}  // namespace

// The service frame calls the stop path from signal context.
TEST(NimbleioDispatcher, ShutdownFromASignalHandler) {
  Running r(1, 2);
  g_signal_cx = r.cx();
  struct sigaction sa {
  }, old{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  Sleep(20ms);
  // Sent to the loop's own thread, so the shutdown is called on the very thread that is running
  // the loop.
  pthread_kill(r.thread().native_handle(), SIGUSR1);
  EXPECT_TRUE(WaitUntil([&] { return r.returned(); }, 3000ms));
  // Joins the loop thread before the old action is restored; a SIGUSR1 arriving under the default
  // action would end the process.
  r.Stop();
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(NimbleioDispatcher, ShutdownFromASignalHandlingThread) {
  Running r(1, 2);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  // Blocked before the handler thread is created, because a new thread inherits the mask and
  // sigwait needs the signal blocked. If it arrives before sigwait is reached, it stays pending.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread handler([&] {
    int sig = 0;
    sigwait(&set, &sig);
    GDispCx_Shutdown(r.cx());
  });
  Sleep(20ms);
  pthread_kill(handler.native_handle(), SIGUSR2);
  handler.join();
  EXPECT_TRUE(WaitUntil([&] { return r.returned(); }, 3000ms));
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TEST(NimbleioDispatcher, WorkFunctionRunsOnTheLoopThread) {
  GDispCx* cx = GDispCx_New(0, 1, 65536);
  struct W {
    std::atomic<int> calls{0};
    std::thread::id loop_id;
    std::atomic<bool> on_loop{true};
  } w;
  GDispCx_SetWorkFunction(
      cx,
      [](void* p) {
        auto* w = static_cast<W*>(p);
        // on_loop starts true and is only ever cleared, so a single call on another thread is
        // enough to fail the test.
        if (std::this_thread::get_id() != w->loop_id) w->on_loop = false;
        w->calls++;
      },
      &w);
  GDisp* d = GDisp_New(cx);
  Counter c;
  GDisp_Timer(d, 5, Counter::Bump, &c);
  std::thread loop;
  {
    loop = std::thread([&] {
      // Stored before the loop starts, since the work function compares against it.
      w.loop_id = std::this_thread::get_id();
      GDispCx_DispatchLoop(cx);
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return c.n.load() == 1 && w.calls.load() > 0; }, 5000ms));
  GDispCx_Shutdown(cx);
  loop.join();
  EXPECT_TRUE(w.on_loop.load());
  GDispCx_Delete(cx);
}

TEST(NimbleioDispatcher, ResolvesNamesIntoTheAddressField) {
  Running r(0, 2);
  GDisp* d = GDisp_New(r.cx());
  struct Lookup {
    GDisp* d;
    uint32_t address = 0;
    std::atomic<int> err{-1};
  } ok{d}, bad{d};
  auto done = [](void* p) {
    auto* l = static_cast<Lookup*>(p);
    // The result is read inside the completion job; -1 stands for a lookup that has not completed.
    l->err = GDisp_GetAsyncError(l->d);
  };
  ASSERT_EQ(GDisp_GetAddr(d, "127.0.0.1", &ok.address, done, &ok), 0);
  // Returns 0 as well: this lookup is accepted, and its failure arrives later through the
  // completion job.
  ASSERT_EQ(GDisp_GetAddr(d, "", &bad.address, done, &bad), 0);
  ASSERT_TRUE(WaitUntil([&] { return ok.err.load() != -1 && bad.err.load() != -1; }, 5000ms));
  EXPECT_EQ(ok.err.load(), 0);
  // inet_addr gives network byte order, so the address field is expected in that order too.
  EXPECT_EQ(ok.address, inet_addr("127.0.0.1"));
  EXPECT_NE(bad.err.load(), 0);
}

// Jobs, timers and lookups that never ran go with the context.
TEST(NimbleioDispatcher, DeletingTheContextDropsWorkThatNeverRan) {
  GDispCx* cx = GDispCx_New(0, 1, 65536);
  GDisp* d = GDisp_New(cx);
  Counter c;
  uint32_t address = 0;
  GDisp_Resume(d, Counter::Bump, &c);
  GDisp_Timer(d, 10, Counter::Bump, &c);
  GDisp_GetAddr(d, "127.0.0.1", &address, Counter::Bump, &c);
  // No loop ever ran on this context, and the group d is not deleted separately before it.
  GDispCx_Delete(cx);
  EXPECT_EQ(c.n.load(), 0);
}
