// Host-name resolution through getaddrinfo, IPv4 answers, canonical name asked for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <memory>

#include "torvo_host.h"

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

}  // namespace

extern "C" OVK_EXPORT struct hostent* torvo_gethostbyname(const char* name,
                                                          torvo_hostbuf* buffer) {
  if (name == nullptr || *name == '\0' || buffer == nullptr) return nullptr;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return nullptr;
  std::unique_ptr<addrinfo, AddrInfoFree> guard(found);

  memset(buffer, 0, sizeof *buffer);
  const char* canon = found->ai_canonname != nullptr ? found->ai_canonname : name;
  strncpy(buffer->name, canon, sizeof buffer->name - 1);

  int n = 0;
  for (addrinfo* ai = found; ai != nullptr && n < TORVO_HOST_MAXADDRS; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    bool seen = false;
    for (int i = 0; i < n && !seen; i++) seen = memcmp(buffer->addrs[i], &sin->sin_addr, 4) == 0;
    if (seen) continue;
    memcpy(buffer->addrs[n], &sin->sin_addr, 4);
    buffer->addr_list[n] = reinterpret_cast<char*>(buffer->addrs[n]);
    n++;
  }
  if (n == 0) return nullptr;
  buffer->addr_list[n] = nullptr;
  buffer->aliases[0] = nullptr;
  buffer->entry.h_name = buffer->name;
  buffer->entry.h_aliases = buffer->aliases;
  buffer->entry.h_addrtype = AF_INET;
  buffer->entry.h_length = 4;
  buffer->entry.h_addr_list = buffer->addr_list;
  return &buffer->entry;
}
