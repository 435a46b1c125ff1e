/*
 * libpostman: mail for the whole system. Alarm reminders of events and todos and
 * iMIP scheduling messages (publish, request, reply, cancel) go to an SMTP relay,
 * one TCP connection per message, composed from per-language templates
 * (smtp_templates.h).
 *
 * Conventions: strings are NUL-terminated UTF-8. Recipients are string arrays
 * (strarray.h) of addresses, "mailto:" texts or display names with an address in
 * angle brackets; they are read, never kept. Results are 0 or one of the SMTP_E_
 * codes below, each failure also logged at Error in the default log.
 *
 * One mailer state per process: smtp_Init, smtp_SetHost and smtp_SetPort are called
 * during single-threaded start-up, smtp_Exit after the last send. Sends may run on
 * several threads at once (each uses its own connection); finding a template, which
 * may load a new language, is serialised inside.
 *
 * Configuration (default cache): caldb.smtpport (25), caldb.calmaster (the sender
 * when a component names none; default root@<local host>), caldb.smtpmsgfmtdir (the
 * language loaded at start, "en"), caldb.smtptimeout (seconds allowed for the
 * connection and for each reply or write, 60), local.sitelanguage ("en").
 */
#ifndef POSTMAN_SMTP_H
#define POSTMAN_SMTP_H

#include <stddef.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Result codes of the senders ------------------------------------------ */

#define SMTP_OK 0
#define SMTP_E_NOTMAILED (-1)     /* smtp_IMIP_Method: the method is not mailed */
#define SMTP_E_NOALARM (-2)       /* no alarm given */
#define SMTP_E_ALARMACTION (-3)   /* the alarm's action code is not 0 */
#define SMTP_E_NOHOST (-4)        /* no relay host set */
#define SMTP_E_CONNECT (-5)       /* the connection could not be made */
#define SMTP_E_GREETING (-6)      /* the greeting was not 220 */
#define SMTP_E_HELO (-8)          /* HELO not answered 250 */
#define SMTP_E_MAILFROM (-9)      /* MAIL FROM not answered 250 */
#define SMTP_E_NORECIPIENT (-11)  /* no recipients, or none accepted */
#define SMTP_E_DATA (-12)         /* DATA not answered 354, or the data not 250 */
#define SMTP_E_QUIT (-13)         /* QUIT not answered 221 */
#define SMTP_E_NOTEMPLATE (-14)   /* no template set could be found */
#define SMTP_E_BADKIND (-15)      /* message kind outside 0 to 10 */
#define SMTP_E_TEMPLATEFILE (-16) /* a configured template file was not found */
#define SMTP_E_NOCOMPONENT (-17)  /* no component given */

/* ---- Mailer state ----------------------------------------------------------- */

/* Reads the configuration, clears the host, loads the built-in templates and then
 * the templates of caldb.smtpmsgfmtdir (a failure there leaves the built-in set as
 * the default). A second call first releases what the first one built. 0. */
OVK_EXPORT int smtp_Init(void);
/* Frees the master address, the template language and every template set and
 * clears the host. 0. */
OVK_EXPORT int smtp_Exit(void);

/* Copies host (the old one is freed): 0, or -1 when host is NULL (no host then). */
OVK_EXPORT int smtp_SetHost(const char* host);
/* Borrowed; valid until the next smtp_SetHost or smtp_Exit. NULL when unset. */
OVK_EXPORT const char* smtp_GetHost(void);
/* The low 16 bits are used. 0. */
OVK_EXPORT int smtp_SetPort(int port);
/* Debug mode: nothing is connected, every write goes to standard output and every
 * expected reply counts as received. Any non-zero value is 1. 0. */
OVK_EXPORT int smtp_SetDebug(int on);
OVK_EXPORT int smtp_GetDebug(void);
/* Code of the last reply read; -1 before a reply and at each new connection. */
OVK_EXPORT int smtp_GetLastResponseCode(void);

/* ---- Senders ---------------------------------------------------------------- */

/* An alarm reminder to the alarm's recipients: -2 without alarm, -3 when the alarm's
 * action is not 0, else as the composition (the codes above). */
OVK_EXPORT int smtp_SendEmailAlarm(const CALDB_VEVENT* event, const CALDB_VALARM* alarm);
OVK_EXPORT int smtp_SendEmailToDoAlarm(const CALDB_VTODO* todo, const CALDB_VALARM* alarm);

/* One iMIP message (text/calendar) to the given recipients. A request for an event
 * whose second flag word has its most significant bit set goes out as a
 * notification. */
OVK_EXPORT int smtp_IMIP_PublishEvent(const CALDB_VEVENT* event, const array_t* recipients);
OVK_EXPORT int smtp_IMIP_RequestEvent(const CALDB_VEVENT* event, const array_t* recipients);
OVK_EXPORT int smtp_IMIP_ReplyEvent(const CALDB_VEVENT* event, const array_t* recipients);
OVK_EXPORT int smtp_IMIP_CancelEvent(const CALDB_VEVENT* event, const array_t* recipients);
OVK_EXPORT int smtp_IMIP_PublishToDo(const CALDB_VTODO* todo, const array_t* recipients);
OVK_EXPORT int smtp_IMIP_RequestToDo(const CALDB_VTODO* todo, const array_t* recipients);
OVK_EXPORT int smtp_IMIP_ReplyToDo(const CALDB_VTODO* todo, const array_t* recipients);
OVK_EXPORT int smtp_IMIP_CancelToDo(const CALDB_VTODO* todo, const array_t* recipients);

/* The sender chosen by the method in the state word (PUBLISH, REQUEST, REPLY;
 * CANCEL and REMOVE cancel) and by the type (0 and 10 events, else todos); -1 for
 * any other method, -17 without component. component is the head of a CALDB_VEVENT
 * or CALDB_VTODO. */
OVK_EXPORT int smtp_IMIP_Method(const CALDB_COMPONENT* component, const array_t* recipients);

/* As smtp_IMIP_Method, with the message's VEVENT or VTODO written once for each of
 * instances (heads of records of component's kind, each printed with its own
 * RECURRENCE-ID, times and sequence); component gives the method, the sender, the
 * subject and the language. With no or an empty instances, smtp_IMIP_Method. */
OVK_EXPORT int smtp_IMIP_MethodInstances(const CALDB_COMPONENT* component,
                                         const array_t* instances, const array_t* recipients);

/* ---- Addresses -------------------------------------------------------------- */

/* The organizer's sent-by address, else the organizer e-mail address, else the
 * master address. Borrowed from the component or the mailer state. */
OVK_EXPORT const char* smtp_SelectFromAddress(const CALDB_COMPONENT* component);
/* The bare address of an address text ("mailto:a@b", "Name <a@b>"): a new string
 * (free()), NULL for NULL text or when memory runs out. */
OVK_EXPORT char* smtp_FilterAddress(const char* text);
/* The same without a copy: where the bare address starts in text, its length in
 * *length; NULL (length 0) when smtp_FilterAddress gives NULL. */
OVK_EXPORT const char* smtp_FilterAddressSpan(const char* text, size_t* length);

/* ---- Test mail server control lines ---------------------------------------- */

/* Send "@@IMPORT@@<name>" or "@@SHUTDOWN@@" to the relay on a connection of their
 * own and close it: 0, -5 when it cannot be connected, -6 for another greeting. */
OVK_EXPORT int smtp_SetTServScript(const char* name);
OVK_EXPORT int smtp_CloseTServ(void);

OVK_END_C

#endif
