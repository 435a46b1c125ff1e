/*
 * libconvene: the iTIP method objects and the transport objects. Every method
 * (publish, request, reply, cancel, refresh, remove) is one reference-counted
 * process-wide object implementing MethodCompGseI; the local store and iMIP mail are
 * the two transports (TxpInterface). Callers get them from GetMethodInterface and
 * GetTxpInterface (gse.h) without a reference and never free them.
 *
 * Operations keep no state of their own; they may run on the engine's thread and on
 * request threads at once. Results are 0 or the codes of gse.h; the component lists
 * are array_t of CALDB_COMPONENT* and stay the caller's unless an operation says
 * otherwise.
 *
 * The interface ids compile as C11; the classes are visible to C++ only.
 */
#ifndef CONVENE_IFACE_H
#define CONVENE_IFACE_H

#include "addoncom.h"
#include "calerr.h"
#include "convene.h"

/* 473c81a8-6702-4b4f-ae97-d0e94959bcf3 and so on. */
static const nsID kI_METHODPUBLISH_IID = {0x473c81a8, 0x6702, 0x4b4f,
                                          {0xae, 0x97, 0xd0, 0xe9, 0x49, 0x59, 0xbc, 0xf3}};
static const nsID kI_METHODREQUEST_IID = {0xeebddd47, 0x4c48, 0x41f7,
                                          {0x8a, 0x9d, 0xd6, 0x7a, 0xec, 0xe3, 0x97, 0x89}};
static const nsID kI_METHODREPLY_IID = {0xb2804c79, 0x9347, 0x423c,
                                        {0x9c, 0x1c, 0xfa, 0xa1, 0xc9, 0xc2, 0x11, 0x73}};
static const nsID kI_METHODCANCEL_IID = {0xcda1e558, 0xf89c, 0x4c48,
                                         {0xb0, 0x23, 0xda, 0xa8, 0xe2, 0x32, 0x1d, 0x3a}};
static const nsID kI_METHODREFRESH_IID = {0x62c95712, 0x9386, 0x47da,
                                          {0x8f, 0x07, 0x1b, 0x80, 0xf2, 0x70, 0xa6, 0x3a}};
static const nsID kI_METHODREMOVE_IID = {0x7c6cc7a4, 0x386c, 0x4d82,
                                         {0xaa, 0xf3, 0x6f, 0x24, 0xa8, 0xb3, 0x88, 0x9b}};
static const nsID kIDBIID = {0x5dfd1e54, 0x357f, 0x4af4,
                             {0x86, 0xad, 0xcb, 0x63, 0x47, 0x86, 0xc0, 0x14}};
static const nsID kISMTPIID = {0x8a85ef8a, 0xa404, 0x4531,
                               {0xaa, 0x2d, 0x2d, 0xa9, 0xef, 0x2f, 0x42, 0x1b}};

/* Transport types of GetTxpType. */
#define CONVENE_TXP_DB 1
#define CONVENE_TXP_SMTP 2

#ifdef __cplusplus

struct MethodCompGseI : nsISupports {
  // Queues the components' delivery (access control's entry). components: one UID;
  // calendar: the organizer's open calendar or NULL; errors: receives the
  // double-booking record (caller frees) when given.
  virtual int WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar,
                           unsigned flags, ac_gse_err** errors) = 0;
  virtual int AttendeeSentSucceeded(CALDB_ATTENDEE* attendee) = 0;
  virtual int AttendeeNotSent(CALDB_ATTENDEE* attendee) = 0;
  virtual int HasAttendeeReplied(CALDB_ATTENDEE* attendee) = 0;
  // Borrowed from the object.
  virtual char* GetMethodName() = 0;
  virtual int CheckCompState(unsigned state) = 0;
  virtual int IsItRequireToAddCompToGSE() = 0;
  virtual int DeleteDontUpdate(unsigned state) = 0;
  virtual unsigned GetACEInUpdateOrganizerPendingStatus() = 0;
  virtual unsigned GetACEInUpdateAttendeePendingStatus() = 0;
  virtual unsigned GetACEInUpdateOrganizerReplyStatus() = 0;
  virtual unsigned GetACEInUpdateAttendeeReplyStatus() = 0;
  virtual int PreprocessPendingState(CALDB_COMPONENT* component, array_t*& saved) = 0;
  virtual int PostprocessPendingState(CALDB_COMPONENT* component, array_t* saved) = 0;
  virtual int ProcessPendingState(GSEParamStruct* job) = 0;
  virtual int ProcessReplyState(GSEParamStruct* job) = 0;
  virtual int CheckDoubleBooking(char* upn, array_t* components, ac_gse_err** errors) = 0;
  virtual unsigned GetNextStateForOrg(CALDB_COMPONENT* component, unsigned state) = 0;
  virtual unsigned GetNextStateForAtt(CALDB_ATTENDEE* attendee, unsigned state) = 0;
  virtual int CreateAutoRefreshEntries(GSEParamStruct* job, int include_mail) = 0;
  virtual int WriteINEEntries(array_t* components, char* upn) = 0;
  virtual int IsNotificationEnable() = 0;
  virtual int SetRtflags(CALDB_COMPONENT* component, CALDB_GSE_ENTRY* entry) = 0;

 protected:
  ~MethodCompGseI() = default;
};

struct TxpInterface : nsISupports {
  virtual int GetAllPendingComponents(GSEParamStruct* job, char* calid, array_t*& components,
                                      int& retry) = 0;
  virtual int UpdateOrganizerPendingStatus(GSEParamStruct* job, char* organizer, char* unused,
                                           CALDB_CALPROPS* calendar, char* upn,
                                           array_t* components, int& retry, unsigned flags,
                                           MethodCompGseI& method) = 0;
  virtual int UpdateAttendeePendingStatus(GSEParamStruct* job, char* unused, char* attendee,
                                          array_t& mail_attendees, CALDB_CALPROPS* calendar,
                                          array_t* components, int index, int& retry,
                                          unsigned flags, MethodCompGseI& method) = 0;
  virtual int UpdateOrganizerReplyStatus(GSEParamStruct* job, char* organizer, char* attendee,
                                         CALDB_CALPROPS* calendar, array_t* components,
                                         CALDB_ATTENDEE& reply, int& retry, unsigned flags,
                                         MethodCompGseI& method) = 0;
  virtual int UpdateAttendeeReplyStatus(GSEParamStruct* job, char* organizer, char* attendee,
                                        CALDB_COMPONENT* reply_component,
                                        CALDB_CALPROPS* calendar, CALDB_ATTENDEE& reply,
                                        int& retry, unsigned flags, MethodCompGseI& method) = 0;
  virtual int GetTxpType() = 0;
  virtual int ReadEntries(void* db, char* calid, char* upn, CALDB_COMPQUERYDATA& query,
                          int query_kind, array_t*& components) = 0;
  virtual int CheckMeetingConflict(char* attendee, char* upn, array_t* components,
                                   array_t** conflicts) = 0;
  virtual int IsRetryableError(int error) = 0;

 protected:
  ~TxpInterface() = default;
};

#endif /* __cplusplus */

#endif
