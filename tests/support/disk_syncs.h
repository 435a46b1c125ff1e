// Counts Berkeley DB's disk syncs of this process while alive.
#ifndef OVK_TESTS_SUPPORT_DISK_SYNCS_H
#define OVK_TESTS_SUPPORT_DISK_SYNCS_H

#include <db.h>
#include <unistd.h>

#include <atomic>

namespace ovktest {

class DiskSyncCount {
 public:
  DiskSyncCount() {
    count() = 0;
    db_env_set_func_fsync(Sync);
  }
  ~DiskSyncCount() { db_env_set_func_fsync(nullptr); }
  DiskSyncCount(const DiskSyncCount&) = delete;
  DiskSyncCount& operator=(const DiskSyncCount&) = delete;
  int syncs() const { return count(); }

 private:
  static std::atomic<int>& count() {
    static std::atomic<int> n{0};
    return n;
  }
  static int Sync(int fd) {
    count()++;
    return fdatasync(fd);
  }
};

}  // namespace ovktest

#endif
