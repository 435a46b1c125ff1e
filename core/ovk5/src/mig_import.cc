// The migration import of an iCalendar or XML iCalendar file into a calendar: its
// properties optionally taken over, replies merged into stored components, organizers
// filled in, and the components written by ac_WriteOrLinkComponent.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "ac.h"
#include "ac_reply.h"
#include "calib.h"
#include "caldb.h"
#include "callang.h"
#include "calparser.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "config.h"
#include "ovk5import.h"
#include "ovk5mig.h"
#include "qzlog.h"
#include "smtp.h"
#include "strarray.h"
#include "userlookup.h"

namespace {

constexpr const char* kAc = "ac";
constexpr const char* kImport = "import";
// The zone of a file's floating times when neither the call, the calendar nor the
// configuration names one; the zone table makes it GMT.
constexpr const char* kDefaultZone = "Africa/Casablanca";

// Null, empty or unparsable text gives 0, the value ac_zrll_import also takes for an unset bound.
// The result is narrowed to 32 bits.
int32_t TextToTime(const char* text, const char* tzid) {
  if (text == nullptr || *text == '\0') return 0;
  time_t t = 0;
  if (calparser_datez_to_timet(text, &t, nullptr, tzid) != 0) return 0;
  return static_cast<int32_t>(t);
}

// The field owns its copy, and a null value clears it. The old text is freed before the copy is
// taken, so value must not point into the field being replaced.
void Replace(char** field, const char* value) {
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

CALDB_COMPONENT* At(const array_t* list, unsigned int i) {
  return static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
}

// Parser format of the file: 4 iCalendar, 1 XML, 0 nothing to parse.
int FileFormat(const char* content_type, const char* file_name) {
  // A content type outranks the file name: given one, the name is not looked at, and a type other
  // than these two yields 0, so nothing is parsed.
  if (content_type != nullptr) {
    if (strcasecmp(content_type, "text/calendar") == 0) return 4;
    if (strcasecmp(content_type, "text/xml") == 0) return 1;
    return 0;
  }
  // XML needs ".xml" and no ".ics" anywhere in the name: "a.xml" gives 1, "a.ics.xml" gives 4.
  // Without a name, as with in-memory data, the result is 4 too.
  if (file_name != nullptr && strcasestr(file_name, ".ics") == nullptr &&
      strcasestr(file_name, ".xml") != nullptr)
    return 1;
  return 4;
}

// The import's list writer, with the range check when range is set.
void WriteList(array_t* list, const char* func_name, CALDB_CALPROPS* calprops, int reply_mode,
               const char* language, bool range, int32_t start, int32_t end) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = At(list, i);
    if (range && !caldb_IsComponentInRange(c, start, end)) continue;
    Replace(&c->language, language);
    c->sequence = 0;
    ac_WriteOrLinkComponent(calprops, c, func_name, reply_mode, language);
  }
}

}  // namespace

// libpermit's: its ac_import.h also declares that library's operations of the names
// defined here.
extern "C" void setLanguageToComponentList(array_t* components, const char* language);

extern "C" {

// Fills gaps in place and keeps values already present, apart from a mailto organizer address,
// which may be swapped for a calendar id. A null org_calid or org_mail turns off the matching
// default.
OVK_EXPORT void importOrganizerAndOrganizerEmailIfNecessary(array_t* list, const char* org_calid,
                                                            const char* org_mail,
                                                            const char* org_address,
                                                            CALDB_CALPROPS* calprops) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = At(list, i);
    if (c->organizer == nullptr && org_calid != nullptr) {
      c->organizer = caldb_NewOrganizer();
      if (c->organizer != nullptr) {
        Replace(&c->organizer->caladdress, org_calid);
        if (org_address != nullptr) Replace(&c->organizer->userid, org_address);
      }
    }
    if (c->orgemail == nullptr && org_mail != nullptr) Replace(&c->orgemail, org_mail);
    CALDB_ORGANIZER* o = c->organizer;
    if (o == nullptr) continue;
    // An organizer that is this calendar itself, compared without case, gets the calendar's
    // primary owner as user id. The test sees the address before the mailto step below rewrites
    // it.
    if (o->userid == nullptr && o->caladdress != nullptr && calprops != nullptr &&
        calprops->calid != nullptr && strcasecmp(o->caladdress, calprops->calid) == 0)
      Replace(&o->userid, calprops->primaryowner);
    if (o->caladdress != nullptr && bIsMailto(o->caladdress)) {
      char* bare = smtp_FilterAddress(o->caladdress);
      array_t* ids = nullptr;
      int group = 0;
      // Only a single match is conclusive: with two calendar ids for one mail address, or none,
      // the mailto address is kept.
      if (bare != nullptr &&
          userattr_search_calids_with_mail(bare, nullptr, &ids, nullptr, nullptr, &group) == 0 &&
          array_count(ids) == 1)
        Replace(&o->caladdress, strarray_elementat(ids, 0));
      strarray_free_and_destroy(&ids);
      free(bare);
    }
  }
}

OVK_EXPORT void ac_zrll_import_helper_writeComponentList(array_t* list, const char* funcName,
                                                         CALDB_CALPROPS* calprops, int replyMode,
                                                         const char* language) {
  WriteList(list, funcName, calprops, replyMode, language, false, 0, 0);
}

// Returns -1 when calid or both sources are missing, -2 when the calendar cannot be read, 1 when
// the scratch properties cannot be made, or the parser's own code. After parsing, the only failure
// reported is that of writing the calendar properties.
OVK_EXPORT int ac_zrll_import(const char* calid, const char* dtstart, const char* dtend,
                              const char* fileName, const char* data, const char* contentType,
                              CALDB_CALPROPS* calprops, const char* tzid, int mode,
                              ac_store* session, const char* orgMail, const char* language,
                              const char* login) {
  const char* session_language =
      cal_i18n_get_sessionlanguagestring(session != nullptr ? session->languageid : -1);
  if (calid == nullptr || (fileName == nullptr && data == nullptr)) return -1;
  // Set only when the calendar is loaded here, so freeing read on the later exits leaves
  // properties passed in by the caller alone.
  CALDB_CALPROPS* read = nullptr;
  if (calprops == nullptr) {
    if (ac_ReadCalProps(calid, &read) != 0 || read == nullptr) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" not found in db.", kAc, kImport, calid);
      caldb_FreeCalProps(&read);
      return -2;
    }
    calprops = read;
  }
  // The parser works on this copy, so the file's properties reach calprops only through the mode 3
  // step.
  CALDB_CALPROPS* scratch = nullptr;
  if (ac_CreateCalProps(calprops->calid != nullptr ? calprops->calid : "<UNKNOWN NAME>",
                        &scratch) != 0) {
    qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating calprops.", kAc, kImport);
    caldb_FreeCalProps(&read);
    return 1;
  }
  ac_copyCalPropsExceptArrays(scratch, calprops);
  int format = FileFormat(contentType, fileName);
  // The first non-null of the call's zone, the calendar's and the configured one wins; an empty
  // string counts as given. The zone serves both the parsing and the range bounds.
  std::string zone = tzid != nullptr ? tzid
                     : calprops->tzid != nullptr
                         ? calprops->tzid
                         : config_get_string(config_getdefaultcache(), "calstore.default.timezoneID",
                                             kDefaultZone);
  array_t* lists = nullptr;
  int reply_mode = 1;
  if (format != 0) {
    int rc = calparser_format_to_componentsList(fileName, data, &lists, format, 0, 0,
                                                zone.c_str(), scratch, &reply_mode, 1, login);
    if (rc != 0) {
      calparser_FreeComponentArrayAndDestroy(&lists);
      caldb_FreeCalProps(&scratch);
      caldb_FreeCalProps(&read);
      return rc;
    }
  }
  int result = 0;
  // A failed write is logged and kept for the return value, but the components are still imported.
  if (mode == 3) {
    ac_copyCalPropsOnlyAndACL(calprops, scratch, 1);
    int rc = caldb_WriteCalProps(nullptr, calprops, 0);
    if (rc != 0) {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: Failed to change calendar properties on calendar \"%s\".", kAc, kImport,
            calid);
      result = rc;
    }
  }
  caldb_FreeCalProps(&scratch);
  int32_t start = 0, end = 0;
  // Both bounds are needed: with one missing, both stay 0 and no range applies. Two bounds that
  // cannot be parsed have the same effect.
  if (dtstart != nullptr && dtend != nullptr) {
    start = TextToTime(dtstart, zone.c_str());
    end = TextToTime(dtend, zone.c_str());
  }
  // Only lists 1 and 2 are imported; list 0 is passed over, and a shorter result ends the loop
  // early.
  for (unsigned int kind = 1; kind <= 2 && kind < array_count(lists); kind++) {
    auto* holders = static_cast<array_t*>(array_elementat(lists, kind));
    array_t* parsed = array_new();
    if (holders == nullptr || parsed == nullptr) {
      array_delete(parsed);
      continue;
    }
    for (unsigned int i = 0; i < array_count(holders); i++) {
      auto* h = static_cast<CAL_VCOMPONENT*>(array_elementat(holders, i));
      if (h == nullptr || h->component == nullptr) continue;
      array_append(parsed, h->component);
      // Ownership moves to parsed. Without clearing the pointer, the component could be freed with
      // parsed and again with lists.
      h->component = nullptr;
    }
    array_t* merged = nullptr;
    mergeReplyComponentsList(parsed, calprops, &merged);
    caldb_FreeList(&parsed, 8);
    setLanguageToComponentList(merged, session_language);
    importOrganizerAndOrganizerEmailIfNecessary(
        merged, calprops->calid, orgMail != nullptr ? orgMail : calprops->calmaster,
        calprops->primaryowner, calprops);
    if (start == 0 && end == 0)
      ac_zrll_import_helper_writeComponentList(merged, kImport, calprops, reply_mode, language);
    else
      WriteList(merged, kImport, calprops, reply_mode, language, true, start, end);
    caldb_FreeList(&merged, 8);
  }
  calparser_FreeComponentArrayAndDestroy(&lists);
  caldb_FreeCalProps(&read);
  return result;
}

// Returns 0, 29 when opening the calendar or its access check fails, or 35 for missing arguments
// and for any non-zero code of ac_zrll_import. A null calid falls back to the login.
OVK_EXPORT int ac_import(const char* calid, const char* dtstart, const char* dtend,
                         const char* fileName, const char* contentType, ac_store* store,
                         const char* tzid, const char* language) {
  const char* login = store != nullptr ? store->userid : nullptr;
  if (calid == nullptr) calid = login;
  if (calid == nullptr || login == nullptr || (fileName == nullptr && contentType == nullptr))
    return 35;
  CALDB_CALPROPS* props = nullptr;
  // store needs no test of its own here: a null store leaves login null, which has already
  // returned 35.
  int rc = ac_OpenCalendar_And_CheckAccess_Command(
      nullptr, calid, login, nullptr, 1, ac_isAdminOverrideAccessControl(store->adminflag, login),
      &props);
  if (rc != 0) {
    caldb_FreeCalProps(&props);
    return 29;
  }
  // Neither value is 3, so an import started here does not write calendar properties.
  int mode = ac_isPrimaryOwner(login, props) ? 2 : 1;
  rc = ac_zrll_import(calid, dtstart, dtend, fileName, nullptr, contentType, props, tzid, mode,
                      store, store->mail, language, login);
  caldb_FreeCalProps(&props);
  return rc != 0 ? 35 : 0;
}

}  // extern "C"
