// Listening sockets and the worker processes that inherit them.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal/engine.h"
#include "qzlog.h"

namespace webengine {
namespace {

constexpr int kBacklog = 1024;

int BoundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

int BindOne(http_engine* e, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  const std::string& addr = e->settings.listenaddr;
  if (!addr.empty() && inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
    qzlog(nullptr, QZLOG_ERR, "%s: invalid listen address %s", e->process.c_str(), addr.c_str());
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, kBacklog) != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: cannot listen on port %d: %m", e->process.c_str(), port);
    close(fd);
    return -1;
  }
  return fd;
}

bool SslWanted(const http_engine* e) {
  return e->ssl_sd >= 0 || e->sslport_override >= 0 || e->settings.ssl_on;
}

// The options of this process to hand on to the workers: all but -0 and the ones
// the engine sets itself (-d, -D, -b) or that only the master acts on (-8).
std::vector<std::string> ForwardedOptions() {
  std::vector<std::string> out;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.size() >= 2 && a[0] == '-' && (a[1] == 'd' || a[1] == 'D' || a[1] == 'b')) {
      if (a.size() == 2) i++;  // the value follows
      continue;
    }
    if (a == "-0" || a == "-8") continue;
    out.push_back(a);
  }
  return out;
}

int Launch(http_engine* e, const char* program, int count, const long* ids) {
  if (!program || e->launched) return -1;
  if (e->sd < 0 && e->ssl_sd < 0) return -1;
  if (e->ssl_sd >= 0 && !e->mp_cache) {
    if (SslConfigMpCache() != 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: cannot set up the SSL session cache for the workers",
            e->process.c_str());
      return -1;
    }
    e->mp_cache = true;
  }
  std::vector<std::string> words = {program, "-0"};
  for (std::string& o : ForwardedOptions()) words.push_back(o);
  if (e->sd >= 0) {
    words.push_back("-d");
    words.push_back(std::to_string(e->sd));
  }
  if (e->ssl_sd >= 0) {
    words.push_back("-D");
    words.push_back(std::to_string(e->ssl_sd));
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The workers learn their master, so they stop when it is gone.
  std::string mark = std::string(kMasterEnv) + "=" + std::to_string(getpid());
  std::vector<char*> envp;
  for (char** v = environ; *v; v++)
    if (strncmp(*v, kMasterEnv, strlen(kMasterEnv)) != 0 || (*v)[strlen(kMasterEnv)] != '=')
      envp.push_back(*v);
  envp.push_back(mark.data());
  envp.push_back(nullptr);
  e->launched = true;
  pid_t parent = getpid();
  int started = 0;
  for (int i = 0; i < e->workers; i++) {
    cpu_set_t set;
    CPU_ZERO(&set);
    bool bind = ids && count > 0 && ids[i % count] >= 0 && ids[i % count] < CPU_SETSIZE;
    if (bind) CPU_SET(static_cast<int>(ids[i % count]), &set);
    pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      if (bind) sched_setaffinity(0, sizeof set, &set);
      if (e->sd >= 0) fcntl(e->sd, F_SETFD, 0);
      if (e->ssl_sd >= 0) fcntl(e->ssl_sd, F_SETFD, 0);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(program, argv.data(), envp.data());
      execve("/proc/self/exe", argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: cannot start worker process: %m", e->process.c_str());
      break;
    }
    e->workers_pids[started++] = pid;
    e->nworkers.store(started);
  }
  return started == e->workers ? 0 : -1;
}

}  // namespace

void UpdateListenerPorts(http_engine* e) {
  int port = BoundPort(e->sd);
  int sslport = BoundPort(e->ssl_sd);
  if (port == 0) port = e->port_override >= 0 ? e->port_override : e->settings.port;
  if (sslport == 0) sslport = e->sslport_override >= 0 ? e->sslport_override : e->settings.sslport;
  for (http_listener* l : {&e->plain_listener, &e->ssl_listener}) {
    l->port = static_cast<uint16_t>(port);
    l->sslport = static_cast<uint16_t>(sslport);
  }
}

}  // namespace webengine

using namespace webengine;

extern "C" {

int http_bind_sockets(http_engine* e) {
  if (!e || e->sd >= 0) return -1;
  int port = e->port_override >= 0 ? e->port_override : e->settings.port;
  e->sd = BindOne(e, port);
  if (e->sd < 0) return -1;
  if (SslWanted(e)) {
    int sslport = e->sslport_override >= 0 ? e->sslport_override : e->settings.sslport;
    e->ssl_sd = BindOne(e, sslport);
    if (e->ssl_sd < 0) {
      close(e->sd);
      e->sd = -1;
      return -1;
    }
  }
  UpdateListenerPorts(e);
  return 0;
}

int http_listen_sockets(http_engine* e) {
  if (!e || (e->sd < 0 && e->ssl_sd < 0)) return -1;
  for (int fd : {e->sd, e->ssl_sd}) {
    if (fd >= 0 && listen(fd, kBacklog) != 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: cannot listen on descriptor %d: %m", e->process.c_str(), fd);
      return -1;
    }
  }
  UpdateListenerPorts(e);
  return 0;
}

int http_launch_children(http_engine* e, const char* program) {
  if (!e) return -1;
  return Launch(e, program, 0, nullptr);
}

int http_launch_children_pbind(http_engine* e, const char* program, int count, const long* ids) {
  if (!e || count < 0 || (count > 0 && !ids)) return -1;
  return Launch(e, program, count, ids);
}

}  // extern "C"
