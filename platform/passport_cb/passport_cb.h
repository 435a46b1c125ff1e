/*
 * libpassport_cb: the stock callbacks of libpassport: the remote verification of a
 * session at its issuing application over HTTP, and the freers of the texts the
 * callbacks return. Thread-safe.
 */
#ifndef PASSPORT_CB_H
#define PASSPORT_CB_H

#include "ovk_api.h"
#include "passport.h"

OVK_BEGIN_C

/* Asks the issuer at url ("http://host[:port][/base]", or "https://..." checked against
 * the certificates the process's NSS trusts and the host name) with
 * "GET <base>/VerifySSO?client=<address>" and the header "Cookie: <cookie>"; the body of
 * a 200 answer (caller frees with ssocb_free_query_response), else NULL. */
OVK_EXPORT char* ssocb_query_remote(sso_env* env, const char* url, const char* cookie,
                                    const char* address);
OVK_EXPORT void ssocb_free_query_response(char* response);
OVK_EXPORT void ssocb_free_verify_url(char* url);

OVK_END_C

#endif
