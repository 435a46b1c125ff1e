/*
 * libtoolbox: the login front end shared by the protocols' login handlers: the login
 * parameters of a connection, the per-service rule on plain-text passwords, the APOP
 * check, four SASL server mechanisms (CRAM-MD5, PLAIN, LOGIN, EXTERNAL) and the set-up
 * of certificate mapping for EXTERNAL.
 *
 * Passwords are verified by the runtime's password verification (verifypass.h of
 * libldappool) and certificates mapped by its certificate mapping (ldapu.h); user
 * attributes (struct userattrs) come from there and are released with userattrs_free.
 *
 * Conventions: messages handed out are constant texts (or the verifier's constant
 * texts); the caller never frees them. Passwords and inputs that carry them are
 * overwritten with zeros before they are freed or handed back. Each exchange has its
 * own state record; the descriptors are read-only. external_init runs once during
 * start-up; everything else is safe from any thread.
 */
#ifndef TOOLBOX_CALSASL_H
#define TOOLBOX_CALSASL_H

#include <ldap.h>
#include <stdint.h>

#include "calstrm.h"
#include "ovk_api.h"
#include "prot.h"
#include "protssl.h"

OVK_BEGIN_C

struct userattrs;
struct LDAPUCertificate;

/* 1 when id, blanks around it ignored, is written as one of the special who forms of
 * access-control entries ("@@o", "@@p", "@@n", "@@d", "@") in any letter case, else 0
 * (also for NULL). Such a text is never a login: every login check here refuses it
 * with "Invalid login", and the access check never counts it as the caller. */
OVK_EXPORT int login_reserved_id(const char* id);

/* Results of a mechanism's auth operation. */
#define SASL_AUTH_CONTINUE 0
#define SASL_AUTH_REFUSED 1
#define SASL_AUTH_DONE 3

/* The login parameters of a connection; the caller owns the record (normally on its
 * stack). Filled by login_init_params, released by login_free_params. */
typedef struct login_params {
  const char* domain;    /* hosted-domain name of the request, or NULL; borrowed */
  prot_ssl_info* tls;    /* TLS information of the connection, or NULL; owned */
  int32_t cipher_strength; /* 0 without TLS */
  void* client;          /* the caller's, passed through */
  const char* service;   /* service name of the per-service options ("http"); borrowed */
  int32_t flags;         /* bit 0: the client accepts an exchange without security layer */
  int32_t policy;        /* 0; cert_to_internalid sets it to 1 */
} login_params;

/* State of a CRAM-MD5, PLAIN or LOGIN exchange (allocated by start, freed by
 * free_state). */
typedef struct sasl_plain_state {
  int32_t step;        /* auth calls so far */
  char* user;          /* the authenticated user (LOGIN: the name of its first step) */
  int32_t protection;  /* bit 0 of the parameters' flags */
  void* context;       /* given to start */
  char* challenge;     /* CRAM-MD5 only */
  void* reserved;      /* NULL */
} sasl_plain_state;

/* State of an EXTERNAL exchange. */
typedef struct sasl_external_state {
  int32_t step;
  char* user;     /* the requested user id, when one was given */
  char* mapped;   /* the user id the certificate maps to */
  int32_t reserved;
} sasl_external_state;

typedef int (*sasl_available_fn)(void* global, const char* service, int cipher_strength,
                                 const struct LDAPUCertificate* client_certificate);
typedef int (*sasl_start_fn)(void* global, login_params* params, struct userattrs** attrs,
                             void* unused, int* challenge_length, const char** challenge,
                             void* context, void** state, const char** message);
typedef int (*sasl_auth_fn)(void* state, void* vcontext, struct userattrs** attrs,
                            int input_length, char* input, int* reply_length,
                            const char** reply, const char** message);
typedef int (*sasl_query_state_fn)(void* state, const char** user, int* protection,
                                   void** out3, void** out4, void** out5);
typedef void (*sasl_free_state_fn)(void* state);
typedef int (*sasl_get_cacheid_fn)(void);

/* A mechanism descriptor: name and operations, then a global context (NULL). */
typedef struct sasl_server_mech {
  const char* name;
  sasl_available_fn available;
  sasl_start_fn start;
  sasl_auth_fn auth;
  sasl_query_state_fn query_state;
  sasl_free_state_fn free_state;
  sasl_get_cacheid_fn get_cacheid;
  void* global;
} sasl_server_mech;

OVK_EXPORT extern const sasl_server_mech sasl_cram_server;
OVK_EXPORT extern const sasl_server_mech sasl_plain_server;
OVK_EXPORT extern const sasl_server_mech sasl_login_server;
OVK_EXPORT extern const sasl_server_mech sasl_external_server;

/* ---- Login parameters --------------------------------------------------- */

/* Fills params: domain, the stream's TLS information and cipher strength (the
 * information released at once and left NULL when *discard_tls_inout is non-zero),
 * client, service, flags; the policy word 0. */
OVK_EXPORT void login_init_params(login_params* params, const char* domain, const char* service,
                                  protstream* stream, int* discard_tls_inout, int flags,
                                  void* client);
/* Releases the TLS information when present. */
OVK_EXPORT void login_free_params(login_params* params);

/* ---- Plain-text and APOP checks ------------------------------------------- */

/* The plain-text rule (service.<service>.plaintextmincipher), then verifypass. 0 when
 * accepted; *attrs_out as verifypass sets it. */
OVK_EXPORT int login_plaintext(const char* user, login_params* params,
                               struct userattrs** attrs_out, const char* password,
                               void* context, const char** message_out);
/* The switch local.ugldaphasplainpasswords (off by default). */
OVK_EXPORT int login_doesapop(void);
/* 0 when response is the RFC 1939 APOP digest of challenge and the user's clear-text
 * password, else 1 with a message. */
OVK_EXPORT int login_apop(const char* user, void* vcontext, struct userattrs** attrs_out,
                          const char* challenge, const char* response, void* context,
                          const char** message_out);

/* ---- Mechanisms ------------------------------------------------------------ */

/* "plain", "login", "cram-md5" or "external" (ignoring case): *mech_out receives the
 * descriptor, 0. Any other name: *message_out NULL, 1. */
OVK_EXPORT int login_authenticate(const char* name, const sasl_server_mech** mech_out,
                                  const char** message_out);
/* Empties buf and appends " AUTH=CRAM-MD5", " AUTH=PLAIN", " AUTH=LOGIN" (only when
 * no_login is 0) and " AUTH=EXTERNAL", each when its mechanism is available. */
OVK_EXPORT void login_capabilities(calstrm* buf, int no_login, const char* service,
                                   int cipher_strength,
                                   const struct LDAPUCertificate* client_certificate);

OVK_EXPORT int cram_server_available(void* global, const char* service, int cipher_strength,
                                     const struct LDAPUCertificate* client_certificate);
OVK_EXPORT int cram_server_start(void* global, login_params* params, struct userattrs** attrs,
                                 void* unused, int* challenge_length, const char** challenge,
                                 void* context, void** state, const char** message);
OVK_EXPORT int cram_server_auth(void* state, void* vcontext, struct userattrs** attrs,
                                int input_length, char* input, int* reply_length,
                                const char** reply, const char** message);
OVK_EXPORT int cram_query_state(void* state, const char** user, int* protection, void** out3,
                                void** out4, void** out5);
OVK_EXPORT void cram_free_state(void* state);
OVK_EXPORT int cram_get_cacheid(void);

OVK_EXPORT int plain_server_available(void* global, const char* service, int cipher_strength,
                                      const struct LDAPUCertificate* client_certificate);
OVK_EXPORT int plain_server_start(void* global, login_params* params, struct userattrs** attrs,
                                  void* unused, int* challenge_length, const char** challenge,
                                  void* context, void** state, const char** message);
OVK_EXPORT int plain_server_auth(void* state, void* vcontext, struct userattrs** attrs,
                                 int input_length, char* input, int* reply_length,
                                 const char** reply, const char** message);
OVK_EXPORT int plain_query_state(void* state, const char** user, int* protection, void** out3,
                                 void** out4, void** out5);
OVK_EXPORT void plain_free_state(void* state);
OVK_EXPORT int plain_get_cacheid(void);

OVK_EXPORT int login_server_start(void* global, login_params* params, struct userattrs** attrs,
                                  void* unused, int* challenge_length, const char** challenge,
                                  void* context, void** state, const char** message);
OVK_EXPORT int login_server_auth(void* state, void* vcontext, struct userattrs** attrs,
                                 int input_length, char* input, int* reply_length,
                                 const char** reply, const char** message);

OVK_EXPORT int external_server_available(void* global, const char* service, int cipher_strength,
                                         const struct LDAPUCertificate* client_certificate);
OVK_EXPORT int external_server_start(void* global, login_params* params,
                                     struct userattrs** attrs, void* unused,
                                     int* challenge_length, const char** challenge,
                                     void* context, void** state, const char** message);
OVK_EXPORT int external_server_auth(void* state, void* vcontext, struct userattrs** attrs,
                                    int input_length, char* input, int* reply_length,
                                    const char** reply, const char** message);
/* The user is the requested user id when one was given, else the mapped one. */
OVK_EXPORT int external_query_state(void* state, const char** user, int* protection,
                                    void** out3, void** out4, void** out5);
OVK_EXPORT void external_free_state(void* state);
OVK_EXPORT int external_get_cacheid(void);

/* ---- Certificate mapping ---------------------------------------------------- */

/* Reads local.instancedir (default "."), initialises the password verification and
 * sets up certificate mapping for the service "msg"; external_init's result. */
OVK_EXPORT int login_init(void* context);
/* Sets up certificate mapping from instancedir "/config/certmap.conf" (a missing file
 * gives the default mapping); 0, else the mapping library's code. */
OVK_EXPORT int external_init(const char* instancedir, const char* service);
/* Shuts the mapping down when the set-up had succeeded; registered with atexit. */
OVK_EXPORT void external_init_exit(void);
/* A new text: the user id the certificate maps to; NULL (with a message where one is
 * known) on failure. */
OVK_EXPORT char* cert_to_internalid(const struct LDAPUCertificate* certificate,
                                    const char** message_out);

/* The LDAP operations handed to the mapping library; the LDAP handle is ignored and
 * the default pool of libldappool is used. */
OVK_EXPORT int ext_search_s(LDAP* ld, const char* base, int scope, const char* filter,
                            char** attrs, int attrsonly, LDAPMessage** result);
OVK_EXPORT int ext_count_entries(LDAP* ld, LDAPMessage* result);
OVK_EXPORT LDAPMessage* ext_first_entry(LDAP* ld, LDAPMessage* result);
OVK_EXPORT LDAPMessage* ext_next_entry(LDAP* ld, LDAPMessage* entry);
OVK_EXPORT int ext_msgfree(LDAP* ld, LDAPMessage* result);
OVK_EXPORT char* ext_get_dn(LDAP* ld, LDAPMessage* entry);
OVK_EXPORT void ext_memfree(LDAP* ld, void* p);
OVK_EXPORT char** ext_get_values(LDAP* ld, LDAPMessage* entry, const char* attribute);
OVK_EXPORT void ext_value_free(LDAP* ld, char** values);
OVK_EXPORT struct berval** ext_get_values_len(LDAP* ld, LDAPMessage* entry,
                                              const char* attribute);
OVK_EXPORT void ext_value_free_len(LDAP* ld, struct berval** values);

OVK_END_C

#endif
