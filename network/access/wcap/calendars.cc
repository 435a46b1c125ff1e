// The calendar management commands: create and delete calendars, subscribe and
// unsubscribe, and list a user's owned or subscribed calendars. The access layer
// creates and deletes; these handlers keep the calendar lists of the user's entry.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "ac.h"
#include "ac_calendar.h"
#include "array.h"
#include "busytime.h"
#include "calargs.h"
#include "caldb.h"
#include "calemitter.h"
#include "calerr.h"
#include "callang.h"
#include "calstore.h"
#include "compcmp.h"
#include "config.h"
#include "internal/verbs.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "qzlog.h"
#include "strarray.h"
#include "userattr.h"
#include "uyattrs.h"
#include "uyvalues.h"
#include "wcap.h"
#include "wcap_prefs.h"
#include "wireshared.h"

namespace protoverbs {
namespace {

// Attribute that wcap_createcalendar adds a value to and that wcap_list_calendars reads when its
// list argument is 0.
constexpr const char* kOwned = "ovkCalendarOwned";
// Attribute that wcap_setSubscribed changes and wcap_list_calendars reads for any other list
// argument. Its values have the form that ListValue builds.
constexpr const char* kSubscribed = "ovkSubscribed";
// Rows of the domain preference table.

const char* UserName(const SessionValues& sv) {
  // Null without a session context, so callers must be ready for a missing name.
  return sv.context != nullptr ? session_get_user_session(sv.context)->userid : nullptr;
}

// The error of a list command before it looks at its arguments: 1 without a login or
// store, 75 for the anonymous user, else 0.
int ListSessionError(const SessionValues& sv, const char* user) {
  // Has to come first in the list commands: ForeignUser reads sv.store and the subscribe path
  // reads sv.context without testing them again.
  if (sv.context == nullptr || sv.store == nullptr) return 1;
  if (user != nullptr && strcmp(user, ANONYMOUS) == 0) return 75;
  return 0;
}

// True when userid names a user other than the logged-in one, for whom the session may
// not read or write preferences.
bool ForeignUser(const SessionValues& sv, const char* userid) {
  // Needs a store. A null userid means the session's own user and is never foreign. If the store
  // has no user name, a named user counts as foreign unless the preference privilege covers that
  // user.
  return userid != nullptr &&
         (sv.store->userid == nullptr || strcmp(userid, sv.store->userid) != 0) &&
         !wcap_hasAdminGetSetUserPrefPriveledge(sv.store, userid);
}

// The reply of subscribe, unsubscribe, list and list_subscribed: one error record as the
// earlier-error list, with the calendar list as miscellaneous information.
void ListReply(http_request* request, const SessionValues& sv, const char* fmt,
               const char* calid, int error, cal_miscinfo* misc) {
  // The error travels twice, in this record and as an argument of the reply format. A record is
  // made for error 0 too, and a null calid is reported as an empty text. The list owns the record
  // and frees it at the end.
  array_t* errors = array_new();
  if (ac_err* e = ac_err_new(calid != nullptr ? calid : "", error, 1, 0, 0, 6, 0, 0, 0, nullptr))
    array_append(errors, e);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 1, sv.store, nullptr, 0, 0, sv.id, getSecurityValue(request),
                        0, 0, "", error, 1, sv.store == nullptr ? 1 : 0, 4, 1, 1, 0, 0, 0, nullptr,
                        0, 0, 0, 2, 0);
  int rc = 0;
  cal_emit_Translate(nullptr, nullptr, errors, &format, nullptr, request->body, &rc, fmt, misc);
  print_headers_contentType(request, 200, 0, fmt, sv.charset);
  ac_err_FreeList(&errors);
}

// Removes from the context every value of attribute that belongs to the calendar of
// prefix (its id and the dollar sign). false when the context refuses.
bool RemoveCalendar(UYUserAttributes* handle, const char* user, const char* attribute,
                    const std::string& prefix) {
  // Counts the matches first, so that the walk over mod_values is finished before the removals
  // change the attribute; one removal is then asked for per match. The dollar sign in the prefix
  // ends the id: "bob$" matches "bob$Work" but not "bobby$Home". A missing attribute or no match
  // is a success with nothing to do.
  LDAPMod* mod = UY_FindMod(handle->mods, attribute);
  int matches = 0;
  for (char** v = mod != nullptr ? mod->mod_values : nullptr; v != nullptr && *v != nullptr; v++)
    if (strncmp(*v, prefix.c_str(), prefix.size()) == 0) matches++;
  for (int i = 0; i < matches; i++) {
    // A failure returns a message that is owned here. Removals already made stay in the context,
    // which does no harm as long as the caller skips the commit after false.
    char* err = userattr_remove_by_string(handle, user, attribute, prefix.c_str(),
                                          static_cast<int>(prefix.size()));
    if (err != nullptr) {
      free(err);
      return false;
    }
  }
  return true;
}

// A calendar's list value: "<id>$<name>", or "<id>$" without a name.
std::string ListValue(const char* calid, const char* name) {
  // With a null name the result, such as "bob$", doubles as the prefix that RemoveCalendar
  // searches for.
  return std::string(calid) + "$" + (name != nullptr ? name : "");
}

}  // namespace
}  // namespace protoverbs

using namespace protoverbs;

extern "C" {

// Creates the calendar through the access layer, then records it in the owner's directory entry,
// then answers with the properties of the new calendar. The directory step does not influence the
// reply: its messages are freed and the calendar already exists by then.
int wcap_createcalendar(http_request* request) {
  Begin(request, "createcalendar");
  int set_calprops = cal_parseutil_getBool(Arg(request, "set_calprops"));
  const char* fmt = FmtOut(request);
  const char* tzid = Arg(request, "tzid");
  const char* tzidout = Arg(request, "tzidout");
  const char* calid = Arg(request, "calid");
  const char* name = Arg(request, "name");
  SessionValues sv = Session(request);
  int secure = getSecurityValue(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);
  std::string target = calstore_get_target_calid_to_emit(sv.store, nullptr);

  char* new_calid = nullptr;
  ac_err* error = nullptr;
  // Passes the whole argument list on, since with set_calprops the same request also carries the
  // first properties. new_calid and error are owned here afterwards.
  int result = ac_createcalendar(calid, sv.store, request->args,
                                 set_calprops ? "CreateCalendar_and_SetCalProps" : "CreateCalendar",
                                 set_calprops, &new_calid, &error);
  array_t* errors = array_new();
  if (error != nullptr) array_append(errors, error);

  const char* user = UserName(sv);
  // The entry is touched only after a successful creation with a valid id and a known user, and
  // not when the configuration keeps created calendars in the database only.
  if (result == 0 && new_calid != nullptr && user != nullptr &&
      cal_parseutil_isValidCalid(new_calid) &&
      !config_get_switch(config_getdefaultcache(), "service.wcap.createcalendars.dbonly", 0)) {
    // The name goes into the value only when the request also sets properties; otherwise the value
    // ends at the dollar sign.
    std::string value = ListValue(new_calid, set_calprops ? name : nullptr);
    UYUserAttributes* handle = nullptr;
    // A null return means success here, so the commit runs only for a value that was really added.
    if (UYAddUserAttribute_addOnly(&handle, user, kOwned, value.c_str()) == nullptr) {
      char* err = UYCommitUserAttributes_dnOnly(Get_Access_admin_ldpool(), &handle, user);
      free(err);
    }
    UYFreeUserAttributes(&handle);
  }

  // Stays null when nothing was created; the reply then rests on the errors list.
  array_t* calids = nullptr;
  if (new_calid != nullptr) cal_parseutil_get_semicolon_array(new_calid, &calids);
  cal_compfmt format;
  memset(&format, 0, sizeof format);
  cal_emit_SetupCompFmt(&format, 0, 0, sv.store, tzid, 1, 1, sv.id, secure, 0, 0, target.c_str(),
                        0, 1, 0, 4, 1, 0, 0, 0, 0, tzidout, 0, 0, 0, 2, 0);
  calstore_get_calprops(request->body, fmt, tzid, calids, errors, &format, sv.store, 0);
  print_headers_contentType(request, 200, 0, fmt, sv.charset);
  strarray_free_and_destroy(&calids);
  // Frees the creation error as well, because it was appended to this list; freeing it separately
  // would free it twice.
  ac_err_FreeList(&errors);
  free(new_calid);
  return 0;
}

// Deletes through the access layer and reports the outcome with the earlier-error printer, which
// is called for success and failure alike with the result code and the possibly null error.
int wcap_deletecalendar(http_request* request) {
  Begin(request, "deletecalendar");
  const char* fmt = FmtOut(request);
  const char* calid = Arg(request, "calid");
  SessionValues sv = Session(request);
  int secure = getSecurityValue(request);
  if (sv.store == nullptr) return LoginFailed(request, fmt, sv.charset);
  ac_err* error = nullptr;
  // An empty option list: just the terminating null.
  char* options[] = {nullptr};
  int result = ac_deletecalendar(calid, sv.store, &error, options);
  calstore_print_earlier_error(request->body, error, sv.store, sv.id, secure, result, fmt);
  ac_err_free(&error);
  print_headers_contentType(request, 200, 0, fmt, sv.charset);
  return 0;
}

// Adds calendars to the subscribed list, or removes them when subscribe is 0. Changes are gathered
// in one attribute context and committed once after the loop, so a bad id among several leaves the
// directory entry as it was.
int wcap_setSubscribed(http_request* request, int subscribe) {
  const char* command = subscribe ? "subscribe_calendars" : "unsubscribe_calendars";
  Begin(request, command);
  SessionValues sv = Session(request);
  const char* fmt = FmtOut(request);
  // Reported when the context cannot be opened or committed: 73 for subscribe, 74 for unsubscribe.
  const int write_error = subscribe ? 73 : 74;
  const char* user = UserName(sv);
  const char* calid_text = Arg(request, "calid");
  // Starts as the full argument and becomes the current id inside the loop, so an error names the
  // calendar that caused it. It is a copy because the id array is freed before ListReply uses the
  // text.
  std::string reported = calid_text != nullptr ? calid_text : "";
  int error = ListSessionError(sv, user);
  if (error == 0) {
    const char* userid = Arg(request, "userid");
    const char* target = userid != nullptr ? userid : user;
    if (ForeignUser(sv, userid)) {
      qzlog(nullptr, QZLOG_DEBUG,
            "%s: %s: Logged-in user is not allowed to modify subscribed/unsubscribed list of "
            "this user.\n",
            kWcap, command);
      error = 76;
    }
    UYUserAttributes* handle = nullptr;
    if (error == 0 && target != nullptr) {
      int language = session_get_user_session(sv.context)->languageid;
      // Either a message or a missing handle counts as failure, since the loop below works on the
      // handle.
      char* err = UYInitUserAttributes(Get_Access_admin_ldpool(), &handle, target,
                                       cal_i18n_get_sessionlanguagestring(language));
      if (err != nullptr || handle == nullptr) {
        free(err);
        error = write_error;
      }
    } else if (error == 0) {
      // Reached when neither the request nor the session gives a user name.
      error = write_error;
    }
    array_t* calids = nullptr;
    if (error == 0 && calid_text != nullptr) cal_parseutil_get_semicolon_array(calid_text, &calids);
    // The error test in the condition ends the loop after a failed change, which is why those
    // branches need no break.
    for (unsigned i = 0; error == 0 && i < array_count(calids); i++) {
      auto* id = static_cast<const char*>(array_elementat(calids, i));
      if (id == nullptr) continue;
      reported = id;
      std::string prefix = ListValue(id, nullptr);
      // Only ids a calendar can have reach the list.
      if (!cal_parseutil_isValidCalid(id)) {
        error = subscribe ? 29 : 74;
        break;
      }
      if (subscribe) {
        CALDB_CALPROPS* props = nullptr;
        // Subscribing needs readable properties: they show that the calendar can be read and
        // supply the name for the list value. Whatever was returned is freed even when the call
        // fails.
        if (ac_ReadCalProps(id, &props) != 0 || props == nullptr) {
          if (props != nullptr) caldb_FreeCalProps(&props);
          error = 29;
          break;
        }
        // Built before the properties are freed, because the name belongs to them.
        std::string value = ListValue(id, props->name);
        caldb_FreeCalProps(&props);
        char* err = nullptr;
        // The old value is removed before the new one is added, so subscribing again replaces it:
        // "bob$Old" becomes "bob$New" instead of standing beside it. If the removal fails, err is
        // still null and freeing it does nothing.
        if (!RemoveCalendar(handle, target, kSubscribed, prefix) ||
            (err = userattr_add_by_string(handle, target, kSubscribed, value.c_str())) != nullptr) {
          free(err);
          error = 73;
        }
      } else if (!RemoveCalendar(handle, target, kSubscribed, prefix)) {
        error = 74;
      }
    }
    // Any earlier error skips the commit, and the gathered changes are dropped with the handle.
    if (error == 0 && handle != nullptr) {
      char* err = UYCommitUserAttributes(Get_Access_admin_ldpool(), &handle, target);
      if (err != nullptr) {
        free(err);
        error = write_error;
      }
    }
    UYFreeUserAttributes(&handle);
    strarray_free_and_destroy(&calids);
  }
  ListReply(request, sv, fmt, reported.c_str(), error, nullptr);
  return 0;
}

// Lists owned calendars for list 0 and subscribed ones otherwise. The values are collected in
// misc, which exists before the checks because ListReply receives it on failure too.
int wcap_list_calendars(http_request* request, int list) {
  const char* command = list == 0 ? "list" : "list_subscribed";
  const char* attribute = list == 0 ? kOwned : kSubscribed;
  Begin(request, command);
  SessionValues sv = Session(request);
  const char* fmt = FmtOut(request);
  const char* calid = Arg(request, "calid");
  const char* user = UserName(sv);
  cal_miscinfo* misc = cal_miscinfo_new();
  int error = ListSessionError(sv, user);
  if (error == 0) {
    const char* userid = Arg(request, "userid");
    const char* target = userid != nullptr ? userid : user;
    if (ForeignUser(sv, userid)) {
      config_cache* cfg = config_getdefaultcache();
      // With proxy authorization switched on, another user's list is read with proxy credentials
      // instead of being refused with 76.
      if (config_get_switch(cfg, "service.wcap.userprefs.ldapproxyauth", 0)) {
        std::string uid;
        std::string cred;
        ProxyCredentials(userid, &uid, &cred);
        UYUserAttributeValues* values = nullptr;
        char* err = UYGetOtherUserAttributeValues(Get_Access_admin_ldpool(), userid, user,
                                                  uid.c_str(), cred.c_str(), &values, attribute);
        // A failed read sets no error; the reply then simply has no calendars.
        free(err);
        if (values != nullptr && values->values != nullptr) {
          // One attribute was asked for, so only the first row of values is read.
          for (char** row = values->values[0]; row != nullptr && *row != nullptr; row++)
            cal_miscinfo_insertCalendar(misc, *row, list);
        }
        if (values != nullptr) UYFreeUserAttributeValues(values);
      } else {
        qzlog(nullptr, QZLOG_DEBUG,
              "%s: %s: Logged-in user is not allowed to list subscribed/owned list of calendars "
              "for this user.\n",
              kWcap, command);
        error = 76;
      }
    } else if (target != nullptr) {
      char* single = nullptr;
      userattr_multival multi = nullptr;
      int rc = userattr_get_by_string(Get_Access_admin_ldpool(), target, attribute, &single,
                                      &multi);
      if (rc == 0) {
        // The result comes either as rows of values, with both levels ending in null, or as a
        // single text.
        if (multi != nullptr) {
          for (char*** row = multi; *row != nullptr; row++)
            for (char** v = *row; *v != nullptr; v++) cal_miscinfo_insertCalendar(misc, *v, list);
        } else if (single != nullptr) {
          cal_miscinfo_insertCalendar(misc, single, list);
        }
      } else if (rc != 94) {
        error = list == 0 ? 71 : 72;
      }
      userattr_free(single);
      userattr_free_multival(multi);
    }
  }
  ListReply(request, sv, fmt, calid, error, misc);
  cal_miscinfo_free_and_destroy(&misc);
  return 0;
}

}  // extern "C"
