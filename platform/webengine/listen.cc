// Listening sockets and the worker processes that inherit them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "internal/engine.h"
#include "qzlog.h"

namespace webengine {
namespace {

// Opens the engine's IPv4 listening sockets, or starts listening on descriptors the engine already
// holds, and publishes their port numbers. http_bind_sockets creates sockets from the overrides
// and settings, while http_listen_sockets uses sd and ssl_sd as they stand. Both end in
// UpdateListenerPorts, which asks the kernel for the bound ports. A negative descriptor means
// there is no such listener.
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
  // An empty address keeps INADDR_ANY. Otherwise only a dotted IPv4 address passes; a host name or
  // an IPv6 address fails here.
  if (!addr.empty() && inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
    qzlog(nullptr, QZLOG_ERR, "%s: invalid listen address %s", e->process.c_str(), addr.c_str());
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, kBacklog) != 0) {
    // Logged before close, which may change the errno that %m reports.
    qzlog(nullptr, QZLOG_ERR, "%s: cannot listen on port %d: %m", e->process.c_str(), port);
    close(fd);
    return -1;
  }
  return fd;
}

bool SslWanted(const http_engine* e) {
  return e->ssl_sd >= 0 || e->sslport_override >= 0 || e->settings.ssl_on;
}

}  // namespace

void UpdateListenerPorts(http_engine* e) {
  int port = BoundPort(e->sd);
  int sslport = BoundPort(e->ssl_sd);
  // The bound port wins, then the override, then the setting: with port 0 configured and 40123
  // assigned by the kernel, 40123 is published.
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
      // Both listeners or neither: resetting sd also lets a later call pass the check at the top.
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

}  // extern "C"
