// Message queues: a bounded FIFO of opaque entries with timed waits, and cursors
// that survive removals because they remember a sequence number, not a node.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>

#include "tidings.h"

struct mq {
  struct Entry {
    uint64_t seq;
    void* item;
  };
  int capacity = 0;
  mq_release_t release = nullptr;
  std::mutex mu;
  std::condition_variable not_full, not_empty;
  std::deque<Entry> entries;
  uint64_t next_seq = 1;
};

struct mq_cursor {
  mq_t* q;
  uint64_t seq;  // entries with a greater sequence number are after the cursor
};

namespace {

std::chrono::milliseconds Wait(int timeout) {
  return std::chrono::milliseconds(timeout > 0 ? timeout : 0);
}

}  // namespace

extern "C" {

mq_t* mq_new(int capacity, mq_release_t release) {
  if (capacity < 0) return nullptr;
  mq_t* q = new (std::nothrow) mq;
  if (!q) return nullptr;
  q->capacity = capacity;
  q->release = release;
  return q;
}

int mq_enqueue(mq_t* q, void* item, int flags, int timeout) {
  if (!q || !item || flags != 0) return -1;
  try {
    std::unique_lock lock(q->mu);
    auto room = [q] { return q->capacity == 0 || q->entries.size() < size_t(q->capacity); };
    if (!q->not_full.wait_for(lock, Wait(timeout), room)) return 1;
    q->entries.push_back({q->next_seq++, item});
  } catch (...) {
    return -1;
  }
  q->not_empty.notify_one();
  return 0;
}

void* mq_dequeue(mq_t* q, int timeout) {
  if (!q) return nullptr;
  void* item;
  {
    std::unique_lock lock(q->mu);
    if (!q->not_empty.wait_for(lock, Wait(timeout), [q] { return !q->entries.empty(); }))
      return nullptr;
    item = q->entries.front().item;
    q->entries.pop_front();
  }
  q->not_full.notify_one();
  return item;
}

int mq_size(mq_t* q) {
  if (!q) return 0;
  std::lock_guard lock(q->mu);
  return int(q->entries.size());
}

mq_cursor_t* mq_cursor(mq_t* q) {
  if (!q) return nullptr;
  auto* c = static_cast<mq_cursor_t*>(malloc(sizeof(mq_cursor_t)));
  if (!c) return nullptr;
  c->q = q;
  c->seq = 0;
  return c;
}

void* mq_search(mq_t* q, mq_cursor_t* cursor, mq_match_t match, void* arg) {
  if (!q || !cursor || cursor->q != q || !match) return nullptr;
  std::lock_guard lock(q->mu);
  for (const auto& e : q->entries) {
    if (e.seq <= cursor->seq) continue;
    cursor->seq = e.seq;
    if (match(e.item, arg)) return e.item;
  }
  return nullptr;
}

int mq_extirpate(mq_t* q, mq_match_t match, void* arg) {
  if (!q || !match) return 0;
  std::deque<void*> removed;
  {
    std::lock_guard lock(q->mu);
    try {
      for (auto it = q->entries.begin(); it != q->entries.end();) {
        if (match(it->item, arg)) {
          removed.push_back(it->item);
          it = q->entries.erase(it);
        } else {
          ++it;
        }
      }
    } catch (...) {
      // Out of memory: the entries removed so far are still released below.
    }
  }
  if (!removed.empty()) q->not_full.notify_all();
  // Released outside the lock: a release function may use the queue.
  if (q->release)
    for (void* item : removed) q->release(item);
  return int(removed.size());
}

void mq_delete(mq_t* q) {
  if (!q) return;
  if (q->release)
    for (const auto& e : q->entries) q->release(e.item);
  delete q;
}

}  // extern "C"
