/*
 * The database wire protocol (DWP) client: the back-end servers of
 * caldb.dwp.server.<name>.ip with their ports, logins and keep-alive pools, the
 * dispatch thread that runs the pools' connections, qualified calendar ids
 * ("dwp://" host [":" port] "/" calendar id), login and relogin, and the reading of a
 * reply's status.
 *
 * Conventions: host and calendar id texts handed out are the caller's (free()).
 * Credentials and session ids are never logged. A reply is read only within the
 * bytes received: a body shorter than its framing gives CDWP_ERR_BAD_DATA.
 */
#ifndef ZRLEDGER_DWPCLIENT_H
#define ZRLEDGER_DWPCLIENT_H

#include <stdint.h>

#include "chttpool.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define CDWP_DEFAULT_PORT 59779
#define CDWP_VERSION "1.0.0"
#define CDWP_MAX_SERVERS 1024

#define CDWP_ERR_BAD_DATA 11003
#define CDWP_ERR_NO_POOL 11004
#define CDWP_ERR_NO_VALUE 11006
#define CDWP_ERR_NO_SESSION 11007
#define CDWP_ERR_VERSION 11008

/* Statuses of the server. */
#define CDWP_STATUS_NO_SESSION 1000
#define CDWP_STATUS_VERSION 2000

typedef struct cdwp_ctx cdwp_ctx;

/* Logins tried after a no-session reply (service.dwp.server.authretry). */
OVK_EXPORT extern int dwp_auth_retry;

/* A new client with its dispatch thread, servers and pools; NULL when the thread
 * cannot be started. */
OVK_EXPORT cdwp_ctx* cdwp_init(void);
/* Stops the dispatch thread and releases everything; NULL does nothing but release
 * the start monitor. */
OVK_EXPORT void cdwp_uninit(cdwp_ctx* ctx);

/* Parts of a qualified calendar id: NULL (port 59779) when it does not begin with
 * "dwp://" or has no "/" after the host. */
OVK_EXPORT char* cdwp_host_from_url(const char* url);
OVK_EXPORT int cdwp_port_from_url(const char* url);
OVK_EXPORT char* cdwp_calid_from_url(const char* url);

/* The pool of the server with this host (case ignored) and port; NULL, logged, when
 * none is configured. */
OVK_EXPORT chttpool_ctx* cdwp_ctx_from_host_and_port(cdwp_ctx* ctx, const char* host, int port);
/* A copy of the server's session id (caller frees); NULL when none is configured. */
OVK_EXPORT char* cdwp_get_sessionid_from_host_and_port(cdwp_ctx* ctx, const char* host, int port);
/* Logs in again after a no-session reply; a thread that finds a relogin of the server
 * running waits for it (at most the relogin wait) and reports 0, so that it resends.
 * 0 also for an unknown server; the login's result; CDWP_ERR_NO_SESSION when the wait
 * ran out. */
OVK_EXPORT int cdwp_set_sessionid_for_host_and_port(cdwp_ctx* ctx, const char* host, int port);
/* Logs in to the server of host and port through pool: the server's status (0, -1
 * refused) or the client's code; *session a new string with the session id the reply
 * carried, or NULL. */
OVK_EXPORT int cdwp_login(cdwp_ctx* ctx, chttpool_ctx* pool, const char* host, int port,
                          char** session);
/* The status of a reply body (NUL-terminated as received): bytes 2-7, a decimal
 * number right-aligned in six characters; CDWP_ERR_BAD_DATA when the body is missing,
 * shorter than 8 bytes or those six characters are not such a number. */
OVK_EXPORT int cdwp_get_response_rc(const char* body);
/* 1 when the Content-MD5 digest matches or is not checked, 0 otherwise (only logged). */
OVK_EXPORT int pcdwp_check_md5(cdwp_ctx* ctx, chttp_req* reply);

OVK_END_C

#ifdef __cplusplus

#include <chrono>
#include <string>

namespace cdwp {

// How long a thread waits for another thread's relogin of the same server (30 s).
void SetReloginWait(std::chrono::milliseconds limit);

// The body of a reply as far as it was received (Content-Length, bounded by the
// bytes there are).
struct Body {
  const char* data = nullptr;
  uint32_t length = 0;
};
Body ReplyBody(chttp_req* reply);
// The status of a body of length bytes; CDWP_ERR_BAD_DATA as cdwp_get_response_rc.
int ResponseRc(const char* body, uint32_t length);

// One request: the path and query, and for a POST its body.
struct Request {
  std::string url;
  bool post = false;
  std::string body;
};
// Builds the request for the session id (empty when none is known); false when it
// cannot be made (no memory).
using RequestBuilder = bool (*)(void* arg, const std::string& session, Request* out);

// Sends a request to the server of host and port, logging in again after a
// no-session reply and rebuilding the request each time. The server's status, or
// the client's codes; *reply (the caller's, chttp_req_delete) holds the reply when
// the result is the server's status.
int Exchange(cdwp_ctx* ctx, const char* op, const std::string& host, int port,
             RequestBuilder build, void* arg, chttp_req** reply);

// Percent-encoded copy of text ("" for NULL).
std::string Encode(const char* text);

// The servers' hosts and port texts, in configuration order.
size_t ServerCount(cdwp_ctx* ctx);
std::string ServerHost(cdwp_ctx* ctx, size_t index);
std::string ServerPort(cdwp_ctx* ctx, size_t index);

}  // namespace cdwp

#endif

#endif
