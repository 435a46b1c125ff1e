// The service bus over the broker's own topics: registrations are subscriptions of one
// subscriber per process, stop requests are notifications.
#include "svcrelay.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tidings.h"

struct servicebus_conn {
  subscriber_t* subscriber = nullptr;
};

struct servicebus_reg {
  std::string service, instance;
  servicebus_state_cb callback = nullptr;
  void* arg = nullptr;
  int state = SERVICEBUS_READY;
};

namespace {

constexpr char kTopic[] = "enp:///svcrelay/";

struct Bus {
  pas_dispatcher_t* dispatcher = nullptr;
  servicebus_connect_cb callback = nullptr;
  void* arg = nullptr;
  servicebus_conn conn;
  std::vector<std::unique_ptr<servicebus_reg>> regs;
};

std::mutex bus_mu;
Bus* bus = nullptr;

std::string Reference(const char* service, const char* instance) {
  std::string ref = std::string(kTopic) + service;
  if (instance && *instance) ref += std::string("?instance=") + instance;
  return ref;
}

void OnConnected(void* arg, int error, subscriber_t* subscriber) {
  auto* b = static_cast<Bus*>(arg);
  b->conn.subscriber = error == 0 ? subscriber : nullptr;
  b->callback(b->arg, b->conn.subscriber ? &b->conn : nullptr);
}

int OnRequest(void* arg, const char* ref, const char*, unsigned) {
  auto* reg = static_cast<servicebus_reg*>(arg);
  std::string text = ref;
  avpl_t* list = avpl_load(text.data(), "&?", '=');
  const char* state = avpl_get_value(list, "state");
  if (state && reg->callback) reg->callback(reg->arg, reg, atoi(state));
  free(list);
  return 0;
}

void OnSubscribed(void*, int, subscription_t*) {}

// Waits for one outcome reported by a callback.
struct Outcome {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int result = 0;
  void* handle = nullptr;
  void Set(int r, void* h) {
    std::lock_guard lock(mu);
    done = true;
    result = r;
    handle = h;
    cv.notify_all();
  }
  bool Wait(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mu);
    return cv.wait_until(lock, until, [this] { return done; });
  }
};

void OnPublisher(void* arg, int error, publisher_t* p) {
  auto* o = static_cast<Outcome*>(arg);
  std::lock_guard lock(o->mu);
  if (o->done) return;  // a later loss of the connection
  o->done = true;
  o->result = error;
  o->handle = p;
  o->cv.notify_all();
}

void OnPublished(void* arg, int result) { static_cast<Outcome*>(arg)->Set(result, nullptr); }

// Publishes one notification to the broker at host:port; the broker's answer, or a
// negative value.
int PublishOnce(const char* host, unsigned short port, const std::string& ref,
                std::chrono::steady_clock::time_point until) {
  pas_dispatcher_t* d = pas_dispatcher_new(nullptr);
  if (!d) return -1;
  std::thread loop([d] { pas_dispatch(d); });
  Outcome connected, published;
  int result = -1;
  if (publisher_new_a(d, nullptr, host, port, OnPublisher, &connected) == 0 &&
      connected.Wait(until) && connected.result == 0) {
    auto* p = static_cast<publisher_t*>(connected.handle);
    publish_a(p, ref.c_str(), nullptr, 0, OnPublished, nullptr, &published, 0);
    if (published.Wait(until)) result = published.result;
    publisher_delete(p);
  }
  pas_shutdown(d);
  loop.join();
  pas_dispatcher_delete(d);
  return result;
}

unsigned short Seconds(int ms) { return static_cast<unsigned short>(ms < 1000 ? 1 : ms / 1000); }

}  // namespace

extern "C" {

int servicebus_init(GDispCx* cx, const char* host, unsigned short port,
                    servicebus_connect_cb callback, void* arg) {
  if (!cx || !callback) return -1;
  std::lock_guard lock(bus_mu);
  if (bus) return -1;
  auto b = std::make_unique<Bus>();
  b->dispatcher = pas_dispatcher_new(cx);
  if (!b->dispatcher) return -1;
  b->callback = callback;
  b->arg = arg;
  if (subscriber_new_a(b->dispatcher, nullptr, host, port, OnConnected, b.get()) != 0) {
    pas_dispatcher_delete(b->dispatcher);
    return -1;
  }
  bus = b.release();
  return 0;
}

servicebus_reg* servicebus_here_i_am(servicebus_conn* connection, const char* service,
                                     const char* instance, int reserved,
                                     servicebus_state_cb callback, void* arg) {
  if (!connection || !connection->subscriber || !service || reserved != 0) return nullptr;
  std::lock_guard lock(bus_mu);
  if (!bus) return nullptr;
  auto reg = std::make_unique<servicebus_reg>();
  reg->service = service;
  reg->instance = instance ? instance : "";
  reg->callback = callback;
  reg->arg = arg;
  std::string ref = Reference(service, instance);
  if (subscribe_a(connection->subscriber, ref.c_str(), OnRequest, reg.get(), OnSubscribed,
                  nullptr) != 0)
    return nullptr;
  bus->regs.push_back(std::move(reg));
  return bus->regs.back().get();
}

int servicebus_advertize(servicebus_reg* registration, int state) {
  if (!registration) return -1;
  registration->state = state;
  return 0;
}

void servicebus_exit(void) {
  Bus* b;
  {
    std::lock_guard lock(bus_mu);
    b = bus;
    bus = nullptr;
  }
  if (!b) return;
  if (b->conn.subscriber) subscriber_delete(b->conn.subscriber);
  pas_dispatcher_delete(b->dispatcher);
  delete b;
}

int ServiceBus_SetLibraryPath(const char*) { return 0; }

int ServiceBus_StopService(const char* host, unsigned short port, const char* service,
                           const char* instance, int* out1, int* out2, int timeout) {
  if (out1) *out1 = 0;
  if (out2) *out2 = 0;
  if (!host || !service) return -1;
  if (timeout < 0) timeout = 1000;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  if (ens_ping(host, port, Seconds(timeout)) != 0) return 2;
  std::string ref = std::string(kTopic) + service + "?state=" +
                    std::to_string(SERVICEBUS_STOP_REQUEST);
  if (instance && *instance) ref += std::string("&instance=") + instance;
  // The process that takes the request may stop before its acknowledgement is sent:
  // a lost connection is answered by the broker going away, a refusal is final.
  int published = PublishOnce(host, port, ref, until);
  if (published != 0 && published != ENS_ERR_CLOSED) return -1;
  while (std::chrono::steady_clock::now() < until) {
    if (ens_ping(host, port, 1) == ENS_ERR_CONNECT) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 1;
}

int ServiceBus_ResumeService(const char* host, unsigned short port, const char* service,
                             const char*, int* out1, int* out2, int timeout) {
  if (out1) *out1 = 0;
  if (out2) *out2 = 0;
  if (!host || !service) return 1;
  return ens_ping(host, port, Seconds(timeout)) == 0 ? 0 : 1;
}

}  // extern "C"
