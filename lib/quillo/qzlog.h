/*
 * libquillo: the logger. One handle per log (NULL means the process's default
 * handle); flags carry the level (bits 0-2), the facility (bits 3-5) and the modes
 * QZLOG_NOLOCK and QZLOG_RAW. "%m" in a format is the text of errno at the call.
 */
#ifndef QUILLO_QZLOG_H
#define QUILLO_QZLOG_H

#include <time.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define QZLOG_EMERG 0
#define QZLOG_ALERT 1
#define QZLOG_CRIT 2
#define QZLOG_ERR 3
#define QZLOG_WARNING 4
#define QZLOG_NOTICE 5
#define QZLOG_INFO 6
#define QZLOG_DEBUG 7

#define QZLOG_FAC_GENERAL (0 << 3)
#define QZLOG_FAC_LDAP (1 << 3)
#define QZLOG_FAC_NETWORK (2 << 3)
#define QZLOG_FAC_USER (3 << 3)
#define QZLOG_FAC_ACCOUNT (4 << 3)
#define QZLOG_FAC_PROTOCOL (5 << 3)
#define QZLOG_FAC_STATS (6 << 3)
#define QZLOG_FAC_STORE (7 << 3)

#define QZLOG_NOLOCK 0x100
#define QZLOG_RAW 0x200

typedef struct qzlog_handle qzlog_handle;

typedef struct qzlog_option {
  char* name;
  char* value;
} qzlog_option;

OVK_EXPORT void qzlog(qzlog_handle* handle, int flags, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
OVK_EXPORT qzlog_handle* qzlog_open(void);
OVK_EXPORT qzlog_handle* qzlog_config(qzlog_handle* handle, const qzlog_option* options);
OVK_EXPORT void qzlog_close(qzlog_handle* handle);
OVK_EXPORT void qzlog_rollover(qzlog_handle* handle);
OVK_EXPORT int qzlog_flush(int x);
OVK_EXPORT void qzlog_setoptions(int options);
/* buffer: at least 40 bytes. */
OVK_EXPORT char* qzlog_gettimestamp(const time_t* t, char* buffer);
/* NULL when logfile.<service> has no options; caller frees with qzlog_freelogconfig. */
OVK_EXPORT qzlog_option* config_getlogconfig(const char* service, const char* process);
OVK_EXPORT int config_initlog(const char* service, const char* process);
OVK_EXPORT void qzlog_freelogconfig(qzlog_option* options);

OVK_END_C

#endif
