/*
 * libwhisper: the broker side of the ENP/1 notification protocol (described in
 * platform/tidings/tidings.h), loaded by name by the broker, which finds its
 * entry enp_init with ens_load_symbol.
 *
 * Conventions
 * - One client session per accepted connection. A session handle is valid from
 *   the session-open callback until the close callback returned, or until the
 *   request callback of its LOGOUT returned; none of its callbacks runs after that.
 * - Request records are the module's, valid during the request callback only.
 * - Callbacks run on the connection's own thread; deliver and check may be called
 *   from any thread.
 * - Results: 0 success, -1 failure, unless said otherwise.
 */
#ifndef WHISPER_H
#define WHISPER_H

#include "nimbleio.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define ENP_OP_SUBS 1
#define ENP_OP_NTFY 2
#define ENP_OP_UNSU 3
#define ENP_OP_LOGOUT 4

/* Status an acknowledgement callback gets when the session ended before the
 * subscriber acknowledged (ENS_ERR_CLOSED of libtidings). */
#define ENP_ACK_CLOSED (-3)

typedef struct enp_session enp_session;

/* A request as the module received it. */
typedef struct enp_request {
  char id[8];         /* four characters and a NUL */
  char* sid;          /* the session id */
  int op;             /* ENP_OP_* */
  char* event_ref;    /* topic, optionally "?" and name=value pairs joined by "&" */
  char* tag;          /* NTFY: relayed untouched (taglen bytes, NUL after them) */
  unsigned int taglen;
  char* body;         /* NTFY: the content (length bytes, NUL after them) */
  unsigned int length;
} enp_request;

/* The request's answer: 0 accepted, a positive value refused. */
typedef int (*enp_request_cb)(void* record, enp_request* request);
typedef void (*enp_close_cb)(void* record);
typedef void (*enp_session_open_cb)(void* module, enp_session* session);
/* Called once per delivery with the subscriber's status, or ENP_ACK_CLOSED. */
typedef void (*enp_ack_cb)(void* arg, int status);
/* The module is finished with a connection it accepted. */
typedef void (*enp_release_cb)(void* connection);

typedef struct enp_operations {
  /* Ends every session (their close callbacks run) and frees the context. */
  void (*exit)(void* context);
  /* Sends notification (its id, event reference, tag and body) to the session sid;
   * ack runs once with the outcome, also when this fails (then before it returns). */
  int (*deliver)(void* context, const char* sid, const enp_request* notification,
                 enp_ack_cb ack, void* arg);
  /* Starts the session's requests: request(record, ...) for each one, close(record)
   * at its end. */
  int (*start)(enp_session* session, enp_request_cb request, enp_close_cb close, void* record);
  /* 0 when a session with that id is open. */
  int (*check)(void* context, const char* sid);
  /* "sid@peer"; borrowed from the session. */
  const char* (*name)(enp_session* session);
  /* Serves the accepted socket (taken over); ssl_model, when not NULL, is the NSS model
   * socket (PRFileDesc*) the connection speaks SSL over. release(connection) runs once
   * the module is finished with it. */
  int (*accept)(void* context, void* ssl_model, ASock* socket, const char* peer,
                enp_release_cb release, void* connection);
} enp_operations;

/* The module's entry: *operations receives its table; the result is its context,
 * NULL on failure. open(module, session) runs for every new client session.
 * dispatcher is not used: every connection runs on threads of its own. */
OVK_EXPORT void* enp_init(GDispCx* dispatcher, enp_session_open_cb open, void* module,
                          const enp_operations** operations);
typedef void* (*enp_init_fn)(GDispCx* dispatcher, enp_session_open_cb open, void* module,
                             const enp_operations** operations);

/* The credential (a token) a client's greeting must carry before its SUBS, UNSU and
 * NTFY are served; the others are answered with TIDINGS_REFUSED and never reach the
 * request callback. NULL or "" (the default) serves every client. Connections that
 * have not shown it are bounded in number, time and buffered bytes. */
OVK_EXPORT int enp_set_credential(void* context, const char* credential);
typedef int (*enp_set_credential_fn)(void* context, const char* credential);

OVK_END_C

#endif
