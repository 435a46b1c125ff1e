/*
 * libpostman: the building blocks of the senders of smtp.h — one SMTP session over
 * a connection to the relay, and the composition of a message from its template.
 *
 * A connection (smtp_conn) belongs to one thread. Every read and write waits at most
 * the time limit of the mailer (caldb.smtptimeout); a reply is read to its last line.
 * Between smtp_EmitMessageTop and smtp_FinishMessage every line written that begins
 * with "." gets one more "." in front. In debug mode a connection has no socket:
 * writes go to standard output and every expected reply counts as received.
 */
#ifndef POSTMAN_SMTP_SESSION_H
#define POSTMAN_SMTP_SESSION_H

#include <stddef.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"
#include "smtp_templates.h"

OVK_BEGIN_C

typedef struct smtp_conn smtp_conn;

/* Composes one message of kind from its template and sends it over a session of its
 * own: the result codes of smtp.h. component is a CALDB_VEVENT or CALDB_VTODO as
 * formatter expects; alarm is NULL for iMIP messages; language NULL or "" means
 * local.sitelanguage. */
OVK_EXPORT int smtp_SendEmail(const void* component, const CALDB_VALARM* alarm, int kind,
                              smtp_CompFormatter formatter, const char* language,
                              const char* sender, const array_t* recipients,
                              const char* content_type, const char* method,
                              const char* component_name);

/* Opens a session: connects, reads the greeting and addresses the message
 * (smtp_AddressMsg). *conn receives the connection on success, NULL otherwise (it is
 * closed). 0, -4, -11, -5, -6, -8, -9. */
OVK_EXPORT int smtp_InitiateMsg(smtp_conn** conn, const char* sender, const array_t* recipients);
/* A new connection to the relay (in debug mode one without socket): 0 or -1. */
OVK_EXPORT int smtp_Connect(smtp_conn** conn);
/* Closes the connection and sets *conn to NULL; NULL is accepted. */
OVK_EXPORT void smtp_CloseConnection(smtp_conn** conn);
/* HELO, MAIL FROM and one RCPT TO per usable recipient: 0, -8, -9 or -11. */
OVK_EXPORT int smtp_AddressMsg(smtp_conn* conn, const char* sender, const array_t* recipients);
/* DATA, then the Date, From, To and Subject lines: 0, or -12 when DATA is not
 * answered 354 or a line cannot be written. */
OVK_EXPORT int smtp_EmitMessageTop(smtp_conn* conn, const char* language, const char* sender,
                                   const array_t* recipients, const char* subject);
/* Ends the data and the session and closes *conn: 0, -12 or -13. */
OVK_EXPORT int smtp_FinishMessage(smtp_conn** conn);

/* Writes text: 0, or -1 when it could not be written in time. */
OVK_EXPORT int smtp_Write(smtp_conn* conn, const char* text);
/* Reads one reply into buffer (cut at size - 1 bytes): *code its code, *text (may be
 * NULL) the text after the code and the blanks that follow it. 0, or -1 when no reply
 * with a code came in time. */
OVK_EXPORT int smtp_ReadResponseCode(smtp_conn* conn, char* buffer, size_t size, int* code,
                                     char** text);
/* Reads a reply and records its code as the last reply code: 0 when it is expected,
 * else its code, -1 when there is none. */
OVK_EXPORT int smtp_ExpectResponse(int expected, smtp_conn* conn, char* buffer, size_t size);
/* Writes command and expects the reply; a reply of 220 in place of another is read
 * past (at most ten reads in all). 0, the code received, or -1. */
OVK_EXPORT int smtp_WriteExpect(const char* command, int expected, smtp_conn* conn, char* buffer,
                                size_t size);
/* Writes body text encoded for the message body of language: 0 or -1. */
OVK_EXPORT int smtp_WriteMIMEEncoding(smtp_conn* conn, const char* language, const char* text);
/* The body form of text for language (line feeds as CR LF): a new string (free()),
 * NULL for NULL text or when memory runs out. */
OVK_EXPORT char* smtp_ApplyMIMEEncoding(const char* language, const char* text);
/* A new MIME boundary text (free()); NULL when memory runs out. */
OVK_EXPORT char* smtp_Boundary(void);
/* 1 when text is NULL, empty or only white space; else 0. */
OVK_EXPORT int whiteSpace(const char* text);
/* Writes "caldb: <text>" at level to the default log; returns code. */
OVK_EXPORT int smtp_Log(int code, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

OVK_END_C

#endif
