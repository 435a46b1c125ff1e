// Connecting, the blocking request and the asynchronous request chain.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <nspr/prmon.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chttp.h"
#include "internal/chttp_internal.h"
#include "qzlog.h"

namespace chttp {
namespace {

constexpr int kReadStep = 4096;
constexpr int kLogError = QZLOG_ERR | QZLOG_FAC_GENERAL;

void OnConnected(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  int err = GDisp_GetAsyncError(ctx->disp_connect);
  SetState(ctx, err ? CHTTP_STATE_DISCONNECTED : CHTTP_STATE_CONNECTED);
  if (ctx->async->connect_done) ctx->async->connect_done(ctx);
}

int StartConnect(chttp_ctx* ctx) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(ctx->async->port));
  sa.sin_addr.s_addr = ctx->address;
  SetState(ctx, CHTTP_STATE_CONNECTING);
  int rc = ASock_Connect(ctx->socket, ctx->disp_connect, &sa, sizeof sa, OnConnected, ctx);
  if (rc != 0) {
    qzlog(nullptr, kLogError, "chttp_ctx_async_connect: ASock_Connect failed: pctx->s %ld",
          reinterpret_cast<long>(ctx->socket));
    SetState(ctx, CHTTP_STATE_DISCONNECTED);
  }
  return rc;
}

void OnResolved(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  if (GDisp_GetAsyncError(ctx->disp_connect) != 0 || StartConnect(ctx) != 0) {
    SetState(ctx, CHTTP_STATE_DISCONNECTED);
    if (ctx->async->connect_done) ctx->async->connect_done(ctx);
  }
}

bool LookUpNow(const char* host, uint32_t* address) {
  if (!host) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  *address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return true;
}

void NotifyConnected(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  PR_EnterMonitor(ctx->monitor);
  PR_Notify(ctx->monitor);
  PR_ExitMonitor(ctx->monitor);
}

int State(chttp_ctx* ctx) {
  PR_EnterMonitor(ctx->monitor);
  int state = ctx->request ? ctx->request->rec->state : CHTTP_STATE_DISCONNECTED;
  PR_ExitMonitor(ctx->monitor);
  return state;
}

// Writes the request text: request line, headers, empty line, POST body.
bool WriteRequest(chttp_ctx* ctx, chttp_req* req) {
  chttp_reqrec* r = req->rec;
  calstrm* out = req->request;
  const char* method = ctx->client->methods[r->method].name;
  bool ok = calstrm_printf(out, "%s %s %s\r\n", method, r->url ? r->url : "",
                           ctx->client->versions[r->version].name) == 0;
  unsigned int n = array_count(r->req_header_names);
  for (unsigned int i = 0; ok && i < n; i++) {
    ok = calstrm_printf(out, "%s %s\r\n",
                        static_cast<char*>(array_elementat(r->req_header_names, i)),
                        static_cast<char*>(array_elementat(r->req_header_values, i))) == 0;
  }
  ok = ok && calstrm_printf(out, "\r\n") == 0;
  if (ok && strcmp(method, "POST") == 0 && r->postdata && r->postdata_length > 0) {
    ok = calstrm_write(out, r->postdata, r->postdata_length) == r->postdata_length;
  }
  return ok;
}

// The asynchronous GET: connect, wait for writability, send, read until complete.
void GetFinish(chttp_ctx* ctx, bool failed) {
  chttp_req* req = ctx->request;
  TerminateResponse(req);
  if (failed || calstrm_getlength(req->response) == 0) SetState(ctx, CHTTP_STATE_DISCONNECTED);
  if (ctx->async->request_done) ctx->async->request_done(ctx);
}

void GetReadable(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  if (GDisp_GetAsyncError(ctx->disp_io) != 0) return GetFinish(ctx, true);
  chttp_async* a = ctx->async;
  if (!a->readbuf) {
    a->readbuf = static_cast<char*>(malloc(kReadStep));
    if (!a->readbuf) return GetFinish(ctx, true);
    a->readbuf_size = kReadStep;
  }
  for (;;) {
    int n =
        ASock_AsyncRead(ctx->socket, ctx->disp_io, a->readbuf, a->readbuf_size, GetReadable, ctx);
    if (n > 0) {
      if (calstrm_write(ctx->request->response, a->readbuf, n) != n) return GetFinish(ctx, true);
      if (ResponseComplete(ctx->request)) return GetFinish(ctx, false);
      continue;
    }
    if (n == 0 && ASock_GetLastError(ctx->socket) == EWOULDBLOCK) return;  // called again
    return GetFinish(ctx, n < 0);
  }
}

void GetSent(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  if (State(ctx) != CHTTP_STATE_CONNECTED || GDisp_GetAsyncError(ctx->disp_io) != 0 ||
      ASock_Readable(ctx->socket, ctx->disp_io, GetReadable, ctx) != 0) {
    GetFinish(ctx, true);
  }
}

void GetWriteable(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  if (GDisp_GetAsyncError(ctx->disp_connect) != 0) return GetFinish(ctx, true);
  chttp_ctx_set_requestline(ctx, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP10, ctx->request->rec->url);
  chttp_ctx_async_request(ctx, GetSent);
}

void GetConnected(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  if (State(ctx) != CHTTP_STATE_CONNECTED ||
      ASock_Writeable(ctx->socket, ctx->disp_connect, GetWriteable, ctx) != 0) {
    SetState(ctx, CHTTP_STATE_DISCONNECTED);
    if (ctx->async->request_done) ctx->async->request_done(ctx);
  }
}

}  // namespace
}  // namespace chttp

using namespace chttp;

extern "C" {

int chttp_ctx_async_connect(chttp_ctx* ctx, const char* host, int port, GDispFunc completion) {
  if (!ctx || !EnsureRequest(ctx)) return -1;
  ctx->async->port = port & 0xffff;
  ctx->async->connect_done = completion;
  uint32_t address = INADDR_NONE;
  if (host && strchr(host, '.')) {
    address = inet_addr(host);
  } else if (!LookUpNow(host, &address)) {
    qzlog(nullptr, kLogError,
          "chttp_ctx_async_connect: hostname of %s is not resolvable.  Please check that "
          "hostname is correct and that hostname resolver is correct.\n",
          host ? host : "NULL");
    return -1;
  }
  if (address == INADDR_NONE) {
    SetState(ctx, CHTTP_STATE_CONNECTING);
    if (GDisp_GetAddr(ctx->disp_connect, host, &ctx->address, OnResolved, ctx) != 0) {
      SetState(ctx, CHTTP_STATE_DISCONNECTED);
      return -1;
    }
    return 0;
  }
  ctx->address = address;
  return StartConnect(ctx);
}

int chttp_ctx_connect(chttp_ctx* ctx, const char* host, int port) {
  if (!ctx) return 0;
  PR_EnterMonitor(ctx->monitor);
  if (chttp_ctx_async_connect(ctx, host, port, NotifyConnected) == 0) {
    while (ctx->request->rec->state == CHTTP_STATE_CONNECTING) {
      PR_Wait(ctx->monitor, PR_INTERVAL_NO_TIMEOUT);
    }
  }
  PR_ExitMonitor(ctx->monitor);
  return 0;
}

int chttp_ctx_request(chttp_ctx* ctx) {
  if (!ctx || !ctx->blockingmode) return 0;
  chttp_req* req = EnsureRequest(ctx);
  if (!req || req->rec->state == CHTTP_STATE_DISCONNECTED) return CHTTP_ERR_NOCONNECTION;
  if (!WriteRequest(ctx, req)) return ENOMEM;
  int length = calstrm_getlength(req->request);
  int sent = ASock_Send(ctx->socket, calstrm_getbuffer(req->request), length);
  if (sent != length) {
    int err = ASock_GetLastError(ctx->socket);
    SetState(ctx, CHTTP_STATE_DISCONNECTED);
    qzlog(nullptr, kLogError,
          "client http chttp_ctx_request: ASock_Send: rc = %d, asock error = %d", sent, err);
    return err;
  }
  char buf[kReadStep];
  int total = 0;
  int n = 0;
  bool complete = false;
  while (!complete) {
    n = ASock_Recv(ctx->socket, buf, sizeof buf);
    if (n <= 0) break;
    if (calstrm_write(req->response, buf, n) != n) {
      n = -2;
      break;
    }
    total += n;
    complete = ResponseComplete(req);
  }
  TerminateResponse(req);
  if (total == 0) {
    SetState(ctx, CHTTP_STATE_DISCONNECTED);
    qzlog(nullptr, kLogError,
          "client http chttp_ctx_request: ASock_Recv: nTotalWritten = %d, nWritten = %d, asock "
          "error = %d",
          0, n, CHTTP_ERR_NOCONNECTION);
    qzlog(nullptr, kLogError,
          "client http chttp_ctx_request: Setting connection state to DISCONNECTED");
    return CHTTP_ERR_NOCONNECTION;
  }
  if (!complete && n == -2) {
    int err = ASock_GetLastError(ctx->socket);
    SetState(ctx, CHTTP_STATE_DISCONNECTED);
    qzlog(nullptr, kLogError,
          "client http chttp_ctx_request: ASock_Recv: nWritten = %d, asock error = %d", n, err);
    return err ? err : ENOMEM;
  }
  return 0;
}

int chttp_ctx_geturl(chttp_ctx* ctx, const char* host, int port, const char* url) {
  if (!ctx) return 0;
  chttp_ctx_set_blockingmode(ctx, 1);
  chttp_ctx_connect(ctx, host, port);
  chttp_ctx_set_requestline(ctx, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP10, url);
  chttp_ctx_request(ctx);
  return 0;
}

int chttp_ctx_posturl(chttp_ctx* ctx, const char* host, int port, const char* url, const char* data,
                      int length) {
  if (!ctx) return 0;
  chttp_ctx_set_blockingmode(ctx, 1);
  chttp_ctx_connect(ctx, host, port);
  chttp_ctx_set_requestline(ctx, CHTTP_METHOD_POST, CHTTP_VERSION_HTTP10, url);
  chttp_ctx_set_postdata(ctx, data, length);
  chttp_ctx_request(ctx);
  return 0;
}

int chttp_ctx_read(chttp_ctx* ctx, void* buffer, int length) {
  return ctx && ctx->blockingmode ? ASock_Recv(ctx->socket, buffer, length) : 0;
}

int chttp_ctx_write(chttp_ctx* ctx, const void* buffer, int length) {
  return ctx && ctx->blockingmode ? ASock_Send(ctx->socket, buffer, length) : 0;
}

int chttp_ctx_async_readable(chttp_ctx* ctx, GDispFunc function) {
  if (!ctx || ctx->blockingmode) return 0;
  return ASock_Readable(ctx->socket, ctx->disp_io, function, ctx);
}

int chttp_ctx_async_writeable(chttp_ctx* ctx, GDispFunc function) {
  if (!ctx || ctx->blockingmode) return 0;
  return ASock_Writeable(ctx->socket, ctx->disp_connect, function, ctx);
}

int chttp_ctx_async_read(chttp_ctx* ctx, void* buffer, int length, GDispFunc function) {
  if (!ctx || ctx->blockingmode) return 0;
  return ASock_AsyncRead(ctx->socket, ctx->disp_io, buffer, length, function, ctx);
}

int chttp_ctx_async_write(chttp_ctx* ctx, const void* buffer, int length, GDispFunc function) {
  if (!ctx || ctx->blockingmode) return 0;
  return ASock_AsyncWrite(ctx->socket, ctx->disp_io, buffer, length, function, ctx);
}

int chttp_ctx_async_request(chttp_ctx* ctx, GDispFunc function) {
  if (!ctx || ctx->blockingmode || !function) return 0;
  chttp_req* req = EnsureRequest(ctx);
  if (!req) return 0;
  chttp_reqrec* r = req->rec;
  calstrm_printf(req->request, "%s %s %s\r\n\r\n", ctx->client->methods[r->method].name,
                 r->url ? r->url : "", ctx->client->versions[r->version].name);
  int length = calstrm_getlength(req->request);
  int n = ASock_AsyncWrite(ctx->socket, ctx->disp_io, calstrm_getbuffer(req->request), length,
                           function, ctx);
  if (n < 0) SetState(ctx, CHTTP_STATE_DISCONNECTED);
  // Written at once (or failed): the completion still runs on the dispatcher.
  if (n < 0 || n == length) GDisp_Resume(ctx->disp_io, function, ctx);
  return 0;
}

int chttp_ctx_async_geturl(chttp_ctx* ctx, const char* host, int port, const char* url,
                           GDispFunc completion) {
  if (!ctx || ctx->blockingmode) return 0;
  ctx->async->request_done = completion;
  chttp_ctx_set_requestline(ctx, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP10, url);
  if (chttp_ctx_async_connect(ctx, host, port, GetConnected) != 0) {
    SetState(ctx, CHTTP_STATE_DISCONNECTED);
    if (completion) completion(ctx);
  }
  return 0;
}

}  // extern "C"
