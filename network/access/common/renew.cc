// Renewal of a session's access store from the user's directory entry.
#include <string.h>

#include <string>

#include "callang.h"
#include "ovk_directory.h"
#include "ovk_loginid.h"
#include "userattr.h"
#include "wireshared.h"

namespace {

// Positions in the result of userattr_get_all.
constexpr int kMail = 1;
constexpr int kPreferredLanguage = 2;
constexpr int kCalendar = 3;
constexpr int kTimezone = 4;
constexpr int kDefaultSet = 5;
constexpr int kFirstDay = 6;
constexpr int kSet = 7;
constexpr int kSubscribed = 8;
constexpr int kFreeBusy = 9;
constexpr int kGivenName = 14;
constexpr int kSurname = 15;
constexpr int kUid = 16;

// All values of the attribute when the result holds one, else NULL.
userattr_multival Values(const userattr_result* result, int index, const char* name,
                         const std::string& user) {
  // The result already tells whether the attribute is present, which spares a directory read for a
  // missing one.
  if (userattr_get_string(result, index) == nullptr) return nullptr;
  userattr_multival multi = nullptr;
  // This reads the directory by user name over the administration pool, even when the caller of
  // renew_session_context supplied the attributes.
  if (userattr_get_multivals(Get_Access_admin_ldpool(), user.c_str(), name, &multi) != 0) {
    userattr_free_multival(multi);
    return nullptr;
  }
  return multi;
}

// The login id of the entry: its uid in the domain of user_id, else user_id.
std::string LoginId(const char* user_id, const char* uid) {
  // A NULL uid falls back to user_id, which must not be NULL here; renew_session_context checks
  // that first.
  if (uid == nullptr) return user_id;
  ovkLoginId given;
  std::string domain;
  if (ovk_loginid_init(&given, user_id, nullptr, nullptr, nullptr) == 0 &&
      ovk_loginid_get_domain(&given) != nullptr)
    domain = ovk_loginid_get_domain(&given);
  // The domain was copied into a std::string above, so it outlasts the cleared id and can go into
  // the second one.
  ovk_loginid_clear(&given);
  ovkLoginId built;
  // The bare uid stands as the result if the id with its domain cannot be built.
  std::string login = uid;
  if (ovk_loginid_init(&built, uid, nullptr, domain.empty() ? nullptr : domain.c_str(),
                       nullptr) == 0 &&
      ovk_loginid_get_loginid(&built) != nullptr)
    login = ovk_loginid_get_loginid(&built);
  ovk_loginid_clear(&built);
  return login;
}

}  // namespace

extern "C" {

void renew_session(session_context* session) {
  if (session == nullptr) return;
  session_user* user = session_get_user_session(session);
  // NULL attributes make the call read the user's entry afresh.
  renew_session_context(session, user->userid, user, nullptr);
}

void renew_session_context(session_context* session, const char* user_id,
                           session_user* user_session, userattr_result* attributes) {
  if (session == nullptr || user_id == nullptr) return;
  auto* store = static_cast<ac_store*>(session_get_data(session));
  if (store == nullptr) return;
  // Holds only a result read here. A result passed in by the caller never enters it, so the
  // userattr_free_all at the end leaves the caller's alone.
  userattr_result* read = nullptr;
  if (attributes == nullptr) {
    if (userattr_get_all(Get_Access_admin_ldpool(), user_id, &read) != 0 || read == nullptr) {
      userattr_free_all(&read);
      return;
    }
    attributes = read;
  }
  const char* calid = userattr_get_string(attributes, kCalendar);
  const char* mail = userattr_get_string(attributes, kMail);
  // The id serves twice: it goes into the store and later selects the language in which the
  // preferences are read.
  int language = cal_i18n_get_sessionlanguageid(userattr_get_string(attributes, kPreferredLanguage));
  const char* given = userattr_get_string(attributes, kGivenName);
  const char* surname = userattr_get_string(attributes, kSurname);
  std::string login = LoginId(user_id, userattr_get_string(attributes, kUid));
  // An entry without a calendar id uses the login id; the pointer leads into login, which lives to
  // the end of the function.
  if (calid == nullptr) calid = login.c_str();

  // The session record's own user id goes before the login id built from the entry. This name
  // supplies the domain and keys the multi-value reads below.
  std::string name = user_session != nullptr && user_session->userid[0] != '\0'
                         ? std::string(user_session->userid)
                         : login;
  std::string domain;
  size_t at = name.find('@');
  if (at != std::string::npos) domain = name.substr(at + 1);

  acstore_renew(login.c_str(), calid, language, mail, given, surname,
                user_session != nullptr ? user_session->adminflag : 0,
                domain.empty() ? nullptr : domain.c_str(), store);

  // Index and attribute name must denote the same attribute: the index only tests for presence,
  // while the name is what gets read.
  userattr_multival subscribed = Values(attributes, kSubscribed, "ovkSubscribed", name);
  userattr_multival sets = Values(attributes, kSet, "ovkSet", name);
  userattr_multival freebusy = Values(attributes, kFreeBusy, "ovkFreeBusy", name);
  acstore_set_uprefs(store, userattr_get_string(attributes, kTimezone),
                     userattr_get_string(attributes, kDefaultSet),
                     userattr_get_string(attributes, kFirstDay), sets, subscribed, freebusy);
  userattr_free_multival(subscribed);
  userattr_free_multival(sets);
  userattr_free_multival(freebusy);

  // Has to come after acstore_renew, since this flag and the preferences below go by the user id
  // now in the store.
  store->siteadminflag = ovk_directory_login_is_site_admin(store->userid);
  if (store->userid != nullptr)
    setup_ac_store_user_appearance_and_settings(store, store->userid, language);
  // Comes last because calid, mail and the names can point into this result.
  userattr_free_all(&read);
}

}  // extern "C"
