// Auto-reset events and the condition variable built from per-thread events.
#include <nspr.h>

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "torvo.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An event_wait with this interval ends only through a set or an interrupt, so a lost wakeup shows
// up as a hanging test.
const uint32_t kForever = PR_INTERVAL_NO_TIMEOUT;

TEST(EventTest, SetBeforeWaitIsNotLostAndIsConsumed) {
  TORVO_EVENT* e = event_open();
  ASSERT_NE(e, nullptr);
  event_set(e);
  auto start = Clock::now();
  // A wait that times out also returns 0, as the second wait below shows. Only the elapsed time
  // tells a consumed set from an expired interval.
  EXPECT_EQ(event_wait(e, PR_SecondsToInterval(10)), 0);
  EXPECT_LT(Clock::now() - start, 5s) << "the earlier set was lost";
  // Consumed: the next wait runs into its timeout.
  start = Clock::now();
  EXPECT_EQ(event_wait(e, PR_MillisecondsToInterval(30)), 0);
  EXPECT_GE(Clock::now() - start, 30ms);
  event_close(e);
}

TEST(EventTest, SetWakesWaitingThread) {
  struct S {
    TORVO_EVENT* e = event_open();
    // 99 is neither of the results the tests expect from a wait (0 and -1), so a thread that
    // stored nothing cannot pass.
    std::atomic<int> result{99};
  } s;
  THREAD_HANDLE h = nullptr;
  ASSERT_EQ(thread_new(
                [](void* p) {
                  auto* s = static_cast<S*>(p);
                  s->result = event_wait(s->e, kForever);
                },
                &s, 0, &h),
            0);
  // The pause gives the thread time to block first. Should it be slower, the set stays pending and
  // the wait still returns 0, so timing cannot fail the test.
  torvo_usleep(20000);
  event_set(s.e);
  EXPECT_EQ(thread_join(h), 0);
  EXPECT_EQ(s.result, 0);
  event_close(s.e);
}

TEST(EventTest, InterruptedWaitReturnsMinusOne) {
  struct S {
    TORVO_EVENT* e = event_open();
    std::atomic<bool> waiting{false};
    std::atomic<int> result{99};
  } s;
  THREAD_HANDLE h = nullptr;
  ASSERT_EQ(thread_new(
                [](void* p) {
                  auto* s = static_cast<S*>(p);
                  s->waiting = true;
                  s->result = event_wait(s->e, kForever);
                },
                &s, 0, &h),
            0);
  // The flag is raised just before event_wait, so the interrupt may come first. NSPR keeps an
  // interrupt pending until the thread's next blocking call, so both orders end in -1.
  ASSERT_TRUE(ovktest::WaitUntil([&] { return s.waiting.load(); }, 5s));
  PR_Interrupt(static_cast<PRThread*>(h));
  EXPECT_EQ(thread_join(h), 0);
  EXPECT_EQ(s.result, -1);
  event_close(s.e);
}

// A thread that holds the bound mutex, announces itself and waits on the condition
// variable; once the test thread gets the mutex, the waiter is on the list.
struct Waiter {
  TORVO_MUTEX* m;
  TORVO_CONDVAR* cv;
  int name;
  // Both counters belong to the fixture and are shared by its waiters. This one is raised with the
  // mutex held and gives each waiter its place in the wake order.
  std::atomic<int>* woke_order;
  std::atomic<int>* woke_count;
  std::atomic<bool> announced{false};
  std::atomic<int> result{99};
  std::atomic<int> order{0};
  THREAD_HANDLE handle = nullptr;

  // Returns once the waiter is on the condition variable's list, so a signal sent afterwards can
  // find it. A failed ASSERT leaves only this method, not the calling test.
  void Start() {
    ASSERT_EQ(thread_new(
                  [](void* p) {
                    auto* w = static_cast<Waiter*>(p);
                    mutex_hold(w->m);
                    w->announced = true;
                    // A single wait without a loop around a condition, so the stored result is
                    // that of exactly one wakeup.
                    w->result = condvar_wait(w->cv);
                    w->order = ++*w->woke_order;
                    mutex_release(w->m);
                    ++*w->woke_count;
                  },
                  this, 0, &handle),
              0);
    ASSERT_TRUE(ovktest::WaitUntil([&] { return announced.load(); }, 5s));
    // The waiter releases the mutex only from inside condvar_wait, after joining the list.
    mutex_hold(m);
    mutex_release(m);
  }
};

class CondvarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = mutex_open();
    ASSERT_NE(m_, nullptr);
    cv_ = condvar_open(m_);
    ASSERT_NE(cv_, nullptr);
  }
  void TearDown() override {
    // The condition variable is bound to the mutex and goes first. Tests join their waiters before
    // they end, because the threads use both.
    condvar_close(cv_);
    mutex_close(m_);
  }
  void Signal() {
    mutex_hold(m_);
    condvar_signal(cv_);
    mutex_release(m_);
  }
  Waiter* NewWaiter(int name) {
    // The thread keeps a raw pointer to its Waiter. Separate allocation keeps that address valid
    // when the vector grows.
    waiters_.push_back(std::make_unique<Waiter>());
    Waiter* w = waiters_.back().get();
    w->m = m_;
    w->cv = cv_;
    w->name = name;
    w->woke_order = &order_;
    w->woke_count = &count_;
    return w;
  }
  TORVO_MUTEX* m_ = nullptr;
  TORVO_CONDVAR* cv_ = nullptr;
  std::atomic<int> order_{0};
  std::atomic<int> count_{0};
  std::vector<std::unique_ptr<Waiter>> waiters_;
};

TEST_F(CondvarTest, PendingSignalEndsNextWaitAndSignalsDoNotAccumulate) {
  Signal();
  Signal();
  mutex_hold(m_);
  EXPECT_EQ(condvar_wait(cv_), 0);  // returns at once: the signal was pending
  mutex_release(m_);

  // The second signal added nothing: a new waiter blocks until signalled.
  Waiter* w = NewWaiter(1);
  w->Start();
  // That nothing happens can only be checked by giving it time: a signal wrongly kept would wake
  // the waiter within this pause and raise count_.
  torvo_usleep(50000);
  EXPECT_EQ(count_, 0) << "a second pending signal was kept";
  Signal();
  EXPECT_EQ(thread_join(w->handle), 0);
  EXPECT_EQ(w->result, 0);
}

TEST_F(CondvarTest, SignalWakesTheThreadThatBeganWaitingLast) {
  Waiter* first = NewWaiter(1);
  first->Start();
  Waiter* last = NewWaiter(2);
  last->Start();
  Signal();
  // Were the first waiter woken instead, this join would hang, since nothing signals again before
  // it returns.
  ASSERT_EQ(thread_join(last->handle), 0);
  EXPECT_EQ(last->result, 0);
  EXPECT_EQ(last->order, 1);
  torvo_usleep(30000);
  EXPECT_EQ(count_, 1) << "one signal woke both waiters";
  Signal();
  ASSERT_EQ(thread_join(first->handle), 0);
  EXPECT_EQ(first->result, 0);
  EXPECT_EQ(first->order, 2);
}

TEST_F(CondvarTest, BroadcastWakesEveryWaiterAndLeavesNothingPending) {
  Waiter* ws[3];
  // Start returns only with its waiter listed, so all three are waiting when the broadcast comes.
  for (int i = 0; i < 3; i++) {
    ws[i] = NewWaiter(i);
    ws[i]->Start();
  }
  mutex_hold(m_);
  condvar_broadcast(cv_);
  mutex_release(m_);
  for (Waiter* w : ws) {
    ASSERT_EQ(thread_join(w->handle), 0);
    EXPECT_EQ(w->result, 0);
  }
  Waiter* late = NewWaiter(9);
  late->Start();
  torvo_usleep(30000);
  EXPECT_EQ(count_, 3) << "a broadcast with waiters left a signal pending";
  Signal();
  EXPECT_EQ(thread_join(late->handle), 0);
}

TEST_F(CondvarTest, BroadcastWithoutWaiterLeavesOnePending) {
  mutex_hold(m_);
  condvar_broadcast(cv_);
  // The same thread broadcasts and waits, so without a pending signal nobody could end this wait.
  EXPECT_EQ(condvar_wait(cv_), 0);
  mutex_release(m_);
}

TEST_F(CondvarTest, InterruptedWaitReturnsMinusOneAndLeavesTheList) {
  Waiter* w = NewWaiter(1);
  w->Start();
  PR_Interrupt(static_cast<PRThread*>(w->handle));
  ASSERT_EQ(thread_join(w->handle), 0);
  EXPECT_EQ(w->result, -1);
  // The interrupted thread is gone from the list: a signal now finds nobody and stays
  // pending for the next wait.
  Signal();
  mutex_hold(m_);
  // A stale list entry would have taken the signal, and this wait would block forever.
  EXPECT_EQ(condvar_wait(cv_), 0);
  mutex_release(m_);
}

}  // namespace
