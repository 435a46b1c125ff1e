/*
 * libwebengine: the HTTP server engine of the daemons.
 *
 * A master process binds the listening sockets and starts worker processes (the same
 * program with -0) that inherit them; every process that calls http_accept serves
 * connections. Requests are read without holding a thread; each complete request runs
 * its callback on a thread of the dispatcher given to http_accept, where handlers may
 * block. Replies: the handler writes the body into the request's body stream and the
 * header block into its output stream (normally through the printers below); after
 * the callback the engine sends the output stream, then the body stream.
 *
 * Conventions: strings are NUL-terminated; results are 0 for success and -1 for
 * failure unless stated; a NULL engine or request fails. The request record and
 * everything it points to belong to the engine and are valid during the callbacks of
 * that request. Settings are read from the default configuration cache under
 * "service.<service name>." (port, listenaddr (default every address; 127.0.0.1 for
 * "dwp"), ssl.usessl, ssl.port.enable, ssl.port,
 * ssl.certdb.path, ssl.certname, ipsecurity, keepalive.timeout, request.timeout).
 */
#ifndef WEBENGINE_H
#define WEBENGINE_H

#include <stdint.h>
#include <sys/types.h>

#include "nimbleio.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

#define HTTP_MAX_HEADERS 32

struct qzlog_handle;

typedef struct http_engine http_engine;
typedef struct http_sslstate http_sslstate;

/* The listener a request came in on. */
typedef struct http_listener {
  const char* hostname; /* local.hostname, else the machine's name */
  uint16_t port;        /* plain port */
  uint16_t sslport;     /* SSL port */
  int word;             /* 1 for the SSL listener, 0 for the plain one */
} http_listener;

/* The header side of the reply. */
typedef struct http_output {
  protstream* prot; /* memory stream: the header block, sent first */
  int logfd;        /* connection log descriptor; always -1 (no connection log) */
} http_output;

typedef struct http_request {
  char** args;                         /* "name=value" (decoded), NULL-ended */
  int nargs;
  uint32_t client_addr;                /* client IPv4 address, network byte order */
  int ssl;                             /* 1 over SSL */
  const char* protocol;                /* "HTTP/1.0" or "HTTP/1.1": starts status lines */
  char* headers[HTTP_MAX_HEADERS + 1]; /* the first raw header lines "Name: value", NULL-ended */
  int nheaders;
  int keepalive;                       /* 1 when the connection stays open after the reply */
  char peer[24];                       /* "[a.b.c.d]" */
  const http_listener* listener;
  http_output* out;
  protstream* body;                    /* memory stream: the reply body */
  http_sslstate* sslstate;             /* NULL on plain connections */
  void* session;                       /* the session table's context; the callers' */
  int sso;                             /* single-sign-on flag; the callers' */
  const char* method;                  /* "GET", "HEAD" or "POST" */
  const char* security;                /* value of the "security" argument, or NULL */
} http_request;

/* Callbacks. GET and POST return non-zero when they produced the reply, 0 when the
 * engine is to serve the path (it answers 404). POST: body is the request body
 * (NUL-terminated copy, length bytes); form is non-zero when the body was
 * application/x-www-form-urlencoded and its fields are in the argument list, 0 when it
 * is handed over unparsed (multipart uploads, other types). connect runs when a
 * connection is accepted, I/O complete after each reply was sent, close when the
 * connection ends; they return 0. */
typedef int (*http_connect_fn)(http_request* request);
typedef int (*http_get_fn)(http_request* request, char* path);
typedef int (*http_post_fn)(http_request* request, char* path, char* body, int length, int form);
typedef int (*http_iocomplete_fn)(http_request* request);
typedef int (*http_close_fn)(http_request* request);
typedef void (*http_refresh_fn)(void);
typedef struct qzlog_handle* (*http_log_open_fn)(const char* logname, const char* process);
typedef void (*http_log_config_fn)(struct qzlog_handle* log, const char* option,
                                   const char* value);
typedef void (*http_log_close_fn)(struct qzlog_handle* log);
typedef void (*http_log_refresh_fn)(void);
/* In a master, on its keeper thread: a worker ended (status as waitpid gives it).
 * Non-zero: no worker is started until http_restart_children has run. */
typedef int (*http_worker_exit_fn)(http_engine* engine, pid_t pid, int status);

/* ---- Set-up ------------------------------------------------------------ */

/* max_sessions bounds the open connections of each process, max_threads the threads
 * that run requests, workers is the number of worker processes. Caller releases with
 * http_uninit. NULL on failure. */
OVK_EXPORT http_engine* http_init(const char* process, const char* service, int max_sessions,
                                  int max_threads, int workers);
OVK_EXPORT int http_register_access_protocol(http_engine* engine, const char* protocol);
/* Runs on http_refresh and on the refresh control code. */
OVK_EXPORT int http_set_refresh_cb(http_engine* engine, http_refresh_fn refresh);
OVK_EXPORT int http_set_callback_funcs(http_engine* engine, http_connect_fn connect,
                                       http_get_fn get, http_post_fn post,
                                       http_iocomplete_fn iocomplete, http_close_fn close);
/* The largest request body of a path, in bytes: a path without a limit of its own has
 * 32 MiB. limit_of answers 0 for such a path, else sets *limit and answers 1 when the
 * path's POST handler answers an over-long body itself (it is called at once, before
 * the body is read, with an empty body of length 0, and http_body_refused tells it the
 * limit) or 2 when the engine refuses it (413) as it refuses a body over 32 MiB. A body
 * answered before it was read is never asked for (no "100 Continue"): the engine reads
 * and drops up to HTTP_DISCARD_BODY_BYTES of it, so that the connection can serve the
 * next request, and closes the connection after the reply when the client waits for
 * "100 Continue" or the body is longer. */
typedef int (*http_body_limit_fn)(const char* path, size_t* limit);
OVK_EXPORT int http_set_body_limit(http_engine* engine, http_body_limit_fn limit_of);
#define HTTP_DISCARD_BODY_BYTES (1024 * 1024)
/* Called once the head of a POST with a body is read, before the body is read or
 * asked for: the request has its URL's arguments and its headers, no body yet. 0 reads
 * the body on; 1 when the callback wrote the whole reply itself (the body is then
 * dropped as an over-long one is, and the POST handler is not called). */
typedef int (*http_head_fn)(http_request* request, char* path);
OVK_EXPORT int http_set_head_callback(http_engine* engine, http_head_fn head);
/* The limit a request's body went over, 0 when the body is whole. */
OVK_EXPORT size_t http_body_refused(const http_request* request);
/* Kept for the daemons' logs; the engine writes no log of its own through them. */
OVK_EXPORT int http_set_log_callbacks(http_engine* engine, http_log_open_fn open,
                                      http_log_config_fn config, http_log_close_fn close,
                                      http_log_refresh_fn refresh);
/* Ports override service.<service>.port and .ssl.port; an SSL port also switches the
 * SSL listener on. 0 binds an ephemeral port. */
OVK_EXPORT int http_set_listen_port(http_engine* engine, uint16_t port);
OVK_EXPORT int http_ssl_set_listen_port(http_engine* engine, uint16_t port);
/* Listening descriptors inherited from a parent (options -d and -D). */
OVK_EXPORT int http_set_server_sd(http_engine* engine, int sd);
OVK_EXPORT int http_ssl_set_server_sd(http_engine* engine, int sd);
/* Creates, binds and listens on the plain port and, when switched on, the SSL port. */
OVK_EXPORT int http_bind_sockets(http_engine* engine);
/* Listens on the descriptors given with http_set_server_sd / http_ssl_set_server_sd. */
OVK_EXPORT int http_listen_sockets(http_engine* engine);
/* The engine keeps no counters of its own; 0. */
OVK_EXPORT int http_init_counters(http_engine* engine, int master);
/* Start the workers: program -0 [the master's other options] -d fd [-D fd]. With SSL
 * switched on, the master's SSL session-id cache is set up first for them to join.
 * _pbind binds worker i to processor ids[i % count]. 0 when every worker started. */
OVK_EXPORT int http_launch_children(http_engine* engine, const char* program);
OVK_EXPORT int http_launch_children_pbind(http_engine* engine, const char* program, int count,
                                          const long* ids);
/* A worker that ends is replaced by a new one (at most one start per slot and second)
 * unless the master is stopping; why it ended is logged and on_exit, when set, is
 * called first. Workers still running when the master exits are sent SIGTERM. */
OVK_EXPORT int http_set_worker_exit_cb(http_engine* engine, http_worker_exit_fn on_exit);
/* Stops every worker (SIGTERM, SIGKILL after 1 s), runs between (when not NULL) while
 * none runs and none is started, then lets new ones start in their place. -1 when no
 * workers were launched. */
OVK_EXPORT int http_restart_children(http_engine* engine, void (*between)(void));
/* In a worker: join the SSL session-id cache of the master (no-op without one). */
OVK_EXPORT int sslinit_inherit_cache(const char* service);
OVK_EXPORT int http_set_num_processes(http_engine* engine, int count);
/* Sets up NSS and the SSL listener when one is switched on; otherwise does nothing.
 * flags: reserved, 0. -1 when the certificate database or certificate is unusable. */
OVK_EXPORT int http_ssl_init(http_engine* engine, int flags);
/* The threads a dispatcher for http_accept needs: max threads plus the engine's one. */
OVK_EXPORT int http_get_max_threads(http_engine* engine);
/* Serve on the dispatcher once its loop runs. A master that launched workers leaves
 * the connections to them. Retained; the dispatcher must outlive its loop. */
OVK_EXPORT int http_accept(http_engine* engine, GDispCx* dispatcher);
/* call_cb non-zero: runs the refresh callback now; the settings are read again. */
OVK_EXPORT int http_refresh(http_engine* engine, int call_cb);
/* Copied. The attachment directory is service.<service>.sessiondir.path (default the
 * service name) under the instance directory, or that path when absolute. */
OVK_EXPORT int http_set_instancedir(http_engine* engine, const char* dir);
/* Borrowed; valid until the next http_set_instancedir. */
OVK_EXPORT const char* http_get_instancedir(http_engine* engine);
OVK_EXPORT const char* http_get_attachdir(http_engine* engine);
/* 1 when a session keeps its client address (service.<service>.ipsecurity, default on). */
OVK_EXPORT int http_get_ipsecurity(http_engine* engine);
/* Control codes of the service frame; async-signal-safe. 1 (stop): stop accepting and
 * end idle connections; the master also sends SIGTERM to its workers. 4 (refresh): the
 * refresh callback runs on the engine's thread; the master sends SIGHUP to its workers. */
OVK_EXPORT int http_service_ctrl(http_engine* engine, int code);
/* After the dispatcher's loop returned: ends the connections (close callback), stops
 * the workers (SIGTERM, after 10 seconds SIGKILL), closes the sockets, frees. */
OVK_EXPORT int http_uninit(http_engine* engine, const char* process);

/* Runs fn on the request's thread after the I/O-complete callback of every request,
 * for layers that hand out per-request marks. Process-wide; at most 8. */
OVK_EXPORT int http_add_request_end_hook(void (*fn)(void));

/* ---- Replies ------------------------------------------------------------ */

/* Write the header block for the body written so far into the output stream:
 * "<protocol> <status> <reason>", Date, Content-type (text/html or the given type,
 * "; charset=" when charset is given), Content-length, Connection. nocache non-zero
 * adds Pragma/Cache-Control/Expires no-cache lines. print_headers_helper is
 * print_headers_contentType. 0. */
OVK_EXPORT int print_headers(http_request* request, int status, int nocache, const char* charset);
OVK_EXPORT int print_headers_contentType(http_request* request, int status, int nocache,
                                         const char* content_type, const char* charset);
OVK_EXPORT int print_headers_helper(http_request* request, int status, int nocache,
                                    const char* content_type, const char* charset);
/* Sends the reply of the request whose callback runs on this thread only after
 * milliseconds, from a timer, so that no thread waits meanwhile; the connection reads
 * no further request until then. The I/O-complete callback and the request-end hooks
 * still run when the callback returns. -1 outside a request callback. */
OVK_EXPORT int http_defer_reply(http_request* request, long milliseconds);
/* Replaces whatever the reply holds by a complete status reply (a short HTML page). */
OVK_EXPORT int return_status(http_request* request, int status);
/* The value of the first raw header line of that name (any case), leading blanks
 * skipped; borrowed from the request. NULL when absent. */
OVK_EXPORT const char* header_value(http_request* request, const char* name);
/* Told of every successful login; keeps nothing. 0. */
OVK_EXPORT int proc_select(const char* peer, const char* user, void* unused);

/* ---- SSL state of a request --------------------------------------------- */

/* Keeps the connection's SSL session from being resumed. */
OVK_EXPORT int prot_ssl_invalidate_session(http_sslstate* state);
/* Done with the state; the engine closes the SSL connection when the connection ends. */
OVK_EXPORT int prot_ssl_free(http_sslstate* state);

OVK_END_C

#endif
