// Fixtures of the alarm and notification tests: bounded waits, a loopback port that
// refuses connections, and the trigger times of the alarm queue's records.
#pragma once

#include <prinrval.h>
#include <prthread.h>

#include <chrono>
#include <functional>
#include <vector>

#include "dbkeys.h"
#include "ledger_fixture.h"
#include "ovk_testsupport.h"

namespace queuetest {

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PR_Sleep(PR_MillisecondsToInterval(20));
  }
  return true;
}

using ovktest::ClosedPort;

// The queue time of every alarm-queue record, in key order.
inline std::vector<int32_t> QueueTimes(DB* alarms) {
  std::vector<int32_t> times;
  for (const std::string& k : ledgertest::Keys(alarms))
    times.push_back(static_cast<int32_t>(zrledger::GetU32(reinterpret_cast<const uint8_t*>(k.data()))));
  return times;
}

inline int32_t Now() { return static_cast<int32_t>(time(nullptr)); }

}  // namespace queuetest
