// Session contexts of logged-in users: the user session record and the access store
// that every calendar operation is checked through; the default calendar's properties,
// created on first login when autoprovisioning allows it.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "ac_calprops.h"
#include "acstore.h"
#include "calargs.h"
#include "caldb.h"
#include "calfile.h"
#include "calversion.h"
#include "callang.h"
#include "config.h"
#include "dirsup.h"
#include "internal/verbs.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "ovk_loginid.h"
#include "qzlog.h"
#include "userattr.h"
#include "wcap.h"
#include "wireshared.h"

namespace protoverbs {
namespace {

// Indexes of userattr_get_all's result.
enum {
  kMail = 1, kLanguage = 2, kCalendarAttr = 3, kTimezone = 4, kDefaultSet = 5, kFirstDay = 6,
  kSet = 7, kSubscribed = 8, kFreeBusy = 9, kGivenName = 14, kSurname = 15, kUid = 16,
};
// Rows of the domain preference table.
constexpr int kCreateLowercase = 25;
constexpr int kCalmasterUid = 32;

// A list attribute: from the result, else every value read from the directory.
userattr_multival List(const userattr_result* attrs, int index, const char* name,
                       const char* lookup) {
  userattr_multival multi = nullptr;
  if (userattr_get_stringlist(attrs, index, &multi) == 0) return multi;
  multi = nullptr;
  if (userattr_get_multivals(Get_Access_admin_ldpool(), lookup, name, &multi) != 0) multi = nullptr;
  return multi;
}

bool SameAnyCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

}  // namespace
}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

session_context* create_new_session_context(const char* login_id, session_user* user_session,
                                            userattr_result* attributes, int* error) {
  if (error != nullptr) *error = 0;
  session_context* c = session_context_new(nullptr);
  if (c == nullptr) return nullptr;
  int rc = setup_new_session_context(c, login_id, user_session, attributes);
  if (rc != 0) {
    if (error != nullptr) *error = rc;
    acstore_delete(static_cast<ac_store*>(session_get_data(c)));
    session_context_free(c);
    return nullptr;
  }
  return c;
}

int setup_new_session_context(session_context* context, const char* user_id,
                              session_user* user_session, userattr_result* attributes) {
  if (context == nullptr || user_id == nullptr) return -1;
  userattr_result* read = nullptr;
  userattr_result* attrs = attributes;
  if (attrs == nullptr) {
    int rc = userattr_get_all(Get_Access_admin_ldpool(), user_id, &read);
    if (rc != 0 || read == nullptr || !userattr_attrs_is_there(read)) {
      qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_ACCOUNT,
            "badlogin: ugldap server unavailable or %s user attributes not found", user_id);
      userattr_free_all(&read);
      return rc;
    }
    attrs = read;
  }
  const char* defcal = userattr_get_string(attrs, kCalendarAttr);
  const char* mail = userattr_get_string(attrs, kMail);
  int language = cal_i18n_get_sessionlanguageid(userattr_get_string(attrs, kLanguage));
  const char* given = userattr_get_string(attrs, kGivenName);
  const char* surname = userattr_get_string(attrs, kSurname);
  const char* uid = userattr_get_string(attrs, kUid);

  std::string login = user_id;
  if (uid != nullptr) {
    login = uid;
    ovkLoginId parsed;
    memset(&parsed, 0, sizeof parsed);
    if (ovk_loginid_init(&parsed, user_id, nullptr, nullptr, nullptr) == 0) {
      ovkLoginId full;
      memset(&full, 0, sizeof full);
      if (ovk_loginid_init(&full, uid, nullptr, ovk_loginid_get_domain(&parsed), nullptr) == 0 &&
          ovk_loginid_get_loginid(&full) != nullptr)
        login = ovk_loginid_get_loginid(&full);
      ovk_loginid_clear(&full);
    }
    ovk_loginid_clear(&parsed);
  }
  std::string calid = defcal != nullptr && *defcal != '\0' ? defcal : login;
  int admin = 0;
  std::string lookup = login;
  if (user_session != nullptr) {
    admin = user_session->adminflag;
    lookup = user_session->userid;
  }
  std::string domain;
  size_t at = login.find('@');
  if (at != std::string::npos) domain = login.substr(at + 1);

  ac_store* store = acstore_new(login.c_str(), calid.c_str(), language, mail, given, surname,
                                admin, domain.empty() ? nullptr : domain.c_str());
  if (store == nullptr) {
    userattr_free_all(&read);
    return -1;
  }
  userattr_multival subscribed = List(attrs, kSubscribed, "ovkSubscribed", lookup.c_str());
  userattr_multival sets = List(attrs, kSet, "ovkSet", lookup.c_str());
  userattr_multival freebusy = List(attrs, kFreeBusy, "ovkFreeBusy", lookup.c_str());
  acstore_set_uprefs(store, userattr_get_string(attrs, kTimezone),
                     userattr_get_string(attrs, kDefaultSet), userattr_get_string(attrs, kFirstDay),
                     sets, subscribed, freebusy);
  userattr_free_multival(subscribed);
  userattr_free_multival(sets);
  userattr_free_multival(freebusy);

  session_set_data(context, store);
  if (user_session != nullptr) session_set_user_session(context, user_session);

  ovkDirectory* dir = ovk_directory_get_pref_global();
  char* calmaster =
      ovk_directory_get_domain_pref_string_login(dir, login.c_str(), kCalmasterUid, nullptr);
  const char* siteadmin =
      config_get_string(config_getdefaultcache(), "service.siteadmin.userid", nullptr);
  store->adminflag = SameAnyCase(login.c_str(), calmaster) ? 1 : 0;
  store->siteadminflag = SameAnyCase(login.c_str(), siteadmin) ? 1 : 0;
  free(calmaster);

  setup_ac_store_user_appearance_and_settings(store, login.c_str(), language);
  int rc = caldb_ReadCalProps(nullptr, store->defaultcalid, &store->calprops);
  userattr_free_all(&read);
  return cal_checkErrorRange(1, rc) ? rc : 0;
}

int configure_user_context_in_session_context(session_context* context, const char* login_id,
                                              const char* language, userattr_result* attributes,
                                              uint32_t client_address) {
  if (context == nullptr) return 0;
  session_user* user = session_get_user_session(context);
  if (login_id != nullptr) user->adminflag = ovk_directory_login_is_administrator(login_id);
  const char* lang = language;
  if (lang == nullptr && attributes != nullptr) lang = userattr_get_string(attributes, kLanguage);
  user->languageid = cal_i18n_get_sessionlanguageid(lang);
  user->logintime = user->lasttime = time(nullptr);
  user->ipaddr = client_address;
  snprintf(user->userid, sizeof user->userid, "%s", login_id != nullptr ? login_id : "");
  return 0;
}

int session_get_calprops(ac_store* store, const char* login_id, int language_id) {
  if (store == nullptr || store->defaultcalid == nullptr) return -1;
  if (store->calprops != nullptr) return 0;
  config_cache* cfg = config_getdefaultcache();
  bool vdomains = config_get_switch(cfg, "service.virtualdomain.support", 0) == 1;
  std::string local = store->defaultcalid;
  if (vdomains) {
    ovkCalid id;
    memset(&id, 0, sizeof id);
    if (ovkCalid_init(&id, store->defaultcalid) == 0 && ovkCalid_get_localName(&id) != nullptr)
      local = ovkCalid_get_localName(&id);
    ovkCalid_clear(&id);
  }
  bool anonymous = strcasecmp(local.c_str(), ANONYMOUS) == 0;
  ovkDirectory* dir = ovk_directory_get_pref_global();
  if (!config_get_switch(cfg, "local.autoprovision", 1)) {
    if (!anonymous) return -1;
  } else if (!anonymous && vdomains &&
             !ovk_directory_domainIsCalendarEnabled(dir, login_id, nullptr)) {
    return -1;
  }
  std::string calid = store->defaultcalid[0] != '\0' ? store->defaultcalid
                                                     : (login_id != nullptr ? login_id : "");
  if (ovk_directory_get_domain_pref_switch_login(dir, login_id, kCreateLowercase, 0))
    for (char& ch : calid) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  if (caldb_ReadCalProps(nullptr, calid.c_str(), &store->calprops) == 0) return 0;
  store->calprops = nullptr;

  CALDB_CALPROPS* props = nullptr;
  if (caldb_NewCalProps(nullptr, calid.c_str(), &props) != 0 || props == nullptr) return -1;
  store->calprops = props;
  if (ac_setup_default_calprops_values(props, login_id, store) != 0) return -1;
  if (config_get_switch(cfg, "service.wcap.login.calendar.publicread", 0))
    props->access = (props->access & 0x0FFFFFFFu) | (1u << 28);
  if ((props->name == nullptr || props->name[0] == '\0') &&
      (store->givenname != nullptr || store->surname != nullptr)) {
    std::string name = store->givenname != nullptr && store->surname != nullptr
                           ? std::string(store->givenname) + " " + store->surname
                           : std::string(store->givenname != nullptr ? store->givenname
                                                                     : store->surname);
    free(props->name);
    props->name = strdup(name.c_str());
    if (props->name == nullptr) return -1;
  }
  if (caldb_WriteCalProps(nullptr, props, 0) != 0) return -1;
  const char* name = props->name != nullptr ? props->name : "";
  if (subscribeCalendar(calid.c_str(), name, language_id, login_id) != 0) return -1;
  if (AddCalendarToOwnerList(calid.c_str(), name, language_id, login_id) != 0) return -1;
  if (!anonymous && setDefaultCalendar(calid.c_str(), language_id, login_id) != 0) return -1;
  if (store->defaultcalid == nullptr) store->defaultcalid = strdup(calid.c_str());
  if (store->uprefs != nullptr) {
    char** fresh = static_cast<char**>(calloc(2, sizeof(char*)));
    if (fresh == nullptr) return -1;
    fresh[0] = strdup(calid.c_str());
    char** old = store->uprefs->subscribed;
    store->uprefs->subscribed = fresh;
    if (old != nullptr) {
      for (char** p = old; *p != nullptr; p++) free(*p);
      free(old);
    }
  }
  return 0;
}

void wcap_helper_set_acstore(session_context* context, char**, ac_store** store) {
  if (store == nullptr) return;
  *store = context != nullptr ? static_cast<ac_store*>(session_get_data(context)) : nullptr;
}

int wcap_helper_deleteUserAttachmentDirectory(session_context* context, const char* base) {
  if (base == nullptr) return 0;
  char hidden[SESSION_HIDDEN_ID_SIZE];
  std::string path = std::string(base) + "/attachments/" +
                     (context != nullptr ? session_hide(context, hidden) : "anonymous");
  return wcap_helper_deleteDirectory(path.c_str());
}

int wcap_helper_deleteDirectory(const char* path) {
  if (path == nullptr) return 0;
  if (DIR* d = opendir(path)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') calfile_DeleteSourceFile(e->d_name, path);
    closedir(d);
  }
  rmdir(path);
  return 0;
}

}  // extern "C"
