// Calendars of directory users who have not signed in yet, made when the scheduling
// engine first delivers to them: the calendar, its defaults and the user's directory
// entries are those the first sign-in makes, so that the invitation waits in it.
#include <string.h>

#include <mutex>
#include <string>

#include "acstore.h"
#include "convene.h"
#include "dirsup.h"
#include "internal/overseer.h"
#include "overseerd.h"
#include "qzlog.h"
#include "userattr.h"
#include "visitstate.h"
#include "wcap.h"
#include "wireshared.h"

namespace {

using overseerd::admin_ldpool;

// The directory pool the first sign-in's code reads and writes through: overseerd's
// administration pool, connected on first use.
bool DirectoryReady() {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (admin_ldpool == nullptr && Admin_LdPool_Init() != 0) return false;
  if (Get_Access_admin_ldpool() == nullptr) Access_set_ldpool(nullptr, admin_ldpool);
  core_dirsup_set_ldpool(nullptr, admin_ldpool);
  return true;
}

}  // namespace

extern "C" int overseerd_make_user_calendar(const char* calid) {
  // Only a user's own calendar, named by his login, is made for him.
  if (calid == nullptr || *calid == '\0' || strchr(calid, ':') != nullptr ||
      strpbrk(calid, "()*\\") != nullptr || !DirectoryReady())
    return -1;
  userattr_result* attrs = nullptr;
  if (userattr_get_all(overseerd::admin_ldpool, calid, &attrs) != 0 || attrs == nullptr ||
      !userattr_attrs_is_there(attrs)) {
    userattr_free_all(&attrs);
    return -1;
  }
  int error = 0;
  session_context* context = create_new_session_context(calid, nullptr, attrs, &error);
  userattr_free_all(&attrs);
  if (context == nullptr) return -1;
  auto* store = static_cast<ac_store*>(session_get_data(context));
  int rc = -1;
  if (store != nullptr && store->defaultcalid != nullptr && store->userid != nullptr &&
      strcmp(store->defaultcalid, calid) == 0) {
    rc = session_get_calprops(store, store->userid, store->languageid);
    qzlog(nullptr, rc == 0 ? QZLOG_NOTICE : QZLOG_ERR,
          rc == 0 ? "calendar %s made for the invitations of a user who has not signed in yet"
                  : "calendar %s of a user who has not signed in yet could not be made",
          calid);
  }
  acstore_delete(store);
  session_set_data(context, nullptr);
  session_context_free(context);
  return rc;
}
