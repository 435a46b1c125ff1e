/*
 * overseerd's monitors and warning alarms. The service-response monitor times a TCP
 * connect to every service of the service table that has a port and to the two
 * directory servers; the disk-usage monitor measures the free space of every store
 * partition. Each measurement goes to a warning alarm, which keeps low, high and
 * current values in the "alarmstat" counters and, when a threshold is crossed, writes
 * a warning file and mails the warning through the mail layer.
 *
 * Conventions: strings are NUL-terminated; every text a record holds is an owned copy.
 * The monitors run on overseerd's dispatcher threads, one run at a time per monitor;
 * init, exit and the refresh run from the daemon's start-up, shutdown and refresh.
 */
#ifndef OVERSEERD_MONITORS_H
#define OVERSEERD_MONITORS_H

#include <time.h>

#include "nimbleio.h"
#include "ovk_api.h"
#include "perfcount.h"

OVK_BEGIN_C

/* ---- Warning alarms ----------------------------------------------------------- */

/* The settings of an alarm id (alarm.<id>.*); times in seconds. */
typedef struct msgalarm_iddata {
  char* description;
  unsigned int statinterval;
  int threshold;
  int direction; /* > 0: warn at or above the threshold; < 0: at or below; 0: never */
  unsigned int warninginterval;
} msgalarm_iddata;

/* One measured item of an alarm id, mirrored by its counter instance. */
typedef struct msgalarm_instance {
  char* alarmid;
  char* instance;
  counter_instance* counter;
  char* description;
  unsigned int statinterval;
  int threshold;
  int direction;
  unsigned int warninginterval;
  int low;
  int high;
  int current;
  int warningstate;
  unsigned int warningsent;
  unsigned int overthreshold;
  time_t timelastset;
  time_t timereset;
  time_t timelastwarning;
  time_t timestatechanged;
  int down; /* 1 when the last measurement found the item unreachable */
} msgalarm_instance;

typedef struct msgalarm_settings msgalarm_settings;
/* Receives each warning: the message and the warning file's name. */
typedef void (*msgalarm_callback)(void* data, const msgalarm_settings* settings,
                                  const char* message, const char* filename);

/* The warning-mail settings (alarm.msgalarmnotice*). */
struct msgalarm_settings {
  char* host;
  int port;
  char* rcpt;
  char* sender;
  char* tmpl; /* filled with sender, recipient, description, instance, value, body */
  msgalarm_callback callback;
  void* data;
};

/* 0, or 1 when the "alarmstat" object cannot be created. */
OVK_EXPORT int msgalarmcounter_init(void);
OVK_EXPORT void msgalarmcounter_exit(void);
/* Reads the warning-mail settings and keeps the callback. 0. */
OVK_EXPORT int msgalarm_init(void* data, msgalarm_callback callback);
/* Re-reads the warning-mail settings. 0. */
OVK_EXPORT int msgalarm_refresh(void);
OVK_EXPORT void msgalarm_exit(void);
/* *settings: caller releases with msgalarm_freealarmiddata. 0, or 1 without memory. */
OVK_EXPORT int msgalarm_getalarmiddata(const char* alarmid, msgalarm_iddata** settings);
OVK_EXPORT void msgalarm_freealarmiddata(msgalarm_iddata* settings);
/* The instance, read back from its counters; NULL without its counter instance.
 * Release with msgalarm_closeinstance. */
OVK_EXPORT msgalarm_instance* msgalarm_openinstance(const char* alarmid, const char* instance);
OVK_EXPORT void msgalarm_closeinstance(msgalarm_instance* instance);
OVK_EXPORT void msgalarm_refreshhandle(msgalarm_instance* instance);
/* Records a measurement; text (may be NULL) ends the warning body. 0. */
OVK_EXPORT int msgalarm_setvalue(msgalarm_instance* instance, int value, const char* text);
OVK_EXPORT int msgalarm_addvalue(msgalarm_instance* instance, int difference, const char* text);
/* The number of counter writes that failed. */
OVK_EXPORT int msgalarm_resetalarm(msgalarm_instance* instance);
OVK_EXPORT void msgalarm_deleteinstance(const char* alarmid, const char* instance,
                                        counter_instance* counter);

/* overseerd's warning callback: writes the warning file and mails the message from a
 * dispatcher job of its own. */
OVK_EXPORT void sendwarning(void* data, const msgalarm_settings* settings, const char* message,
                            const char* filename);
/* Mails message (lines ending in line feeds) to recipient: 0, else the step that failed
 * (1 relay, 3 connect, 4 greeting, 5 HELO, 6 MAIL FROM, 7 RCPT TO, 8 DATA, 9 the data,
 * 10 its end, 11 QUIT). */
OVK_EXPORT int msgsend(const char* host, int port, const char* sender, const char* recipient,
                       const char* message);

/* ---- Monitors ----------------------------------------------------------------- */

typedef struct monitor_entry {
  char* name;
  msgalarm_instance* alarm;
  counter_instance* counter;
} monitor_entry;

typedef struct monitor_table {
  const char* alarmid;
  monitor_entry* entries; /* ended by an entry without name */
  counter_object* object;
  int capacity;
  int count;
  unsigned int interval; /* seconds between two runs */
  int refresh;
  GDisp* group;
} monitor_table;

/* 0. */
OVK_EXPORT int monitors_init(int diskusage, int serverresponse);
OVK_EXPORT void monitors_refresh(void);
OVK_EXPORT void monitors_exit(void);
/* The entry of that name, created on first use; NULL when its alarm cannot be opened. */
OVK_EXPORT monitor_entry* monitors_table_get(monitor_table* table, const char* name);
OVK_EXPORT void monitors_table_refresh(monitor_table* table);
OVK_EXPORT void monitors_table_close(monitor_table* table);

OVK_EXPORT void serverresponse_init(void);
OVK_EXPORT void serverresponse_refresh(void);
OVK_EXPORT void serverresponse_exit(void);
/* 0, or 1 when the "responsestat" object cannot be created. */
OVK_EXPORT int serverrespcounter_init(void);
OVK_EXPORT void serverrespcounter_exit(void);
OVK_EXPORT void serverresponse_work(void* table);
OVK_EXPORT void serverresponse_checkone(const char* service, const char* host, int port,
                                        monitor_table* table);
/* Times a connect to host:port, bounded by a time-out; without noreply also waits for the
 * server's first words. The reply text (caller frees with free(); empty with noreply),
 * or NULL when the host is unknown or the connect failed or timed out. */
OVK_EXPORT char* serverping(const char* host, int port, unsigned int* milliseconds, int noreply);

OVK_EXPORT void diskusage_init(void);
OVK_EXPORT void diskusage_refresh(void);
OVK_EXPORT void diskusage_exit(void);
OVK_EXPORT int diskusagecounter_init(void);
OVK_EXPORT void diskusagecounter_exit(void);
OVK_EXPORT void diskusage_work(void* table);
OVK_EXPORT void diskusage_scancb(const char* partition, const char* path);
/* The size and free space (for unprivileged users) of the file system of path, or of
 * its nearest existing parent, in KB: 0 or -1. */
OVK_EXPORT int diskavail_getpathinfo(const char* path, unsigned long long* total,
                                     unsigned long long* available);

OVK_END_C

#endif
