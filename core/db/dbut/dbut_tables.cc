// The name tables of the dumps and listings, and the file-name lists of the
// database kinds.

#include "dbut.h"
#include "dbutfiles.h"
#include "internal/dbut_internal.h"

extern "C" {

// Thirteen names and two fillers, with no null at the end, so a walk must stop at 15. A const
// array at this scope is local to its source even inside extern "C", unless an included header
// declares it extern.
const char* const stCompType[15] = {
    "CALDB_COMP_EVENT",           "CALDB_COMP_TODO",           "CALDB_COMP_JOURNAL",
    "CALDB_COMP_ALARM_EVENT",     "CALDB_COMP_ALARM_TODO",     "CALDB_COMP_FREEBUSY",
    "CALDB_COMP_TIMEZONE",        "CALDB_COMP_GSE",            "CALDB_COMP_COMPONENT",
    "CALDB_COMP_BUSY",            "CALDB_COMP_RECURRING_EVENT", "CALDB_COMP_RECURRING_TODO",
    "CALDB_COMP_DELETELOG",       "Unknown",                   "Unknown"};

// The first eight names of stCompType in the same order, but closed by a null; a change to one
// table's order has to be made in both.
const char* const gasComponents[9] = {
    "CALDB_COMP_EVENT",       "CALDB_COMP_TODO",       "CALDB_COMP_JOURNAL",
    "CALDB_COMP_ALARM_EVENT", "CALDB_COMP_ALARM_TODO", "CALDB_COMP_FREEBUSY",
    "CALDB_COMP_TIMEZONE",    "CALDB_COMP_GSE",        nullptr};

// Ten names, then fillers at indexes 10 to 13, so that an index in that gap still gives text; the
// null is at 14.
const char* const gasDBTypes[15] = {"CALDB_TYPE_EVENT_DATABASE",
                                               "CALDB_TYPE_TODO_DATABASE",
                                               "CALDB_TYPE_CALPROPS_DATABASE",
                                               "CALDB_TYPE_ALARM_DATABASE",
                                               "CALDB_TYPE_CONFIG_DATABASE",
                                               "CALDB_TYPE_GSE_DATABASE",
                                               "CALDB_TYPE_GSEEXTRA_DATABASE",
                                               "CALDB_TYPE_EXTERNAL_DATABASE",
                                               "CALDB_TYPE_RECURRING_EVENT_DATABASE",
                                               "CALDB_TYPE_RECURRING_TODO_DATABASE",
                                               "UNKNOWN_DATABASE",
                                               "UNKNOWN_DATABASE",
                                               "UNKNOWN_DATABASE",
                                               "UNKNOWN_DATABASE",
                                               nullptr};

// Index 0 is the unknown status, so the real ones start at 1: ACCEPTED is 2 and COMPLETED is 6.
const char* const gasPartStat[8] = {"(UNKNOWN)", "NEEDS-ACTION", "ACCEPTED",
                                               "DECLINED",  "TENTATIVE",    "DELEGATED",
                                               "COMPLETED", nullptr};

// Seven states and three fillers for indexes 7 to 9. No null closes it.
const char* const stAttStatTable[10] = {
    "NOT_SENT",      "SEND_RETRY", "SENT_SUCCEEDED", "SENT_FAILED", "CANCEL_SUCCEEDED",
    "CANCEL_FAILED", "RETRY_EXPIRED", "Unknown",     "Unknown",     "Unknown"};

// Has no null at its end, unlike gasPartStat, so a loop over it must stop by its size.
const char* const gtasCalAccess[6] = {"private", "public",  "domain",
                                                 "control", "primary", ""};

// Names go by code, not by position, and each code is a single bit. The codes overlap those of
// stCompStateState: 4 is REPLY here and NEEDSNOACTION there, so a code means nothing without its
// table.
const dbut_codename stCompStateMethod[6] = {{1, "PUBLISH"}, {2, "REQUEST"},
                                                       {4, "REPLY"},   {8, "CANCEL"},
                                                       {16, "REFRESH"}, {32, "REMOVE"}};

// Not in numeric order, as 512 stands before 32, and 128 has no entry; a search has to go through
// the pairs one by one.
const dbut_codename stCompStateState[9] = {
    {1, "PENDING"},       {2, "COMPLETED"},  {4, "NEEDSNOACTION"},
    {8, "NEEDSACTION"},   {16, "WAITFORREPLY"}, {512, "DELEGATED"},
    {32, "ACCEPTED"},     {64, "DECLINED"},  {256, "TENTATIVE"}};

// Seven data files, the configuration file, then Berkeley DB's region files, closed by a null.
const char* const calDBFiles[14] = {
    "ovk50events.db", "ovk50todos.db",   "ovk50calprops.db", "ovk50journals.db",
    "ovk50gse.db",    "ovk50deletelog.db", "ovk50alarms.db",  "ovk50caldb.conf",
    "__db.001",       "__db.002",        "__db.003",         "__db.004",
    "__db.005",       nullptr};

// The six databases must stay in front: dbut_check_and_upgrade_db passes a count of 6, which stops
// before the configuration file and the shared regions. A database put after them would not be
// upgraded.
const char* const oldcalDBFiles[12] = {
    "ovk50events.db",  "ovk50todos.db",   "ovk50calprops.db", "ovk50journals.db",
    "ovk50gse.db",     "ovk50alarms.db",  "ovk50caldb.conf",  "__db_lock.share",
    "__db_log.share",  "__db_mpool.share", "__db_txn.share",  nullptr};

// The database stays first because the upgrade passes a count of 1, leaving out the region files.
const char* const sessionDBFiles[7] = {"session.db", "__db.001", "__db.002",
                                                  "__db.003",   "__db.004", "__db.005",
                                                  nullptr};

// Same layout as sessionDBFiles, and the same count of 1 in the upgrade.
const char* const cacheDBFiles[7] = {"cldcache.db", "__db.001", "__db.002",
                                                "__db.003",    "__db.004", "__db.005",
                                                nullptr};

// The same four region names also stand at the end of oldcalDBFiles.
const char* const db26ShareFiles[5] = {"__db_lock.share", "__db_log.share",
                                                  "__db_mpool.share", "__db_txn.share",
                                                  nullptr};

const char* const statsCounterFiles[2] = {"counter", nullptr};

// The start of a name rather than a whole one: Berkeley DB numbers its logs, as in log.0000000001.
const char* const LogFiles[2] = {"log.", nullptr};
const char* const calLogFiles[2] = {"log.", nullptr};
const char* const sessionLogFiles[2] = {"log.", nullptr};
const char* const cacheLogFiles[2] = {"log.", nullptr};
// The dot keeps this prefix from matching the plain counter file of statsCounterFiles.
const char* const statsLogFiles[2] = {"counter.", nullptr};

}  // extern "C"

namespace dbut {

// The seven data files of calDBFiles and the recurring-components file, which the
// store opens with them.
const char* const kCalCheckFiles[9] = {
    "ovk50events.db", "ovk50todos.db",     "ovk50calprops.db", "ovk50journals.db",
    "ovk50gse.db",    "ovk50deletelog.db", "ovk50alarms.db",   "ovk50recurring.db",
    nullptr};

}  // namespace dbut
