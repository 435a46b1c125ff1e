/*
 * libwebclient: keep-alive connection pools, one per server (host and port), over the
 * blocking client of chttp.h. A connection joins a pool only after its handshake
 * ("HEAD / HTTP/1.1" with "Connection: Keep-Alive") is answered with a "Pragma:"
 * header containing "httppc".
 *
 * Conventions: requests returned through request_out belong to the caller, who frees
 * them with chttp_req_delete. Any number of threads may send requests on one pool at
 * once; chttpool_ctx_new, chttpool_ctx_delete and chttpool_ctx_change_header take no
 * lock and run only while no request does. A thread must run the dispatcher's loop.
 */
#ifndef CHTTPOOL_H
#define CHTTPOOL_H

#include "array.h"
#include "chttp.h"
#include "ovk_api.h"
#include "torvo.h"

OVK_BEGIN_C

/* No connection could be chosen although the pool has connections. */
#define CHTTPOOL_ERR_NOCONNECTION 11000
/* The pool has no connection at all. */
#define CHTTPOOL_ERR_EMPTYPOOL 11001

typedef struct chttpool {
  int initialised; /* 1 */
  int owns_dispatcher;
  GDispCx* dispatcher;
  chttp_client* client;
} chttpool;

typedef struct chttpool_conn {
  chttp_ctx* ctx; /* blocking mode, connected to the pool's host and port */
  int load;       /* requests that chose it and have not freed it */
  TORVO_MUTEX* lock;
} chttpool_conn;

typedef struct chttpool_ctx {
  chttpool* pool;
  char* host;
  int port;
  int initial;
  unsigned int count; /* connections in the list */
  unsigned int maximum;
  unsigned int bound;    /* requests per connection before the choice looks elsewhere */
  array_t* connections;  /* of chttpool_conn */
  unsigned int inflight; /* chosen and not yet freed */
  int cursor;            /* connection to try first */
  TORVO_MUTEX* lock;
} chttpool_ctx;

/* The extra header of a POST: value NULL for none. */
typedef struct chttpool_header {
  chttp_header_index header;
  const char* value;
} chttpool_header;

/* dispatcher NULL: the pool creates its own (GDispCx_New(0, 1000, 65536)). */
OVK_EXPORT chttpool* chttpool_init(GDispCx* dispatcher);
/* After its pools were deleted. */
OVK_EXPORT void chttpool_uninit(chttpool* chttpool);

/* Opens up to initial connections at once; returned even when none could be opened
 * (NULL only when memory runs out). */
OVK_EXPORT chttpool_ctx* chttpool_ctx_new(chttpool* chttpool, const char* host, int port,
                                          int initial, unsigned int maximum, unsigned int bound);
OVK_EXPORT void chttpool_ctx_delete(chttpool_ctx* pool);
/* Drops every connection, waiting for the requests that chose one. */
OVK_EXPORT void chttpool_ctx_delete_connections(chttpool_ctx* pool);

/* GET url over HTTP/1.1 on a pooled connection, retried once on a fresh connection
 * after a lost one. 0 with *request_out set (check its state and content; a second
 * lost connection also gives 0, with state 9); 11000 or 11001 with *request_out NULL. */
OVK_EXPORT int chttpool_ctx_geturl(chttpool_ctx* pool, const char* url, chttp_req** request_out);
/* The same for a POST of length bytes of data with an optional extra header; it goes
 * again only when it never left, or when the server closed or reset a connection that
 * waited idle in the pool before any byte of a response. -1 with *request_out NULL
 * when no connection can be had. */
OVK_EXPORT int chttpool_ctx_posturl(chttpool_ctx* pool, const char* url, const char* data,
                                    int length, const chttpool_header* extra_header,
                                    chttp_req** request_out);
/* Sets the header for the next request of every pooled connection. */
OVK_EXPORT int chttpool_ctx_change_header(chttpool_ctx* pool, chttp_header_index header,
                                          const char* value);

OVK_END_C

#endif
