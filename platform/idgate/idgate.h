/*
 * libidgate: the client side of the external identity provider.
 *
 * The provider hands browsers a token cookie and posts notices when a token ends. Both
 * are signed texts: base64url(payload) "." base64url(HMAC-SHA256(key, payload)), the
 * payload being lines separated by "\n":
 *   token:  "wjt1", issuer, token id, expiry (seconds since the epoch), principal DN
 *   notice: "wjn1", issuer, token id, expiry, event number
 * The key is the provider's, read from the file that the property com.vorn.wj.keyFile
 * names; the issuer must be the configured naming URL (com.vorn.wj.namingURL). A text
 * that is not so signed, names another issuer or has expired is refused.
 *
 * Conventions: strings are NUL-terminated; results are WJ_SUCCESS (0) or another
 * status (wj_status_to_string gives its text). Token handles are counted references:
 * each handle made by wj_sso_create_sso_token_handle is released with
 * wj_sso_destroy_sso_token_handle; the token stays known to the process (and reachable
 * by notices) until its last handle goes. With a token directory
 * (com.vorn.wj.tokenDir), which every process of an instance shares, a token whose
 * properties were set is also registered there, and a notice that any of these
 * processes handles reaches it, with its properties, until a notice ends it or a day
 * past its expiry. Everything is thread-safe once wj_sso_init has returned;
 * wj_sso_init and wj_sso_add_listener run during start-up.
 */
#ifndef IDGATE_H
#define IDGATE_H

#include "ovk_api.h"

OVK_BEGIN_C

typedef int wj_status;
#define WJ_SUCCESS 0
#define WJ_FAILURE 1
#define WJ_INVALID_ARGUMENT 2
#define WJ_INVALID_TOKEN 3
#define WJ_EXPIRED 4
#define WJ_NOT_INITIALIZED 5
#define WJ_NO_MEMORY 6
#define WJ_CONFIG_ERROR 7

/* Event numbers of notices. */
#define WJ_EVENT_LOGOUT 1
#define WJ_EVENT_IDLE_TIMEOUT 2
#define WJ_EVENT_MAX_TIMEOUT 3
#define WJ_EVENT_DESTROY 4

typedef struct wj_properties wj_properties;
typedef struct wj_sso_token_s* wj_sso_token;

/* Called for each token of this process that a notice ends; the token is valid during
 * the call. */
typedef void (*wj_sso_listener_fn)(wj_sso_token token, int event, void* arg);

/* The text of a status; never NULL. */
OVK_EXPORT const char* wj_status_to_string(wj_status status);

/* A property list; caller owns, release with wj_properties_destroy. */
OVK_EXPORT wj_status wj_properties_create(wj_properties** properties);
/* Copied; replaces an earlier value of the name. */
OVK_EXPORT wj_status wj_properties_set(wj_properties* properties, const char* name,
                                       const char* value);
OVK_EXPORT void wj_properties_destroy(wj_properties* properties);

/* Reads the settings from the properties (copied; not retained): com.vorn.wj.namingURL
 * and com.vorn.wj.keyFile are required (WJ_CONFIG_ERROR without them or without a key
 * in the file); com.vorn.wj.cookieEncoded "true" takes token cookies as
 * percent-encoded; com.vorn.wj.tokenDir names the token directory, created (mode 0700)
 * when missing (WJ_CONFIG_ERROR when it cannot be used). Other properties are accepted
 * and not used. */
OVK_EXPORT wj_status wj_sso_init(const wj_properties* properties);
/* Forgets the settings and the listeners (tokens still held stay valid handles). */
OVK_EXPORT void wj_sso_shutdown(void);

/* A handle for the token of a cookie value. WJ_INVALID_TOKEN when the text is not a
 * token of the configured provider; *token is NULL on failure. reset_idle is accepted
 * for the provider's idle time and not used. */
OVK_EXPORT wj_status wj_sso_create_sso_token_handle(wj_sso_token* token, const char* cookie,
                                                    int reset_idle);
/* 1 while the token has not expired, else 0 (also for NULL). */
OVK_EXPORT int wj_sso_is_valid_token(wj_sso_token token);
/* The principal DN; borrowed from the token, valid until its last handle goes. */
OVK_EXPORT const char* wj_sso_get_principal(wj_sso_token token);
/* A copy of a property (caller frees with free()), or NULL. "UserId" is the principal
 * unless set otherwise. */
OVK_EXPORT char* wj_sso_get_property(wj_sso_token token, const char* name);
/* Copied; with a token directory also registered there (WJ_FAILURE when that cannot be
 * written; the process's copy is set all the same). */
OVK_EXPORT wj_status wj_sso_set_property(wj_sso_token token, const char* name,
                                         const char* value);
/* Releases the handle; NULL is ignored. */
OVK_EXPORT wj_status wj_sso_destroy_sso_token_handle(wj_sso_token token);

/* Retained until wj_sso_shutdown; flags are accepted and not used. */
OVK_EXPORT wj_status wj_sso_add_listener(wj_sso_listener_fn listener, void* arg, int flags);
/* Handles a notice text posted by the provider: WJ_INVALID_TOKEN or WJ_EXPIRED when it
 * is not a valid notice of the configured provider; else every listener is called for
 * each token of the notice's id that this process holds or the token directory has
 * (none is no failure); the registered ones are then forgotten. */
OVK_EXPORT wj_status wj_notify(const char* body, void* unused);

OVK_END_C

#endif
