/*
 * libstewardops: the liveness probe of a service of the administered server, and a
 * background HTTP client run on a thread of its own. Conventions of zradm.h.
 */
#ifndef STEWARDOPS_ZRADM_PING_H
#define STEWARDOPS_ZRADM_PING_H

#include "zradm.h"

OVK_BEGIN_C

/* Asks the service of selector 3 ("http", "admin" or "ens") on the administered host
 * within timeout seconds: 1 when it answered, else 0 (any other service: 0 at once). */
OVK_EXPORT int zradm_ping_service(zradm_handle* context, int timeout);
/* 1. */
OVK_EXPORT int zradm_ping_host(zradm_handle* context);

/* Starts the client thread and returns once the client exists: 1, or 0 when the
 * thread cannot be created. */
OVK_EXPORT int zradm_chttp_init(zradm_handle* context);
/* Stops the client thread and frees the client. */
OVK_EXPORT void zradm_chttp_uninit(zradm_handle* context);
/* A blocking GET of path and query (either may be NULL); with print 1 the reply body
 * after its marker is printed in verbose mode. 1. */
OVK_EXPORT int zradm_chttp_send(zradm_handle* context, const char* host, int port,
                                const char* path, const char* query, int print);
/* The client thread's body. */
OVK_EXPORT void zradm_chttp_main(void* context);

OVK_END_C

#endif
