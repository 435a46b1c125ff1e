// The notification dispatcher and the client connection behind publishers and
// subscribers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/net.h"
#include "internal/wire.h"
#include "tidings.h"

// Empty C handle types; a connection is both.
struct publisher {};
struct subscriber {};

namespace tidings {

class Conn;

// Runs posted events one at a time: on a libnimbleio group, or in Dispatch().
// Owns every connection made on it until the user's handle is deleted.
class DispatchCore {
 public:
  explicit DispatchCore(GDispCx* cx) : cx_(cx) {}
  ~DispatchCore();
  bool Init();
  void Post(std::function<void()> event);
  int Dispatch();
  void Shutdown();
  // Closes the group and stops every connection still registered.
  void Close();

  std::shared_ptr<Conn> Register(std::shared_ptr<Conn> conn);
  // Stops conn (joining its I/O thread) and forgets it.
  void Destroy(Conn* conn);

 private:
  static void Drain(void* self);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> events_;
  bool shutdown_ = false;
  bool closed_ = false;
  bool job_posted_ = false;
  GDispCx* cx_;
  GDisp* group_ = nullptr;
  std::map<Conn*, std::shared_ptr<Conn>> conns_;
};

}  // namespace tidings

struct pas_dispatcher {
  tidings::DispatchCore core;
  explicit pas_dispatcher(GDispCx* cx) : core(cx) {}
};

struct renl {
  std::string name;
  std::string ack_id;  // publisher side: request id of the acknowledgement subscription
};

struct subscription {
  tidings::Conn* conn = nullptr;
  std::string id;
  std::string ref;
  subscriber_notify_cb_t notify = nullptr;
  void* notify_arg = nullptr;
  subscription_cb_t callback = nullptr;
  void* arg = nullptr;
  bool active = false;
  std::unique_ptr<renl> reliable;
};

namespace tidings {

class Conn : public publisher, public subscriber, public std::enable_shared_from_this<Conn> {
 public:
  enum class Kind { kPublisher, kSubscriber };
  using ConnCallback = std::function<void(int error, Conn* conn)>;

  Conn(DispatchCore* core, Kind kind, std::string host, uint16_t port);
  ~Conn();
  // Starts the I/O thread; on_connect runs on the dispatcher with the outcome,
  // again with ENS_ERR_CLOSED on a loss for publishers.
  bool Start(ConnCallback on_connect);
  // No callback runs after this returns; the I/O thread has ended.
  void Stop();

  void Publish(std::string url, std::string body, publish_cb_t cb, publish_cb_t ack, void* arg,
               unsigned timeout);
  void Subscribe(subscription* sub);
  subscription* NewSubscription();
  int CreateRenlPublisher(const std::string& name, renl_cb_t cb, void* arg);
  renl* SetReliable(subscription* sub, const std::string& name);

  // Runs fn on the dispatcher unless the connection was stopped meanwhile.
  void Emit(std::function<void()> fn);
  DispatchCore* core() const { return core_; }

 private:
  struct Publication {
    publish_cb_t cb = nullptr, ack = nullptr;
    void* arg = nullptr;
    bool reliable = false;
    bool cb_done = false;      // cb already given the broker's answer
    net::Clock::time_point ack_deadline;
  };
  enum class Want { kPublish, kSubscribe, kRenlSetup, kInternal };
  struct Waiting {
    Want want = Want::kInternal;
    uint64_t publication = 0;
    subscription* sub = nullptr;
    renl* setup = nullptr;
    renl_cb_t renl_cb = nullptr;
    void* renl_arg = nullptr;
    net::Clock::time_point deadline;
  };

  void Run();
  void Loop();
  bool Handle(const wire::Frame& f);  // false: protocol violation
  bool HandleBuffered();              // the frames read so far; false as Handle
  void OnReply(const std::string& id, int status);
  void OnDeliver(uint64_t delivery, const std::string& id, const wire::Frame& f);
  void OnRenlAck(const std::string& ref);
  void Lost();
  // Called with mu_ held.
  std::string NextIdLocked();
  void SendLocked(std::string frame);
  void FinishLocked(uint64_t key, int outcome, int answer);
  bool WriteSome();  // false: the socket failed

  DispatchCore* core_;
  Kind kind_;
  std::string host_;
  uint16_t port_;
  ConnCallback on_connect_;
  std::thread io_;
  int wake_[2] = {-1, -1};
  int fd_ = -1;
  wire::Reader reader_;

  std::recursive_mutex cb_mu_;  // held while a callback of this connection runs
  bool stopped_ = false;        // under cb_mu_

  std::mutex mu_;
  bool up_ = false;
  bool stop_ = false;
  std::string sid_;
  std::string out_;
  uint32_t next_id_ = 0;
  uint64_t next_pub_ = 1;
  std::map<std::string, Waiting> waiting_;
  std::map<uint64_t, Publication> pubs_;
  std::vector<std::unique_ptr<subscription>> subs_;
  std::unique_ptr<renl> renl_;          // publisher side, once set up
  std::unique_ptr<renl> renl_pending_;  // publisher side, while its SUBS is answered
};

}  // namespace tidings
