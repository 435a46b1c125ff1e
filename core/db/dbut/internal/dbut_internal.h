// Helpers shared by the files of libstoretools; not exported.
#pragma once

#include <db.h>
#include <stdint.h>

#include <string>

#include "dbut.h"

namespace dbut {

// The lines of the open-error report for an old on-disk version or a version-file
// mismatch (NULL-terminated), or NULL for any other result.
const char* const* OpenErrorLines(int result);

// The open-error report of an open that returned result; ends the process.
[[noreturn]] void OpenError(dbut_handle* handle, int result);

// The store's environment record begins with its Berkeley DB environment handle.
struct StoreRecordHead {
  DB_ENV* pEnv;
};
DB_ENV* EnvOf(void* record);

// Berkeley DB's recovery of a calendar environment in home, left closed: normal, or
// catastrophic (every log file from the first) when fatal. 0 or Berkeley DB's result.
int RecoverEnvironment(const std::string& home, bool fatal);

// a + "/" + b.
std::string Join(const std::string& a, const std::string& b);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// Whether name begins with prefix, without regard to case.
bool HasPrefix(const char* name, const char* prefix);

// The time as "(%Y%m%dT%H%M%SZ) [%d-%b-%y %I:%M%p GMT]" in UTC; empty for 0.
std::string GmtText(int32_t t);

// A line to the service log at level Notice, facility General.
void Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Default directories of the database kinds.
std::string CalendarHome();
std::string HttpSessionDir();
std::string AdminSessionDir();
std::string CacheHome();
constexpr const char* kCounterDir = "counter";
bool AdminPortEnabled(int default_value);

// The data files of the calendar database that the file checks want.
extern const char* const kCalCheckFiles[9];

}  // namespace dbut
