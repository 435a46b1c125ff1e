/*
 * libpersona: the login check of plain-text password logins and the authentication
 * state of a process: the pool used for authentication and password changes, the first
 * authentication plug-in (type 1) and the counter set "authstat".
 *
 * A login is checked in three steps: the per-service rule on plain-text passwords and
 * cipher strength (service.<service>.plaintextmincipher), then the authentication
 * plug-in when it decides the request, else the runtime's password verification
 * (verifypass.h). login_initialize runs once during single-threaded start-up, after the
 * plug-ins are loaded; the check and the counters may then be used from any thread.
 *
 * Messages handed out are constant texts that the caller must not free.
 */
#ifndef PERSONA_OVKLOGIN_H
#define PERSONA_OVKLOGIN_H

#include <time.h>

#include "calsasl.h"
#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct userattrs;

/* Creates the counter set, stores pool, and with full non-zero sets up certificate
 * mapping and the password verification; binds the first authentication plug-in.
 * The certificate-mapping set-up's result when full is non-zero, else 0. */
OVK_EXPORT int login_initialize(int full, LdPoolCtx* pool);
/* numFailedLogins and numSuccessfulLogins to 0, lastLoginTime to now. */
OVK_EXPORT void login_initcounters(void);
OVK_EXPORT void login_uninit(void);
OVK_EXPORT void login_setldpool(LdPoolCtx* pool);
OVK_EXPORT LdPoolCtx* login_getldpool(void);

/* 0 when the password is accepted. *attrs_out receives what the password verification
 * read (release with userattrs_free); a plug-in that decides leaves it and
 * *message_out as they were. flags is handed to the password verification. */
OVK_EXPORT int ovklogin_plaintext(const char* user, login_params* params,
                                  struct userattrs** attrs_out, const char* password, int flags,
                                  const char** message_out);

/* The counters of "authstat"; the counter layer's result. */
OVK_EXPORT int login_addint_authstat_numFailedLogins(int n);
OVK_EXPORT int login_addint_authstat_numSuccessfulLogins(int n);
OVK_EXPORT int login_setint_authstat_lastLoginTime(time_t t);

OVK_END_C

#endif
