// A small notification broker for the tests: serves the ENP/1 protocol of
// platform/tidings/tidings.h on 127.0.0.1 only (a port the kernel picks), relays
// notifications to matching subscriptions, records every frame it receives, and
// can be told to refuse connections, stall, or drop them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovktest {

class TidingsBroker {
 public:
  enum class Mode {
    kServe,         // answer as a broker does
    kRefuse,        // close every new connection at once
    kStall,         // read and record, never answer (also on open connections)
    kDropOnNotify,  // close a connection when it sends NTFY, without answer
  };
  struct Request {
    std::string session;  // the session id given to the connection ("" before HELLO)
    std::string verb;     // HELLO, SUBS, UNSU, NTFY, LOGOUT or ACK
    std::string id;       // request id; for ACK the delivery number
    std::string ref, tag, body;
    int status = 0;       // ACK: the status sent
  };

  TidingsBroker();
  ~TidingsBroker();
  TidingsBroker(const TidingsBroker&) = delete;
  TidingsBroker& operator=(const TidingsBroker&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }

  void SetMode(Mode mode);
  // The status of REPLY to NTFY (0: accepted).
  void SetNotifyStatus(int status);
  // Closes every open connection now.
  void DropConnections();

  std::vector<Request> Requests(const std::string& verb = "") const;
  // True once at least count requests of verb were recorded.
  bool WaitForRequests(const std::string& verb, size_t count,
                       std::chrono::milliseconds limit) const;
  size_t OpenConnections() const;
  bool WaitForOpenConnections(size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Conn;
  struct Sub {
    Conn* conn;
    std::string id, topic;
    std::vector<std::pair<std::string, std::string>> filter;
  };

  void AcceptLoop();
  void Serve(std::shared_ptr<Conn> conn);
  bool HandleFrame(Conn* conn, const std::string& verb, const std::vector<std::string>& args,
                   const std::string& ref, const std::string& tag, const std::string& body);
  void Send(Conn* conn, const std::string& bytes);
  void Record(Request r);

  int port_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread acceptor_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  Mode mode_ = Mode::kServe;
  int notify_status_ = 0;
  uint64_t next_session_ = 1;
  uint64_t next_delivery_ = 1;
  std::vector<Request> requests_;
  std::list<std::shared_ptr<Conn>> conns_;
  std::vector<std::thread> threads_;
  std::vector<Sub> subs_;
};

}  // namespace ovktest
