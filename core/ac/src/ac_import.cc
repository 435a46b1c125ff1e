// Import of calendar files, the server's time, rule comparison and the original-start
// X-property.
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ac_calendar.h"
#include "ac_import.h"
#include "ac_reply.h"
#include "caldb.h"
#include "calib.h"
#include "callang.h"
#include "calparser.h"
#include "calparser_comp.h"
#include "config.h"
#include "internal/store.h"
#include "iso8601.h"
#include "smtp.h"
#include "strarray.h"
#include "userlookup.h"

namespace permit {
namespace {
// What the thread's last import stored (ac_import_stored).
thread_local size_t t_import_stored = 0;
}  // namespace

namespace {

constexpr const char* kImport = "import";
constexpr const char* kOrigStart = "X-QDMB-ORIGINAL-DTSTART";

// Takes the components out of the parser's holders of one list (the holders stay, empty).
void TakeComponents(array_t* holders, array_t* out) {
  for (unsigned int i = 0; i < array_count(holders); i++) {
    auto* h = static_cast<CAL_VCOMPONENT*>(array_elementat(holders, i));
    if (h == nullptr || h->component == nullptr) continue;
    array_append(out, h->component);
    h->component = nullptr;
  }
}

std::vector<std::string> Phrases(const char* text, char separator) {
  std::vector<std::string> v;
  array_t* list = strarray_new();
  BuildPhraseArray(text, list, separator);
  for (unsigned int i = 0; i < array_count(list); i++) v.emplace_back(strarray_elementat(list, i));
  strarray_free_and_destroy(&list);
  return v;
}

// An event of a reply file whose replying attendee is not the calendar comes out of
// the parser as a REQUEST, which would overwrite the stored meeting with the reply's
// copy: such components are taken as the replies they are for the merge, and those
// that no stored meeting takes keep the state the parser gave them.
struct Demoted {
  CALDB_COMPONENT* component;
  std::string uid;
  int32_t rid;
  uint32_t parsed_state, reply_state;
};

std::vector<Demoted> AsReplies(array_t* list) {
  std::vector<Demoted> v;
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = CompAt(list, i);
    if (c == nullptr || c->uid == nullptr ||
        CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_REPLY)
      continue;
    uint32_t reply = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_COMPSTATE_STATE(c->state));
    v.push_back({c, c->uid, c->rid, c->state, reply});
    c->state = reply;
  }
  return v;
}

void Restore(array_t* list, const std::vector<Demoted>& demoted) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = CompAt(list, i);
    for (const Demoted& d : demoted)
      if (c == d.component && c->state == d.reply_state && c->rid == d.rid &&
          c->uid != nullptr && d.uid == c->uid)
        c->state = d.parsed_state;
  }
}

// Whether ac_WriteOrLinkComponent writes c as it is (no link, no reply to schedule).
bool PlainWrite(const CALDB_COMPONENT* c, int direct) {
  return !c->flags.link && (CALDB_COMPSTATE_METHOD(c->state) != CALDB_METHOD_REPLY || direct == 1);
}

// Writes the components of list; extra (CALDB_WRITE_DEFER_FLUSH or 0) goes with every
// plain write.
int WriteList(array_t* list, const char* command, bool range, int32_t start, int32_t end,
              CALDB_CALPROPS* calprops, int direct, const char* source, const char* login,
              uint32_t extra = 0) {
  auto write_one = [&](CALDB_COMPONENT* c) {
    if (extra != 0 && PlainWrite(c, direct)) {
      Replace(&c->wire_str1, source);
      return caldb_WriteComponent(nullptr, calprops, c, 0xe0 | extra);
    }
    return ac_WriteOrLinkComponent(calprops, c, command, direct, source, login);
  };
  int first = 0;
  auto written = [&](unsigned int i) {
    CALDB_COMPONENT* c = CompAt(list, i);
    return c != nullptr && (!range || caldb_IsComponentInRange(c, start, end)) ? c : nullptr;
  };
  auto report = [&](const CALDB_COMPONENT* c, int rc) {
    if (rc != 0 && first == 0) {
      qzlog(nullptr, QZLOG_WARNING, "%s: %s: Writing component \"%s\" failed: %d.", kAc,
            OrUnknown(command), OrUnknown(c->uid), rc);
      first = rc;
    }
  };
  const unsigned int n = array_count(list);
  bool kept = false;             // the store keeps writes of a series under way
  unsigned int series_start = 0;  // its first write
  for (unsigned int i = 0; i < n; i++) {
    CALDB_COMPONENT* c = written(i);
    if (c == nullptr) continue;
    Replace(&c->wire_str1, source);
    CALDB_COMPONENT* next = nullptr;
    for (unsigned int j = i + 1; j < n && next == nullptr; j++) next = written(j);
    // An instance followed by another of its series is kept by the store until the
    // series' last one, which writes them all in one transaction.
    if (calprops != nullptr && next != nullptr && PlainWrite(c, direct) &&
        PlainWrite(next, direct) && SameSeries(c, next)) {
      if (!kept) series_start = i;
      kept = true;
      report(c, caldb_WriteComponent(nullptr, calprops, c,
                                     0xe0 | CALDB_WRITE_SERIES_MORE | extra));
      continue;
    }
    int rc = write_one(c);
    if (kept && rc != 0) {
      // One failed instance fails the whole series: each is written again on its own.
      for (unsigned int k = series_start; k < i; k++) {
        CALDB_COMPONENT* each = written(k);
        if (each != nullptr) report(each, write_one(each));
      }
      rc = write_one(c);
    }
    kept = false;
    report(c, rc);
  }
  return first;
}

// The directory's calendar id of each organizer address of an import ("" when none is
// the one), kept for the whole run.
using OrganizerCalids = std::map<std::string, std::string>;

void ImportOrganizers(array_t* list, const char* calid, const char* orgmail, const char* owner,
                      CALDB_CALPROPS* calprops, const char* login, OrganizerCalids& calids) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = CompAt(list, i);
    if (c == nullptr) continue;
    if (c->organizer == nullptr && calid != nullptr) {
      c->organizer = caldb_NewOrganizer();
      if (c->organizer != nullptr) {
        Replace(&c->organizer->caladdress, calid);
        if (owner != nullptr) Replace(&c->organizer->userid, owner);
      }
    }
    if (c->orgemail == nullptr && orgmail != nullptr) Replace(&c->orgemail, orgmail);
    CALDB_ORGANIZER* o = c->organizer;
    if (o == nullptr || o->caladdress == nullptr) continue;
    if (o->userid == nullptr && calprops != nullptr && calprops->calid != nullptr &&
        strcasecmp(o->caladdress, calprops->calid) == 0 && calprops->primaryowner != nullptr)
      Replace(&o->userid, calprops->primaryowner);
    if (bIsMailto(o->caladdress)) {
      // The components of one file mostly share their organizer: each address is
      // looked up in the directory once.
      auto known = calids.find(o->caladdress);
      if (known == calids.end()) {
        std::string found;
        char* address = smtp_FilterAddress(o->caladdress);
        array_t* ids = nullptr;
        int aux = 0;
        if (address != nullptr &&
            userattr_search_calids_with_mail(address, login, &ids, nullptr, nullptr, &aux) == 0 &&
            array_count(ids) == 1)
          found = strarray_elementat(ids, 0);
        strarray_free_and_destroy(&ids);
        free(address);
        known = calids.emplace(o->caladdress, found).first;
      }
      if (!known->second.empty()) Replace(&o->caladdress, known->second.c_str());
    }
  }
}

// How ReadCalendar read a file: in batches, or whole, or not at all because text
// without a calendar to cut could not be read (err: its errno) or is too large.
struct CalendarRead {
  enum { kBatches, kWhole, kUnreadable, kTooLargeWhole } how = kBatches;
  int err = 0;
};

// Parsed component lists, handed on with their owner's duty to free them; a non-zero
// answer ends the reading with it.
using ParsedFn = std::function<int(int rc, array_t** lists, uint32_t method)>;

// Reads the file at path (or the text data) as the import does, in format 4 (iCalendar)
// or 1 (XML): in batches of whole components, each parsed from its own text as it is,
// NUL bytes included, as a whole file is; text without a calendar to cut is parsed
// whole, as far as a batch may be large. Another format is parsed whole. 0, the first
// non-zero answer of on_parsed, the stream's answers (kTooLarge, kCutShort, 1 when the
// file cannot be read), or 1 when text without a calendar is not parsed (read->how).
int ReadCalendar(const char* path, const char* data, int format, const char* tzid,
                 CALDB_CALPROPS* calprops, const char* login, const StreamLimits& limits,
                 const ParsedFn& on_parsed, CalendarRead* read) {
  auto whole = [&]() {
    read->how = CalendarRead::kWhole;
    array_t* lists = nullptr;
    uint32_t method = CALDB_METHOD_PUBLISH;
    int rc = ReadComponentsFile(path, data, &lists, format, tzid, calprops, &method, login);
    return on_parsed(rc, &lists, method);
  };
  if (format != 4 && format != 1) return whole();
  const BatchFn batch = [&](const std::string& text) {
    array_t* lists = nullptr;
    uint32_t method = CALDB_METHOD_PUBLISH;
    int rc = ReadComponentsText(text, &lists, format, tzid, calprops, &method, login);
    return on_parsed(rc, &lists, method);
  };
  read->how = CalendarRead::kBatches;
  int rc = format == 4 ? StreamCalendarFile(path, data, limits, batch)
                       : StreamXmlCalendarFile(path, data, limits, batch);
  if (rc != kNotACalendar) return rc;
  if (data != nullptr) return whole();
  struct stat st;
  if (stat(path, &st) != 0) {
    read->how = CalendarRead::kUnreadable;
    read->err = errno;
    return 1;
  }
  if (static_cast<size_t>(st.st_size) > limits.max_batch_bytes) {
    read->how = CalendarRead::kTooLargeWhole;
    return 1;
  }
  return whole();
}

}  // namespace
}  // namespace permit

using namespace permit;

PERMIT_BINDS_OWN(ac_import);
PERMIT_BINDS_OWN(ac_zrll_import);
PERMIT_BINDS_OWN(importOrganizerAndOrganizerEmailIfNecessary);
PERMIT_BINDS_OWN(ac_zrll_import_helper_writeComponentList);

extern "C" {

OVK_EXPORT int getFileContentType(const char* type, const char* path) {
  if (type != nullptr) {
    if (strcasecmp(type, "text/calendar") == 0) return 1;
    if (strcasecmp(type, "text/xml") == 0) return 2;
    return 0;
  }
  if (path == nullptr) return 1;
  std::string p = path;
  for (char& ch : p) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  if (p.find(".ics") != std::string::npos) return 1;
  if (p.find(".xml") != std::string::npos) return 2;
  return 1;
}

OVK_EXPORT void setLanguageToComponentList(array_t* list, const char* language) {
  if (language == nullptr) return;
  for (unsigned int i = 0; i < array_count(list); i++)
    if (CALDB_COMPONENT* c = CompAt(list, i); c != nullptr && c->language == nullptr)
      Replace(&c->language, language);
}

OVK_EXPORT void importOrganizerAndOrganizerEmailIfNecessary(array_t* list, const char* calid,
                                                            const char* orgmail,
                                                            const char* owner,
                                                            CALDB_CALPROPS* calprops,
                                                            const char* login) {
  OrganizerCalids calids;
  ImportOrganizers(list, calid, orgmail, owner, calprops, login, calids);
}

OVK_EXPORT int ac_zrll_import_helper_writeComponentList(array_t* list, const char* command,
                                                        CALDB_CALPROPS* calprops, int direct,
                                                        const char* source, const char* login) {
  return WriteList(list, command, false, 0, 0, calprops, direct, source, login);
}

OVK_EXPORT int ac_zrll_import_helper_writeComponentListRangeCheck(
    array_t* list, const char* command, int32_t start, int32_t end, CALDB_CALPROPS* calprops,
    int direct, const char* source, const char* login) {
  return WriteList(list, command, true, start, end, calprops, direct, source, login);
}

OVK_EXPORT int ac_zrll_import(const char* calid, const char* start, const char* end,
                              const char* path, const char* data, const char* content_type,
                              CALDB_CALPROPS* given, const char* tzid, int mode,
                              ac_store* session, const char* orgmail, const char* source,
                              const char* login) {
  t_import_stored = 0;
  if (calid == nullptr || (path == nullptr && data == nullptr)) return -1;
  CalProps read;
  CALDB_CALPROPS* props = given;
  if (props == nullptr) {
    if (ac_ReadCalProps(calid, read.out()) != 0 || !read) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" not found in db.", kAc, kImport, calid);
      return -2;
    }
    props = read.get();
  }
  CalProps copy;
  if (caldb_NewCalProps(nullptr, props->calid != nullptr ? props->calid : "<UNKNOWN NAME>",
                        copy.out()) != 0 ||
      !copy) {
    qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating calprops.", kAc, kImport);
    return 1;
  }
  ac_copyCalProps(copy.get(), props);
  int type = getFileContentType(content_type, path);
  const char* zone = tzid != nullptr ? tzid : props->tzid;
  if (zone == nullptr)
    zone = config_get_string(config_getdefaultcache(), "calstore.default.timezoneID", kDefaultZone);
  std::string zone_copy = zone != nullptr ? zone : kDefaultZone;
  int direct = 1;
  uint32_t file_method = CALDB_METHOD_PUBLISH;
  int32_t from = 0, to = 0;
  if (start != nullptr && end != nullptr) {
    from = TextToTime(start, zone_copy.c_str());
    to = TextToTime(end, zone_copy.c_str());
  }
  const char* language =
      cal_i18n_get_sessionlanguagestring(session != nullptr ? session->languageid : -1);
  const char* own_mail = session != nullptr && session->mail != nullptr ? session->mail : orgmail;
  int result = 0;
  bool props_done = false;
  // The calendar's own properties come from the file's first part.
  auto write_props = [&]() {
    if (props_done) return;
    props_done = true;
    if (mode != 3) return;
    ac_copyCalPropsOnlyAndACL(props, copy.get(), 1);
    int rc = WriteProps(props);
    if (rc != 0) {
      qzlog(nullptr, QZLOG_WARNING, "%s: %s: Failed to change calendar properties on calendar \"%s\".",
            kAc, kImport, calid);
      result = rc;
    }
  };
  // The writes of the whole run commit without waiting for the disk; one log flush at
  // the end makes them all durable before the import answers.
  OrganizerCalids organizers;
  size_t& stored = t_import_stored;
  // The directory's answers about attendees and organizers are kept for the run.
  struct RunCache {
    RunCache() { userattr_run_cache(1); }
    ~RunCache() { userattr_run_cache(0); }
  } run_cache;
  auto store_lists = [&](array_t* lists) {
    for (unsigned int kind = 1; kind <= 2 && kind < array_count(lists); kind++) {
      CompList parsed(array_new());
      CompList merged;
      if (parsed.get() == nullptr) break;
      TakeComponents(static_cast<array_t*>(array_elementat(lists, kind)), parsed.get());
      std::vector<Demoted> demoted;
      if (file_method == CALDB_METHOD_REPLY) demoted = AsReplies(parsed.get());
      mergeReplyComponentsList(parsed.get(), props, merged.out());
      Restore(merged.get(), demoted);
      setLanguageToComponentList(merged.get(), language);
      ImportOrganizers(merged.get(), calid, orgmail != nullptr ? orgmail : props->calmaster,
                       props->primaryowner, props, login, organizers);
      // A reply goes out through scheduling, where SENT-BY is the mail's sender: only the
      // importing user's own address is taken from the file.
      for (unsigned int i = 0; i < merged.size() && direct != 1; i++) {
        CALDB_COMPONENT* c = CompAt(merged.get(), i);
        if (c != nullptr && c->organizer != nullptr && c->organizer->sentby != nullptr &&
            CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_REPLY &&
            !SameMailAddress(c->organizer->sentby, own_mail))
          Replace(&c->organizer->sentby, nullptr);
      }
      const bool range = !(from == 0 && to == 0);
      int rc = WriteList(merged.get(), kImport, range, from, to, props, direct, source, login,
                         CALDB_WRITE_DEFER_FLUSH);
      if (rc != 0 && result == 0) result = rc;
      if (rc == 0) {
        for (unsigned int i = 0; i < merged.size(); i++) {
          const CALDB_COMPONENT* c = CompAt(merged.get(), i);
          if (c != nullptr && (!range || caldb_IsComponentInRange(c, from, to))) stored++;
        }
      }
    }
  };
  auto parsed = [&](int rc, array_t** lists, uint32_t method) {
    if (!props_done) {
      file_method = method;
      if (file_method != CALDB_METHOD_PUBLISH) direct = 0;
    }
    if (rc == 0) {
      write_props();
      store_lists(*lists);
    }
    calparser_FreeComponentArrayAndDestroy(lists);
    return rc;
  };
  int rc = 0;
  if (type == 1 || type == 2) {
    const StreamLimits limits = ImportStreamLimits();
    CalendarRead read;
    rc = ReadCalendar(path, data, type == 1 ? 4 : 1, zone_copy.c_str(), copy.get(), login,
                      limits, parsed, &read);
    if (read.how == CalendarRead::kBatches && rc == kTooLarge)
      qzlog(nullptr, QZLOG_ERR,
            "%s: %s: A component of the file for calendar \"%s\" is larger than %zu bytes "
            "(calstore.import.batchbytes).",
            kAc, kImport, calid, limits.max_batch_bytes);
    if (read.how == CalendarRead::kBatches && rc != 0) {
      std::string why = rc == kCutShort   ? std::string("it ends inside a component")
                        : rc == kTooLarge ? std::string("a component is too large")
                        : rc == 1         ? std::string("it cannot be read")
                                          : "a part of it does not parse, error " + std::to_string(rc);
      qzlog(nullptr, QZLOG_ERR,
            "%s: %s: The file for calendar \"%s\" was not imported to its end (%s): %zu "
            "components were stored.",
            kAc, kImport, calid, why.c_str(), stored);
    }
    if (read.how == CalendarRead::kUnreadable)
      qzlog(nullptr, QZLOG_ERR, "%s: %s: The file for calendar \"%s\" cannot be read: %s.", kAc,
            kImport, calid, strerror(read.err));
    if (read.how == CalendarRead::kTooLargeWhole)
      qzlog(nullptr, QZLOG_ERR,
            "%s: %s: The file for calendar \"%s\" holds no calendar and is larger than %zu "
            "bytes (calstore.import.batchbytes).",
            kAc, kImport, calid, limits.max_batch_bytes);
  }
  if (rc == 0) write_props();
  // Also what was written without the option (calendar properties, links) and by a
  // tool whose store commits without syncing is on the disk before the answer.
  {
    int frc = caldb_WriteComponent(nullptr, nullptr, nullptr, CALDB_WRITE_DEFER_FLUSH);
    if (frc != 0) {
      qzlog(nullptr, QZLOG_ERR,
            "%s: %s: The writes to calendar \"%s\" could not be made durable: %d.", kAc,
            kImport, calid, frc);
      if (rc == 0) rc = frc;
    }
  }
  return rc != 0 ? rc : result;
}

OVK_EXPORT int ac_zrll_import_check(const char* path, int format, CALDB_CALPROPS* calprops,
                                    const char* login) {
  if (path == nullptr || calprops == nullptr) return 1;
  // Only one batch is parsed and held at a time, as the import reads the file. A file
  // cut short is refused too: a restore from it would empty the calendar and store only
  // what comes before the cut.
  CalendarRead read;
  return ReadCalendar(
      path, nullptr, format, nullptr, calprops, login, ImportStreamLimits(),
      [](int rc, array_t** lists, uint32_t) {
        calparser_FreeComponentArrayAndDestroy(lists);
        return rc;
      },
      &read);
}

OVK_EXPORT int ac_import(const char* calid, const char* start, const char* end, const char* path,
                         const char* content_type, ac_store* store, const char* tzid,
                         const char* source) {
  t_import_stored = 0;
  const char* login = store != nullptr ? store->userid : nullptr;
  const char* id = calid != nullptr ? calid : login;
  if (id == nullptr || login == nullptr || (path == nullptr && content_type == nullptr)) return 35;
  CalProps props;
  int rc = ac_OpenCalendar_And_CheckAccess_Command(
      nullptr, id, login, nullptr, 1, ac_isAdminOverrideAccessControl(store->adminflag, login),
      props.out());
  if (rc != 0) return ac_log_checkaccess_state(rc, "Import", login, id);
  int mode = ac_isPrimaryOwner(login, props.get()) ? 2 : 1;
  rc = ac_zrll_import(id, start, end, path, nullptr, content_type, props.get(), tzid, mode, store,
                      store->mail, source, login);
  return rc != 0 ? 35 : 0;
}

OVK_EXPORT size_t ac_import_stored(void) { return t_import_stored; }

OVK_EXPORT int ac_getservertime(const char* calid, ac_store* store, ac_err** error,
                                int32_t* server_time) {
  int result = 0;
  const char* id = calid;
  if (store == nullptr || (id == nullptr && store->userid == nullptr)) {
    result = 55;
  } else {
    if (id == nullptr) id = store->defaultcalid != nullptr ? store->defaultcalid : store->userid;
    const char* login = store->userid;
    if (login != nullptr && strcmp(login, kAnonymous) == 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Unauthenicated users are not allowed to get server time.",
            kAc, "GetServerTime");
      result = 28;
    } else {
      CalProps props;
      int rc = ac_OpenCalendar_And_CheckAccess_Command(
          nullptr, id, login, nullptr, 0, ac_isAdminOverrideAccessControl(store->adminflag, login),
          props.out());
      if (rc != 0) {
        result = ac_log_checkaccess_state(rc, "GetServerTime", login, id);
      } else {
        int32_t t = 0;
        if (caldb_GetServerTime(nullptr, props.get(), &t) != 0)
          result = 55;
        else if (server_time != nullptr)
          *server_time = t;
      }
    }
  }
  if (error != nullptr) *error = ac_err_new_earlier_err_with_calid(id != nullptr ? id : "", result);
  return result;
}

OVK_EXPORT int ac_FreeCompForFreeBusy(cal_comparray* container) {
  if (container == nullptr) return 1;
  caldb_FreeCalPropsListForFreeBusy(container->calprops);
  return 0;
}

OVK_EXPORT void BuildPhraseArray(const char* text, array_t* list, char separator) {
  if (text == nullptr || list == nullptr) return;
  std::string phrase;
  for (const char* p = text;; p++) {
    if (*p == separator || *p == '\0') {
      if (*p == separator || !phrase.empty()) strarray_append(list, phrase.c_str());
      phrase.clear();
      if (*p == '\0') break;
    } else if (*p != ' ') {
      phrase += *p;
    }
  }
}

OVK_EXPORT int RuleCompare(const char* a, const char* b) {
  std::vector<std::string> pa = Phrases(a, ';'), pb = Phrases(b, ';');
  if (pa.empty() || pa.size() != pb.size()) return 1;
  for (const std::string& x : pa) {
    bool found = false;
    for (const std::string& y : pb)
      if (strcasecmp(x.c_str(), y.c_str()) == 0) found = true;
    if (!found) return 1;
  }
  return 0;
}

OVK_EXPORT int RulesChangeHelper(const array_t* a, const array_t* b, int phrases) {
  if (a == nullptr || b == nullptr) return 0;
  if (array_count(a) != array_count(b)) return 1;
  for (unsigned int i = 0; i < array_count(a); i++) {
    const char* ra = strarray_elementat(a, i);
    bool found = false;
    for (unsigned int j = 0; j < array_count(b) && !found; j++) {
      const char* rb = strarray_elementat(b, j);
      if (phrases)
        found = RuleCompare(ra, rb) == 0;
      else
        found = ra != nullptr && rb != nullptr && strcasecmp(ra, rb) == 0;
    }
    if (!found) return 1;
  }
  return 0;
}

OVK_EXPORT void changeXOrigDtStart(CALDB_COMPONENT* c) {
  if (c == nullptr) return;
  char when[32];
  if (cal_time_timet_to_datez(c->start, when) != 0) return;
  std::string text = std::string(kOrigStart) + ":" + when;
  int at = calparser_getXPropertyIndex(c->xprops, kOrigStart);
  if (at >= 0) {
    free(array_elementat(c->xprops, static_cast<unsigned int>(at)));
    array_removeat(c->xprops, static_cast<unsigned int>(at));
  }
  calparser_addStringToPropertyArray(&c->xprops, text.c_str());
}

}  // extern "C"
