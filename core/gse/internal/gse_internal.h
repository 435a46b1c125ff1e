// What the parts of the engine share: trace macros, small string and record helpers,
// the retry rules, and the method and transport classes.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>

#include "caldb.h"
#include "compquery.h"
#include "convene.h"
#include "convene_iface.h"
#include "qzlog.h"

namespace convene {

constexpr int kLevelDebug = QZLOG_DEBUG;
constexpr int kLevelError = QZLOG_ERR;

// State word halves.
inline uint32_t MethodBits(uint32_t state) { return state >> 16; }
inline uint32_t StateBits(uint32_t state) { return state & 0xffffu; }
inline uint32_t WithState(uint32_t state, uint32_t bits) { return (state & 0xffff0000u) | bits; }

constexpr uint32_t kRefreshPending = 0x100001u;
constexpr uint32_t kStateRemoveOwn = 128;

// Store codes.
constexpr int kNoComponent = 10000;
constexpr int kNewerSequence = 10006;
constexpr int kModified = 10007;
constexpr int kMailRetryable = -5;

// Database types of queue entries.
constexpr int32_t kDbEvents = 15000;
constexpr int32_t kDbTodos = 15001;
constexpr int32_t kDbRecurringEvents = 15008;
constexpr int32_t kDbRecurringTodos = 15009;

// Write options.
constexpr unsigned kWriteLastModEqual = 0x100;
constexpr unsigned kWriteRecurring = 0x20000;
constexpr unsigned kWriteRemoveOwn = 0x1000;

const char* S(const char* text);  // "NULL" for NULL
bool EqNoCase(const char* a, const char* b);    // both set and equal ignoring case
bool ContainsNoCase(const char* text, const char* part);
bool IsMailAddress(const char* address);        // contains "MailTo:" in any case
char* Dup(const char* text);                    // NULL stays NULL
void Replace(char** field, const char* text);   // field takes a copy (NULL clears)
bool IsEventType(int type);                     // 0 and 10
unsigned Count(const array_t* list);
CALDB_ATTENDEE* AttendeeAt(const CALDB_COMPONENT* c, unsigned index);
CALDB_COMPONENT* ComponentAt(const array_t* list, unsigned index);
int32_t DbTypeOf(int component_type);           // 0 for other types
time_t Now();
// The error lines of the engine's failures: a missing transport for the id a caller
// goes by ("<where>: GetTxpInterface returned NULL pointer. <code>: <label>=<id>"),
// and a failed step on a queue entry ("<what> <code>: schtime=0x.. offset=.. calid=..
// uid=..").
void LogNoTransport(const char* where, const char* label, const char* id);
void LogEntryFault(const char* what, long code, int32_t scheduled, int32_t offset,
                   const char* calid, const char* uid);

// The engine configuration of a job, else the configuration cache's values.
uint32_t RetryInterval(const GSEParamStruct* job);
uint32_t RetryExpiredInterval(const GSEParamStruct* job);
uint32_t SpinningLever(const GSEParamStruct* job);
inline CALDB_GSE_ENTRY* EntryOf(const GSEParamStruct* job) {
  return job != nullptr ? job->pGseEntry : nullptr;
}
// The entry is older than the retry-expired interval.
bool IsExpired(const GSEParamStruct* job);
// Writes a copy of the job's entry under a later schedule time: now + 3600 for an
// entry older than an hour, else now + the retry interval. The entry keeps its key.
int Reschedule(const GSEParamStruct* job);
// Sets or clears the engine-writing bit of the entry's extended record.
void SetWriting(CALDB_GSE_ENTRY* entry, bool on);
// The attendee's address, else its calendar id, equals id (ignoring case).
bool AttendeeIs(const CALDB_ATTENDEE* a, const char* id);
// Sleeps for elapsed milliseconds times nothing more than limit_ms.
void Pause(uint32_t elapsed_ms, uint32_t limit_ms);
uint32_t MillisecondsSince(uint32_t start_interval);
uint32_t IntervalNow();

// ---- Method objects -----------------------------------------------------------

class MethodCommon : public MethodCompGseI {
 public:
  explicit MethodCommon(const char* name);
  virtual ~MethodCommon() = default;

  int WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar, unsigned flags,
                   ac_gse_err** errors) override;
  int AttendeeSentSucceeded(CALDB_ATTENDEE* attendee) override;
  int AttendeeNotSent(CALDB_ATTENDEE* attendee) override;
  int HasAttendeeReplied(CALDB_ATTENDEE* attendee) override;
  char* GetMethodName() override { return name_; }
  int CheckCompState(unsigned state) override;
  int IsItRequireToAddCompToGSE() override { return 0; }
  int DeleteDontUpdate(unsigned) override { return 0; }
  unsigned GetACEInUpdateOrganizerPendingStatus() override { return 3; }
  unsigned GetACEInUpdateAttendeePendingStatus() override { return 8; }
  unsigned GetACEInUpdateOrganizerReplyStatus() override { return 0; }
  unsigned GetACEInUpdateAttendeeReplyStatus() override { return 3; }
  int PreprocessPendingState(CALDB_COMPONENT* component, array_t*& saved) override;
  int PostprocessPendingState(CALDB_COMPONENT* component, array_t* saved) override;
  int ProcessPendingState(GSEParamStruct* job) override;
  int ProcessReplyState(GSEParamStruct* job) override;
  int CheckDoubleBooking(char*, array_t*, ac_gse_err**) override { return 0; }
  unsigned GetNextStateForOrg(CALDB_COMPONENT*, unsigned) override { return 0; }
  unsigned GetNextStateForAtt(CALDB_ATTENDEE*, unsigned) override { return 0; }
  int CreateAutoRefreshEntries(GSEParamStruct*, int) override { return GSE_E_NOT_HANDLED; }
  int WriteINEEntries(array_t* components, char* upn) override;
  int IsNotificationEnable() override { return 0; }
  int SetRtflags(CALDB_COMPONENT* component, CALDB_GSE_ENTRY* entry) override;

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;
  uint32_t refs() const { return refs_; }

 protected:
  // Logs "<class>::GetNextStateFor<side>() don't handle ..." and gives 0.
  unsigned NotHandled(const char* cls, const char* side, unsigned state);

 private:
  char name_[20];
  uint32_t refs_ = 0;
};

// One method class: its interface id and the component-model slots.
class MethodWithId : public MethodCommon {
 public:
  MethodWithId(const char* name, const nsID& iid) : MethodCommon(name), iid_(iid) {}
  nsresult QueryInterface(const nsID& iid, void** out) override {
    if (out == nullptr) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    if (!iid.Equals(iid_) && !iid.Equals(kISupportsIID)) return NS_ERROR_NO_INTERFACE;
    *out = static_cast<MethodCompGseI*>(this);
    AddRef();
    return NS_OK;
  }

 private:
  const nsID iid_;
};

class MethodPublish final : public MethodWithId {
 public:
  MethodPublish() : MethodWithId("PUBLISH", kI_METHODPUBLISH_IID) {}
  int CheckCompState(unsigned state) override;
  int PreprocessPendingState(CALDB_COMPONENT* component, array_t*& saved) override;
  unsigned GetNextStateForOrg(CALDB_COMPONENT* component, unsigned state) override;
  unsigned GetNextStateForAtt(CALDB_ATTENDEE* attendee, unsigned state) override;
  int IsNotificationEnable() override;
};

class MethodRequest final : public MethodWithId {
 public:
  MethodRequest() : MethodWithId("REQUEST", kI_METHODREQUEST_IID) {}
  int CheckCompState(unsigned state) override;
  int CheckDoubleBooking(char* upn, array_t* components, ac_gse_err** errors) override;
  unsigned GetNextStateForOrg(CALDB_COMPONENT* component, unsigned state) override;
  unsigned GetNextStateForAtt(CALDB_ATTENDEE* attendee, unsigned state) override;
  int IsNotificationEnable() override;
};

class MethodReply final : public MethodWithId {
 public:
  MethodReply() : MethodWithId("REPLY", kI_METHODREPLY_IID) {}
  int WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar, unsigned flags,
                   ac_gse_err** errors) override;
  int CheckCompState(unsigned state) override;
  int ProcessPendingState(GSEParamStruct* job) override;
  int ProcessReplyState(GSEParamStruct* job) override;
  unsigned GetNextStateForOrg(CALDB_COMPONENT* component, unsigned state) override;
  unsigned GetNextStateForAtt(CALDB_ATTENDEE* attendee, unsigned state) override;
};

class MethodCancel final : public MethodWithId {
 public:
  MethodCancel() : MethodWithId("CANCEL", kI_METHODCANCEL_IID) {}
  int WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar, unsigned flags,
                   ac_gse_err** errors) override;
  int CheckCompState(unsigned state) override;
  int DeleteDontUpdate(unsigned state) override;
  unsigned GetACEInUpdateOrganizerPendingStatus() override { return 7; }
  unsigned GetNextStateForOrg(CALDB_COMPONENT* component, unsigned state) override;
  unsigned GetNextStateForAtt(CALDB_ATTENDEE* attendee, unsigned state) override;
  int IsNotificationEnable() override;
};

class MethodRefresh final : public MethodWithId {
 public:
  MethodRefresh() : MethodWithId("REFRESH", kI_METHODREFRESH_IID) {}
  int WriteEntries(array_t* components, char* upn, CALDB_CALPROPS* calendar, unsigned flags,
                   ac_gse_err** errors) override;
  int CheckCompState(unsigned state) override;
  unsigned GetNextStateForOrg(CALDB_COMPONENT* component, unsigned state) override;
  unsigned GetNextStateForAtt(CALDB_ATTENDEE*, unsigned) override { return 0; }
  int CreateAutoRefreshEntries(GSEParamStruct* job, int include_mail) override;
  int SetRtflags(CALDB_COMPONENT* component, CALDB_GSE_ENTRY* entry) override;
};

class MethodRemove final : public MethodWithId {
 public:
  MethodRemove() : MethodWithId("REMOVE", kI_METHODREMOVE_IID) {}
  int CheckCompState(unsigned state) override;
  int IsItRequireToAddCompToGSE() override { return 1; }
  int DeleteDontUpdate(unsigned state) override;
  unsigned GetNextStateForOrg(CALDB_COMPONENT* component, unsigned state) override;
  unsigned GetNextStateForAtt(CALDB_ATTENDEE* attendee, unsigned state) override;
};

// The entry of a queue record as the writers fill it (iType, times, state, dbType,
// ids, sequence, instance arrays, UPN, extended record when ext_method is not 0).
// NULL with *error set on failure.
CALDB_GSE_ENTRY* NewEntry(array_t* components, const char* upn, uint32_t state,
                          uint32_t ext_method, const char* who, int* error);

// ---- Transports -------------------------------------------------------------------

class TxpCommon : public TxpInterface {
 public:
  virtual ~TxpCommon() = default;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;

 private:
  uint32_t refs_ = 0;
};

class txpDB final : public TxpCommon {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override;
  int GetAllPendingComponents(GSEParamStruct* job, char* calid, array_t*& components,
                              int& retry) override;
  int UpdateOrganizerPendingStatus(GSEParamStruct* job, char* organizer, char* unused,
                                   CALDB_CALPROPS* calendar, char* upn, array_t* components,
                                   int& retry, unsigned flags, MethodCompGseI& method) override;
  int UpdateAttendeePendingStatus(GSEParamStruct* job, char* unused, char* attendee,
                                  array_t& mail_attendees, CALDB_CALPROPS* calendar,
                                  array_t* components, int index, int& retry, unsigned flags,
                                  MethodCompGseI& method) override;
  int UpdateOrganizerReplyStatus(GSEParamStruct* job, char* organizer, char* attendee,
                                 CALDB_CALPROPS* calendar, array_t* components,
                                 CALDB_ATTENDEE& reply, int& retry, unsigned flags,
                                 MethodCompGseI& method) override;
  int UpdateAttendeeReplyStatus(GSEParamStruct* job, char* organizer, char* attendee,
                                CALDB_COMPONENT* reply_component, CALDB_CALPROPS* calendar,
                                CALDB_ATTENDEE& reply, int& retry, unsigned flags,
                                MethodCompGseI& method) override;
  int GetTxpType() override { return CONVENE_TXP_DB; }
  int ReadEntries(void* db, char* calid, char* upn, CALDB_COMPQUERYDATA& query, int query_kind,
                  array_t*& components) override;
  int CheckMeetingConflict(char* attendee, char* upn, array_t* components,
                           array_t** conflicts) override;
  int IsRetryableError(int error) override;

  int UpdateReplyStatus(int organizer_side, GSEParamStruct* job, char* calid,
                        CALDB_COMPONENT* reply_component, CALDB_CALPROPS* calendar,
                        unsigned rights, CALDB_ATTENDEE& reply, int& retry, unsigned flags,
                        MethodCompGseI& method);
  int OpenCal(void* db, const char* calid, const char* upn, array_t* list, unsigned rights,
              CALDB_CALPROPS** out);
  int CloseCal(CALDB_CALPROPS** calendar);
  int GetAttendeeRecord(CALDB_GSE_ENTRY* entry, unsigned rights, CALDB_ATTENDEE** out);

 private:
  int WriteAttendeeCopy(GSEParamStruct* job, CALDB_CALPROPS* calendar, const char* attendee,
                        CALDB_COMPONENT* c, unsigned index, unsigned flags,
                        MethodCompGseI& method);
};

class txpSmtp final : public TxpCommon {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override;
  int GetAllPendingComponents(GSEParamStruct* job, char* calid, array_t*& components,
                              int& retry) override;
  int UpdateOrganizerPendingStatus(GSEParamStruct*, char*, char*, CALDB_CALPROPS*, char*,
                                   array_t*, int&, unsigned, MethodCompGseI&) override {
    return 0;
  }
  int UpdateAttendeePendingStatus(GSEParamStruct* job, char* unused, char* attendee,
                                  array_t& mail_attendees, CALDB_CALPROPS* calendar,
                                  array_t* components, int index, int& retry, unsigned flags,
                                  MethodCompGseI& method) override;
  int UpdateOrganizerReplyStatus(GSEParamStruct* job, char* organizer, char* attendee,
                                 CALDB_CALPROPS* calendar, array_t* components,
                                 CALDB_ATTENDEE& reply, int& retry, unsigned flags,
                                 MethodCompGseI& method) override;
  int UpdateAttendeeReplyStatus(GSEParamStruct*, char*, char*, CALDB_COMPONENT*,
                                CALDB_CALPROPS*, CALDB_ATTENDEE&, int&, unsigned,
                                MethodCompGseI&) override {
    return 0;
  }
  int GetTxpType() override { return CONVENE_TXP_SMTP; }
  int ReadEntries(void*, char*, char*, CALDB_COMPQUERYDATA&, int, array_t*&) override {
    return GSE_E_NOT_HANDLED;
  }
  int CheckMeetingConflict(char*, char*, array_t*, array_t**) override { return 0; }
  int IsRetryableError(int error) override { return error == kMailRetryable; }
};

// dbQueryComponentsByID: the calendar's components of uid and rid from the query of
// the database type.
int dbQueryComponentsByID(void* db, CALDB_CALPROPS* calendar, const char* uid, int32_t rid,
                          int32_t dbtype, array_t** out);

// A REQUEST or PUBLISH of instances of a series, each as its master gives it, of which
// the calendar holds one at least otherwise: the write gives them back to the series.
// Read before the write stores them.
bool GivesBackToTheSeries(const array_t* components);

// A mail address fit for the envelope: one address with "@", no blanks, control
// characters, angle brackets, commas or quotes.
bool IsSafeMailAddress(const char* address);

// An attendee's address as a mail recipient ("mailto:" added to the bare mail address
// of a local attendee that is reached by mail); "" for none.
std::string MailRecipient(const char* address);

}  // namespace convene

#define GSE_ENTER(...) qzlogEnter(nullptr, convene::kLevelDebug, __VA_ARGS__)
#define GSE_EXIT(err, ...) \
  qzlogExit(nullptr, (err) != 0 ? convene::kLevelError : convene::kLevelDebug, __VA_ARGS__)
#define GSE_DEBUG(...) qzlogMsg(nullptr, convene::kLevelDebug, __VA_ARGS__)
#define GSE_ERROR(...) qzlogMsg(nullptr, convene::kLevelError, __VA_ARGS__)
