/*
 * libconfnotes: the configuration layer of the messaging side of the installation.
 *
 * It finds the local configuration file msg.conf, loads it into a configuration cache
 * (made the process default while the layer is started), keeps its copy of the
 * directory locations in step with the administration server, adds the server
 * configuration held in LDAP as a second source, applies the option metadata of
 * config.meta and checks the result.
 *
 * Conventions: texts are NUL-terminated; every returned text and list is new and
 * belongs to the caller (texts: free(); NULL-terminated lists: config_freearray()).
 * Messages go to the default log. configmsg_init, configmsg_refresh and configmsg_free
 * take the layer's lock for writing; the other operations read the cache through its
 * own lock.
 */
#ifndef CONFNOTES_CONFIGMSG_H
#define CONFNOTES_CONFIGMSG_H

#include <sys/types.h>

#include "config.h"
#include "confwrite.h"
#include "ovk_api.h"
#include "qzlog.h"

OVK_BEGIN_C

/* Flags of configmsg_init. */
#define CONFIGMSG_INIT_NODIRECTORY 0x1 /* no update from the administration server, no LDAP */
#define CONFIGMSG_INIT_NOCHECKS 0x2    /* no metadata, no checks */
#define CONFIGMSG_INIT_PSETFLAG 0x4    /* handed to config_readdriver_psetinit */
#define CONFIGMSG_INIT_ALLMETA 0x8     /* metadata even with 0x2, without the "*.flags" filter */

/* Option flags set from the metadata. */
#define CONFIGMSG_FLAG_NOTREFRESHABLE 0x1
#define CONFIGMSG_FLAG_REQUIRED 0x10

/* The settings of an LDAP parameter set. */
typedef struct CONFIGMSG_PSET_PARAMS {
  char* host;      /* local.ldaphost */
  int port;        /* local.ldapport, 0 when unset */
  char* siedn;     /* local.ldapsiedn: the configuration server's DN */
  char* cred;      /* local.ldapsiecred, may be NULL */
  char* configdn;  /* local.ldapconfigdn, default "cn=configuration, <siedn>" */
  char* cachefile; /* local.ldapcachefile, may be NULL */
} CONFIGMSG_PSET_PARAMS;

/* 0; 1 already started; 2 no lock; 3 no configuration file; 4 the file cannot be
 * loaded; 5 directory settings missing; 6 the LDAP source cannot be loaded; 7 no
 * metadata file; 8 a required option without value or an invalid default partition.
 * A failed start leaves the layer not started. */
OVK_EXPORT int configmsg_init(const char* path, int flags);
/* configmsg_init(NULL, 4), run once per process; its result every time. */
OVK_EXPORT int configmsg_init_default(void);
OVK_EXPORT void configmsg_free(void);
/* 0 (also when not started), the cache refresh's error, or 2 when the refreshed
 * configuration fails the checks. */
OVK_EXPORT int configmsg_refresh(void);
/* Borrowed; valid while the layer is started. */
OVK_EXPORT config_cache* configmsg_get_configcache(void);
OVK_EXPORT config_cache* configmsg_get_metacache(void);
/* The settings of the LDAP read driver, borrowed; NULL when there is none. */
OVK_EXPORT CONFIGMSG_PSET_PARAMS* configmsg_get_pset(void);

/* The path of msg.conf (of the named instance), or NULL. */
OVK_EXPORT char* configmsg_getlocalconfig(const char* instance);
/* 0; 1 the list file cannot be opened; 2 out of memory. *out_list is NULL-terminated. */
OVK_EXPORT int configmsg_getserverroots(char*** out_list, int* out_count);
OVK_EXPORT int configmsg_getserverinstances(const char* serverroot, char*** out_list,
                                            int* out_count);
/* A cache with the file and its LDAP source loaded, or NULL. Free with config_freecache. */
OVK_EXPORT config_cache* configmsg_newcache_fromfile(const char* path);
OVK_EXPORT CONFIGMSG_PSET_PARAMS* configmsg_getpsetparam(config_cache* cache);
OVK_EXPORT void configmsg_freepsetparam(CONFIGMSG_PSET_PARAMS* params);
/* 0, or 1 when the administration server gives no host or base DN. */
OVK_EXPORT int configmsg_getldapinfo(const char* serverroot, char** out_host, int* out_port,
                                     char** out_basedn);
/* 0; 1 no administration-server information; 2 no user-directory entry; 3 no or
 * unreadable user-directory URL; 4 URL without host or base DN. */
OVK_EXPORT int configmsg_getugldapinfo(const char* serverroot, char** out_host, int* out_port,
                                       char** out_basedn, char** out_binddn, char** out_cred);
/* 0; *out_pairs holds 2 * *out_count texts {attribute, value, ...} and a NULL. */
OVK_EXPORT int configmsg_get_metadata(const char* name, int* out_count, char*** out_pairs);
/* Lowers name in place; 0, or -1 for a character that is neither letter nor digit. */
OVK_EXPORT int configmsg_checkpartitionname(char* name);
OVK_EXPORT char* configmsg_partitiondir(const char* partition);
OVK_EXPORT char* configmsg_partitionmsgdir(const char* partition);
typedef void (*configmsg_partition_fn)(const char* name, const char* path);
OVK_EXPORT void configmsg_scanpartition(configmsg_partition_fn callback);
/* Release with qzlog_freelogconfig. */
OVK_EXPORT qzlog_option* configmsg_getlogconfig(const char* service, const char* process);
OVK_EXPORT int configmsg_initlog(const char* service, const char* process);
OVK_EXPORT int configmsg_writepidfile(const char* service, const char* second_line);
/* 0; 2 no number; or the errno of the failed open. */
OVK_EXPORT int configmsg_readpidfile(const char* service, pid_t* out_pid);
OVK_EXPORT int configmsg_removepidfile(const char* service);
OVK_EXPORT int configmsg_fixfilemode(const char* path, int fd);
/* 2 enabled, 1 not. */
OVK_EXPORT int configmsg_checkservice(const char* service);
OVK_EXPORT int configmsg_islocaloption(const char* name);
OVK_EXPORT char* configmsg_getpathwlang(const char* directory, const char* file,
                                        const char* language);
/* *out_language (may be NULL) receives a new text. */
OVK_EXPORT char* configmsg_getstringcopywlang(const char* name, const char* def,
                                              const char* language, char** out_language);
/* 0; 1 no file writer; 2 no directory settings; 3 no directory writer; else the
 * writer's error. values: NULL-terminated, NULL or empty removes the option. */
OVK_EXPORT int configmsg_setkey(const char* name, char** values, int to_local);
OVK_EXPORT int configmsg_setkeys(kv_list* list, int to_local);

/* ---- LDAP parameter-set drivers ------------------------------------------
 * The directory holds one entry per option below the configuration DN:
 * "cn=<option>,<configuration DN>" of class applicationProcess, whose description
 * values are the option's values. */

/* Flag of config_readdriver_psetinit: an unreachable directory is no failure. */
#define CONFIGMSG_PSET_OPTIONAL 0x4

/* A read driver over the parameter set (the settings are copied), or NULL. */
OVK_EXPORT config_driver* config_readdriver_psetinit(int flags,
                                                     const CONFIGMSG_PSET_PARAMS* params);
/* A write driver that stores options as entries of the parameter set, or NULL. */
OVK_EXPORT config_writedriver* config_writedriver_psetinit2(const CONFIGMSG_PSET_PARAMS* params);

OVK_END_C

#endif
