// Fixtures of the alarm and notification tests: bounded waits, a loopback port that
// refuses connections, and the trigger times of the alarm queue's records.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <prinrval.h>
#include <prthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

#include "dbkeys.h"
#include "ledger_fixture.h"

namespace queuetest {

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PR_Sleep(PR_MillisecondsToInterval(20));
  }
  return true;
}

// A loopback port held bound but not listening: connecting to it is refused, and
// nobody else can take it meanwhile.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~ClosedPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The queue time of every alarm-queue record, in key order.
inline std::vector<int32_t> QueueTimes(DB* alarms) {
  std::vector<int32_t> times;
  for (const std::string& k : ledgertest::Keys(alarms))
    times.push_back(static_cast<int32_t>(zrledger::GetU32(reinterpret_cast<const uint8_t*>(k.data()))));
  return times;
}

inline int32_t Now() { return static_cast<int32_t>(time(nullptr)); }

}  // namespace queuetest
