// Log calls made while a configuration cache's write lock is held.
#pragma once

namespace quillo {

// While one lives, the calling thread's log messages are held back, and they are
// written, in order, when the outermost one ends. The configuration cache holds one
// around its write lock: writing a message may read that cache, which would wait for
// the lock its own thread holds.
class DeferredLogs {
 public:
  DeferredLogs();
  ~DeferredLogs();
  DeferredLogs(const DeferredLogs&) = delete;
  DeferredLogs& operator=(const DeferredLogs&) = delete;
};

}  // namespace quillo
