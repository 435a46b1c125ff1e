// The liveness probe of the services and the background HTTP client.
#include <prmon.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "calhttp.h"
#include "chttp.h"
#include "config.h"
#include "internal/context.h"
#include "nimbleio.h"
#include "tidings.h"
#include "zradm_ping.h"

namespace {

constexpr int kLineSize = 1024;
constexpr const char kMarker[] = "<!-- admin";

int PingHttp(zradm_handle* z, const char* host, int port, const char* path, int timeout) {
  calhttp_conn* conn = nullptr;
  if (!zradm_connect(z, host, port, &conn, timeout)) return 0;
  zradm_verbose_fprintf(z, z->out, "Sending command to ping %s\n", z->service);
  if (calhttp_SendGet(conn, path, nullptr) != 0) {
    zradm_fprintf(z, z->err, "Unable to send command to %s at port %d\n", host, port);
    calhttp_Close(&conn);
    return 0;
  }
  int lines = 0;
  char line[kLineSize];
  while (calhttp_ReadGet(conn, line, sizeof line) >= 0) {
    zradm_verbose_fprintf(z, z->out, "%s", line);
    lines++;
  }
  calhttp_Close(&conn);
  return lines > 0 ? 1 : 0;
}

int PingBroker(zradm_handle* z, const char* host, int timeout) {
  const int port = config_get_int(config_getdefaultcache(), "service.ens.port", 57997);
  int rc = ens_ping(host, static_cast<unsigned short>(port), static_cast<unsigned short>(timeout));
  if (rc == 0) return 1;
  if (rc == 1)
    zradm_verbose_fprintf(z, z->err, "Ping TIMEOUT reached attempting to contact %s\n", host);
  else
    zradm_verbose_fprintf(z, z->err, "%s is stopped or not responding. rc = %d\n", host, rc);
  return 0;
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_ping_service(zradm_handle* z, int timeout) {
  const char* service = z->service;
  const char* host = z->server_host;
  if (service == nullptr || host == nullptr) return 0;
  if (strcmp(service, "http") == 0) return PingHttp(z, host, z->server_port, "/ping.wcap", timeout);
  if (strcmp(service, "admin") == 0) return PingHttp(z, host, z->admin_port, "/ping.rada", timeout);
  if (strcmp(service, "ens") == 0) return PingBroker(z, host, timeout);
  return 0;
}

OVK_EXPORT int zradm_ping_host(zradm_handle*) { return 1; }

OVK_EXPORT void zradm_chttp_main(void* argument) {
  auto* z = static_cast<zradm_handle*>(argument);
  auto* dispatcher = GDispCx_New(0, 1, 65536);
  z->http_dispatcher = dispatcher;
  z->http_client = dispatcher != nullptr ? chttp_init(dispatcher) : nullptr;
  PR_EnterMonitor(z->http_start_monitor);
  PR_Notify(z->http_start_monitor);
  PR_ExitMonitor(z->http_start_monitor);
  if (dispatcher != nullptr) GDispCx_DispatchLoop(dispatcher);
}

OVK_EXPORT int zradm_chttp_init(zradm_handle* z) {
  z->http_start_monitor = PR_NewMonitor();
  if (z->http_start_monitor == nullptr) return 0;
  PR_EnterMonitor(z->http_start_monitor);
  PRThread* thread = PR_CreateThread(PR_USER_THREAD, zradm_chttp_main, z, PR_PRIORITY_NORMAL,
                                     PR_GLOBAL_THREAD, PR_UNJOINABLE_THREAD, 0);
  if (thread != nullptr) {
    PR_Sleep(PR_INTERVAL_NO_WAIT);
    // The thread notifies only once this wait has released the monitor.
    PR_Wait(z->http_start_monitor, PR_INTERVAL_NO_TIMEOUT);
  }
  PR_ExitMonitor(z->http_start_monitor);
  PR_DestroyMonitor(z->http_start_monitor);
  z->http_start_monitor = nullptr;
  return thread != nullptr ? 1 : 0;
}

OVK_EXPORT void zradm_chttp_uninit(zradm_handle* z) {
  auto* dispatcher = static_cast<GDispCx*>(z->http_dispatcher);
  if (dispatcher != nullptr) GDispCx_Shutdown(dispatcher);
  if (z->http_client != nullptr) chttp_uninit(static_cast<chttp_client*>(z->http_client));
  if (dispatcher != nullptr) GDispCx_Delete(dispatcher);
  z->http_client = nullptr;
  z->http_dispatcher = nullptr;
}

OVK_EXPORT int zradm_chttp_send(zradm_handle* z, const char* host, int port, const char* path,
                                const char* query, int print) {
  if (z->http_client == nullptr) return 1;
  std::string url = std::string(path != nullptr ? path : "") + (query != nullptr ? query : "");
  chttp_ctx* ctx = chttp_ctx_new(static_cast<chttp_client*>(z->http_client));
  if (ctx == nullptr) return 1;
  chttp_ctx_geturl(ctx, host, port, url.c_str());
  if (print == 1) {
    chttp_req* req = ctx->request;
    const char* length = req != nullptr ? chttp_req_get_content_length(req) : nullptr;
    const char* body = req != nullptr ? chttp_req_get_content(req) : nullptr;
    const long marker = static_cast<long>(strlen(kMarker));
    if (length != nullptr && body != nullptr && strtol(length, nullptr, 10) > marker &&
        static_cast<long>(strlen(body)) > marker)
      zradm_verbose_fprintf(z, z->out, "%s", body + strlen(kMarker));
  }
  chttp_ctx_delete(ctx);
  return 1;
}

}  // extern "C"
