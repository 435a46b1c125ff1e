// The steps of opening and closing a store's environment that both editions take
// alike; each edition's open keeps its own order, failure handling and files.

#ifndef ZRLEDGER_DBOPEN_PARTS_H
#define ZRLEDGER_DBOPEN_PARTS_H

#include <stdint.h>

#include "caldb.h"
#include "dbenv.h"

namespace zrledger::dbopen {

// The lines an edition's open writes, as its log has them (a log hook may see the
// formats).
struct OpenLines {
  const char* readonly;       // the files open read-only
  const char* waiting_begun;  // %d threads launched, %d running
  const char* waiting_ended;  // %d threads running, at a close
  const char* cld;            // the calendar lookup is initialised
  const char* no_cld;         // it is not
};

// The flags the database files open with (read-only when the store is configured so),
// after Berkeley DB is given the process's allocator; 0 or the mapped failure.
int PrepareOpen(const OpenLines& lines, uint32_t* db_flags);

// Zeroes the counter handles of a record.
void ResetCounters(DB_SUBSYSTEM* r);

// Waits until every launched service thread has begun (one that already ended counts).
void WaitThreadsBegun(DB_SUBSYSTEM* r, const OpenLines& lines);

// Asks the service threads to end and waits until none runs; ResetThreads then
// clears the stop flag and the counts.
void AwaitThreadsEnd(DB_SUBSYSTEM* r, const OpenLines& lines);
void ResetThreads(DB_SUBSYSTEM* r);

bool CreateMonitors(DB_SUBSYSTEM* r);
void DestroyMonitors(DB_SUBSYSTEM* r);

// The calendar lookup and the DWP client when cld (the open asks for them) and the
// store's lookup is not local; then the alarm dispatch type.
void InitLookup(DB_SUBSYSTEM* r, bool cld, const OpenLines& lines);

// The record of home from the registry, with its settings read again: *record (the
// default record when NULL) is set to it, *given keeps what it held; NULL when the
// registry has none.
DB_SUBSYSTEM* TakeRecord(const char* home, DB_SUBSYSTEM*** record, DB_SUBSYSTEM** given);

// Gives back to the registry the record r of an open that failed; the caller's pointer
// holds again what it was given, or NULL where that was r.
void ReleaseFailedOpen(DB_SUBSYSTEM* r, DB_SUBSYSTEM** record, DB_SUBSYSTEM* given);

// Closes the record's environment, if any.
void CloseEnvironment(DB_SUBSYSTEM* r);

}  // namespace zrledger::dbopen

#endif
