// The DWP client: servers, pools, the dispatch thread, logins and reply framing.
#include "dwpclient.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <prthread.h>
#include <prmon.h>
#include <prerror.h>

#include "calmd5.h"
#include "calurl.h"
#include "caldb.h"
#include "config.h"

int dwp_auth_retry = 1;

// The protocol version a login names; an edition whose requests carry none defines
// this empty.
#ifndef CDWP_LOGIN_VERSION
#define CDWP_LOGIN_VERSION "&iVersion=" CDWP_VERSION
#endif

namespace {

constexpr const char* kScheme = "dwp://";
constexpr size_t kSchemeLength = 6;
// Bytes of the reply framing: version (2) and status (6).
constexpr uint32_t kFraming = 8;
// The longest a thread waits for another thread's relogin of the same server.
std::atomic<int64_t> g_relogin_wait_ms{30000};

PRMonitor* startthreadmon = nullptr;
// Live clients share the start monitor; the last one to end destroys it.
std::mutex startthreadmon_lock;
int startthreadmon_users = 0;

config_cache* Cache() { return config_getdefaultcache(); }

std::string Setting(const std::string& name, const char* def) {
  const char* v = config_get_string(Cache(), name.c_str(), def);
  return v != nullptr ? v : "";
}

int IntSetting(const char* name, int def) { return config_get_int(Cache(), name, def); }

// One back-end server: its configuration, session and pool, and its relogin state.
struct Server {
  std::string host;
  std::string port;
  std::string admin;
  std::string cred;
  std::string session = "0";
  chttpool_ctx* pool = nullptr;
  std::mutex lock;
  std::condition_variable done;
  bool busy = false;
};

int PortNumber(const std::string& text) { return atoi(text.c_str()); }

const char* Shown(const std::string& text, const char* none) {
  return text.empty() ? none : text.c_str();
}

}  // namespace

struct cdwp_ctx {
  int initialised = 0;
  int md5 = 0;
  GDispCx* dispatcher = nullptr;
  chttpool* pooling = nullptr;
  bool started = false;
  bool stopped = false;
  std::vector<std::unique_ptr<Server>> servers;
};

namespace {

Server* Find(cdwp_ctx* ctx, const char* caller, const char* host, int port) {
  if (ctx != nullptr && host != nullptr) {
    for (auto& s : ctx->servers) {
      if (strcasecmp(s->host.c_str(), host) == 0 && PortNumber(s->port) == port) return s.get();
    }
  }
  caldb_Log(3,
            "%s: DWP Host name and port (%s:%d) not found in DWP host & port entries, maintained "
            "in ovk.conf (check ovk.conf).\n",
            caller, host != nullptr ? host : "", port);
  return nullptr;
}

void DispatchThread(void* arg) {
  auto* ctx = static_cast<cdwp_ctx*>(arg);
  ctx->dispatcher = GDispCx_New(IntSetting("caldb.dwp.initthreads", 0),
                                IntSetting("caldb.dwp.maxthreads", 1000),
                                IntSetting("caldb.dwp.stacksize", 65536));
  if (ctx->dispatcher != nullptr) ctx->pooling = chttpool_init(ctx->dispatcher);
  PR_EnterMonitor(startthreadmon);
  ctx->started = true;
  PR_Notify(startthreadmon);
  PR_ExitMonitor(startthreadmon);
  if (ctx->dispatcher != nullptr) GDispCx_DispatchLoop(ctx->dispatcher);
  PR_EnterMonitor(startthreadmon);
  ctx->stopped = true;
  PR_Notify(startthreadmon);
  PR_ExitMonitor(startthreadmon);
}

// The login of one server through pool: its new session id in *session (empty when
// the reply carried none). The server's status or the client's code.
int Login(cdwp_ctx* ctx, Server* s, chttpool_ctx* pool, std::string* session) {
  if (pool == nullptr) {
    caldb_Log(3, "cdwp_login: ctx for host:%s and port:%d is NULL.\n", s->host.c_str(),
              PortNumber(s->port));
    return CDWP_ERR_NO_POOL;
  }
  // The credential goes in a form body: request lines end up in logs.
  std::string form = "user=" + cdwp::Encode(s->admin.c_str()) +
                     "&password=" + cdwp::Encode(s->cred.c_str()) +
                     "&hostname=" + cdwp::Encode(s->host.c_str()) +
                     "&port=" + std::to_string(PortNumber(s->port)) + CDWP_LOGIN_VERSION;
  chttpool_header type = {CHTTP_HDR_CONTENT_TYPE, "application/x-www-form-urlencoded"};
  chttp_req* reply = nullptr;
  int rc = chttpool_ctx_posturl(pool, "/login.dwp", form.data(), static_cast<int>(form.size()),
                                &type, &reply);
  if (rc != 0) return rc;
  pcdwp_check_md5(ctx, reply);
  cdwp::Body body = cdwp::ReplyBody(reply);
  int status = cdwp::ResponseRc(body.data, body.length);
  session->clear();
  if (status == -1) {
    caldb_Log(3, "cdwp_login: authentication to host:%s and port:%d is failed.\n",
              s->host.c_str(), PortNumber(s->port));
  } else if (status != CDWP_ERR_BAD_DATA) {
    if (body.length > kFraming && body.data[kFraming] != '\0') {
      session->assign(body.data + kFraming, strnlen(body.data + kFraming, body.length - kFraming));
      caldb_Log(5, "cdwp_login: ctx for host:%s and port:%d is authenticated.\n", s->host.c_str(),
                PortNumber(s->port));
    } else {
      caldb_Log(3,
                "cdwp_login: ctx for host:%s and port:%d is authenticated but no sessionid is "
                "returned.\n",
                s->host.c_str(), PortNumber(s->port));
    }
  }
  chttp_req_delete(reply);
  return status;
}

void SetupServers(cdwp_ctx* ctx) {
  const std::string default_port = Setting("service.dwp.port", "59779");
  dwp_auth_retry = IntSetting("service.dwp.server.authretry", 1);
  int count = 0;
  char** keys = nullptr;
  config_get_keys(Cache(), "caldb.dwp.server.*.ip", &count, &keys);
  const size_t prefix = strlen("caldb.dwp.server.");
  for (char** k = keys; k != nullptr && *k != nullptr; k++) {
    std::string key = *k;
    std::string host = Setting(key, "");
    if (host.empty() || key.size() <= prefix + 3) continue;
    if (ctx->servers.size() >= CDWP_MAX_SERVERS) {
      caldb_Log(3, "cdwp_setup_ctxs: more than %d DWP servers configured, %s ignored\n",
                CDWP_MAX_SERVERS, host.c_str());
      continue;
    }
    std::string name = key.substr(prefix, key.size() - prefix - 3);
    auto s = std::make_unique<Server>();
    s->host = host;
    s->port = Setting("caldb.dwp.server." + name + ".port", default_port.c_str());
    s->cred = Setting("caldb.dwp.server." + name + ".cred", "");
    s->admin = Setting("caldb.dwp.server." + name + ".admin", "");
    ctx->servers.push_back(std::move(s));
  }
  config_freearray(keys);

  bool any = false;
  for (auto& s : ctx->servers) {
    s->pool = chttpool_ctx_new(ctx->pooling, s->host.c_str(), PortNumber(s->port),
                               IntSetting("caldb.dwp.initconns", 2),
                               static_cast<unsigned>(IntSetting("caldb.dwp.maxcons", 1000)),
                               static_cast<unsigned>(IntSetting("caldb.dwp.connthreshold", 1)));
    if (s->pool == nullptr) {
      caldb_Log(3, "cdwp_setup_ctxs: connection to ledgerd on %s:%s could not be established\n",
                s->host.c_str(), s->port.c_str());
      continue;
    }
    std::string session;
    int rc = Login(ctx, s.get(), s->pool, &session);
    if (rc == 0) {
      if (!session.empty()) s->session = session;
      caldb_Log(7, "cdwp_setup_ctxs: DWP context for %s:%s added (admin %s)\n",
                Shown(s->host, "<no host value>"), Shown(s->port, "<no port value>"),
                Shown(s->admin, "<no admin value>"));
    } else if (rc == -1) {
      caldb_Log(3, "cdwp_setup_ctxs: authentication to back-end server %s:%s failed for %s\n",
                Shown(s->host, "<no host value>"), Shown(s->port, "<no port value>"),
                Shown(s->admin, "<no admin value>"));
    }
    if (rc == 0 || rc == -1) any = true;
  }
  if (!ctx->servers.empty() && !any) {
    caldb_Log(3, "cdwp_setup_ctxs: No connections to any DWP server could be established\n");
  }
}

}  // namespace

namespace cdwp {

std::string Encode(const char* text) {
  if (text == nullptr) return "";
  char* e = url_Encode(text);
  std::string out = e != nullptr ? e : "";
  free(e);
  return out;
}

Body ReplyBody(chttp_req* reply) {
  Body b;
  if (reply == nullptr || reply->response == nullptr) return b;
  char* content = chttp_req_get_content(reply);
  if (content == nullptr) return b;
  const char* start = reply->response->buffer;
  size_t available = static_cast<size_t>(reply->response->length) - (content - start);
  const char* declared = chttp_req_get_content_length(reply);
  size_t length = declared != nullptr ? strtoul(declared, nullptr, 10) : 0;
  b.data = content;
  b.length = static_cast<uint32_t>(length < available ? length : available);
  return b;
}

int ResponseRc(const char* body, uint32_t length) {
  if (body == nullptr || length < kFraming) {
    caldb_Log(3,
              "cdwp_get_response_rc: CDWP_ERR_BAD_DATA, generic DWP response formatting error.  "
              "Please check all DWP servers.  One might be down due to maintenance or other "
              "reasons.\n");
    return CDWP_ERR_BAD_DATA;
  }
  // Blanks, an optional minus sign, then at least one digit up to byte 7.
  size_t i = 2;
  while (i < kFraming && body[i] == ' ') i++;
  size_t digits = i < kFraming && body[i] == '-' ? i + 1 : i;
  bool ok = digits < kFraming;
  for (size_t j = digits; ok && j < kFraming; j++) ok = isdigit(static_cast<unsigned char>(body[j]));
  if (!ok) {
    caldb_Log(3,
              "cdwp_get_response_rc: CDWP_ERR_BAD_DATA, generic DWP response formatting error.  "
              "Please check all DWP servers.  One might be down due to maintenance or other "
              "reasons.\n");
    return CDWP_ERR_BAD_DATA;
  }
  return atoi(std::string(body + 2, kFraming - 2).c_str());
}

int Exchange(cdwp_ctx* ctx, const char* op, const std::string& host, int port,
             RequestBuilder build, void* arg, chttp_req** reply) {
  *reply = nullptr;
  // Logins of this request: a back end that answers "no session" after every
  // relogin costs at most dwp_auth_retry of them.
  int relogins = 0;
  for (;;) {
    Server* s = Find(ctx, "cdwp_ctx_from_host_and_port", host.c_str(), port);
    std::string session;
    if (s != nullptr) {
      std::lock_guard<std::mutex> g(s->lock);
      session = s->session;
    }
    Request req;
    if (!build(arg, session, &req)) return 12;
    if (s == nullptr || s->pool == nullptr) {
      caldb_Log(3, "%s: ctx for host:%s and port:%d is NULL.\n", op, host.c_str(), port);
      return CDWP_ERR_NO_POOL;
    }
    chttp_req* r = nullptr;
    int rc;
    if (req.post) {
      chttpool_header type = {CHTTP_HDR_CONTENT_TYPE, "bin/dwp"};
      rc = chttpool_ctx_posturl(s->pool, req.url.c_str(), req.body.data(),
                                static_cast<int>(req.body.size()), &type, &r);
    } else {
      rc = chttpool_ctx_geturl(s->pool, req.url.c_str(), &r);
    }
    if (rc != 0) return rc;
    pcdwp_check_md5(ctx, r);
    Body body = ReplyBody(r);
    int status = ResponseRc(body.data, body.length);
    if (status == CDWP_ERR_BAD_DATA) {
      chttp_req_delete(r);
      return status;
    }
    if (status == CDWP_STATUS_VERSION) {
      caldb_Log(3, "%s: DWP Version (current version %s) - version check failed\n", op,
                CDWP_VERSION);
      chttp_req_delete(r);
      return CDWP_ERR_VERSION;
    }
    if (status == CDWP_STATUS_NO_SESSION) {
      chttp_req_delete(r);
      bool relogged = false;
      for (; relogins < dwp_auth_retry && !relogged; relogins++) {
        relogged = cdwp_set_sessionid_for_host_and_port(ctx, host.c_str(), port) == 0;
      }
      if (!relogged) return CDWP_ERR_NO_SESSION;
      continue;
    }
    *reply = r;
    return status;
  }
}

void SetReloginWait(std::chrono::milliseconds limit) { g_relogin_wait_ms = limit.count(); }

size_t ServerCount(cdwp_ctx* ctx) { return ctx != nullptr ? ctx->servers.size() : 0; }
std::string ServerHost(cdwp_ctx* ctx, size_t i) { return ctx->servers[i]->host; }
std::string ServerPort(cdwp_ctx* ctx, size_t i) { return ctx->servers[i]->port; }

}  // namespace cdwp

extern "C" {

cdwp_ctx* cdwp_init(void) {
  auto* ctx = new (std::nothrow) cdwp_ctx;
  if (ctx == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> hold(startthreadmon_lock);
    if (startthreadmon == nullptr) startthreadmon = PR_NewMonitor();
    ++startthreadmon_users;
  }
  PR_EnterMonitor(startthreadmon);
  PRThread* t = PR_CreateThread(PR_USER_THREAD, DispatchThread, ctx, PR_PRIORITY_NORMAL,
                                PR_GLOBAL_THREAD, PR_UNJOINABLE_THREAD, 0);
  if (t == nullptr) {
    PR_ExitMonitor(startthreadmon);
    caldb_Log(2, "failed to create thread for DWP Dispatch (NSPR error %d)\n",
              static_cast<int>(PR_GetError()));
    ctx->stopped = true;
    cdwp_uninit(ctx);
    return nullptr;
  }
  while (!ctx->started) PR_Wait(startthreadmon, PR_INTERVAL_NO_TIMEOUT);
  PR_ExitMonitor(startthreadmon);
  SetupServers(ctx);
  ctx->initialised = 1;
  ctx->md5 = config_get_switch(Cache(), "caldb.dwp.md5", 0);
  return ctx;
}

void cdwp_uninit(cdwp_ctx* ctx) {
  if (ctx != nullptr) {
    if (startthreadmon != nullptr) {
      PR_EnterMonitor(startthreadmon);
      if (ctx->dispatcher != nullptr) GDispCx_Shutdown(ctx->dispatcher);
      while (ctx->started && !ctx->stopped) PR_Wait(startthreadmon, PR_INTERVAL_NO_TIMEOUT);
      PR_ExitMonitor(startthreadmon);
    }
    for (auto& s : ctx->servers) {
      if (s->pool != nullptr) chttpool_ctx_delete(s->pool);
    }
    ctx->servers.clear();
    if (ctx->pooling != nullptr) chttpool_uninit(ctx->pooling);
    if (ctx->dispatcher != nullptr) GDispCx_Delete(ctx->dispatcher);
    delete ctx;
    // The next client makes it again; a plug-in that is unloaded must not leave it behind.
    std::lock_guard<std::mutex> hold(startthreadmon_lock);
    if (--startthreadmon_users == 0 && startthreadmon != nullptr) {
      PR_DestroyMonitor(startthreadmon);
      startthreadmon = nullptr;
    }
  }
}

char* cdwp_host_from_url(const char* url) {
  if (url == nullptr || strncmp(url, kScheme, kSchemeLength) != 0) return nullptr;
  const char* h = url + kSchemeLength;
  const char* slash = strchr(h, '/');
  if (slash == nullptr) return nullptr;
  const char* colon = static_cast<const char*>(memchr(h, ':', slash - h));
  const char* end = colon != nullptr ? colon : slash;
  return strndup(h, end - h);
}

int cdwp_port_from_url(const char* url) {
  if (url == nullptr || strncmp(url, kScheme, kSchemeLength) != 0) return CDWP_DEFAULT_PORT;
  const char* h = url + kSchemeLength;
  const char* slash = strchr(h, '/');
  if (slash == nullptr) return CDWP_DEFAULT_PORT;
  const char* colon = static_cast<const char*>(memchr(h, ':', slash - h));
  if (colon == nullptr) return CDWP_DEFAULT_PORT;
  return atoi(std::string(colon + 1, slash).c_str());
}

char* cdwp_calid_from_url(const char* url) {
  if (url == nullptr || strncmp(url, kScheme, kSchemeLength) != 0) return nullptr;
  const char* slash = strchr(url + kSchemeLength, '/');
  return slash != nullptr ? strdup(slash + 1) : nullptr;
}

chttpool_ctx* cdwp_ctx_from_host_and_port(cdwp_ctx* ctx, const char* host, int port) {
  Server* s = Find(ctx, "cdwp_ctx_from_host_and_port", host, port);
  return s != nullptr ? s->pool : nullptr;
}

char* cdwp_get_sessionid_from_host_and_port(cdwp_ctx* ctx, const char* host, int port) {
  Server* s = Find(ctx, "cdwp_get_sessionid_from_host_and_port", host, port);
  if (s == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(s->lock);
  return strdup(s->session.c_str());
}

int cdwp_set_sessionid_for_host_and_port(cdwp_ctx* ctx, const char* host, int port) {
  Server* s = Find(ctx, "cdwp_set_sessionid_for_host_and_port", host, port);
  if (s == nullptr) return 0;
  std::unique_lock<std::mutex> g(s->lock);
  if (s->busy) {
    // Another thread is logging in: resend with what it stores, or give up when it
    // takes longer than the bound.
    bool done = s->done.wait_for(g, std::chrono::milliseconds(g_relogin_wait_ms.load()),
                                 [s] { return !s->busy; });
    return done ? 0 : CDWP_ERR_NO_SESSION;
  }
  s->busy = true;
  g.unlock();
  std::string session;
  int rc = Login(ctx, s, s->pool, &session);
  g.lock();
  if (rc == 0) {
    if (!session.empty()) s->session = session;
  } else {
    caldb_Log(3,
              "cdwp_set_sessionid_for_host_and_port: DWP Host name and port (%s:%d) "
              "authentication failed(check ovk.conf).\n",
              host, port);
  }
  s->busy = false;
  s->done.notify_all();
  return rc;
}

int cdwp_login(cdwp_ctx* ctx, chttpool_ctx* pool, const char* host, int port, char** session) {
  if (session != nullptr) *session = nullptr;
  Server* s = Find(ctx, "cdwp_login", host, port);
  if (s == nullptr) {
    caldb_Log(3, "cdwp_login: ctx for host:%s and port:%d is NULL.\n", host != nullptr ? host : "",
              port);
    return CDWP_ERR_NO_POOL;
  }
  std::string id;
  int rc = Login(ctx, s, pool, &id);
  if (session != nullptr && !id.empty()) *session = strdup(id.c_str());
  return rc;
}

int cdwp_get_response_rc(const char* body) {
  return cdwp::ResponseRc(body, body != nullptr ? static_cast<uint32_t>(strnlen(body, kFraming)) : 0);
}

int pcdwp_check_md5(cdwp_ctx* ctx, chttp_req* reply) {
  if (ctx == nullptr || !ctx->md5) return 1;
  cdwp::Body body = cdwp::ReplyBody(reply);
  if (body.length == 0 || body.data == nullptr) return 1;
  const char* header = chttp_req_get_header_val(reply, CHTTP_HDR_CONTENT_MD5);
  if (header == nullptr || strlen(header) < 17) {
    caldb_Log(4, "Failed to compare MD5 - HTTP response contains no Content-MD5 header.\n");
    return 0;
  }
  util_MD5_CTX md5;
  util_MD5Init(&md5);
  util_MD5Update(&md5, reinterpret_cast<const unsigned char*>(body.data), body.length);
  util_MD5Final(&md5);
  if (memcmp(header + 1, md5.digest, 16) != 0) {
    caldb_Log(4, "MD5 digests do not match!\n");
    return 0;
  }
  return 1;
}

}  // extern "C"
