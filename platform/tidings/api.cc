// The C entry points of publishers, reliable publishers and subscribers.
#include <new>

#include "internal/client.h"

namespace {

using tidings::Conn;

// Makes a connection on d and starts it; the callback gets the outcome. A failed
// connection is freed once its callback has run.
template <class Handle, class Callback>
int StartConn(pas_dispatcher_t* d, const char* host, unsigned short port, Conn::Kind kind,
              Callback callback, void* arg) {
  if (!d || !callback) return -1;
  try {
    auto* core = &d->core;
    auto conn = core->Register(std::make_shared<Conn>(core, kind, host ? host : "", port));
    if (!conn) return -1;
    Conn* raw = conn.get();
    bool started = raw->Start([core, raw, callback, arg](int error, Conn* c) {
      callback(arg, error, c ? static_cast<Handle*>(c) : nullptr);
      if (!c) core->Destroy(raw);
    });
    if (!started) {
      raw->Emit([core, raw, callback, arg] {
        callback(arg, ENS_ERR_CONNECT, nullptr);
        core->Destroy(raw);
      });
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

Conn* FromPublisher(publisher_t* p) { return static_cast<Conn*>(p); }
Conn* FromSubscriber(subscriber_t* s) { return static_cast<Conn*>(s); }

}  // namespace

extern "C" {

int publisher_new_a(pas_dispatcher_t* d, void* reserved, const char* host, unsigned short port,
                    publisher_cb_t callback, void* arg) {
  if (reserved) return -1;
  return StartConn<publisher_t>(d, host, port, Conn::Kind::kPublisher, callback, arg);
}

void publish_a(publisher_t* publisher, const char* url, const char* body, unsigned int length,
               publish_cb_t callback, publish_cb_t ack, void* arg, unsigned int timeout) {
  if (!publisher) return;
  Conn* conn = FromPublisher(publisher);
  try {
    std::string b = body ? std::string(body, length) : std::string();
    std::string u = url ? url : "";
    if (!body && length) u.clear();  // reported as a bad argument
    conn->Publish(std::move(u), std::move(b), callback, ack, arg, timeout);
  } catch (...) {
    // Out of memory: nothing was queued.
  }
}

void publisher_delete(publisher_t* publisher) {
  if (!publisher) return;
  Conn* conn = FromPublisher(publisher);
  conn->core()->Destroy(conn);
}

int renl_create_publisher(publisher_t* publisher, const char* name, void* reserved,
                          renl_cb_t callback, void* arg) {
  if (!publisher || !callback) return -1;
  try {
    std::string n = name && !reserved ? name : "";
    return FromPublisher(publisher)->CreateRenlPublisher(n, callback, arg);
  } catch (...) {
    return -1;
  }
}

int subscriber_new_a(pas_dispatcher_t* d, void* reserved, const char* host, unsigned short port,
                     subscriber_cb_t callback, void* arg) {
  if (reserved) return -1;
  return StartConn<subscriber_t>(d, host, port, Conn::Kind::kSubscriber, callback, arg);
}

int subscribe_a(subscriber_t* subscriber, const char* event_ref, subscriber_notify_cb_t notify,
                void* notify_arg, subscription_cb_t callback, void* arg) {
  if (!subscriber || !callback) return -1;
  try {
    Conn* conn = FromSubscriber(subscriber);
    subscription* sub = conn->NewSubscription();
    sub->ref = event_ref ? event_ref : "";
    sub->notify = notify;
    sub->notify_arg = notify_arg;
    sub->callback = callback;
    sub->arg = arg;
    conn->Subscribe(sub);
    return 0;
  } catch (...) {
    return -1;
  }
}

void subscriber_delete(subscriber_t* subscriber) {
  if (!subscriber) return;
  Conn* conn = FromSubscriber(subscriber);
  conn->core()->Destroy(conn);
}

renl_t* renl_create_subscriber(subscription_t* subscription, const char* name,
                               void* reserved) {
  if (!subscription || !name || reserved || !tidings::wire::IsToken(name)) return nullptr;
  try {
    return subscription->conn->SetReliable(subscription, name);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
