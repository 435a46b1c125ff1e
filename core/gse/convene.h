/*
 * libconvene: the group scheduling engine. One engine per process runs one worker
 * thread with a dispatcher of libnimbleio; its poll job reads the due entries of the
 * store's scheduling queue and hands each to a job, which lets the method object of
 * the entry's state word deliver it (convene_iface.h) and then deletes the entry.
 *
 * Conventions: strings are NUL-terminated UTF-8. Results are 0 or one of the GSE_E_
 * codes below, a store code (10000-11999) or a mail code (negative, small). Failures
 * are logged through the default log with the trace helpers' prefixes. The engine
 * context is created and deleted by one thread (overseerd's); everything the worker
 * runs stays on the worker's thread.
 *
 * Component fields the engine reads and writes beyond caldb_records.h's named ones
 * are given below (CONVENE_*); access control sets the same ones.
 */
#ifndef CONVENE_H
#define CONVENE_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Error codes ---------------------------------------------------------- */

#define GSE_E_ENTRY_GONE (-5000)     /* the component of a reply no longer exists */
#define GSE_E_NOT_HANDLED (-5001)    /* method or transport does not handle this */
#define GSE_E_NOMEM (-5002)
#define GSE_E_SECOND_CX (-5003)      /* a second engine context was asked for */
#define GSE_E_NO_ENTRY (-5004)       /* a job without entry, or an unknown database type */
#define GSE_E_NO_ATTENDEES (-5005)   /* a reply without attendee list */
#define GSE_E_NO_TRANSPORT (-5006)
#define GSE_E_NOT_ATTENDEE (-5007)   /* the replying attendee is not an attendee */
#define GSE_E_SETUP (-5008)
#define GSE_E_BAD_STATE (-5010)      /* invalid component state */
#define GSE_E_DOUBLE_BOOKED (-5011)
#define GSE_E_BAD_RECIPIENTS (-5012) /* invalid mail recipients */
#define GSE_E_TIMEOUT (-5990)        /* the worker did not answer in time */

/* ---- Component and attendee fields of scheduling --------------------------- */

/* flags2 of CALDB_COMPONENT: the mail layer sends a request with the notification
 * bit as a notification; the scheduling bit marks a component written on the
 * engine's behalf; the whole-series bit a component that stands for every instance
 * of a recurring series (set by access control). All three are stored. */
#define CONVENE_FLAGS2_NOTIFY_MAIL 0x8000u
#define CONVENE_FLAGS2_SCHEDULED 0x0020u
#define CONVENE_FLAGS2_WHOLE_SERIES 0x0010u
/* The round-trip method word is CALDB_COMPONENT.wire2, the source stamp wire_str1 and
 * the acting user's login copy wire_str2 (the run-time entries the store reads on a
 * write and never stores). */
/* CALDB_ATTENDEE.flags: the attendee's reply reached the organizer's copy;
 * CALDB_ATTENDEE.str2 is the attendee's mail address ("MailTo:..."), used for
 * notification mail to local attendees. The organizer's mail address is
 * CALDB_ORGANIZER.sentby, as the mail layer reads it. */
#define CONVENE_ATTENDEE_REPLIED 0x20000000u

/* Extended record of a queue entry (CALDB_GSE_EXTDATA): word1 is the flag byte,
 * word2 the method number, str1 the source stamp, str2 the UPN. The back-to-series bit
 * marks a request or publication that gives instances of a series, held changed by the
 * calendar, back what their master gives them: a change of its own, mailed as such. */
#define CONVENE_EXT_ALWAYS 0x80
#define CONVENE_EXT_WRITING 0x40
#define CONVENE_EXT_BACK_TO_SERIES 0x20

/* Queue entry: CALDB_GSE_ENTRY.word1 is the reply participation status, words the
 * per-instance sequences and rids the recurrence ids of the instances. */

/* ---- Engine records ------------------------------------------------------- */

struct PRLock;
struct PRCondVar;
struct PRThread;
struct GDispCx;
struct GDisp;
struct GSECxStruct;

typedef void (*GSEJobCallback)(void* parameter);

typedef struct GSEConfigStruct {
  uint32_t uiThreadCount;            /* always 1 */
  uint32_t uiStackSize;              /* gse.stacksize, 65535 */
  uint32_t uiBelowThresholdTimeout;  /* milliseconds: gse.belowthresholdtimeout (5 s) */
  uint32_t uiRetryInterval;          /* gse.retryinterval, 300 */
  uint32_t uiRetryExpiredInterval;   /* gse.retryexpiredinterval, 86400 */
  uint32_t bAutoRefreshReplyStatus;  /* gse.autorefreshreplystatus, "y" */
  uint32_t bAutoRefreshReplyToSmtp;  /* gse.autorefreshreplytosmtp, "n" */
  uint32_t uiSpinningLever;          /* gse.spinninglever, 1; 0 switches throttles off */
} GSEConfigStruct;

/* One job parameter; links point to itself while on no list. */
typedef struct GSEParamStruct {
  struct GSEParamStruct* pNext;
  struct GSEParamStruct* pPrev;
  struct GSECxStruct* pGSECx;
  struct GDisp* pGDisp;
  CALDB_GSE_ENTRY* pGseEntry; /* owned while set */
} GSEParamStruct;

/* A list head: the circular list's sentinel and the owning context. */
typedef struct GSEParamList {
  GSEParamStruct head;
} GSEParamList;

typedef struct GSECxStruct {
  struct GDispCx* pGDispCx;
  struct PRLock* pLock;
  struct PRCondVar* pCondVar;
  struct PRThread* pThread;
  GSEConfigStruct* pConfig;
  int32_t bRunning;
  uint32_t maxGDisps;
  uint32_t totalGDisps;
  uint32_t inuseGDisps;
  uint32_t uiFreeGDisps;
  struct PRLock* pFreeGDListLock;
  GSEParamList freeList;
  struct PRLock* pParamListLock;
  struct PRCondVar* pParamListCondVar;
  GSEParamList inuseList;
  GSEJobCallback pCallBack;
} GSECxStruct;

/* ---- Engine --------------------------------------------------------------- */

/* The engine with ProcessJob as job callback; NULL when it cannot be started (also
 * for every call after the first in a process). */
/* Makes the calendar calid of a directory user who has not signed in yet, with the
 * defaults of a first sign-in: 0 made, else none made. The engine asks it when an
 * invitation reaches a calendar that does not exist; NULL (the default) mails such
 * attendees instead. */
typedef int (*gse_calendar_maker)(const char* calid);
OVK_EXPORT void gse_set_calendar_maker(gse_calendar_maker maker);

OVK_EXPORT GSECxStruct* GSECx_New(void);
/* The same with callback (ProcessJob when NULL). */
OVK_EXPORT GSECxStruct* GSECx_New_SetCallBack(GSEJobCallback callback);
OVK_EXPORT GSECxStruct* GSECx_New_Common(GSEJobCallback callback);
OVK_EXPORT void GSECx_SetCallBack(GSECxStruct* context, GSEJobCallback callback);
/* Stops the worker and frees the engine: 0, or an error (the context is then left
 * alone, since the worker may still use it). */
OVK_EXPORT int GSECx_Delete(GSECxStruct* context);

/* Caller owns; release with GSEConfig_Delete. NULL when memory runs out. */
OVK_EXPORT GSEConfigStruct* GSEConfig_New(void);
OVK_EXPORT void GSEConfig_Delete(GSEConfigStruct* config);
/* Creates the "gsestat" counters once and resets them; 0. */
OVK_EXPORT int GSEInitCounters(void);

OVK_EXPORT void CreateGSEWorker(void* context);
OVK_EXPORT void ProcessGSEQueue(void* parameter);
OVK_EXPORT void ProcessJob(void* parameter);

/* Job parameter lists; each operation takes the lock it is given (may be NULL), and
 * count may be NULL. */
OVK_EXPORT GSEParamStruct* GSEParam_New(GSECxStruct* context, struct GDisp* gdisp);
OVK_EXPORT void GSEParam_Add(GSEParamStruct* parameter, GSEParamList* list, struct PRLock* lock,
                             uint32_t* count);
OVK_EXPORT GSEParamStruct* GSEParam_Dequeue(GSEParamList* list, struct PRLock* lock,
                                            uint32_t* count);
OVK_EXPORT void GSEParam_Remove(GSEParamStruct* parameter, struct PRLock* lock,
                                struct PRCondVar* condvar, uint32_t* count);
OVK_EXPORT void GSEParam_Delete(GSEParamStruct* parameter, int delete_gdisp);
OVK_EXPORT struct GDisp* GSEGDisp_New(GSECxStruct* context);

/* The trace lines "[0x%x] Enter - %s", "[0x%x] Exit  - %s" and "[0x%x]   %s" (the
 * calling thread's id) of one formatted message, cut at 3072 bytes. */
struct qzlog_handle;
OVK_EXPORT void qzlogEnter(struct qzlog_handle* log, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
OVK_EXPORT void qzlogExit(struct qzlog_handle* log, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
OVK_EXPORT void qzlogMsg(struct qzlog_handle* log, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* ---- Method and transport registry (objects: convene_iface.h) ---------------- */

struct MethodCompGseI;
struct TxpInterface;
struct nsIFactory;

/* The method object of the state word's method bits; borrowed (no reference added),
 * valid until the last Method_UnInitialize. NULL for an unknown method. */
OVK_EXPORT struct MethodCompGseI* GetMethodInterface(uint32_t state);
OVK_EXPORT struct MethodCompGseI* GetMethodGseInterface(uint32_t state);
/* The mail transport when address contains "MailTo:" in any case, else the store
 * transport; NULL for NULL. Borrowed. */
OVK_EXPORT struct TxpInterface* GetTxpInterface(const char* address);
OVK_EXPORT int Method_Initialize(void);
OVK_EXPORT int Method_UnInitialize(void);
OVK_EXPORT int Txp_Initialize(void);
OVK_EXPORT int Txp_UnInitialize(void);
/* *out holds a new factory with one reference; 0x80004003 for NULL out. */
OVK_EXPORT uint32_t GetMethodPublishFactory(struct nsIFactory** out);
OVK_EXPORT uint32_t GetTxpDBFactory(struct nsIFactory** out);
OVK_EXPORT uint32_t GetTxpSmtpFactory(struct nsIFactory** out);

OVK_END_C

#endif
