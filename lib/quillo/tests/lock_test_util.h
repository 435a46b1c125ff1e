// Fixtures for the logger and lock tests: a temporary instance (its own lock and log
// directories, made the default configuration cache) and child processes that report
// through their exit code.
#pragma once

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "ovk_testsupport.h"
#include "qzlog.h"

namespace locktest {

inline void SetOption(config_cache* cache, const std::string& name, const std::string& value) {
  std::string copy = value;
  char* values[] = {copy.data(), nullptr};
  config_set_values(cache, name.c_str(), values, 0, 0);
}

// A temporary instance directory with "lock" and "logs" below it, the default cache
// naming the lock directory. As root the tree belongs to the test user, so children
// that drop to that user can write there.
class Instance {
 public:
  Instance() : dir_("quillo") {
    lockdir_ = dir_.file("lock");
    logdir_ = dir_.file("logs");
    cache_ = config_newcache();
    SetOption(cache_, "local.instance.lockdir.path", lockdir_);
    SetOption(cache_, "local.instancedir", dir_.path());
    config_setdefaultcache(cache_);
    if (geteuid() == 0 && ovktest::ServiceUser(&uid_, &gid_)) {
      have_user_ = chown(dir_.path().c_str(), uid_, gid_) == 0;
    }
  }
  ~Instance() { config_freecache(cache_); }

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::string& lockdir() const { return lockdir_; }
  const std::string& logdir() const { return logdir_; }
  config_cache* cache() const { return cache_; }

  // Drops to the test user when running as root; false when that is impossible.
  bool BecomeUser() const {
    if (geteuid() != 0) return true;
    if (!have_user_) return false;
    return setgroups(0, nullptr) == 0 && setgid(gid_) == 0 && setuid(uid_) == 0;
  }
  // Gives path to the test user (when running as root), so its children can use it.
  void Own(const std::string& path) const {
    if (geteuid() == 0 && have_user_) {
      if (chown(path.c_str(), uid_, gid_) != 0) perror(path.c_str());
    }
  }
  // Whether the tests can run code as a user other than root.
  bool CanRunUnprivileged() const { return geteuid() != 0 || have_user_; }

 private:
  ovktest::TempDir dir_;
  std::string lockdir_;
  std::string logdir_;
  config_cache* cache_ = nullptr;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool have_user_ = false;
};

// Runs fn in a forked child; the child's exit code is fn's result (255 when it ended
// by a signal or did not end within the limit).
inline pid_t Spawn(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  return pid;
}

inline int Reap(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 255;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

inline int RunChild(const std::function<int()>& fn) { return Reap(Spawn(fn)); }

// One-way byte channel between processes.
class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  bool Send(char c) const { return write(fds_[1], &c, 1) == 1; }
  // '\0' when the other side went away.
  char Receive() const {
    char c = 0;
    return read(fds_[0], &c, 1) == 1 ? c : '\0';
  }
  // Whether a byte is waiting within ms milliseconds.
  bool Ready(int ms) const {
    struct pollfd p = {fds_[0], POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  int read_fd() const { return fds_[0]; }

 private:
  int fds_[2];
};

}  // namespace locktest
