/*
 * Backs the tests with temporary files, loopback ports and child processes. Ports come in two
 * forms: a bare number reserved through a lock file shared by the test processes of the machine,
 * or a socket kept bound by an object. A child is forked with its directory, output files and
 * descriptors prepared before exec, then followed by polling until its exit status has been
 * collected. That status is stored once and afterwards guards against signalling or waiting for a
 * pid the kernel may have given to another process.
 */
#include "ovk_testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ovktest {

TempDir::TempDir(const std::string& tag) {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/" + tag + ".XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (!getenv("OVK_KEEP_TMP")) RemoveTree(path_);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, which matters because a
  // destructor calls this.
  std::filesystem::remove_all(path, ec);
}

// The mode counts only when the file is created, and the umask reduces it; an existing file keeps
// its mode.
void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  size_t off = 0;
  // A write may take only part of the text, so the loop resumes at off.
  while (off < text.size()) {
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(fd);
}

// A file that cannot be opened reads as an empty string, so callers can poll for one that does not
// exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

namespace {

// A port the kernel chose, as free when asked; another test may be given it too.
int KernelChosenPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

bool Bindable(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in addr = Loopback(port);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

// The first port of the kernel's range for outgoing connections.
int FirstEphemeralPort() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  return in >> first ? first : 32768;
}

}  // namespace

// Ports below the range the kernel gives outgoing connections, so that no connection
// takes a daemon's port while it restarts; each one held for this process by a lock on
// a file that every test process of the machine takes, so that two tests running at
// once are never given one port.
int FreeLoopbackPort() {
  constexpr int kLowest = 12000;
  const int end = FirstEphemeralPort();
  const char* dir = "/tmp/ovktest-ports";
  // With the range starting at 32768 there are 20768 candidates, 12000 to 32767; below 1000 the
  // search is given up for a kernel-chosen port without a lock.
  if (end - kLowest < 1000) return KernelChosenPort();
  // The umask can strip bits from mkdir's mode, so the creator sets them again to let other users
  // add lock files.
  if (mkdir(dir, 01777) == 0) chmod(dir, 01777);
  static unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
  for (int attempt = 0; attempt < 4000; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat in short cycles, so the lowest eight are dropped
    // before the remainder is taken.
    const int port = kLowest + static_cast<int>((seed >> 8) % static_cast<unsigned>(end - kLowest));
    const std::string path = std::string(dir) + "/" + std::to_string(port);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) continue;
    fchmod(fd, 0666);
    // The lock belongs to this open file description, so it also refuses a port that this same
    // process took earlier. Close-on-exec keeps exec'd children from prolonging it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    if (Bindable(port)) return port;  // the lock stays until this process ends
    close(fd);
  }
  return KernelChosenPort();
}

ClosedPort::ClosedPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Its connections inherit the option: a server started again on the port after they
  // were left half-closed by a peer can bind it, as the daemons' own sockets allow.
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Without a listen call the kernel refuses connections while the port stays taken; port_ remains
  // 0 if either step fails.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) close(fd_);
}

LoopbackListener::LoopbackListener(const char* address) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Its connections inherit the option: a server started again on the port after they
  // were left half-closed by a peer can bind it, as the daemons' own sockets allow.
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
    Close();
    return;
  }
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1024) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() { Close(); }

void LoopbackListener::Close() {
  if (fd_ >= 0) close(fd_);
  // Forgetting the number keeps the destructor from closing an unrelated descriptor that reused it
  // after an explicit Close.
  fd_ = -1;
}

// Matches the process's descriptors with the kernel's IPv4 socket table by inode: the link
// "socket:[12345]" yields "12345", and a listening row with that inode and local address
// "0100007F:1F90" gives port 8080.
int ListeningPort(pid_t pid) {
  std::set<std::string> sockets;
  std::error_code ec;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = std::filesystem::directory_iterator(fds, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code link_ec;
    std::string target = std::filesystem::read_symlink(it->path(), link_ec).string();
    if (!link_ec && target.rfind("socket:[", 0) == 0)
      sockets.insert(target.substr(8, target.size() - 9));
  }
  // Fields: slot, local address:port (hex), remote, state (0A: listening), queues,
  // timer, retransmits, uid, timeout, inode.
  std::ifstream in("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    size_t colon = local.find(':');
    if (state == "0A" && colon != std::string::npos && sockets.count(inode) > 0)
      return static_cast<int>(strtol(local.c_str() + colon + 1, nullptr, 16));
  }
  return 0;
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
  return WaitUntil(
      [port] {
        // Each attempt uses a new socket, since one whose connect failed cannot be relied on for
        // another try.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = Loopback(port);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        return ok;
      },
      limit);
}

Child::Child(const std::vector<std::string>& argv, const Options& o) {
  // The pointers refer to argv's own strings; the array is built before the fork so the child need
  // not allocate it.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (o.new_session) setsid();
    // Done before the opens and the exec, so relative output paths and a relative program path
    // resolve against cwd. Exit code 126 means the setup failed, 127 that exec did.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    for (auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    if (!o.stdout_path.empty()) {
      int fd = open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 1), close(fd);
    }
    if (!o.stderr_path.empty()) {
      int fd = open(o.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 2), close(fd);
    }
    // Clears close-on-exec in the child's descriptor table only; the parent's copies keep the
    // flag.
    for (int fd : o.inherit_fds)
      if (fcntl(fd, F_SETFD, 0) != 0) _exit(126);
    // The group goes first, because after giving up root the process could no longer change it.
    if (o.gid && setgid(*o.gid) != 0) _exit(126);
    if (o.uid && setuid(*o.uid) != 0) _exit(126);
    // An ignored signal stays ignored across exec, so the default is restored for the new program.
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
}

// Also collects the exit status: the first call that finds the child ended reaps it and fills
// status_, and later calls answer from there.
bool Child::running() {
  if (status_) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    ExitStatus es;
    es.exited = WIFEXITED(st);
    es.code = es.exited ? WEXITSTATUS(st) : -1;
    es.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    status_ = es;
    return false;
  }
  return r == 0;
}

void Child::Signal(int sig) {
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

// After a timeout status_ records SIGKILL, so a later Wait returns that status at once instead of
// nullopt.
std::optional<ExitStatus> Child::Wait(std::chrono::milliseconds limit) {
  if (WaitUntil([this] { return !running(); }, limit)) return status_;
  kill(pid_, SIGKILL);
  int st;
  waitpid(pid_, &st, 0);
  ExitStatus es;
  es.signal = SIGKILL;
  status_ = es;
  return std::nullopt;
}

int RunShell(const std::string& command, std::string* output) {
  std::string cmd = command + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  std::string out;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (output) *output = out;
  // A command ended by a signal gives -1, as does a failed popen.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool ServiceUser(uid_t* uid, gid_t* gid) {
  struct passwd* pw = getpwnam("ovktest");
  if (!pw) return false;
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return true;
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The process name stands in parentheses and may itself contain spaces or ")", so the last one
  // is sought: "42 (a) b) S 1" gives 'S'.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  return -1;
}

}  // namespace ovktest
