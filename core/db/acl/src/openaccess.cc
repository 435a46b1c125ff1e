// Opening a calendar: its properties are read through the calendar-database layer and
// the caller's rights checked against them.
#include <stddef.h>

#include "calacl.h"
#include "caldb.h"
#include "calversion.h"
#include "grantlist.h"
#include "qzlog.h"

namespace {

constexpr int kNoPlace = 52;

// Reads and checks; remote keeps remote-access read errors instead of giving 53.
int OpenAndCheck(void* db, const char* calid, const char* login, const array_t* extra,
                 uint32_t rights, int scope, int admin_check, CALDB_CALPROPS** out, bool remote) {
  // Has to come first, because the next statement writes through out.
  if (out == nullptr) return kNoPlace;
  *out = nullptr;
  if (calid == nullptr) return ACL_ACCESS_NOCALPROPS;
  CALDB_CALPROPS* props = nullptr;
  int rc = caldb_ReadCalProps(db, calid, &props);
  // A read that reports success but yields no properties is also a failure; rc is then 0 and the
  // answer is 53.
  if (rc != 0 || props == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: call to caldb_ReadCalProps() returned %d for calid %s.", "acl",
          rc, calid);
    // Properties delivered along with an error code are released here, as the caller never sees
    // them.
    if (props != nullptr) caldb_FreeCalProps(&props);
    // With remote set, 11004 goes back to the caller unchanged while 10005 becomes 53. Without it
    // both become 53.
    if (remote && rc != 0 && cal_checkErrorRange(1, rc)) {
      qzlog(nullptr, QZLOG_ERR, "%s: call to cal_checkErrorRange() returned %d.", "acl", rc);
      return rc;
    }
    return ACL_ACCESS_NOCALPROPS;
  }
  // The calendar must be read first, since the check works on its properties. They are handed to
  // *out only once access is granted; on refusal they are freed here and *out keeps its null.
  rc = acl_checkaccess(props, login, extra, rights, scope, admin_check);
  if (rc != ACL_ACCESS_GRANTED) {
    caldb_FreeCalProps(&props);
    return rc;
  }
  *out = props;
  return 0;
}

// Turns a command number into rights and a scope and then takes the common path. The values start
// as no rights and both scopes, and acl_misc_get_flags gets their addresses to set them.
int ByCommand(void* db, const char* calid, const char* login, const array_t* extra, int command,
              int admin_check, CALDB_CALPROPS** out, bool remote) {
  uint32_t rights = 0;
  int scope = ACL_SCOPE_BOTH;
  acl_misc_get_flags(command, &rights, &scope);
  return OpenAndCheck(db, calid, login, extra, rights, scope, admin_check, out, remote);
}

}  // namespace

extern "C" {

OVK_EXPORT int acl_openCalendar_and_checkaccess(void* db, const char* calid, const char* login,
                                                const array_t* extra, uint32_t rights, int scope,
                                                int admin_check, CALDB_CALPROPS** out) {
  // The caller supplies rights and scope directly, and remote-access errors pass through.
  return OpenAndCheck(db, calid, login, extra, rights, scope, admin_check, out, true);
}

OVK_EXPORT int acl_openCalendar_and_checkaccess_command(void* db, const char* calid,
                                                        const char* login, const array_t* extra,
                                                        int command, int admin_check,
                                                        CALDB_CALPROPS** out) {
  return ByCommand(db, calid, login, extra, command, admin_check, out, true);
}

OVK_EXPORT int acl_openCalendar_and_checkaccess_store_method_command(
    void* db, const char* calid, const char* login, const array_t* extra, uint32_t /*method*/,
    int admin_check, CALDB_CALPROPS** out, int /*owner_flag*/) {
  // The command is fixed at 1 and remote is false, so a caller of this variant cannot tell a
  // remote failure from a missing calendar.
  return ByCommand(db, calid, login, extra, 1, admin_check, out, false);
}

OVK_EXPORT int acl_openCalendar_and_checkaccess_delete_method_command(
    void* db, const char* calid, const char* login, const array_t* extra, int admin_check,
    CALDB_CALPROPS** out) {
  // Differs from the store variant only in the command, 2, and so in the rights that are asked
  // for.
  return ByCommand(db, calid, login, extra, 2, admin_check, out, false);
}

}  // extern "C"
