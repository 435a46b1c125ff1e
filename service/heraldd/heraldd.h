/*
 * heraldd: the event-notification broker. What the program exports: its
 * configuration record and texts, the listener and request operations the protocol
 * module and the server libraries call, the subscription store and the SSL
 * set-up.
 *
 * Strings are NUL-terminated and copied unless said otherwise. Results: 0 success
 * unless said otherwise.
 */
#ifndef HERALDD_H
#define HERALDD_H

#include <stdint.h>

#include "nimbleio.h"
#include "ovk_api.h"
#include "whisper.h"

OVK_BEGIN_C

/* ---- Configuration ------------------------------------------------------ */

#define HERALDD_MAX_NICKNAMES 16

/* One rule of the Access setting: "+" allow or "-" deny, address "|" mask ";". */
typedef struct ens_access_rule {
  struct ens_access_rule* next;
  uint32_t address; /* network order */
  uint32_t mask;    /* network order */
  int deny;
} ens_access_rule;

typedef struct ens_config {
  char* program;
  uint32_t listen_address; /* network order */
  unsigned short listen_port;
  int threads;
  char** spools;
  int nspools;
  int forks;
  ens_access_rule* access;
  char* user;
  int ssl;
  char* ssl_secmod;
  char* ssl_cert;
  char* ssl_key;
  char* ssl_keypasswd;
  char* ssl_ciphers;
  char* ssl_nicknames[HERALDD_MAX_NICKNAMES + 1];
  int ignore;
  char* instance;
  const char* service;
} ens_config;

OVK_EXPORT extern ens_config gcfg;
OVK_EXPORT extern unsigned short gusProtocolPort;
OVK_EXPORT extern MemCx* gpmcx;
OVK_EXPORT extern GDispCx* gpgdc;
OVK_EXPORT extern int gbSSLOK;
OVK_EXPORT extern char gszDisplayName[];
OVK_EXPORT extern const char* gpszServiceDisplayName;
OVK_EXPORT extern const char* gpszUsage;
OVK_EXPORT extern const char* gpszBindFailed;
OVK_EXPORT extern const char* gpszListenFailed;
OVK_EXPORT extern const char* gpszProxyStats;
OVK_EXPORT extern const char* gpszProxyStart;
OVK_EXPORT extern const char* gpszProxyStop;
OVK_EXPORT extern const char* gpszStartTLS;

/* Reads the environment settings into gcfg; an absent or empty variable leaves the
 * default. */
OVK_EXPORT void ReadConfigFromEnv(void);
/* The options over gcfg; 0, or -1 after printing the usage text (usage error). */
OVK_EXPORT int ParseOptions(int argc, char** argv);
/* The rules of an Access value, in order (from the memory context when given, else
 * the heap); parsing stops at the first malformed rule. */
OVK_EXPORT ens_access_rule* ens_parse_access(MemCx* mcx, const char* text);
/* 1 when the peer (network order) may connect. With no rules only local peers may:
 * the loopback network and the host's own addresses. */
OVK_EXPORT int ens_access_allowed(const ens_access_rule* rules, uint32_t peer);

/* ---- Program ------------------------------------------------------------ */

OVK_EXPORT int ServiceRun(int argc, char** argv);
OVK_EXPORT int ServiceStop(int code);
OVK_EXPORT int Server_Stop(void);

/* ---- Listener and connections ------------------------------------------- */

typedef struct ens_listener ens_listener;
typedef struct ens_connection ens_connection;

OVK_EXPORT ens_listener* Server_New(ASock* socket, GDispCx* dispatcher);
OVK_EXPORT int Server_Start(ens_listener* listener);
OVK_EXPORT void Server_Delete(ens_listener* listener);
OVK_EXPORT void Server_Acceptable(void* listener);
OVK_EXPORT ens_connection* Er_New(ASock* socket, const char* peer, ens_listener* listener);
OVK_EXPORT void Er_Delete(void* connection);
OVK_EXPORT void Er_OwnerDelete(void* connection);
OVK_EXPORT int Er_BadCertHook(void* arg, void* fd);

/* ---- Protocol module and requests ----------------------------------------- */

/* The loaded protocol module. */
typedef struct enp_module {
  struct enp_module* next;
  const enp_operations* ops;
  void* context;
  uint16_t tag; /* 11111 */
  uint32_t zero;
} enp_module;

#define ENP_MODULE_TAG 11111

OVK_EXPORT enp_module* enp_load_modules(GDispCx* dispatcher, const char* name);
OVK_EXPORT int ens_request_init(enp_module* module);
OVK_EXPORT void ens_request_exit(enp_module* module);
OVK_EXPORT void ens_session_open_cb(void* module, enp_session* session);
OVK_EXPORT void ens_session_close_cb(void* record);
OVK_EXPORT int ens_recv_request_cb(void* record, enp_request* request);
OVK_EXPORT void ens_session_item_free(void* entry);
OVK_EXPORT void ens_notify_ack_cb(void* copy, int status);
OVK_EXPORT int ens_subscribe(enp_request* request);
OVK_EXPORT int ens_unsubscribe(enp_request* request);
OVK_EXPORT int ens_notify(enp_module* module, enp_request* request);
OVK_EXPORT int _enp_notify(enp_module* module, enp_request* copy, enp_request* notification,
                           enp_ack_cb callback, void* arg);

/* ---- Subscription store ---------------------------------------------------- */

typedef struct ens_store ens_store;
typedef struct ens_cursor ens_cursor;

typedef struct ens_store {
  void* priv;
  ens_cursor* (*search)(ens_store* store, const enp_request* notification);
  void (*close_search)(ens_cursor* cursor);
  int (*fetch_next)(ens_cursor* cursor, enp_request** copy, int reserved);
  int (*store)(ens_store* store, const enp_request* request);
  void (*free_request)(enp_request* copy);
  int (*remove)(ens_store* store, const enp_request* request);
  void (*close)(ens_store* store);
} ens_store_t;

/* NULL when memory is short. */
OVK_EXPORT ens_store* ens_store_open(int arg);

/* ---- SSL credentials -------------------------------------------------------- */

typedef struct SVRCOREPinObj SVRCOREPinObj;
typedef struct SVRCOREPinMethods {
  void (*destroy)(SVRCOREPinObj* obj);
  char* (*getPin)(SVRCOREPinObj* obj, const char* token, int retry); /* PORT_Strdup'ed */
} SVRCOREPinMethods;
struct SVRCOREPinObj {
  const SVRCOREPinMethods* methods;
};

typedef void (*ssl_error_cb)(void* arg, const char* message);
struct PRFileDesc;
struct CERTCertificateStr;
struct SECKEYPrivateKeyStr;

OVK_EXPORT int SVRCORE_MakeSSLModel(const char* configdir, const char* secmod,
                                    const char* certprefix, const char* keyprefix,
                                    SVRCOREPinObj* pin, const char* ciphers,
                                    char* const* nicknames, const char* cachedir,
                                    int cacheentries, uint32_t ssl2timeout, uint32_t ssl3timeout,
                                    ssl_error_cb callback, void* arg,
                                    struct CERTCertificateStr** certs,
                                    struct SECKEYPrivateKeyStr** keys,
                                    struct PRFileDesc** model);
OVK_EXPORT int SslConfigServerCert(char* const* nicknames, const char* cachedir, int cacheentries,
                                   uint32_t ssl2timeout, uint32_t ssl3timeout,
                                   ssl_error_cb callback, void* arg,
                                   struct CERTCertificateStr** certs,
                                   struct SECKEYPrivateKeyStr** keys, struct PRFileDesc* model);
OVK_EXPORT int SslParseCipherSpecs(const char* specification, const char* name, int suite);
OVK_EXPORT ssl_error_cb SslErrorReport(ssl_error_cb callback, void* arg, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
OVK_EXPORT int SslKeyExchangeType(struct CERTCertificateStr* certificate);
OVK_EXPORT int SslShutdown(struct PRFileDesc* descriptor);
OVK_EXPORT int SVRCORE_strncasecmp(const char* a, const char* b, int n);
OVK_EXPORT void SVRCORE_RegisterPinObj(SVRCOREPinObj* obj);
OVK_EXPORT SVRCOREPinObj* SVRCORE_GetRegisteredPinObj(void);
OVK_EXPORT void SVRCORE_SetPinObj(SVRCOREPinObj* obj);
OVK_EXPORT char* SVRCORE_Pk11PasswordFunc(void* slot, int retry, void* arg);

/* The listener's SSL set-up from the SSL settings: the certificate database in the
 * directory of certfile (or certfile itself when it is a directory), the key database's
 * password read from keypasswd (first line). Non-zero on success; the model is then
 * ASock_SSLModel(). */
OVK_EXPORT int ASock_SSLInit(const char* secmod, const char* certfile, const char* keyfile,
                             const char* keypasswd, const char* ciphers, char* const* nicknames,
                             void* reserved, ssl_error_cb callback, void* arg);
OVK_EXPORT struct PRFileDesc* ASock_SSLModel(void);
OVK_EXPORT void ASock_SSLCleanup(void);

OVK_END_C

#endif
