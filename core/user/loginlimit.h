/*
 * libpersona: the limit on password guessing that every login of every daemon of an
 * instance goes through (WCAP and the web pages, the DWP administrator login, the RADA
 * administrator login).
 *
 * Failed checks are counted per login id and client address together, per client
 * address, and per login id, in a table that every process of the instance maps from
 * the lock directory. A login id that failed service.wcap.login.maxfailures times from
 * one address is refused from that address for service.wcap.login.lockout seconds, each
 * further period twice as long up to service.wcap.login.maxlockout seconds. An address
 * that failed service.wcap.login.maxaddressfailures times, and a login id that failed
 * service.wcap.login.maxfailures times from any addresses, are throttled: each check
 * takes the next turn of one second and its answer is held until then; only a check
 * whose turn is more than ten seconds away is refused. A throttled login id has two
 * rows of turns, one for the checks from addresses that have failed and one for those
 * from addresses that have not: a right password from an address that has not failed
 * is neither delayed nor refused by guesses from addresses that failed, and guesses
 * from ever new addresses are slowed and refused like the others.
 * Checks running at the same time do not count; only failures do. A limit of 0
 * switches that count off. The table places its keys by a hash keyed with a secret of
 * the instance and gives the place of a key that is refusing or throttling to another
 * only when every other place the new key may take holds one too (the least recently
 * used goes): failures, from however many addresses, never keep every login out. Every
 * refusal is logged.
 */
#ifndef PERSONA_LOGINLIMIT_H
#define PERSONA_LOGINLIMIT_H

#include "ovk_api.h"

OVK_BEGIN_C

/* One password check. Filled by loginlimit_begin; plain data, no release needed. */
typedef struct loginlimit_attempt {
  char login[128];
  char address[64];
  long delay_ms; /* hold the answer (of either outcome) this long; 0 mostly */
  int state;     /* internal */
} loginlimit_attempt;

/* Admits one check of login from address (a text such as "127.0.0.1"); when its
 * address or login id is throttled, delay_ms tells how long to hold the answer. 1 when
 * admitted; 0 when refused (logged
 * with method, e.g. "plaintext"): answer it as a failed login, without checking the
 * password. Report an admitted check's outcome with loginlimit_failed or
 * loginlimit_succeeded. */
OVK_EXPORT int loginlimit_begin(loginlimit_attempt* attempt, const char* login,
                                const char* address, const char* method);
/* Counts the failure of an admitted check; the failure that starts a refusal period
 * logs it. */
OVK_EXPORT void loginlimit_failed(loginlimit_attempt* attempt);
/* A right password clears the failures of the login id. */
OVK_EXPORT void loginlimit_succeeded(loginlimit_attempt* attempt);

OVK_END_C

#endif
