/*
 * libsignon: webfrontd's adapter to the external identity provider (libidgate): its
 * start-up from the configuration, the provider's session-end listener, and the
 * reading of a request's cookies.
 *
 * Settings (default configuration cache): local.calendar.sso.wjnamingurl (absent:
 * this single sign-on is off), local.calendar.sso.wjkeyfile (the file holding the
 * provider's signing key; relative to the instance directory unless absolute),
 * local.calendar.sso.logname (default "wjsso.log"), local.calendar.sso.wjloglevel (3),
 * local.calendar.sso.wjcookiename ("OrvalenDirectoryPro"),
 * local.calendar.sso.singlesignoff (on), and the front end's host, port and SSL keys.
 * The provider's tokens are registered in "<instance directory>/wjsso", which every
 * worker of the instance shares.
 * The state below is set by wj_sso_setup during start-up and read afterwards.
 */
#ifndef SIGNON_H
#define SIGNON_H

#include "idgate.h"
#include "ovk_api.h"
#include "visitstate.h"
#include "webengine.h"

OVK_BEGIN_C

/* The session table given to wj_sso_setup. */
OVK_EXPORT extern session_table* kt_sso_sessioninst;
/* The token cookie's name; set once the provider's client started, else NULL. */
OVK_EXPORT extern char* wj_cookiename;
/* 1 once wj_sso_setup succeeded, else 0. */
OVK_EXPORT extern int wj_sso_enabled;
OVK_EXPORT extern int singlesignoff;

/* Starts the provider's client; failures are logged and leave wj_sso_enabled 0. */
OVK_EXPORT void wj_sso_setup(session_table* table);
/* The provider's session-end callback: deletes the session whose hidden id the token's
 * property "ZRSID" holds. */
OVK_EXPORT void wj_event_listener(wj_sso_token token, int event, void* arg);
/* A copy of the value of the request's cookie name (caller frees with free()), or NULL
 * when the request has no such cookie. */
OVK_EXPORT char* get_cookie(http_request* request, const char* name);

OVK_END_C

#endif
