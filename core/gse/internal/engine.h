// The engine's counters and the process-wide created flag.
#pragma once

namespace convene {

enum class CounterId { kLastWakeUp, kLastJob, kJobs, kActive };
void CounterSet(CounterId id, long value);
void CounterAdd(CounterId id, long value);

}  // namespace convene
