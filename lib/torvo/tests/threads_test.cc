// Mutexes, reader-writer locks, threads, thread-local storage and the processor queries.
#include <nspr.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "torvo.h"

namespace {

using namespace std::chrono_literals;

// Runs fn in a joinable thread_new thread and joins it.
template <class F>
void RunInThread(F fn) {
  THREAD_HANDLE h = nullptr;
  ASSERT_EQ(thread_new([](void* p) { (*static_cast<F*>(p))(); }, &fn, 0, &h), 0);
  ASSERT_EQ(thread_join(h), 0);
}

TEST(MutexTest, ExcludesOtherThreads) {
  TORVO_MUTEX* m = mutex_open();
  ASSERT_NE(m, nullptr);
  struct Shared {
    TORVO_MUTEX* m;
    long counter = 0;
  } shared{m};
  auto body = [](void* p) {
    auto* s = static_cast<Shared*>(p);
    for (int i = 0; i < 20000; i++) {
      EXPECT_EQ(mutex_hold(s->m), 0);
      long v = s->counter;
      s->counter = v + 1;
      EXPECT_EQ(mutex_release(s->m), 0);
    }
  };
  THREAD_HANDLE h[4];
  for (auto& t : h) ASSERT_EQ(thread_new(body, &shared, 0, &t), 0);
  for (auto& t : h) EXPECT_EQ(thread_join(t), 0);
  EXPECT_EQ(shared.counter, 80000);
  EXPECT_EQ(mutex_try(m), -1);
  EXPECT_EQ(mutex_spin_count(), 0);
  mutex_close(m);
}

TEST(ReaderLockTest, ReadersShareWriterWaitsForThem) {
  TORVO_RWLOCK* l = readerlock_open();
  ASSERT_NE(l, nullptr);
  readerlock_read(l);
  // A second reader gets in while the first holds the lock.
  RunInThread([l] {
    readerlock_read(l);
    readerlock_readrelease(l);
  });

  struct Writer {
    TORVO_RWLOCK* l;
    std::atomic<bool> in{false};
  } w{l};
  THREAD_HANDLE h = nullptr;
  ASSERT_EQ(thread_new(
                [](void* p) {
                  auto* w = static_cast<Writer*>(p);
                  readerlock_write(w->l);
                  w->in = true;
                  readerlock_writerelease(w->l);
                },
                &w, 0, &h),
            0);
  torvo_usleep(50000);
  EXPECT_FALSE(w.in) << "writer entered while a reader held the lock";
  readerlock_readrelease(l);
  EXPECT_EQ(thread_join(h), 0);
  EXPECT_TRUE(w.in);
  readerlock_close(l);
}

TEST(ThreadTest, JoinableThreadRunsWithArgument) {
  int seen = 0;
  THREAD_HANDLE h = nullptr;
  ASSERT_EQ(thread_new([](void* p) { *static_cast<int*>(p) = 42; }, &seen, 256 * 1024, &h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(thread_join(h), 0);
  EXPECT_EQ(seen, 42);
}

TEST(ThreadTest, ThreadWithoutHandleCannotBeJoined) {
  // The thread cannot be joined, so the test and the thread share the state and the
  // last one to let go closes the events: the thread may still be inside event_wait
  // when the test ends.
  struct State {
    TORVO_EVENT* started = event_open();
    TORVO_EVENT* release = event_open();
    THREAD_HANDLE self = nullptr;
    ~State() {
      event_close(started);
      event_close(release);
    }
  };
  auto s = std::make_shared<State>();
  auto* for_thread = new std::shared_ptr<State>(s);
  ASSERT_EQ(thread_new(
                [](void* p) {
                  std::unique_ptr<std::shared_ptr<State>> keep(
                      static_cast<std::shared_ptr<State>*>(p));
                  State* s = keep->get();
                  s->self = thread_id();
                  event_set(s->started);
                  event_wait(s->release, PR_INTERVAL_NO_TIMEOUT);
                },
                for_thread, 0, nullptr),
            0);
  ASSERT_EQ(event_wait(s->started, PR_SecondsToInterval(5)), 0);
  ASSERT_NE(s->self, nullptr);
  EXPECT_EQ(thread_join(s->self), -1);
  event_set(s->release);
}

// thread_exit detached threads that NSPR itself had created, freeing their records
// while the join (or the thread's own end) still used them: heap corruption.
TEST(ThreadTest, ThreadExitLeavesThreadsOfThreadNewIntact) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 50; i++) {
          int after = 0;
          THREAD_HANDLE h = nullptr;
          if (thread_new(
                  [](void* p) {
                    thread_exit(0);
                    *static_cast<int*>(p) = 1;  // the thread goes on
                  },
                  &after, 0, &h) != 0 ||
              thread_join(h) != 0 || after != 1) {
            _exit(2);
          }
          if (thread_new([](void*) { thread_exit(0); }, nullptr, 0, nullptr) != 0) _exit(3);
        }
        // A thread that NSPR only attached is detached and may attach again.
        std::thread foreign([] {
          thread_get_current();
          thread_exit(0);
          thread_get_current();
        });
        foreign.join();
        torvo_usleep(100000);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ThreadTest, PriorityCallsSetTheCallingThread) {
  RunInThread([] {
    EXPECT_EQ(thread_get_current(), thread_id());
    EXPECT_EQ(highpriority(), 0);
    EXPECT_EQ(cpu_get_thread_priority(THREAD_SELF), PR_PRIORITY_HIGH);
    EXPECT_EQ(lowpriority(), 0);
    EXPECT_EQ(cpu_get_thread_priority(THREAD_SELF), PR_PRIORITY_LOW);
    EXPECT_EQ(cpu_set_thread_priority(THREAD_SELF, PR_PRIORITY_NORMAL), 0);
    EXPECT_EQ(cpu_get_thread_priority(thread_id()), PR_PRIORITY_NORMAL);
    EXPECT_EQ(idlepriority(), 0);
    EXPECT_EQ(cpu_get_thread_priority(THREAD_SELF), PR_PRIORITY_LOW);
  });
}

TEST(ThreadTest, ProcessorCountIsOne) {
  EXPECT_EQ(cpu_count(), 1);
  EXPECT_EQ(cpu_get_process_mask(), 1u);
  EXPECT_EQ(cpu_set_process_mask(3), 0);
  EXPECT_EQ(cpu_get_process_mask(), 1u);
  EXPECT_EQ(cpu_prefer(), 0);
}

std::atomic<int> g_destroyed{0};

TEST(TlsTest, ValuesArePerThreadAndDestroyedAtThreadEnd) {
  static int value_main = 1, value_thread = 2;
  TLS_INDEX index = tls_open([](void* v) {
    if (v == &value_thread) g_destroyed++;
  });
  ASSERT_NE(index, static_cast<TLS_INDEX>(-1));
  EXPECT_EQ(tls_get(index), nullptr);
  ASSERT_EQ(tls_set(index, &value_main), 0);
  RunInThread([index] {
    EXPECT_EQ(tls_get(index), nullptr);
    EXPECT_EQ(tls_set(index, &value_thread), 0);
    EXPECT_EQ(tls_get(index), &value_thread);
  });
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(tls_get(index), &value_main);
  tls_close(index);
}

}  // namespace
