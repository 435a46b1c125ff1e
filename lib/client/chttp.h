/*
 * libwebclient: a small HTTP/1.x client over libnimbleio. One request at a time per
 * connection context; the whole response is kept in memory.
 *
 * Conventions: strings are NUL-terminated; texts passed in are copied. Pointers
 * returned by the chttp_req_get_* functions are borrowed from the request object and
 * valid until it is reset or deleted. Blocking operations need a thread running the
 * dispatcher's loop (GDispCx_DispatchLoop): connecting always goes through it.
 * A context serves one request at a time and is not locked; the client's tables are
 * read-only after chttp_init. Asynchronous callbacks run on dispatcher threads and
 * receive the context as their argument.
 *
 * Time limits: the socket of every context gets the read limit
 * local.httpclient.readtimeout and the connect/send limit
 * local.httpclient.connecttimeout (seconds; defaults 10 and 5; 0 or less: none) from
 * the default configuration cache.
 */
#ifndef CHTTP_H
#define CHTTP_H

#include <stdint.h>

#include "array.h"
#include "calstrm.h"
#include "nimbleio.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Configuration keys of the time limits, in seconds. */
#define CHTTP_CONF_CONNECTTIMEOUT "local.httpclient.connecttimeout"
#define CHTTP_CONF_READTIMEOUT "local.httpclient.readtimeout"
#define CHTTP_DEFAULT_CONNECTTIMEOUT 5
#define CHTTP_DEFAULT_READTIMEOUT 10

/* Version table indices. */
#define CHTTP_VERSION_HTTP09 0
#define CHTTP_VERSION_HTTP10 2
#define CHTTP_VERSION_HTTP11 3
#define CHTTP_NUM_VERSIONS 4

/* Method table indices. */
#define CHTTP_METHOD_UNKNOWN 0
#define CHTTP_METHOD_OPTIONS 1
#define CHTTP_METHOD_GET 2
#define CHTTP_METHOD_HEAD 3
#define CHTTP_METHOD_POST 4
#define CHTTP_METHOD_PUT 5
#define CHTTP_METHOD_DELETE 6
#define CHTTP_METHOD_TRACE 7
#define CHTTP_METHOD_CONNECT 8
#define CHTTP_METHOD_EXTENSION 9
#define CHTTP_NUM_METHODS 10

/* Connection states of a request record. */
#define CHTTP_STATE_CONNECTING 2
#define CHTTP_STATE_CONNECTED 3
#define CHTTP_STATE_DISCONNECTED 9

/* Result of a request that found no connection, or whose peer sent nothing. */
#define CHTTP_ERR_NOCONNECTION 32

/* Header-name table indices; each name carries its colon ("Content-Length:"). */
typedef enum chttp_header_index {
  CHTTP_HDR_ACCEPT = 0,
  CHTTP_HDR_ACCEPT_CHARSET = 1,
  CHTTP_HDR_ACCEPT_ENCODING = 2,
  CHTTP_HDR_ACCEPT_LANGUAGE = 3,
  CHTTP_HDR_ACCEPT_RANGES = 4,
  CHTTP_HDR_AGE = 5,
  CHTTP_HDR_ALLOW = 6,
  CHTTP_HDR_AUTHORIZATION = 7,
  CHTTP_HDR_CACHE_CONTROL = 8,
  CHTTP_HDR_CONNECTION = 9,
  CHTTP_HDR_CONTENT_ENCODING = 10,
  CHTTP_HDR_CONTENT_LANGUAGE = 11,
  CHTTP_HDR_CONTENT_LENGTH = 12,
  CHTTP_HDR_CONTENT_LOCATION = 13,
  CHTTP_HDR_CONTENT_MD5 = 14,
  CHTTP_HDR_CONTENT_RANGE = 15,
  CHTTP_HDR_CONTENT_TYPE = 16,
  CHTTP_HDR_DATE = 17,
  CHTTP_HDR_ETAG = 18,
  CHTTP_HDR_EXPECT = 19,
  CHTTP_HDR_EXPIRES = 20,
  CHTTP_HDR_FROM = 21,
  CHTTP_HDR_HOST = 22,
  CHTTP_HDR_IF_MATCH = 23,
  CHTTP_HDR_IF_MODIFIED_SINCE = 24,
  CHTTP_HDR_IF_NONE_MATCH = 25,
  CHTTP_HDR_IF_RANGE = 26,
  CHTTP_HDR_IF_UNMODIFIED_SINCE = 27,
  CHTTP_HDR_LAST_MODIFIED = 28,
  CHTTP_HDR_LOCATION = 29,
  CHTTP_HDR_MAX_FORWARDS = 30,
  CHTTP_HDR_PRAGMA = 31,
  CHTTP_HDR_PROXY_AUTHENTICATE = 32,
  CHTTP_HDR_PROXY_AUTHORIZATION = 33,
  CHTTP_HDR_RANGE = 34,
  CHTTP_HDR_REFERER = 35,
  CHTTP_HDR_RETRY_AFTER = 36,
  CHTTP_HDR_SERVER = 37,
  CHTTP_HDR_TE = 38,
  CHTTP_HDR_TRAILER = 39,
  CHTTP_HDR_TRANSFER_ENCODING = 40,
  CHTTP_HDR_UPGRADE = 41,
  CHTTP_HDR_USER_AGENT = 42,
  CHTTP_HDR_VARY = 43,
  CHTTP_HDR_VIA = 44,
  CHTTP_HDR_WARNING = 45,
  CHTTP_HDR_WWW_AUTHENTICATE = 46
} chttp_header_index;
#define CHTTP_NUM_HEADERS 47

typedef struct chttp_version_val {
  int id;
  char name[20];
} chttp_version_val;

typedef struct chttp_header_val {
  int id;
  char name[128];
} chttp_header_val;

typedef struct chttp_method_val {
  int id;
  char name[20];
} chttp_method_val;

/* One per dispatcher. */
typedef struct chttp_client {
  int initialised; /* always 1 */
  int owns_dispatcher;
  GDispCx* dispatcher;
  chttp_version_val versions[CHTTP_NUM_VERSIONS];
  chttp_header_val headers[CHTTP_NUM_HEADERS];
  chttp_method_val methods[CHTTP_NUM_METHODS];
} chttp_client;

typedef struct chttp_async {
  int port; /* 16 bits used */
  char* readbuf;
  int readbuf_size;
  GDispFunc connect_done;
  GDispFunc request_done;
} chttp_async;

typedef struct chttp_reqrec {
  int version;
  int method;
  char* url;
  int state;
  array_t* resp_header_names; /* string arrays of equal length */
  array_t* resp_header_values;
  array_t* req_header_names;
  array_t* req_header_values;
  int headers_parsed;
  char* postdata;
  int postdata_length;
} chttp_reqrec;

struct chttp_ctx;

typedef struct chttp_req {
  chttp_reqrec* rec;
  struct chttp_ctx* ctx; /* NULL once the request was handed over to a caller */
  chttp_client* client;  /* whose header-name table the lookups read */
  calstrm* response;     /* followed by a zero byte not counted in its length */
  calstrm* request;
} chttp_req;

struct PRMonitor;

typedef struct chttp_ctx {
  ASock* socket;
  GDisp* disp_connect; /* connects, waits for writability */
  GDisp* disp_io;      /* reads, asynchronous transfers, waits for readability */
  chttp_async* async;
  void* data;
  chttp_client* client;
  chttp_req* request;
  uint32_t address; /* IPv4, network order */
  int blockingmode; /* 0 asynchronous (initial), 1 blocking */
  struct PRMonitor* monitor;
} chttp_ctx;

/* ---- Client ------------------------------------------------------------ */

/* dispatcher NULL: the client creates its own (GDispCx_New(0, 1000, 65536)). Caller
 * owns; release with chttp_uninit after deleting its contexts. */
OVK_EXPORT chttp_client* chttp_init(GDispCx* dispatcher);
OVK_EXPORT void chttp_uninit(chttp_client* client);

/* ---- Contexts and requests -------------------------------------------- */

OVK_EXPORT chttp_ctx* chttp_ctx_new(chttp_client* client);
OVK_EXPORT void chttp_ctx_delete(chttp_ctx* ctx);
OVK_EXPORT chttp_req* chttp_req_new(chttp_ctx* ctx);
OVK_EXPORT void chttp_req_delete(chttp_req* req);
/* req NULL: the context gets a new request object (the old one is deleted); req the
 * context's own: new empty streams. Either way the context's request loses its URL,
 * POST data and response headers and keeps its request headers and state. */
OVK_EXPORT void chttp_req_reset(chttp_ctx* ctx, chttp_req* req);
OVK_EXPORT int chttp_req_get_state(chttp_req* req);
OVK_EXPORT void chttp_req_set_state_connected(chttp_req* req);
OVK_EXPORT void chttp_ctx_set_data(chttp_ctx* ctx, void* data);
OVK_EXPORT void* chttp_ctx_get_data(chttp_ctx* ctx);
OVK_EXPORT void chttp_ctx_set_blockingmode(chttp_ctx* ctx, int mode);
OVK_EXPORT int chttp_ctx_get_blockingmode(chttp_ctx* ctx);

/* ---- Request setup ----------------------------------------------------- */

OVK_EXPORT int chttp_ctx_set_requestline(chttp_ctx* ctx, int method, int version, const char* url);
/* 0, or -1 for a NULL value or an index outside the table. */
OVK_EXPORT int chttp_ctx_add_header(chttp_ctx* ctx, chttp_header_index header, const char* value);
OVK_EXPORT int chttp_ctx_delete_header(chttp_ctx* ctx, chttp_header_index header);
OVK_EXPORT int chttp_ctx_change_header(chttp_ctx* ctx, chttp_header_index header,
                                       const char* value);
/* Copies length bytes and sets Content-Length to the length printed with "%4d". */
OVK_EXPORT int chttp_ctx_set_postdata(chttp_ctx* ctx, const char* data, int length);

/* ---- Blocking operations ----------------------------------------------- */

/* 0; the outcome is the request state (3 connected, 9 not). */
OVK_EXPORT int chttp_ctx_connect(chttp_ctx* ctx, const char* host, int port);
/* 0 done; 32 nothing sent (state 9) or nothing received; else the socket error.
 * 0 without doing anything in asynchronous mode. */
OVK_EXPORT int chttp_ctx_request(chttp_ctx* ctx);
OVK_EXPORT int chttp_ctx_geturl(chttp_ctx* ctx, const char* host, int port, const char* url);
OVK_EXPORT int chttp_ctx_posturl(chttp_ctx* ctx, const char* host, int port, const char* url,
                                 const char* data, int length);
OVK_EXPORT int chttp_ctx_read(chttp_ctx* ctx, void* buffer, int length);
OVK_EXPORT int chttp_ctx_write(chttp_ctx* ctx, const void* buffer, int length);

/* ---- Response access --------------------------------------------------- */

/* The text after the colon up to the line feed (leading blank and carriage return
 * kept), of the first response header of that name (case ignored); NULL when none. */
OVK_EXPORT char* chttp_req_get_header_val(chttp_req* req, chttp_header_index header);
OVK_EXPORT char* chttp_req_get_content_length(chttp_req* req);
/* The first byte after the first empty line of the response; NULL when none. */
OVK_EXPORT char* chttp_req_get_content(chttp_req* req);
OVK_EXPORT void chttp_check_parse_headers(chttp_req* req);
/* The first position within the first n bytes of haystack where needle occurs. */
OVK_EXPORT char* memnstr(const char* haystack, const char* needle, int n);

/* ---- Asynchronous operations (mode 0; nothing and 0 in mode 1) --------- */

/* Connects in either mode (the blocking connect is built on it); completion(ctx) runs
 * when done, with the state 3 or 9. 0 when started, -1 or the socket's error. */
OVK_EXPORT int chttp_ctx_async_connect(chttp_ctx* ctx, const char* host, int port,
                                       GDispFunc completion);
OVK_EXPORT int chttp_ctx_async_readable(chttp_ctx* ctx, GDispFunc function);
OVK_EXPORT int chttp_ctx_async_writeable(chttp_ctx* ctx, GDispFunc function);
/* Bytes done at once (see ASock_AsyncRead / ASock_AsyncWrite). */
OVK_EXPORT int chttp_ctx_async_read(chttp_ctx* ctx, void* buffer, int length, GDispFunc function);
OVK_EXPORT int chttp_ctx_async_write(chttp_ctx* ctx, const void* buffer, int length,
                                     GDispFunc function);
/* Sends the request line and an empty line only; function(ctx) once it is written. */
OVK_EXPORT int chttp_ctx_async_request(chttp_ctx* ctx, GDispFunc function);
/* Connect, GET url over HTTP/1.0, read the response; completion(ctx) at the end (at
 * once with state 9 when the connect fails). */
OVK_EXPORT int chttp_ctx_async_geturl(chttp_ctx* ctx, const char* host, int port, const char* url,
                                      GDispFunc completion);

OVK_END_C

#endif
