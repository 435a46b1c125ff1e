// The remote verification of a single-sign-on session at its issuing application.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include <nss.h>
#include <prerror.h>
#include <prio.h>
#include <prnetdb.h>
#include <ssl.h>

#include "calhttp.h"
#include "calurl.h"
#include "config.h"
#include "passport_cb.h"
#include "qzlog.h"

namespace {

// The parsed parts of an issuer's address. base is either empty or starts with a slash, and has no
// slash at its end.
struct Target {
  std::string host;
  int port = 80;
  std::string base;
  bool tls = false;
};

bool ParseUrl(const char* url, Target* t) {
  const char* p = url;
  if (strncmp(p, "https://", 8) == 0) {
    t->tls = true;
    t->port = 443;
    p += 8;
  } else if (strncmp(p, "http://", 7) == 0) {
    p += 7;
  } else {
    return false;
  }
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
  // Slashes at the end are dropped because the caller appends "/VerifySSO": "/base/" becomes
  // "/base", and "/" becomes empty.
  t->base = p;
  while (!t->base.empty() && t->base.back() == '/') t->base.pop_back();
  return true;
}

// NSS for the client: as the process set it up (the HTTP engine opens the instance's
// certificate database for its SSL port), else the instance's database read-only, whose
// trusted certificates vouch for the issuers' servers.
bool NssForClient() {
  // The first https query settles the outcome for the whole process; a failure is remembered and
  // not tried again. call_once also makes ready visible to the other threads.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (NSS_IsInitialized()) {
      ready = true;
      return;
    }
    config_cache* cfg = config_getdefaultcache();
    std::string dir = config_get_string(cfg, "service.http.ssl.certdb.path", "alias");
    // A relative directory counts from the instance directory, so "alias" becomes
    // "<instancedir>/alias".
    if (dir.empty() || dir[0] != '/')
      dir = std::string(config_get_string(cfg, "local.instancedir", ".")) + "/" + dir;
    ready = NSS_Init(dir.c_str()) == SECSuccess;
    if (ready) NSS_SetDomesticPolicy();
    if (!ready)
      qzlog(nullptr, QZLOG_ERR, "VerifySSO over https: cannot open the certificate database %s",
            dir.c_str());
  });
  return ready;
}

// One request over SSL to host:port, the server's certificate checked against the
// trusted ones and the host name; the whole reply (read to the end), "" on failure.
std::string HttpsExchange(const Target& t, const std::string& request) {
  if (!NssForClient()) return "";
  PRAddrInfo* info = PR_GetAddrInfoByName(t.host.c_str(), PR_AF_INET, PR_AI_ADDRCONFIG);
  if (info == nullptr) return "";
  PRNetAddr addr;
  // The first IPv4 address is copied into addr together with the port, so the list can be freed
  // before connecting. Further addresses are not tried.
  bool found = PR_EnumerateAddrInfo(nullptr, info, static_cast<PRUint16>(t.port), &addr) != nullptr;
  PR_FreeAddrInfo(info);
  if (!found) return "";
  PRFileDesc* tcp = PR_NewTCPSocket();
  if (tcp == nullptr) return "";
  // Once imported, s owns tcp and closing s closes both. Only when the import fails must tcp be
  // closed by itself.
  PRFileDesc* s = SSL_ImportFD(nullptr, tcp);
  if (s == nullptr) {
    PR_Close(tcp);
    return "";
  }
  std::string reply;
  // The limit holds for each connect, send and receive call, not for the exchange as a whole.
  const PRIntervalTime wait = PR_SecondsToInterval(20);
  // The order matters: SSL_SetURL names the host the certificate is checked against, and the
  // handshake is forced before PR_Send so that the session cookie leaves only after that check has
  // passed.
  if (SSL_OptionSet(s, SSL_SECURITY, PR_TRUE) == SECSuccess &&
      SSL_OptionSet(s, SSL_HANDSHAKE_AS_CLIENT, PR_TRUE) == SECSuccess &&
      SSL_SetURL(s, t.host.c_str()) == SECSuccess && PR_Connect(s, &addr, wait) == PR_SUCCESS &&
      SSL_ForceHandshake(s) == SECSuccess &&
      PR_Send(s, request.data(), static_cast<PRInt32>(request.size()), 0, wait) ==
          static_cast<PRInt32>(request.size())) {
    // The request is HTTP/1.0, so the server's closing of the connection marks the end of the
    // reply, where PR_Recv returns 0.
    char block[4096];
    PRInt32 n;
    while ((n = PR_Recv(s, block, sizeof block, 0, wait)) > 0) reply.append(block, n);
  } else {
    qzlog(nullptr, QZLOG_ERR, "VerifySSO over https to %s:%d failed (NSS error %d)",
          t.host.c_str(), t.port, PR_GetError());
  }
  PR_Close(s);
  return reply;
}

}  // namespace

extern "C" {

char* ssocb_query_remote(sso_env*, const char* url, const char* cookie, const char* address) {
  Target t;
  // The cookie is put into the request header as it stands, so a line break in it would start a
  // header line of its own.
  if (url == nullptr || cookie == nullptr || strpbrk(cookie, "\r\n") != nullptr ||
      !ParseUrl(url, &t))
    return nullptr;
  // A missing address is sent as an empty client value; the encoding keeps characters such as "&"
  // from changing the query.
  char* client = url_Encode(address != nullptr ? address : "");
  if (client == nullptr) return nullptr;
  std::string query = std::string("?client=") + client;
  free(client);
  std::string reply;
  if (t.tls) {
    reply = HttpsExchange(t, "GET " + t.base + "/VerifySSO" + query + " HTTP/1.0\r\nHost: " +
                                 t.host + "\r\nCookie: " + cookie + "\r\n\r\n");
  } else {
    calhttp_conn* conn = nullptr;
    if (calhttp_Open(t.host.c_str(), t.port, &conn, nullptr) != 0) return nullptr;
    std::string header = std::string("Cookie: ") + cookie;
    if (SSO_calhttp_SendGet(conn, (t.base + "/VerifySSO").c_str(), query.c_str(),
                            header.c_str()) == 0) {
      char block[CALHTTP_BUFSIZE + 1];
      while (calhttp_ReadRaw(conn, block, sizeof block) == 0) reply += block;
    }
    calhttp_Close(&conn);
  }
  // In "HTTP/1.0 200 OK", sp is 8 and "200 " is compared from 9 on; the body starts four
  // characters after the position of the blank line. An empty reply from a failed exchange fails
  // the "HTTP/" test and so gives NULL.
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
