// Shared by the client tests: a dispatcher run on a thread of its own (either
// pas_dispatch or a libnimbleio context) and a recorder of callback events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tidings.h"
#include "tidings_broker.h"

namespace tidings_test {

using namespace std::chrono_literals;

// Gives client tests a running dispatcher and a record of the callbacks it makes. Dispatcher runs
// its loop on a separate thread, so callbacks arrive there while the test thread blocks in
// Recorder::WaitFor. The connect and subscribe helpers join the two: they start an asynchronous
// call, wait for its event and return the handle it carried. A Recorder must outlive the callbacks
// that were given its address.
enum class Kind { kPas, kNimble };

class Dispatcher {
 public:
  explicit Dispatcher(Kind kind) : kind_(kind) {
    if (kind == Kind::kNimble) {
      cx_ = GDispCx_New(1, 4, 65536);
      // Made before the thread starts, so the dispatcher exists by the time the loop runs.
      d_ = pas_dispatcher_new(cx_);
      thread_ = std::thread([this] { GDispCx_DispatchLoop(cx_); });
    } else {
      d_ = pas_dispatcher_new(nullptr);
      thread_ = std::thread([this] { pas_dispatch(d_); });
    }
  }
  ~Dispatcher() { Stop(); }
  // The order matters: end the loop, join its thread, delete the dispatcher, and only then the
  // context its group was made on. A second call, such as the destructor's after an explicit Stop,
  // finds d_ null and returns.
  void Stop() {
    if (!d_) return;
    if (cx_)
      GDispCx_Shutdown(cx_);
    else
      pas_shutdown(d_);
    thread_.join();
    pas_dispatcher_delete(d_);
    d_ = nullptr;
    if (cx_) GDispCx_Delete(cx_);
    cx_ = nullptr;
  }
  pas_dispatcher_t* get() const { return d_; }

 private:
  Kind kind_;
  GDispCx* cx_ = nullptr;
  pas_dispatcher_t* d_ = nullptr;
  std::thread thread_;
};

// One callback as it happened.
struct Event {
  Event(std::string w, int c, void* h = nullptr, std::string r = "", std::string b = "")
      : what(std::move(w)), code(c), handle(h), ref(std::move(r)), body(std::move(b)) {}
  std::string what;  // "publisher", "subscriber", "subscription", "renl", "publish", "ack", "notify"
  int code;          // error, result or status
  void* handle;
  std::string ref, body;
};

class Recorder {
 public:
  void Add(Event e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  // Returns a copy, so a test can walk through it while callbacks go on adding events.
  std::vector<Event> All() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<Event> Of(const std::string& what) const {
    std::vector<Event> out;
    for (auto& e : All())
      if (e.what == what) out.push_back(e);
    return out;
  }
  // Counts the matching events since the recorder was made, not those since the call, so a caller
  // waiting for a new one passes the old count plus one. False means the limit passed first.
  bool WaitFor(const std::string& what, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      size_t n = 0;
      for (auto& e : events_) n += e.what == what;
      return n >= count;
    });
  }

  // Read on the dispatcher's thread without the lock, so set it before notifications can arrive.
  int notify_result = 0;  // what the notify callback answers

  static void OnPublisher(void* arg, int error, publisher_t* p) {
    static_cast<Recorder*>(arg)->Add({"publisher", error, p});
  }
  static void OnSubscriber(void* arg, int error, subscriber_t* s) {
    static_cast<Recorder*>(arg)->Add({"subscriber", error, s});
  }
  static void OnSubscription(void* arg, int error, subscription_t* s) {
    static_cast<Recorder*>(arg)->Add({"subscription", error, s});
  }
  static void OnRenl(void* arg, int error, renl_t* r) {
    static_cast<Recorder*>(arg)->Add({"renl", error, r});
  }
  static void OnPublish(void* arg, int result) {
    static_cast<Recorder*>(arg)->Add({"publish", result});
  }
  static void OnAck(void* arg, int result) { static_cast<Recorder*>(arg)->Add({"ack", result}); }
  static int OnNotify(void* arg, const char* ref, const char* body, unsigned length) {
    auto* r = static_cast<Recorder*>(arg);
    // The reference and the body are copied, so the event does not depend on the callback's
    // pointers after it returns.
    Event e{"notify", 0, nullptr, ref, std::string(body, length)};
    // For a length of 5 this looks at body[5], just past the content; -100 marks a missing NUL for
    // the test to see.
    e.code = body[length] == '\0' ? 0 : -100;  // the body is NUL-ended
    r->Add(e);
    return r->notify_result;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

// Connects a publisher; nullptr (and a test failure) when it does not come up.
inline publisher_t* ConnectPublisher(pas_dispatcher_t* d, int port, Recorder* rec) {
  // With two publisher events already recorded, the helper waits for a third and reads index 2, so
  // one recorder can serve several publishers.
  size_t before = rec->Of("publisher").size();
  EXPECT_EQ(publisher_new_a(d, nullptr, "127.0.0.1", (unsigned short)port, Recorder::OnPublisher,
                            rec),
            0);
  if (!rec->WaitFor("publisher", before + 1, 10s)) return nullptr;
  Event e = rec->Of("publisher")[before];
  EXPECT_EQ(e.code, 0);
  return static_cast<publisher_t*>(e.handle);
}

// Reads the first subscriber event, so it expects a recorder that has none yet.
inline subscriber_t* ConnectSubscriber(pas_dispatcher_t* d, int port, Recorder* rec) {
  EXPECT_EQ(subscriber_new_a(d, nullptr, "127.0.0.1", (unsigned short)port,
                             Recorder::OnSubscriber, rec),
            0);
  if (!rec->WaitFor("subscriber", 1, 10s)) return nullptr;
  Event e = rec->Of("subscriber")[0];
  EXPECT_EQ(e.code, 0);
  return static_cast<subscriber_t*>(e.handle);
}

// Subscribes and waits for the outcome; the subscription or nullptr.
inline subscription_t* Subscribe(subscriber_t* s, const char* ref, Recorder* notes,
                                 Recorder* rec) {
  // Two recorders are in play: notes receives the notifications and rec the outcome of
  // subscribing, which is the one counted here.
  size_t before = rec->Of("subscription").size();
  EXPECT_EQ(subscribe_a(s, ref, Recorder::OnNotify, notes, Recorder::OnSubscription, rec), 0);
  if (!rec->WaitFor("subscription", before + 1, 10s)) return nullptr;
  Event e = rec->Of("subscription")[before];
  EXPECT_EQ(e.code, 0);
  return static_cast<subscription_t*>(e.handle);
}

}  // namespace tidings_test
