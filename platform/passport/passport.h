/*
 * libpassport: the in-house single sign-on shared by the web applications of one
 * site. An application that logs a user in sets the cookie "<prefix>-<application
 * id>" with its own session id; another application finds that cookie on a request
 * and has the session verified: by its own session check when the cookie is its own,
 * else by asking the issuing application (its "/VerifySSO" path) through the
 * remote-query callback at the address the verify-URL callback gives.
 *
 * Conventions: strings are NUL-terminated and copied; NULL arguments fail (NULL or
 * -1). Environments, contexts, user information and response texts are the caller's,
 * released with their _free; a context holds a copy of its environment. Thread-safe
 * as long as one object is used by one thread at a time.
 */
#ifndef PASSPORT_H
#define PASSPORT_H

#include "ovk_api.h"
#include "webengine.h"

OVK_BEGIN_C

typedef struct sso_env sso_env;
typedef struct sso_ctx sso_ctx;

typedef struct sso_user_info {
  char* name;       /* the user as the issuing application knows it */
  char* method;     /* how the issuer authenticated the user, as given */
  char* session_id; /* the issuer's session id */
  void* extra;      /* the creator's; not freed */
} sso_user_info;

/* Status of sso_init_env. */
#define SSO_OK 0
#define SSO_INCOMPLETE 4 /* prefix, application id or a callback missing */

/* The verify address of an application id (freed with the freer), or NULL. */
typedef char* (*sso_get_verify_url_fn)(sso_env* env, void* arg, const char* appid);
typedef void (*sso_free_verify_url_fn)(char* url);
/* The body of the issuer's answer to a verification of cookie ("name=value") for the
 * client address, or NULL (freed with the freer). */
typedef char* (*sso_query_remote_fn)(sso_env* env, const char* url, const char* cookie,
                                     const char* address);
typedef void (*sso_free_query_response_fn)(char* response);
/* This application's own check of one of its sessions for a client address. */
typedef sso_user_info* (*sso_check_session_fn)(sso_env* env, const char* session_id,
                                               const char* address);

OVK_EXPORT sso_env* sso_new_env(const char* prefix, const char* appid);
OVK_EXPORT void sso_free_env(sso_env* env);
OVK_EXPORT void sso_env_set_cookiedomain(sso_env* env, const char* domain);
OVK_EXPORT void sso_env_set_singlesignoff(sso_env* env, int on);
OVK_EXPORT void sso_env_set_verify_url_cb(sso_env* env, sso_get_verify_url_fn get,
                                          sso_free_verify_url_fn release);
OVK_EXPORT void sso_env_set_query_remote_cb(sso_env* env, sso_query_remote_fn query,
                                            sso_free_query_response_fn release);
OVK_EXPORT void sso_env_set_check_session_cb(sso_env* env, sso_check_session_fn check);
/* Borrowed from the environment. */
OVK_EXPORT const char* sso_env_get_prefix(const sso_env* env);
OVK_EXPORT const char* sso_env_get_appid(const sso_env* env);
OVK_EXPORT const char* sso_env_get_cookiedomain(const sso_env* env);
OVK_EXPORT int sso_env_get_singlesignoff(const sso_env* env);
/* Checks that the environment is complete: SSO_OK or SSO_INCOMPLETE, also in *status
 * when given; arg is unused. */
OVK_EXPORT int sso_init_env(sso_env* env, void* arg, int* status);

/* A context for the Cookie header of a request: the application's own cookie when the
 * header has one, else the first cookie of another application of the prefix. NULL
 * only for a NULL environment or header or when memory runs out. */
OVK_EXPORT sso_ctx* sso_init_ctx(sso_env* env, const char* cookie_header, void* arg);
OVK_EXPORT void sso_free_ctx(sso_ctx* ctx);
/* The session id of the cookie found (borrowed), or NULL when there was none. */
OVK_EXPORT const char* sso_ctx_get_session(const sso_ctx* ctx);
/* The issuing application's id (borrowed), or NULL. */
OVK_EXPORT const char* sso_ctx_get_issuer(const sso_ctx* ctx);

/* The user of the context's session when it is this application's own and its session
 * check accepts it for the address, else NULL. */
OVK_EXPORT sso_user_info* sso_valid_local_session(sso_ctx* ctx, const char* address);
/* The user of the context's session when it is another application's and that
 * application confirms it for the address, else NULL. */
OVK_EXPORT sso_user_info* sso_valid_remote_session(sso_ctx* ctx, const char* address);
/* The whole HTTP reply ("<version> 200 OK" with the body "user=<name>\n", or
 * "<version> 403 Forbidden") of this application to a verification of the context's
 * session for the client address. NULL when memory runs out. */
OVK_EXPORT char* sso_verifysso_response(sso_ctx* ctx, const char* client, const char* version);

/* Writes to the request's output stream the headers of a logout: a Set-Cookie that
 * expires this application's cookie, and with single sign-off (sso.singlesignoff
 * "true") one for every other application's cookie of the prefix that the request
 * carries. Settings from the default configuration cache: nothing is written unless
 * sso.enable is on and sso.appprefix and sso.appid are set; sso.cookiedomain, when
 * set, is the cookies' domain. */
OVK_EXPORT void SSO_print_logout_headers_cookie(http_request* request);

OVK_EXPORT sso_user_info* sso_new_user_info(const char* name, const char* method,
                                            const char* session_id, void* extra);
OVK_EXPORT void sso_free_user_info(sso_user_info* info);

OVK_END_C

#endif
