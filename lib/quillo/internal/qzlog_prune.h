// Pruning of a service log's rolled files ("<service>.<sequence>.<creation time>").
#pragma once

#include <sys/types.h>
#include <time.h>

namespace quillo {

struct PruneLimits {
  long long expiry_time;  // seconds
  long long max_files;    // rolled files
  long long max_total;    // bytes, current file included
};

// Deletes rolled files of service in dir that break the limits and raises *sequence to
// the highest sequence seen. current_size is the size of the live file. False when the
// directory cannot be read (nothing was done).
bool PruneRolledFiles(const char* dir, const char* service, off_t current_size, time_t now,
                      const PruneLimits& limits, unsigned int* sequence);

}  // namespace quillo
