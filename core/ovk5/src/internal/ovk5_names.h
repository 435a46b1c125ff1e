// The store's operations shared with this library carry the format-5 prefix here,
// and the shared key comparators and file table are exported; every source of the
// library is compiled with this header included first.
#ifndef OVK5_INTERNAL_NAMES_H
#define OVK5_INTERNAL_NAMES_H

// The log lines and traces of the shared sources name this edition's operations.
#define CALDB_PVT_NAME(op) "ovk5_pvt_" op
#define CALDB_LOCAL_NAME(op) "ovk5_local_" op

// This edition's DWP requests, its login included, carry no protocol version; a
// component travels with its runtime entries and comes back in this edition's layout.
#define CDWP_LOGIN_VERSION ""
#define CDWP_REQUEST_VERSION ""
#define CDWP_EDITION_HEADER "ovk5.h"
#define CDWP_SERIALIZE_BODY ovk5_pvt_SerializeRequestBody
#define CDWP_DESERIALIZE_COMPONENT ovk5_pvt_DeserializeComponent
#define CDWP_DESERIALIZE_CALPROPS ovk5_pvt_DeserializeCalProps

// This edition's begin waits out a deadlock and Berkeley DB's 11 and 28; its commit
// reports a deadlock as 11.
#define CALDB_COMMIT_DEADLOCK 11
#define CALDB_TXN_BEGIN_PASSES(rc) ((rc) == DB_LOCK_DEADLOCK || (rc) == EAGAIN || (rc) == ENOSPC)
#define CALDB_COMMIT_FAILED(rc) \
  ((rc) == DB_LOCK_DEADLOCK || (rc) == EAGAIN ? CALDB_COMMIT_DEADLOCK : CALDB_ERR_TXN)

#define caldb_pvt_ResizeBuffer ovk5_pvt_ResizeBuffer
#define caldb_pvt_SerializeUint32 ovk5_pvt_SerializeUint32
#define caldb_pvt_SerializeInt32 ovk5_pvt_SerializeInt32
#define caldb_pvt_SerializeDateTime ovk5_pvt_SerializeDateTime
#define caldb_pvt_SerializeInt64 ovk5_pvt_SerializeInt64
#define caldb_pvt_SerializeBool ovk5_pvt_SerializeBool
#define caldb_pvt_SerializeCalString ovk5_pvt_SerializeCalString
#define caldb_pvt_SerializeVoidBuffer ovk5_pvt_SerializeVoidBuffer
#define caldb_pvt_SerializeCalStringList ovk5_pvt_SerializeCalStringList
#define caldb_pvt_MD5Hash ovk5_pvt_MD5Hash
#define caldb_pvt_IdCompare ovk5_pvt_IdCompare
#define caldb_pvt_EventHash ovk5_pvt_EventHash
#define caldb_pvt_CompHashCore ovk5_pvt_CompHashCore
#define caldb_pvt_CalPropsHash ovk5_pvt_CalPropsHash
#define caldb_pvt_SetGseEntryKey ovk5_pvt_SetGseEntryKey
#define caldb_pvt_GetDBSubsystem ovk5_pvt_GetDBSubsystem
#define caldb_pvt_ReleaseDBSubsystem ovk5_pvt_ReleaseDBSubsystem
#define caldb_pvt_RegistryCount ovk5_pvt_RegistryCount
#define caldb_pvt_ReloadPrefs ovk5_pvt_ReloadPrefs
#define caldb_pvt_TraceLog ovk5_pvt_TraceLog
#define caldb_pvt_LogAndReturnError ovk5_pvt_LogAndReturnError
#define caldb_pvt_DbCode ovk5_pvt_DbCode
#define caldb_pvt_InitDB ovk5_pvt_InitDB
#define caldb_pvt_OpenDBCore ovk5_pvt_OpenDBCore
#define caldb_OpenAllDBFiles ovk5_OpenAllDBFiles
#define caldb_pvt_GetDBVersion ovk5_pvt_GetDBVersion
#define caldb_pvt_GetDBPluginVersion ovk5_pvt_GetDBPluginVersion
#define caldb_pvt_DeleteDB ovk5_pvt_DeleteDB
#define caldb_pvt_CreateCalProps ovk5_pvt_CreateCalProps
#define caldb_pvt_OpenDB ovk5_pvt_OpenDB
#define caldb_pvt_OpenDBInstance ovk5_pvt_OpenDBInstance
#define caldb_pvt_CloseDB ovk5_pvt_CloseDB
#define caldb_pvt_InitializeDBCounters ovk5_pvt_InitializeDBCounters
#define caldb_pvt_TxnBegin ovk5_pvt_TxnBegin
#define caldb_pvt_TxnCommitOrAbort ovk5_pvt_TxnCommitOrAbort
#define caldb_local_BuildEnsMessage ovk5_local_BuildEnsMessage
#define caldb_local_SendEnsMessage ovk5_local_SendEnsMessage
#define caldb_local_QueueCalPropsEnsMessage ovk5_local_QueueCalPropsEnsMessage
#define caldb_pvt_BumpCounters ovk5_pvt_BumpCounters
#define caldb_pvt_CheckFilterType ovk5_pvt_CheckFilterType
#define caldb_pvt_FilterComp ovk5_pvt_FilterComp
#define caldb_pvt_FilterCompPrivate ovk5_pvt_FilterCompPrivate
#define caldb_pvt_FilterCompFreeBusy ovk5_pvt_FilterCompFreeBusy
#define caldb_pvt_FilterConfidential ovk5_pvt_FilterConfidential
#define caldb_pvt_SerializeAlarmQueueEntry ovk5_pvt_SerializeAlarmQueueEntry
#define caldb_pvt_DeserializeAlarmQueueEntry ovk5_pvt_DeserializeAlarmQueueEntry
#define caldb_pvt_FreeAlarmQueueValue ovk5_pvt_FreeAlarmQueueValue
#define caldb_pvt_SerializeDeleteLogEntry ovk5_pvt_SerializeDeleteLogEntry
#define caldb_pvt_DeserializeDeleteLogEntry ovk5_pvt_DeserializeDeleteLogEntry
#define caldb_pvt_WriteAlarmQueue ovk5_pvt_WriteAlarmQueue
#define caldb_pvt_DeleteFromAlarmQueue ovk5_pvt_DeleteFromAlarmQueue
#define caldb_pvt_DeleteFromAlarmQueueKeyBased ovk5_pvt_DeleteFromAlarmQueueKeyBased
#define caldb_pvt_DeleteFromAlarmQueueCursorBased ovk5_pvt_DeleteFromAlarmQueueCursorBased
#define caldb_pvt_CopyLists ovk5_pvt_CopyLists
#define caldb_pvt_WriteDeleteLogEntry ovk5_pvt_WriteDeleteLogEntry
#define caldb_local_WriteCalProps ovk5_local_WriteCalProps
#define caldb_local_ReadCalProps ovk5_local_ReadCalProps
#define caldb_pvt_NotifyCalProps ovk5_pvt_NotifyCalProps
#define caldb_pvt_NotifyCalPropsWanted ovk5_pvt_NotifyCalPropsWanted
#define caldb_pvt_WriteGseEntry ovk5_pvt_WriteGseEntry
#define caldb_pvt_ReadGseEntry ovk5_pvt_ReadGseEntry
#define caldb_pvt_DeleteGseEntry ovk5_pvt_DeleteGseEntry
#define caldb_pvt_QueryGseEntries ovk5_pvt_QueryGseEntries
#define caldb_pvt_ScanGse ovk5_pvt_ScanGse
#define caldb_pvt_SerializeGseEntry ovk5_pvt_SerializeGseEntry
#define caldb_pvt_DeserializeGseEntry ovk5_pvt_DeserializeGseEntry
#define caldb_pvt_ReadDeleteLogEntry ovk5_pvt_ReadDeleteLogEntry
#define caldb_pvt_DeleteDeleteLogEntry ovk5_pvt_DeleteDeleteLogEntry
#define caldb_pvt_RebuildDeleteLogComponent ovk5_pvt_RebuildDeleteLogComponent
#define caldb_pvt_QueryDeleteLogEntries ovk5_pvt_QueryDeleteLogEntries
#define caldb_local_QueryDeleteLogEntries ovk5_local_QueryDeleteLogEntries
#define caldb_pvt_ScanDeleteLog ovk5_pvt_ScanDeleteLog
#define caldb_pvt_DeleteDeleteLogScanner ovk5_pvt_DeleteDeleteLogScanner
#define caldb_pvt_GetDeleteLogStats ovk5_pvt_GetDeleteLogStats
#define caldb_pvt_StartServerPurgeDeleteLogDispatch ovk5_pvt_StartServerPurgeDeleteLogDispatch
#define caldb_pvt_StopServerPurgeDeleteLogDispatch ovk5_pvt_StopServerPurgeDeleteLogDispatch
#define caldb_pvt_EndPurgeDeleteLog ovk5_pvt_EndPurgeDeleteLog
#define caldb_pvt_ReadComponent ovk5_pvt_ReadComponent
#define caldb_local_ReadComponent ovk5_local_ReadComponent
#define caldb_pvt_RemoteOp ovk5_pvt_RemoteOp
#define caldb_pvt_RemoteUnreachable ovk5_pvt_RemoteUnreachable
#define caldb_pvt_isLocalUrl ovk5_pvt_isLocalUrl
#define caldb_pvt_Rehash ovk5_pvt_Rehash
#define caldb_pvt_DeleteCalProps ovk5_pvt_DeleteCalProps
#define caldb_local_DeleteCalProps ovk5_local_DeleteCalProps
#define caldb_pvt_DeleteComponentScanner ovk5_pvt_DeleteComponentScanner
#define caldb_pvt_ScanCalProps ovk5_pvt_ScanCalProps
#define caldb_pvt_QueryCalendars ovk5_pvt_QueryCalendars
#define caldb_local_QueryCalendars ovk5_local_QueryCalendars
#define caldb_pvt_ComponentTypeFromQuery ovk5_pvt_ComponentTypeFromQuery
#define caldb_pvt_ReadComponentCore ovk5_pvt_ReadComponentCore
#define caldb_pvt_ReadLinkedComponent ovk5_pvt_ReadLinkedComponent
#define caldb_pvt_WriteComponent ovk5_pvt_WriteComponent
#define caldb_local_WriteComponent ovk5_local_WriteComponent
#define caldb_pvt_DeleteComponent ovk5_pvt_DeleteComponent
#define caldb_local_DeleteComponent ovk5_local_DeleteComponent
#define caldb_pvt_ScanComponents ovk5_pvt_ScanComponents
#define caldb_pvt_QueryComponents ovk5_pvt_QueryComponents
#define caldb_local_QueryComponents ovk5_local_QueryComponents
#define caldb_local_OptimizeQuery ovk5_local_OptimizeQuery
#define caldb_pvt_SkipCorruptRecord ovk5_pvt_SkipCorruptRecord
#define caldb_pvt_BinarySearchCompKey ovk5_pvt_BinarySearchCompKey
#define caldb_pvt_BinarySearchCalPropsKey ovk5_pvt_BinarySearchCalPropsKey
#define caldb_pvt_OutputCompKeyInHex ovk5_pvt_OutputCompKeyInHex
#define caldb_pvt_OutputCalPropsKeyInHex ovk5_pvt_OutputCalPropsKeyInHex
#define caldb_pvt_GetSerializedData ovk5_pvt_GetSerializedData
#define caldb_pvt_StringToId ovk5_pvt_StringToId
#define caldb_pvt_StringToCaltime ovk5_pvt_StringToCaltime
#define caldb_local_SearchCalProps ovk5_local_SearchCalProps
#define caldb_pvt_SearchCalProps ovk5_pvt_SearchCalProps
#define caldb_pvt_StartServerAlarmDispatch ovk5_pvt_StartServerAlarmDispatch
#define caldb_pvt_StopServerAlarmDispatch ovk5_pvt_StopServerAlarmDispatch
#define caldb_pvt_EnsureLangForComp ovk5_pvt_EnsureLangForComp
#define caldb_AlarmDispatchThreadMain ovk5_AlarmDispatchThreadMain
#define caldb_pvt_DispatchAlarm ovk5_pvt_DispatchAlarm
#define caldb_pvt_AlarmDeliveryStatus ovk5_pvt_AlarmDeliveryStatus
#define caldb_pvt_SetAlarmDeliveryStatus ovk5_pvt_SetAlarmDeliveryStatus

// This edition's component write marks the calendar's properties with this bit for a
// write-back when they are released.
#define CALDB_CALPROPS_WRITEBACK 0x40u
// A record a scan hands out is not written back at its release; a query's owner
// compares with case.
#define CALDB_CALPROPS_HANDED_OUT(cal, r) \
  ((cal)->storeflags = static_cast<uint8_t>((cal)->storeflags & ~CALDB_CALPROPS_WRITEBACK))
#define CALDB_OWNER_EQUAL(a, b) (strcmp(a, b) == 0)

// This edition queues e-mail alarms only.
#define CALDB_ALARMS_EMAIL_ONLY 1

// This edition's checkpoint trace lines end without a line feed.
#define CALDB_CHECKPOINT_LINE_END ""

// This edition's version text in its version file.
#define CALDB_VERSION_TEXT "2.0.0" " [BerkeleyDB]"

// The access layer's recurrence helpers and the state of deleted components, compiled
// into this library from core/ac: a series master is read from the recurring file and
// its queries, and a change is compared with it whatever it stands for; attendee
// states are set anew only under an organizer with a calendar id, and a component's
// force-new-reply flag asks its attendees for new replies.
#define PERMIT_MASTER_READ_FLAGS 0x20000u
#define PERMIT_RULES_NEED_WHOLE_SERIES 0
#define PERMIT_ATTENDEE_STATES_NEED_ORGANIZER 1
#define PERMIT_ASKS_NEW_REPLIES(c) ((c)->forcenewreply != 0)

// Component writes and queries: leaving a file's writer monitor notifies it; a write
// whose sequence and last-modified checks both failed gives the last-modified code; the
// direct read of a by-id query reads with the query's options.
#define CALDB_MONITOR_NOTIFY_ON_LEAVE
#define CALDB_VERSIONS_BOTH_FAILED CALDB_ERR_LASTMOD
#define CALDB_DIRECT_READ_OPTIONS(q) ((q)->options)

// The recovery scans: this edition's component-driven entry takes its flags unsigned,
// every pass steps over every unreadable record (bounded), the walk of a calendar's
// components takes a key equal to the last good one as damage, a delete-log pass
// without a cursor fails with 12, and there is no recurring database to scan.
#define caldb_pvt_WriteCalProps ovk5_pvt_WriteCalProps
#define caldb_pvt_RecoverScanComponents ovk5_pvt_RecoverScanComponents
#define caldb_pvt_RecoverScanCalProps ovk5_pvt_RecoverScanCalProps
#define caldb_pvt_RecoverScanComponentsCore ovk5_pvt_RecoverScanComponentsCore
#define caldb_pvt_RecoverScanCalPropsCore ovk5_pvt_RecoverScanCalPropsCore
#define caldb_pvt_RecoverScanDeleteLogCore ovk5_pvt_RecoverScanDeleteLogCore
#define caldb_pvt_RecoverScanGSECore ovk5_pvt_RecoverScanGSECore
#define CALDB_RECOVER_OPTIONS unsigned
#define CALDB_RECOVER_STEPS_OVER_ANY 1
#define CALDB_RECOVER_WALK_TAKES_EQUAL_KEY 0
#define CALDB_RECOVER_DELETELOG_CURSOR_FAILED(rc) CALDB_ERR_NOMEM
#define CALDB_RECOVER_MASTER_PASS 0

// The serialised-data operation: this edition's records and calendars, time taken
// from the clock, decimal arguments taken modulo 2^32, recurrence ids read by scanf, "-"
// between the parts of a component key and a malformed one answered with 0 and nothing, a short
// calendar-properties body answered with 1, a calendar query's text URL-decoded, and a
// delete run in the caller's transaction without writing the body first.
#define CALDB_SDOP_EDITION_HEADER "internal/ovk5_sdop.h"
#define caldb_pvt_SerializeCalProps ovk5_pvt_SerializeCalProps
#define CALDB_SDOP_LIST_BLOCK 16384
#define CALDB_SDOP_SERIALIZE_COMPONENT ovk5_pvt_SerializeComponent
#define CALDB_SDOP_READ_BODY Ovk5RequestBody
#define CALDB_SDOP_CALENDAR ovk5_pvt_CreateCalProps
#define CALDB_SDOP_SERVER_TIME(t) (*(t) = static_cast<int32_t>(time(nullptr)))
#define CALDB_SDOP_DECIMAL_WRAPS 1
#define CALDB_SDOP_KEY_SEPARATOR '-'
#define CALDB_SDOP_SCANF_RIDS 1
#define CALDB_SDOP_BAD_KEY 0
#define CALDB_SDOP_SHORT_CALPROPS 1
#define CALDB_SDOP_DECODES_CALENDAR_QUERY 1
#define CALDB_SDOP_DELETE_IN_CALLER_TXN 1

// Change-notification messages: an alarm's topic never names its action, and a body
// is this edition's component record.
#define CALDB_ENS_ALARM_ACTION 0
#define CALDB_ENS_SERIALIZE_BODY ovk5_pvt_SerializeComponent

#include <db.h>
#include <stdint.h>

struct CALDB_CALPROPS;
struct CALDB_VEVENT;
struct CALDB_COMP_HASH;
struct CALDB_GSE_ENTRY;

// First declarations decide visibility: these keep their names and are exported.
extern "C" {
__attribute__((visibility("default"))) int Uint32Compare(const void* a, const void* b);
__attribute__((visibility("default"))) int EventKeyCompare(DB* db, const DBT* a, const DBT* b);
__attribute__((visibility("default"))) int CalPropsKeyCompare(DB* db, const DBT* a, const DBT* b);
__attribute__((visibility("default"))) int AlarmKeyCompare(DB* db, const DBT* a, const DBT* b);
__attribute__((visibility("default"))) int GseKeyCompare(DB* db, const DBT* a, const DBT* b);
__attribute__((visibility("default"))) int DeleteLogKeyCompare(DB* db, const DBT* a, const DBT* b);
__attribute__((visibility("default"))) extern const char* const asDBFiles[14];
__attribute__((visibility("default"))) void ovk5_pvt_MD5Hash(const char* text, uint8_t out[16]);
__attribute__((visibility("default"))) int ovk5_pvt_IdCompare(const void* a, const void* b);
__attribute__((visibility("default"))) void ovk5_pvt_EventHash(CALDB_CALPROPS* cal,
                                                               CALDB_VEVENT* event,
                                                               CALDB_COMP_HASH* hash);
__attribute__((visibility("default"))) void ovk5_pvt_CompHashCore(CALDB_CALPROPS* cal,
                                                                  const char* uid, int32_t rid,
                                                                  CALDB_COMP_HASH* hash);
__attribute__((visibility("default"))) void ovk5_pvt_CalPropsHash(CALDB_CALPROPS* cal);
__attribute__((visibility("default"))) int ovk5_pvt_SetGseEntryKey(CALDB_GSE_ENTRY* entry);
}
// The recovery scans' switch between the calendar passes stays inside the library.
extern "C" __attribute__((visibility("hidden"))) int iScanCalDone;

#endif
