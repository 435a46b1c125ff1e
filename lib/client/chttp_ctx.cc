// Connection contexts, request objects, request setup and response access.
#include <nspr/prmon.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chttp.h"
#include "config.h"
#include "internal/chttp_internal.h"
#include "qzlog.h"
#include "strarray.h"

namespace chttp {
namespace {

constexpr const char* kEndOfHeaders = "\r\n\r\n";

bool ValidHeader(int header) { return header >= 0 && header < CHTTP_NUM_HEADERS; }

char* CopyBytes(const char* data, int length) {
  auto* p = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!p) return nullptr;
  if (length > 0) memcpy(p, data, length);
  p[length] = '\0';
  return p;
}

// Replaces *a by a new empty string array (kept when memory runs out).
void FreshArray(array_t** a) {
  array_t* fresh = strarray_new();
  if (!fresh) return;
  strarray_free_and_destroy(a);
  *a = fresh;
}

void RemoveStringAt(array_t* a, unsigned int index) {
  free(strarray_elementat(a, index));
  array_removeat(a, index);
}

int Seconds(const char* key, int def) {
  int s = config_get_int(config_getdefaultcache(), key, def);
  return s > 0 ? s * 1000 : -1;
}

}  // namespace

chttp_req* EnsureRequest(chttp_ctx* ctx) {
  if (!ctx->request) ctx->request = chttp_req_new(ctx);
  return ctx->request;
}

void ApplyTimeLimits(chttp_ctx* ctx) {
  ASock_SetReadTimeout(ctx->socket, Seconds(CHTTP_CONF_READTIMEOUT, CHTTP_DEFAULT_READTIMEOUT));
  ASock_SetWriteTimeout(ctx->socket,
                        Seconds(CHTTP_CONF_CONNECTTIMEOUT, CHTTP_DEFAULT_CONNECTTIMEOUT));
}

bool ResponseComplete(chttp_req* req) {
  const char* data = calstrm_getbuffer(req->response);
  int length = calstrm_getlength(req->response);
  const char* end = memnstr(data, kEndOfHeaders, length);
  if (!end) return false;
  int header_bytes = static_cast<int>(end - data) + 4;
  if (req->rec->method == CHTTP_METHOD_HEAD) return true;
  const char* content_length = chttp_req_get_content_length(req);
  if (!content_length) return length == header_bytes;
  long expected = static_cast<long>(header_bytes) + atoi(content_length);
  return length >= expected;
}

void TerminateResponse(chttp_req* req) {
  // A written stream always keeps at least one free byte after its data.
  char* data = calstrm_getbuffer(req->response);
  if (data) data[calstrm_getlength(req->response)] = '\0';
}

void SetState(chttp_ctx* ctx, int state) {
  PR_EnterMonitor(ctx->monitor);
  if (chttp_req* req = EnsureRequest(ctx)) req->rec->state = state;
  PR_ExitMonitor(ctx->monitor);
}

}  // namespace chttp

using namespace chttp;

extern "C" {

chttp_req* chttp_req_new(chttp_ctx* ctx) {
  auto* req = static_cast<chttp_req*>(calloc(1, sizeof(chttp_req)));
  if (!req) return nullptr;
  req->ctx = ctx;
  req->client = ctx ? ctx->client : nullptr;
  req->rec = static_cast<chttp_reqrec*>(calloc(1, sizeof(chttp_reqrec)));
  req->response = calstrm_new(1);
  req->request = calstrm_new(1);
  if (req->rec) {
    req->rec->state = CHTTP_STATE_DISCONNECTED;
    req->rec->resp_header_names = strarray_new();
    req->rec->resp_header_values = strarray_new();
    req->rec->req_header_names = strarray_new();
    req->rec->req_header_values = strarray_new();
  }
  chttp_reqrec* r = req->rec;
  if (!r || !r->resp_header_names || !r->resp_header_values || !r->req_header_names ||
      !r->req_header_values || !req->response || !req->request) {
    chttp_req_delete(req);
    return nullptr;
  }
  return req;
}

void chttp_req_delete(chttp_req* req) {
  if (!req) return;
  if (chttp_reqrec* r = req->rec) {
    free(r->url);
    free(r->postdata);
    strarray_free_and_destroy(&r->resp_header_names);
    strarray_free_and_destroy(&r->resp_header_values);
    strarray_free_and_destroy(&r->req_header_names);
    strarray_free_and_destroy(&r->req_header_values);
    free(r);
  }
  calstrm_delete(req->response);
  calstrm_delete(req->request);
  free(req);
}

void chttp_req_reset(chttp_ctx* ctx, chttp_req* req) {
  if (!ctx) return;
  if (!req) {
    chttp_req_delete(ctx->request);
    ctx->request = chttp_req_new(ctx);
  } else {
    calstrm* response = calstrm_new(1);
    calstrm* request = calstrm_new(1);
    if (response && request) {
      calstrm_delete(req->response);
      calstrm_delete(req->request);
      req->response = response;
      req->request = request;
    } else {
      calstrm_delete(response);
      calstrm_delete(request);
    }
  }
  if (!ctx->request) return;
  chttp_reqrec* r = ctx->request->rec;
  free(r->url);
  r->url = nullptr;
  free(r->postdata);
  r->postdata = nullptr;
  r->postdata_length = 0;
  FreshArray(&r->resp_header_names);
  FreshArray(&r->resp_header_values);
  r->headers_parsed = 0;
}

int chttp_req_get_state(chttp_req* req) { return req ? req->rec->state : CHTTP_STATE_DISCONNECTED; }

void chttp_req_set_state_connected(chttp_req* req) {
  if (req) req->rec->state = CHTTP_STATE_CONNECTED;
}

chttp_ctx* chttp_ctx_new(chttp_client* client) {
  if (!client) return nullptr;
  auto* ctx = static_cast<chttp_ctx*>(calloc(1, sizeof(chttp_ctx)));
  if (!ctx) return nullptr;
  ctx->client = client;
  ctx->async = static_cast<chttp_async*>(calloc(1, sizeof(chttp_async)));
  ctx->request = chttp_req_new(ctx);
  if (ctx->async && ctx->request) {
    ctx->socket = ASock_New();
    if (!ctx->socket) {
      qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL,
            "chttp_ctx_new: ASock_New failed: cannot create socket");
    }
  }
  if (!ctx->socket) {
    chttp_req_delete(ctx->request);
    free(ctx->async);
    free(ctx);
    return nullptr;
  }
  ctx->disp_connect = GDisp_New(client->dispatcher);
  ctx->disp_io = GDisp_New(client->dispatcher);
  if (ctx->disp_connect && ctx->disp_io) GDisp_Group(ctx->disp_connect, ctx->disp_io);
  ctx->monitor = PR_NewMonitor();
  if (!ctx->disp_connect || !ctx->disp_io || !ctx->monitor) {
    chttp_ctx_delete(ctx);
    return nullptr;
  }
  ApplyTimeLimits(ctx);
  return ctx;
}

void chttp_ctx_delete(chttp_ctx* ctx) {
  if (!ctx) return;
  GDisp_Delete(ctx->disp_connect);
  GDisp_Delete(ctx->disp_io);
  ASock_Delete(ctx->socket, 1);
  chttp_req_delete(ctx->request);
  if (ctx->monitor) PR_DestroyMonitor(ctx->monitor);
  if (ctx->async) free(ctx->async->readbuf);
  free(ctx->async);
  free(ctx);
}

void chttp_ctx_set_data(chttp_ctx* ctx, void* data) {
  if (ctx) ctx->data = data;
}

void* chttp_ctx_get_data(chttp_ctx* ctx) { return ctx ? ctx->data : nullptr; }

void chttp_ctx_set_blockingmode(chttp_ctx* ctx, int mode) {
  if (!ctx) return;
  ctx->blockingmode = mode;
  ASock_SetBlockingMode(ctx->socket, mode);
  ApplyTimeLimits(ctx);
}

int chttp_ctx_get_blockingmode(chttp_ctx* ctx) { return ctx ? ctx->blockingmode : 0; }

int chttp_ctx_set_requestline(chttp_ctx* ctx, int method, int version, const char* url) {
  if (!ctx || method < 0 || method >= CHTTP_NUM_METHODS || version < 0 ||
      version >= CHTTP_NUM_VERSIONS) {
    return -1;
  }
  chttp_req* req = EnsureRequest(ctx);
  if (!req) return -1;
  char* copy = nullptr;
  if (url && !(copy = strdup(url))) return -1;
  chttp_reqrec* r = req->rec;
  r->method = method;
  r->version = version;
  free(r->url);  // after the copy: url may be the current URL
  r->url = copy;
  return 0;
}

int chttp_ctx_add_header(chttp_ctx* ctx, chttp_header_index header, const char* value) {
  if (!ctx || !value || !ValidHeader(header)) return -1;
  chttp_req* req = EnsureRequest(ctx);
  if (!req) return -1;
  chttp_reqrec* r = req->rec;
  if (strarray_append(r->req_header_names, ctx->client->headers[header].name) < 0) return -1;
  if (strarray_append(r->req_header_values, value) < 0) {
    RemoveStringAt(r->req_header_names, array_count(r->req_header_names) - 1);
    return -1;
  }
  return 0;
}

int chttp_ctx_delete_header(chttp_ctx* ctx, chttp_header_index header) {
  if (!ctx || !ValidHeader(header) || !ctx->request) return 0;
  chttp_reqrec* r = ctx->request->rec;
  int i = strarray_indexof(r->req_header_names, ctx->client->headers[header].name, 1);
  if (i >= 0) {
    RemoveStringAt(r->req_header_names, static_cast<unsigned int>(i));
    RemoveStringAt(r->req_header_values, static_cast<unsigned int>(i));
  }
  return 0;
}

int chttp_ctx_change_header(chttp_ctx* ctx, chttp_header_index header, const char* value) {
  chttp_ctx_delete_header(ctx, header);
  return chttp_ctx_add_header(ctx, header, value);
}

int chttp_ctx_set_postdata(chttp_ctx* ctx, const char* data, int length) {
  if (!ctx || length < 0 || (!data && length > 0)) return -1;
  chttp_req* req = EnsureRequest(ctx);
  if (!req) return -1;
  char* copy = CopyBytes(data, length);
  if (!copy) return -1;
  free(req->rec->postdata);
  req->rec->postdata = copy;
  req->rec->postdata_length = length;
  char text[16];
  snprintf(text, sizeof text, "%4d", length);
  return chttp_ctx_change_header(ctx, CHTTP_HDR_CONTENT_LENGTH, text);
}

char* memnstr(const char* haystack, const char* needle, int n) {
  if (!haystack || !needle || n <= 0) return nullptr;
  size_t nl = strlen(needle);
  if (nl == 0) return const_cast<char*>(haystack);
  if (nl > static_cast<size_t>(n)) return nullptr;
  for (size_t i = 0; i + nl <= static_cast<size_t>(n); i++) {
    if (haystack[i] == needle[0] && memcmp(haystack + i, needle, nl) == 0) {
      return const_cast<char*>(haystack + i);
    }
  }
  return nullptr;
}

void chttp_check_parse_headers(chttp_req* req) {
  if (!req || req->rec->headers_parsed) return;
  const char* data = calstrm_getbuffer(req->response);
  int length = calstrm_getlength(req->response);
  const char* end = memnstr(data, kEndOfHeaders, length);
  if (!end) return;
  req->rec->headers_parsed = 1;
  const char* line = data;
  const char* stop = data + length;
  while (line < stop) {
    auto* lf = static_cast<const char*>(memchr(line, '\n', stop - line));
    if (!lf) break;
    auto* colon = static_cast<const char*>(memchr(line, ':', lf - line));
    if (colon) {
      std::string name(line, colon + 1);
      std::string value(colon + 1, lf);
      if (strarray_append(req->rec->resp_header_names, name.c_str()) >= 0 &&
          strarray_append(req->rec->resp_header_values, value.c_str()) < 0) {
        RemoveStringAt(req->rec->resp_header_names, array_count(req->rec->resp_header_names) - 1);
      }
    }
    if (lf >= end) break;
    line = lf + 1;
  }
}

char* chttp_req_get_header_val(chttp_req* req, chttp_header_index header) {
  if (!req || !req->client || !ValidHeader(header)) return nullptr;
  chttp_check_parse_headers(req);
  int i = strarray_indexof(req->rec->resp_header_names, req->client->headers[header].name, 1);
  return i < 0 ? nullptr : strarray_elementat(req->rec->resp_header_values, i);
}

char* chttp_req_get_content_length(chttp_req* req) {
  return chttp_req_get_header_val(req, CHTTP_HDR_CONTENT_LENGTH);
}

char* chttp_req_get_content(chttp_req* req) {
  if (!req) return nullptr;
  char* data = calstrm_getbuffer(req->response);
  char* end = memnstr(data, kEndOfHeaders, calstrm_getlength(req->response));
  return end ? end + 4 : nullptr;
}

}  // extern "C"
