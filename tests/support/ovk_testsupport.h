// Fixture helpers shared by the tests: temporary directories, loopback ports,
// child processes with time limits, the unprivileged user that services run as.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovktest {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction
// unless OVK_KEEP_TMP is set in the environment.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "ovk");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void RemoveTree(const std::string& path);

// A TCP port on 127.0.0.1 that was free when asked, kept from other tests until this
// process ends.
int FreeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds limit);

// A loopback port held bound but not listening: connecting to it is refused, and
// nobody else can take it meanwhile.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A socket listening on a loopback port the kernel picked, held for as long as this
// lives: nobody else can take the port, as they can a free port between the asking and
// a server's own bind. A server started with the descriptor inherited listens on it.
// address: a loopback address in dotted form.
class LoopbackListener {
 public:
  explicit LoopbackListener(const char* address = "127.0.0.1");
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int fd() const { return fd_; }
  int port() const { return port_; }
  // Closes this copy of the socket (a server that inherited it keeps its own).
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The port of a TCP socket listening in the process pid (a server that bound a port
// the kernel picked); 0 when it holds none.
int ListeningPort(pid_t pid);

struct ExitStatus {
  bool exited = false;   // ended by exit()
  int code = -1;         // exit code when exited
  int signal = 0;        // signal when killed
};

// A child process started from an argument vector; killed on destruction.
class Child {
 public:
  struct Options {
    std::string cwd;
    std::map<std::string, std::string> env;  // added to the environment
    std::string stdout_path;                 // empty: inherit
    std::string stderr_path;                 // empty: inherit
    std::optional<uid_t> uid;                // switch to this user (and gid) before exec
    std::optional<gid_t> gid;
    bool new_session = false;
    std::vector<int> inherit_fds;            // left open across exec
  };
  Child(const std::vector<std::string>& argv, const Options& options);
  explicit Child(const std::vector<std::string>& argv) : Child(argv, Options{}) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void Signal(int sig);
  // Waits up to the limit; kills the child with SIGKILL when it does not end in time
  // and returns nullopt then.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// Runs a shell command, returns its exit code, fills output with stdout+stderr.
int RunShell(const std::string& command, std::string* output = nullptr);

// The unprivileged system user "ovktest" the services run as in tests, made before the
// tests run (the ctest fixture ovk_service_user, as root). Returns false when there is none.
bool ServiceUser(uid_t* uid, gid_t* gid);

// The time of a UTC calendar date and time of day.
inline time_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

// The state letter of a process from /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...); '?'
// when it cannot be read.
char ProcessState(pid_t pid);

// Resident kilobytes of a process (VmRSS of /proc/<pid>/status); -1 when unreadable.
long ResidentKb(pid_t pid);

// Polls cond every 10 ms until it holds or the limit passes.
template <class F>
bool WaitUntil(F cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return cond();
}

}  // namespace ovktest
