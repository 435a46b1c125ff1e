/*
 * calhttp: a minimal synchronous HTTP/1.0 probe over NSPR sockets for tools. It
 * connects with a time limit (retrying while the server refuses), sends a GET with
 * line-feed-terminated lines, and reads the reply by lines or blocks through a
 * 1024-byte buffer.
 *
 * Conventions: every wait is bounded by a time-out in seconds: the connect, the
 * send and line/block reads use the module-wide one, the raw TCP operations the
 * connection's own (copied from the module-wide one at the open). A silent server
 * makes an operation fail after its time-out; it never blocks for longer. Failures
 * are -1 (the open returns the codes below); nothing is printed except the progress
 * dots of show-wait. A connection belongs to one thread; the module-wide settings are
 * set once at start-up.
 */
#ifndef TOOLBOX_CALHTTP_H
#define TOOLBOX_CALHTTP_H

#include <stdint.h>

#include "ovk_api.h"

OVK_BEGIN_C

struct PRFileDesc;

#define CALHTTP_BUFSIZE 1024
#define CALHTTP_DEFAULT_TIMEOUT 5 /* seconds */

#define CALHTTP_ENOMEM (-1)
#define CALHTTP_ERESOLVE (-2)
#define CALHTTP_ENOADDR (-3)
#define CALHTTP_ECONNECT (-4)
#define CALHTTP_ESOCKET (-5)

typedef struct calhttp_conn {
  struct PRFileDesc* socket; /* non-blocking */
  char* readpos;             /* received data not yet handed out starts here */
  int pending;               /* and is this many bytes long */
  int outstanding;           /* 1 after a request was sent, 0 once the server closed */
  char buffer[CALHTTP_BUFSIZE];
  char host[CALHTTP_BUFSIZE];
  int port;
  int timeout;  /* seconds, for the raw TCP operations */
  int showwait; /* 1: progress dots on standard output while connecting */
} calhttp_conn;

/* Module-wide settings for later opens, the sends and the reads. Time-outs below 1
 * second are taken as 1. */
OVK_EXPORT void calhttp_SetGlobalTimeout(int seconds);
OVK_EXPORT void calhttp_SetGlobalShowwait(int flag);
/* The connection's own values; a NULL connection is ignored. */
OVK_EXPORT void calhttp_Timeout(calhttp_conn* conn, int seconds);
OVK_EXPORT void calhttp_Showwait(calhttp_conn* conn, int flag);

/* Connects to host:port (first IPv4 address). 0, or CALHTTP_ENOMEM, _ERESOLVE (also a
 * host name of 1024 bytes or more), _ENOADDR, _ECONNECT (refused until the time-out,
 * failed or timed out), _ESOCKET. *conn_out is NULL on failure; on success it receives
 * the connection (caller owns; release with calhttp_Close) and *elapsed_out, when
 * given, the NSPR interval ticks spent connecting. */
OVK_EXPORT int calhttp_Open(const char* host, int port, calhttp_conn** conn_out,
                            uint32_t* elapsed_out);
/* Closes and frees *conn_inout and sets it to NULL; -1 when it is NULL. */
OVK_EXPORT int calhttp_Close(calhttp_conn** conn_inout);
/* Sends "GET <path><query> HTTP/1.0\n\n" (query left out when NULL or empty); a
 * request that does not fit the buffer is refused (-1). A connection reset by the
 * server gets one reconnection. */
OVK_EXPORT int calhttp_SendGet(calhttp_conn* conn, const char* path, const char* query);
/* The same with header_lines (line feeds between lines, none at the end) after the
 * request line. */
OVK_EXPORT int SSO_calhttp_SendGet(calhttp_conn* conn, const char* path, const char* query,
                                   const char* header_lines);
/* Sends the text as it is, without reconnecting. */
OVK_EXPORT int calhttp_SendRaw(calhttp_conn* conn, const char* text);
/* The next reply line with its line feed, cut to size - 1 bytes, NUL-terminated in out;
 * the rest stays for the next call. -1 on time-out, error, or when nothing is left
 * after the server closed the connection. */
OVK_EXPORT int calhttp_ReadGet(calhttp_conn* conn, char* out, int size);
/* The next block of the reply: up to size - 1 (at most 1024) bytes, NUL-terminated. */
OVK_EXPORT int calhttp_ReadRaw(calhttp_conn* conn, char* out, int size);
/* Sends length bytes within the connection's time-out. 0 or -1. */
OVK_EXPORT int calhttp_SendTCPRaw(calhttp_conn* conn, const void* data, int length);
/* Receives up to length bytes within the connection's time-out: the count, 0 when the
 * server closed, -1 on error or time-out. */
OVK_EXPORT int calhttp_ReadTCPRaw(calhttp_conn* conn, void* buffer, int length);

OVK_END_C

#endif
