// The user-preference commands: get_userprefs, set_userprefs and change_password.
// Preferences are attributes of the user's directory entry, read and changed through
// the user-attribute layer over the administrative pool.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "array.h"
#include "calargs.h"
#include "calescape.h"
#include "callang.h"
#include "calparser_comp.h"
#include "calparser_print.h"
#include "config.h"
#include "internal/verbs.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "ovk_loginid.h"
#include "qzlog.h"
#include "smtp.h"
#include "strarray.h"
#include "userattr.h"
#include "userlookup.h"
#include "uyattrs.h"
#include "wcap_prefs.h"
#include "wireshared.h"

namespace protoverbs {
namespace {

constexpr const char* kPrefPrefix = "X-QDMB-WCAP-PREF";
constexpr const char* kNotAllowed = "change to preference not allowed";
constexpr int kIcal = 3;
constexpr int kXmlFormat = 1;

// Rows of the domain preference table.
constexpr int kAllowModifyUserPreferences = 5;
constexpr int kAllowModifyPassword = 6;
constexpr int kCalmasterCred = 31;
constexpr int kCalmasterUid = 32;

// Index of preferredlanguage in the attribute result of userattr_get_all.
constexpr int kLanguageIndex = 2;

// The attributes a change may name: the user's preferences, and the protected ones
// that check_valid_change lets through when their domain preference allows it.
const char* const kSettable[] = {
    "cn",          "givenname", "mail",          "preferredlanguage", "sn",
    "ovkCalendar", "ovkTimezone", "ovkDefaultSet", "ovkFirstDay",     "ovkSet",
    "ovkSubscribed", "ovkFreeBusy",
};

// Attributes of a user's entry outside the attribute table: never extended preference
// names.
const char* const kEntryOnly[] = {
    "objectClass",       "uid",           "userPassword",          "ovkStatus",
    "inetUserStatus",    "ovkAllowedServiceAccess", "mailAlternateAddress", "ovkPartition",
    "ovkQuota",          "ovkPreferredHost", "ovkAllowRights",      "qzwcalDisallowAccess",
    "qzwcalExtendedUserPrefs", "ovkExtended", "ovkGeo", "ovkExtendedUserPrefs",
};

// Protected attributes and the row of the domain preference that allows changing them;
// ovkCalendar, the default calendar, falls under the row whose configuration key
// names it.
struct Protected {
  const char* name;
  int row;
};
const Protected kProtected[] = {
    {"cn", 11}, {"givenname", 12}, {"mail", 13}, {"preferredlanguage", 14}, {"sn", 15},
    {"qzwccalid", 16}, {"ovkCalendar", 16},
};

char* Dup(const char* text) { return strdup(text); }

const char* OwnUserId(http_request* request) {
  auto* c = request != nullptr ? static_cast<session_context*>(request->session) : nullptr;
  return c != nullptr ? session_get_user_session(c)->userid : nullptr;
}

const char* SessionLanguageText(http_request* request) {
  auto* c = static_cast<session_context*>(request->session);
  return cal_i18n_get_sessionlanguagestring(session_get_user_session(c)->languageid);
}

bool VirtualDomains() {
  return config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0) == 1;
}

// The domain of text parsed as a login id, empty when it has none.
std::string LoginDomain(const char* text) {
  std::string domain;
  ovkLoginId lid;
  memset(&lid, 0, sizeof lid);
  if (text != nullptr && ovk_loginid_init(&lid, text, nullptr, nullptr, nullptr) == 0 &&
      ovk_loginid_get_domain(&lid) != nullptr)
    domain = ovk_loginid_get_domain(&lid);
  ovk_loginid_clear(&lid);
  return domain;
}

// The user's preferredlanguage, "en" when absent or when the entry cannot be read.
std::string TargetLanguage(const char* target) {
  userattr_result* attrs = nullptr;
  std::string language = "en";
  if (userattr_get_all(Get_Access_admin_ldpool(), target, &attrs) == 0 && attrs != nullptr &&
      userattr_attrs_is_there(attrs)) {
    if (const char* l = userattr_get_string(attrs, kLanguageIndex)) language = l;
  } else {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_ACCOUNT,
          "badlogin: ugldap server unavailable or %s user attributes not found", target);
  }
  userattr_free_all(&attrs);
  return language;
}

// The server preferences: every option directly below service.wcap.
void ServerPrefs(http_request* request, int format) {
  int count = 0;
  char** names = nullptr;
  config_get_child(config_getdefaultcache(), "service.wcap", 0, &count, &names);
  if (names != nullptr) serverprefs_to_output(request, names, count, format);
  config_freearray(names);
}

// One value of an entry in the format's escaping.
void PrintValue(protstream* b, int format, const std::string& value) {
  if (format == kIcal) {
    cal_parseutil_print_string_ical(b, value.c_str());
  } else {
    std::string v = value;
    cal_parseutil_ValidateXMLData(v.data());
    cal_parseutil_print_string_xml(b, v.c_str());
  }
}

int UserPrefsReply(http_request* request, ac_store* store, const char* target,
                   const char* message, const char* charset, const char* fmt, int format) {
  protstream* b = request->body;
  if (format == kIcal)
    calparser_ical_header(b);
  else
    calparser_xml_header(b);
  char* error = output_userattrval_array(request, store, target, format);
  if (target == nullptr || wcap_hasAdminGetSetUserPrefPriveledge(store, target))
    ServerPrefs(request, format);
  int number = message != nullptr ? 26 : error != nullptr ? 61 : 0;
  wcap_helper_print_error_msg(b, format == kIcal ? kCalendar : kXml, 0, number);
  if (format == kIcal)
    calparser_ical_tail(b);
  else
    calparser_xml_tail(b);
  print_headers_contentType(request, 200, 0, fmt, charset);
  free(error);
  return 0;
}

// The items of a change list: name and value (empty name: skipped by mkattrchg).
struct Item {
  std::string name;
  std::string value;
};

std::vector<Item> Items(const char* text) {
  std::vector<Item> items;
  std::string rest = text;
  size_t start = 0;
  while (start < rest.size()) {
    size_t colon = rest.find(':', start);
    std::string item = rest.substr(start, colon == std::string::npos ? std::string::npos
                                                                     : colon - start);
    start = colon == std::string::npos ? rest.size() : colon + 1;
    size_t eq = item.find('=');
    if (eq == std::string::npos)
      items.push_back({item, ""});
    else
      items.push_back({item.substr(0, eq), item.substr(eq + 1)});
  }
  return items;
}

// A table attribute may change when it is a preference; any other name is an extended
// preference (a value of ovkExtendedUserPrefs), unless it names an attribute of the entry
// itself, which a client could mistake for the entry's own.
bool Settable(const std::string& name) {
  if (UY_IsStdAttribute(name.c_str())) {
    for (const char* s : kSettable)
      if (strcasecmp(s, name.c_str()) == 0) return true;
    return false;
  }
  const std::string bare = name.substr(0, name.find(';'));
  for (const char* s : kEntryOnly)
    if (strcasecmp(s, bare.c_str()) == 0) return false;
  return true;
}

// A value written into ovkSubscribed or ovkCalendar names a calendar: its id (before
// "$") must be one a calendar could be created with.
bool CalendarValueValid(const std::string& name, std::string value) {
  bool subscribed = strcasecmp(name.c_str(), "ovkSubscribed") == 0;
  if (!subscribed && strcasecmp(name.c_str(), "ovkCalendar") != 0) return true;
  if (value.empty()) return true;
  if (subscribed) replaceHatWithColon(value.data());
  std::string id = subscribed ? value.substr(0, value.find('$')) : value;
  return cal_parseutil_isValidCalid(id.c_str()) == 1;
}

// false when a list names an attribute outside the settable ones, or writes a calendar
// id that could not be created.
bool ListAllowed(const char* text, bool writes) {
  if (text == nullptr) return true;
  for (const Item& item : Items(text)) {
    if (item.name.empty()) continue;
    if (!Settable(item.name)) return false;
    if (writes && !CalendarValueValid(item.name, item.value)) return false;
  }
  return true;
}

bool ListChecked(const char* text, const char* target) {
  if (text == nullptr) return true;
  for (const Item& item : Items(text))
    if (!item.name.empty() && check_valid_change(item.name.c_str(), target)) return false;
  return true;
}

char* SetOp(UYUserAttributes* c, const char* uid, const char* name, const char* value, int) {
  return UYSetUserAttribute(c, uid, name, value);
}
char* AddOp(UYUserAttributes* c, const char* uid, const char* name, const char* value, int) {
  return UYAddUserAttribute(c, uid, name, value);
}

// Applies one argument's list to the context.
char* ApplyList(UYUserAttributes* context, const char* text, wcap_attr_change_fn op, int convert) {
  if (text == nullptr) return nullptr;
  std::string copy = text;
  return mkattrchg(context, copy.data(), op, convert);
}

}  // namespace

// Bind login and credential for reading another user's public attributes with the
// requester's rights: the target domain's calendar administrator, else the site
// administrator. Empty without service.wcap.userprefs.ldapproxyauth.
void ProxyCredentials(const char* target, std::string* uid, std::string* cred) {
  config_cache* cfg = config_getdefaultcache();
  if (!config_get_switch(cfg, "service.wcap.userprefs.ldapproxyauth", 0)) return;
  ovkDirectory* dir = ovk_directory_get_pref_global();
  char* master = ovk_directory_get_domain_pref_string_login(dir, target, kCalmasterUid, nullptr);
  if (master != nullptr && *master != '\0') {
    *uid = master;
    char* c = ovk_directory_get_domain_pref_string_login(dir, target, kCalmasterCred, nullptr);
    if (c != nullptr) *cred = c;
    free(c);
  } else {
    *uid = config_get_string(cfg, "service.siteadmin.userid", "");
    *cred = config_get_string(cfg, "service.siteadmin.cred", "");
  }
  free(master);
}

}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

int wcap_get_userprefs(http_request* request, const char* message, int from_set,
                       const char* fmt_out) {
  ac_store* store = nullptr;
  auto* context = static_cast<session_context*>(request->session);
  wcap_helper_set_acstore(context, request->args, &store);
  const char* userid = Arg(request, "userid");
  const char* fmt = fmt_out;
  if (!from_set) {
    Begin(request, "get_userprefs");
    fmt = FmtOut(request);
  }
  if (fmt == nullptr) fmt = kCalendar;
  if (context == nullptr || store == nullptr) return LoginFailed(request, fmt, nullptr);

  const char* own = session_get_user_session(context)->userid;
  const char* charset = SessionCharset(request);
  std::string target;
  bool has_target = false;
  if (userid != nullptr && bIsMailto(userid)) {
    qzlog(nullptr, QZLOG_DEBUG, "%s: original userid = %s.\n", kWcap, userid);
    char* mail = smtp_FilterAddress(userid);
    qzlog(nullptr, QZLOG_DEBUG, "%s: pMail = %s.\n", kWcap, mail != nullptr ? mail : "NULL");
    array_t* calids = nullptr;
    int is_group = 0;
    int rc = mail != nullptr
                 ? userattr_search_calids_with_mail(mail, own, &calids, nullptr, nullptr, &is_group)
                 : 1;
    if (rc != 0) qzlog(nullptr, QZLOG_ERR, "%s: iRes = %d.\n", kWcap, rc);
    unsigned int n = array_count(calids);
    if (rc == 0 && n > 0 && strarray_elementat(calids, 0) != nullptr) {
      target = strarray_elementat(calids, 0);
      has_target = true;
      if (n == 1)
        qzlog(nullptr, QZLOG_DEBUG, "%s: pMail=%s maps to calid=%s.\n", kWcap, mail,
              target.c_str());
      else
        qzlog(nullptr, QZLOG_WARNING, "%s: pMail=%s maps to *%d* calids, using first value of %s.\n",
              kWcap, mail, static_cast<int>(n), target.c_str());
    }
    strarray_free_and_destroy(&calids);
    free(mail);
    if (!has_target)
      return wcap_helper_print_error_and_headers_only(request, 29, own, charset, fmt);
  } else if (userid != nullptr) {
    target = userid;
    has_target = true;
    if (VirtualDomains()) {
      ovkLoginId lid;
      memset(&lid, 0, sizeof lid);
      if (ovk_loginid_init(&lid, userid, nullptr, nullptr, nullptr) == 0 &&
          ovk_loginid_get_loginid(&lid) != nullptr)
        target = ovk_loginid_get_loginid(&lid);
      ovk_loginid_clear(&lid);
    }
  }
  if (has_target && strcasecmp(target.c_str(), own) == 0) has_target = false;
  const char* t = has_target ? target.c_str() : nullptr;
  if (IsCalendar(fmt))
    return wcap_helper_get_userprefs_in_ical_and_print_headers(request, store, t, message,
                                                               charset, fmt);
  if (IsXml(fmt))
    return wcap_helper_get_userprefs_in_xml_and_print_headers(request, store, t, message, charset,
                                                              fmt);
  print_headers_helper(request, 200, 0, fmt, charset);
  return 0;
}

int wcap_helper_get_userprefs_in_ical_and_print_headers(http_request* request, ac_store* store,
                                                        const char* target, const char* message,
                                                        const char* charset, const char* fmt_out) {
  return UserPrefsReply(request, store, target, message, charset, fmt_out, kIcal);
}

int wcap_helper_get_userprefs_in_xml_and_print_headers(http_request* request, ac_store* store,
                                                       const char* target, const char* message,
                                                       const char* charset, const char* fmt_out) {
  return UserPrefsReply(request, store, target, message, charset, fmt_out, kXmlFormat);
}

char* output_userattrval_array(http_request* request, ac_store* store, const char* target,
                               int format) {
  std::string domain = target != nullptr ? LoginDomain(target) : "";
  const char* own = OwnUserId(request);
  UYUserAttributeValues* result = nullptr;
  char* error = nullptr;
  if (target == nullptr) {
    if (own == nullptr) return nullptr;
    error = UYGetUserAttributeValues(Get_Access_admin_ldpool(), own, &result,
                                     SessionLanguageText(request));
  } else if (wcap_hasAdminGetSetUserPrefPriveledge(store, target)) {
    std::string language = TargetLanguage(target);
    error = UYGetUserAttributeValues(Get_Access_admin_ldpool(), target, &result, language.c_str());
  } else {
    std::string uid, cred;
    ProxyCredentials(target, &uid, &cred);
    error = UYGetOtherUserAttributeValues(Get_Access_admin_ldpool(), target, own,
                                          uid.empty() ? nullptr : uid.c_str(),
                                          uid.empty() ? nullptr : cred.c_str(), &result, nullptr);
  }
  if (error == nullptr && result != nullptr) {
    int counter = 0;
    for (UYAttrValueEntry* e = result->entries; e != nullptr && e->name != nullptr; e++)
      output_userattrval_elem(request, &counter, e, format,
                              domain.empty() ? nullptr : domain.c_str());
  }
  if (result != nullptr) UYFreeUserAttributeValues(result);
  return error;
}

void output_userattrval_elem(http_request* request, int* counter, UYAttrValueEntry* entry,
                             int format, const char* domain) {
  if (request == nullptr || entry == nullptr || entry->name == nullptr) return;
  protstream* b = request->body;
  bool is_uid = strcasecmp(entry->name, "uid") == 0;
  const char* separator = ",";
  if (format == kIcal) {
    if (cal_parseutil_getInteger(Arg(request, "escape"), 0) == 1) separator = "\\,";
    prot_printf(b, "%s-", kPrefPrefix);
    cal_parseutil_print_string_ical(b, entry->name);
    prot_printf(b, ":");
  } else {
    prot_printf(b, "<%s-", kPrefPrefix);
    cal_parseutil_print_string_xml(b, entry->name);
    prot_printf(b, ">\n");
  }
  for (char** v = entry->values; v != nullptr && *v != nullptr; v++) {
    if (v != entry->values) prot_printf(b, "%s", separator);
    std::string value = *v;
    if (is_uid && domain != nullptr) value += std::string("@") + domain;
    PrintValue(b, format, value);
  }
  if (format == kIcal) {
    prot_printf(b, "\n");
  } else {
    prot_printf(b, "\n</%s-", kPrefPrefix);
    cal_parseutil_print_string_xml(b, entry->name);
    prot_printf(b, ">\n");
  }
  if (counter != nullptr) (*counter)++;
}

int wcap_set_userprefs(http_request* request) {
  Begin(request, "set_userprefs");
  const char* fmt = FmtOut(request);
  const char* userid = Arg(request, "userid");
  auto* context = static_cast<session_context*>(request->session);
  ac_store* store = nullptr;
  wcap_helper_set_acstore(context, request->args, &store);
  // The anonymous session is shared by every client without a login: its entry is
  // nobody's to change.
  if (context == nullptr || store == nullptr || context == State().anonymous)
    return LoginFailed(request, fmt, nullptr);
  if (userid != nullptr && !wcap_hasAdminGetSetUserPrefPriveledge(store, userid) &&
      (store->userid == nullptr || strcmp(userid, store->userid) != 0)) {
    qzlog(nullptr, QZLOG_DEBUG,
          "%s: %s: Logged-in user is not allowed to access user-preferences of this user.\n",
          kWcap, "set_userprefs");
    wcap_helper_print_error_and_headers_only(request, 44, "", nullptr, fmt);
    return 0;
  }
  char* message = usradm_setattrs(request, store, userid);
  int rc = wcap_get_userprefs(request, message, 1, fmt);
  free(message);
  return rc;
}

char* usradm_setattrs(http_request* request, ac_store* store, const char* target) {
  if (request == nullptr || request->session == nullptr) return Dup("user not authenticated");
  std::string user;
  std::string language;
  if (store != nullptr && target != nullptr && wcap_hasAdminGetSetUserPrefPriveledge(store, target)) {
    user = target;
    language = TargetLanguage(target);
  } else {
    user = OwnUserId(request);
    language = SessionLanguageText(request);
  }
  const char* add = Arg(request, "add_attrs");
  const char* del = Arg(request, "del_attrs");
  const char* set = Arg(request, "set_attrs");
  int convert = cal_parseutil_getBool(Arg(request, "convertCalid"));

  // Only the preference attributes may change, each with the calendar ids it may hold;
  // the rest of the entry (status, service access, owned calendars, password, object
  // classes) is not the client's to write.
  if (!ListAllowed(add, true) || !ListAllowed(del, false) || !ListAllowed(set, true))
    return Dup(kNotAllowed);

  UYUserAttributes* context = nullptr;
  char* error = UYInitUserAttributes(Get_Access_admin_ldpool(), &context, user.c_str(),
                                     language.c_str());
  if (error == nullptr) error = ApplyList(context, add, AddOp, convert);
  if (error == nullptr) error = ApplyList(context, del, UYDelUserAttribute, convert);
  if (error == nullptr) error = ApplyList(context, set, SetOp, convert);
  if (error == nullptr &&
      (!ListChecked(add, target) || !ListChecked(del, target) || !ListChecked(set, target)))
    error = Dup(kNotAllowed);
  if (error == nullptr) error = UYCommitUserAttributes(Get_Access_admin_ldpool(), &context, user.c_str());
  UYFreeUserAttributes(&context);
  return error;
}

char* mkattrchg(UYUserAttributes* context, char* text, wcap_attr_change_fn operation,
                int convert) {
  char* next = text;
  while (next != nullptr && *next != '\0') {
    char* item = next;
    char* colon = strchr(item, ':');
    if (colon != nullptr) {
      *colon = '\0';
      next = colon + 1;
    } else {
      next = nullptr;
    }
    char* value = strchr(item, '=');
    if (value != nullptr) *value++ = '\0';
    if (*item == '\0') {
      qzlog(nullptr, QZLOG_WARNING, "mkattrchg detects NULL attribute name.");
      continue;
    }
    if (value != nullptr && (strcasecmp(item, "ovkSubscribed") == 0 ||
                             (convert && strcasecmp(item, "ovkSet") == 0)))
      replaceHatWithColon(value);
    if (value != nullptr && *value == '\0') value = nullptr;
    if (char* error = operation(context, nullptr, item, value, 0)) return error;
  }
  return nullptr;
}

void replaceHatWithColon(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; p++)
    if (*p == '^') *p = ':';
}

int check_valid_change(const char* name, const char* login) {
  if (name == nullptr) return 0;
  for (const Protected& p : kProtected) {
    if (strcasecmp(p.name, name) != 0) continue;
    return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                      p.row, 0)
               ? 0
               : 1;
  }
  return 0;
}

int wcap_hasAdminGetSetUserPrefPriveledge(ac_store* store, const char* target) {
  if (store == nullptr) return 0;
  if (store->siteadminflag) return 1;
  if (!store->adminflag) return 0;
  if (VirtualDomains()) {
    if (target != nullptr) {
      std::string domain = LoginDomain(target);
      if (store->domain == nullptr || strcasecmp(domain.c_str(), store->domain) != 0) return 0;
    }
    return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(),
                                                      store->userid, kAllowModifyUserPreferences,
                                                      0);
  }
  return config_get_switch(config_getdefaultcache(),
                           "service.admin.calmaster.wcap.allowgetmodifyuserprefs", 0);
}

int wcap_change_password(http_request* request) {
  Begin(request, "change_password");
  const char* fmt = FmtOut(request);
  if (request->session == nullptr) return LoginFailed(request, fmt, nullptr);
  char* message = change_password_helper(request);
  const char* charset = SessionCharset(request);
  int number = message != nullptr ? 27 : 0;
  if (IsCalendar(fmt)) {
    calparser_ical_header(request->body);
    wcap_helper_print_error_msg(request->body, fmt, 0, number);
    calparser_ical_tail(request->body);
    print_headers_contentType(request, 200, 0, fmt, charset);
  } else if (IsXml(fmt)) {
    calparser_xml_header(request->body);
    wcap_helper_print_error_msg(request->body, fmt, 0, number);
    calparser_xml_tail(request->body);
    print_headers_contentType(request, 200, 0, fmt, charset);
  } else {
    print_headers_helper(request, 200, 0, fmt, charset);
  }
  free(message);
  return 0;
}

char* change_password_helper(http_request* request) {
  const char* user = OwnUserId(request);
  if (user == nullptr) return Dup("user not authenticated");
  if (!ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), user,
                                                  kAllowModifyPassword, 0))
    return Dup("Users are not allowed to change password");
  return UYChangePassword(user, Arg(request, "oldPassword"), Arg(request, "newPassword"));
}

}  // extern "C"
