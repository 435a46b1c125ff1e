// The remote verification of a single-sign-on session at its issuing application.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "calhttp.h"
#include "calurl.h"
#include "passport_cb.h"

namespace {

struct Target {
  std::string host;
  int port = 80;
  std::string base;
};

bool ParseUrl(const char* url, Target* t) {
  const char* p = url;
  if (strncmp(p, "http://", 7) != 0) return false;
  p += 7;
  size_t hostlen = strcspn(p, ":/");
  if (hostlen == 0) return false;
  t->host.assign(p, hostlen);
  p += hostlen;
  if (*p == ':') {
    char* end = nullptr;
    long port = strtol(p + 1, &end, 10);
    if (end == p + 1 || port < 1 || port > 65535 || (*end != '\0' && *end != '/')) return false;
    t->port = static_cast<int>(port);
    p = end;
  }
  t->base = p;
  while (!t->base.empty() && t->base.back() == '/') t->base.pop_back();
  return true;
}

}  // namespace

extern "C" {

char* ssocb_query_remote(sso_env*, const char* url, const char* cookie, const char* address) {
  Target t;
  if (url == nullptr || cookie == nullptr || strpbrk(cookie, "\r\n") != nullptr ||
      !ParseUrl(url, &t))
    return nullptr;
  char* client = url_Encode(address != nullptr ? address : "");
  if (client == nullptr) return nullptr;
  std::string query = std::string("?client=") + client;
  free(client);
  calhttp_conn* conn = nullptr;
  if (calhttp_Open(t.host.c_str(), t.port, &conn, nullptr) != 0) return nullptr;
  std::string header = std::string("Cookie: ") + cookie;
  std::string reply;
  if (SSO_calhttp_SendGet(conn, (t.base + "/VerifySSO").c_str(), query.c_str(), header.c_str()) == 0) {
    char block[CALHTTP_BUFSIZE + 1];
    while (calhttp_ReadRaw(conn, block, sizeof block) == 0) reply += block;
  }
  calhttp_Close(&conn);
  size_t sp = reply.find(' ');
  size_t end = reply.find("\r\n\r\n");
  if (reply.compare(0, 5, "HTTP/") != 0 || sp == std::string::npos ||
      reply.compare(sp + 1, 4, "200 ") != 0 || end == std::string::npos)
    return nullptr;
  return strdup(reply.c_str() + end + 4);
}

void ssocb_free_query_response(char* response) { free(response); }

void ssocb_free_verify_url(char* url) { free(url); }

}  // extern "C"
