// Organizer and attendee values, with the directory lookups that map calendar ids
// and mail addresses to each other. Values reach the directory only through the
// user-attribute searches, which escape them for the LDAP filter (RFC 4515).
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calargs.h"
#include "calparser_values.h"
#include "internal/parser_log.h"
#include "smtp.h"
#include "strarray.h"
#include "userlookup.h"

namespace icalread {
namespace {

// Turns parsed organizer and attendee tokens into records: parameters are stored first, then the
// property value as a mail address or a calendar id. With an attendee flag of 0, the directory
// supplies the missing half, and one mail address can then yield several attendees. ResolveCalid
// and ResolveMail take over the attendee they are given and append it, or copies of it, to the
// list or free it. calparser_storeAttendeeProperty collects the results in a list of its own, so a
// failure adds no attendee to the caller's.
bool IsMailto(const char* text) { return text != nullptr && strncasecmp(text, "mailto:", 7) == 0; }

// The caller frees the result; null means memory ran out. The cast to unsigned char is needed
// because toupper is undefined for negative char values, which bytes above 127 can be.
char* Upper(const char* text) {
  char* copy = strdup(text);
  if (copy != nullptr)
    for (char* p = copy; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return copy;
}

// Replaces *field with a copy of text; false when memory runs out.
bool Set(char** field, const char* text) {
  // The copy is made before the old text is freed, so a failure keeps the old value and text may
  // even point into *field. A null text clears the field and cannot fail.
  char* copy = text ? strdup(text) : nullptr;
  if (text != nullptr && copy == nullptr) return false;
  free(*field);
  *field = copy;
  return true;
}

// False means that memory ran out; unknown parameter codes are ignored and count as success. The
// value must not be null, which the caller ensures by skipping empty parameters.
bool StoreParam(CALDB_ATTENDEE* a, const CALPARSER_PARAM* p) {
  const char* v = p->value;
  switch (p->code) {
    case ICAL_CUTYPE: return Set(&a->cutype, v);
    // Of the list function's results, 3 is the one for lack of memory, so it alone is treated as a
    // failure here.
    case ICAL_MEMBER: return calparser_addCalAddressListToList(&a->members, v) != 3;
    case ICAL_DELEGATED_TO: return calparser_addCalAddressListToList(&a->delegatedto, v) != 3;
    case ICAL_DELEGATED_FROM: return calparser_addCalAddressListToList(&a->delegatedfrom, v) != 3;
    case ICAL_ROLE: return Set(&a->role, v);
    // Both the type and the capitalised text are kept. The attendee takes ownership of up, so it
    // is not freed here as it is in the cases that keep just the type.
    case ICAL_PARTSTAT: {
      char* up = Upper(v);
      if (up == nullptr) return false;
      a->partstat = calparser_getPartStatType(up);
      free(a->partstat_text);
      a->partstat_text = up;
      return true;
    }
    case ICAL_SENT_STATUS:
    case ICAL_X_KTLV_SENT_STATUS: {
      char* up = Upper(v);
      if (up == nullptr) return false;
      a->delivery = calparser_getSentStatusType(up);
      free(up);
      return true;
    }
    case ICAL_CN: return Set(&a->cn, v);
    case ICAL_DIR: return Set(&a->dir, v);
    case ICAL_SENT_BY: return Set(&a->sentby, v);
    case ICAL_LANGUAGE: return Set(&a->str1, v);
    case ICAL_X_V9RX_CALID: return Set(&a->calid, v);
    case ICAL_X_V9RX_EMAIL: return Set(&a->caladdress, v);
    case ICAL_RSVP: {
      char* up = Upper(v);
      if (up == nullptr) return false;
      // Bit 0 of the type decides. The flag is cleared as well as set, so when the parameter is
      // repeated the last one counts.
      if (calparser_getRSVPType(up) & 1)
        a->flags |= CALDB_ATTENDEE_RSVP;
      else
        a->flags &= ~CALDB_ATTENDEE_RSVP;
      free(up);
      return true;
    }
    // This shares the delivery field with the sent-status parameters, so whichever comes later in
    // the token wins. The value is taken as a number, not as a keyword.
    case ICAL_X_QDMB_ATTENDEE_GSE_STATUS: a->delivery = atoi(v); return true;
    default: return true;
  }
}

// Appends a copy of a with the given changes (NULL: unchanged); false on failure.
bool AppendCopy(array_t* out, const CALDB_ATTENDEE* a, const char* calid, const char* cn,
                const std::string* address) {
  // The changes go into a private copy that joins the list once they have succeeded. The attendee
  // passed in is left as it was and still belongs to the caller.
  CALDB_ATTENDEE* copy = nullptr;
  if (caldb_copyConstructorAttendee(a, &copy) != 0 || copy == nullptr) return false;
  if ((calid && !Set(&copy->calid, calid)) || (cn && !Set(&copy->cn, cn)) ||
      (address && !Set(&copy->caladdress, address->c_str()))) {
    caldb_FreeAttendee(&copy);
    return false;
  }
  array_append(out, copy);
  return true;
}

// Takes ownership of a: it is appended on success and freed on both failure paths, so the caller
// must not touch it afterwards. The result 1 means that the directory knows no mail address for
// it.
int ResolveCalid(array_t* out, CALDB_ATTENDEE* a, const char* options) {
  ICALREAD_LOG(QZLOG_DEBUG, "%s: original pAtt->pCalid = %s.\n", kLogName, a->calid);
  array_t* mails = nullptr;
  char* uid = nullptr;
  cal_parseutil_get_uid_from_calid(a->calid, &uid);
  userattr_search_mail_with_calid(a->calid, &mails, options);
  bool by_uid = false;
  // The search by uid is a second attempt, made when the calendar id itself has no mail address
  // and a uid could be taken from it.
  if (array_count(mails) == 0 && uid != nullptr) {
    userattr_search_mail_with_uid(uid, &mails, options);
    by_uid = array_count(mails) > 0;
  }
  free(uid);
  unsigned int n = array_count(mails);
  if (n == 0) {
    ICALREAD_LOG(QZLOG_WARNING, "%s:  No Available Email address in ldap for calid: %s", kLogName,
                 a->calid);
    strarray_free_and_destroy(&mails);
    caldb_FreeAttendee(&a);
    return 1;
  }
  // An address found through the uid drops the calendar id, leaving the attendee with the address
  // alone. The result is ignored because clearing a field cannot fail.
  if (by_uid) Set(&a->calid, nullptr);
  const char* first = strarray_elementat(mails, 0);
  if (!Set(&a->caladdress, first)) {
    strarray_free_and_destroy(&mails);
    caldb_FreeAttendee(&a);
    return 3;
  }
  if (n == 1)
    ICALREAD_LOG(QZLOG_DEBUG, "%s: pAtt->pAddr = %s.\n", kLogName, a->calid ? a->calid : "NULL");
  else
    ICALREAD_LOG(QZLOG_WARNING,
                 "%s: pAtt->pCalid = %s was associated with *%d* mails, using first value of %s.\n",
                 kLogName, a->calid ? a->calid : "NULL", static_cast<int>(n), first);
  array_append(out, a);
  strarray_free_and_destroy(&mails);
  return 0;
}

// Uses a as a template: copies go into the list, and a itself is freed at the end whatever
// happens. Here k counts the calendar ids found and m the mail addresses. If copying fails midway,
// earlier copies stay in out for the caller to free.
int ResolveMail(array_t* out, CALDB_ATTENDEE* a, const char* options, bool had_cn) {
  ICALREAD_LOG(QZLOG_DEBUG, "%s: original pAtt->pAddr = %s.\n", kLogName, a->caladdress);
  char* mail = smtp_FilterAddress(a->caladdress);
  ICALREAD_LOG(QZLOG_DEBUG, "%s: pMail = %s.\n", kLogName, mail ? mail : "NULL");
  array_t* calids = nullptr;
  array_t* cns = nullptr;
  array_t* mails = nullptr;
  int is_group = 0;
  if (mail != nullptr) userattr_search_calids_with_mail(mail, options, &calids, &cns, &mails, &is_group);
  unsigned int k = array_count(calids);
  unsigned int m = array_count(mails);
  const char* first_cn = array_count(cns) > 0 ? strarray_elementat(cns, 0) : nullptr;
  int rc = 0;
  // No calendar id but exactly one address: the copy takes the directory's form of the address,
  // with the prefix put back.
  if (k == 0 && m == 1) {
    std::string address = std::string("mailto:") + strarray_elementat(mails, 0);
    if (!AppendCopy(out, a, nullptr, first_cn, &address)) rc = 3;
  }
  for (unsigned int i = 0; i < k && rc == 0; ++i) {
    const char* calid = strarray_elementat(calids, i);
    const char* cn = i < array_count(cns) ? strarray_elementat(cns, i) : nullptr;
    bool ok;
    // With several calendar ids there is one copy for each, with its own name and address; where
    // no address stands at the same position, the calendar id serves as the address. AppendCopy
    // does not fit, because it reads a null name as unchanged, while here a missing name must
    // clear the one copied from a.
    if (k > 1) {
      std::string address = i < m && strarray_elementat(mails, i)
                                ? std::string("mailto:") + strarray_elementat(mails, i)
                                : std::string(calid ? calid : "");
      CALDB_ATTENDEE* copy = nullptr;
      ok = caldb_copyConstructorAttendee(a, &copy) == 0 && copy != nullptr;
      if (ok) {
        ok = Set(&copy->calid, calid) && Set(&copy->cn, cn) && Set(&copy->caladdress, address.c_str());
        if (ok)
          array_append(out, copy);
        else
          caldb_FreeAttendee(&copy);
      }
    } else {
      // With a single calendar id the address stays as given, and a CN from the token takes
      // precedence over the directory's name.
      ok = AppendCopy(out, a, calid, had_cn ? nullptr : cn, nullptr);
    }
    if (!ok) rc = 3;
  }
  if (k == 0 && m == 0 && !AppendCopy(out, a, nullptr, first_cn, nullptr)) rc = 3;
  strarray_free_and_destroy(&calids);
  strarray_free_and_destroy(&cns);
  strarray_free_and_destroy(&mails);
  free(mail);
  caldb_FreeAttendee(&a);
  return rc;
}

}  // namespace
}  // namespace icalread

using namespace icalread;

extern "C" {

// Fills in an existing organizer or creates one. When memory runs out the whole organizer is
// freed, including one that the caller passed in, so its earlier contents are lost too.
int calparser_storeOrganizerProperty(CALDB_ORGANIZER** organizer, const CALPARSER_TOKEN* token) {
  if (organizer == nullptr || token == nullptr || token->value == nullptr) return 1;
  if (*organizer == nullptr) *organizer = caldb_NewOrganizer();
  if (*organizer == nullptr) return 3;
  CALDB_ORGANIZER* o = *organizer;
  bool ok = true;
  for (unsigned int i = 0; ok && i < array_count(token->params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
    switch (p->code) {
      case ICAL_CN: ok = Set(&o->cn, p->value); break;
      case ICAL_DIR: ok = Set(&o->dir, p->value); break;
      case ICAL_SENT_BY: ok = Set(&o->sentby, p->value); break;
      case ICAL_LANGUAGE: ok = Set(&o->language, p->value); break;
      case ICAL_X_QDMB_ORGANIZER_UID: ok = Set(&o->userid, p->value); break;
      case ICAL_X_QDMB_ORGANIZER_SENT_BY_UID: ok = Set(&o->sentbyuserid, p->value); break;
      default: break;
    }
  }
  if (ok) ok = Set(&o->caladdress, token->value);
  if (!ok) {
    caldb_FreeOrganizer(organizer);
    return 3;
  }
  return 0;
}

int calparser_storeSingleAttendeeProp(array_t** list, const CALPARSER_TOKEN* token, int,
                                      int attendee_flag, const char* options) {
  if (list == nullptr || token == nullptr) return 1;
  if (*list == nullptr) *list = array_new();
  if (*list == nullptr) return 3;
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  if (a == nullptr) return 3;
  bool had_cn = false;
  for (unsigned int i = 0; i < array_count(token->params); ++i) {
    auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(token->params, i));
    // Empty parameters are skipped before the CN check, so an empty CN does not keep the
    // directory's name from being used.
    if (p == nullptr || p->value == nullptr || p->value[0] == '\0') continue;
    if (p->code == ICAL_CN) had_cn = true;
    if (!StoreParam(a, p)) {
      caldb_FreeAttendee(&a);
      return 3;
    }
  }
  const char* value = token->value ? token->value : "";
  if (IsMailto(value)) {
    if (!Set(&a->caladdress, value)) {
      caldb_FreeAttendee(&a);
      return 3;
    }
    // The attendee passes to the resolver here, so this function must return at once and not free
    // it.
    if (attendee_flag == 0) return ResolveMail(*list, a, options, had_cn);
  } else {
    if (!Set(&a->calid, value)) {
      caldb_FreeAttendee(&a);
      return 3;
    }
    if (attendee_flag == 0) return ResolveCalid(*list, a, options);
  }
  // Without a directory lookup, an attendee given by calendar id uses that id as its address too,
  // unless an email parameter has already set one.
  if (a->caladdress == nullptr && !Set(&a->caladdress, a->calid)) {
    caldb_FreeAttendee(&a);
    return 3;
  }
  array_append(*list, a);
  return 0;
}

int calparser_storeAttendeeProperty(array_t** list, const CALPARSER_TOKEN* token, int unused,
                                    int attendee_flag, const char* options) {
  if (list == nullptr || token == nullptr) return 1;
  if (*list == nullptr) *list = array_new();
  if (*list == nullptr) return 3;
  array_t* built = nullptr;
  // A failure at this point, lack of memory included, is reported as 1, and what was built so far
  // is freed.
  int rc = calparser_storeSingleAttendeeProp(&built, token, unused, attendee_flag, options);
  if (rc != 0) {
    caldb_FreeList(&built, CALDB_LIST_ATTENDEE);
    array_delete(built);
    return 1;
  }
  // The pointers move to the caller's list, so afterwards just the array is deleted and not the
  // attendees.
  for (unsigned int i = 0; i < array_count(built); ++i) array_append(*list, array_elementat(built, i));
  array_delete(built);
  return 0;
}

}  // extern "C"
