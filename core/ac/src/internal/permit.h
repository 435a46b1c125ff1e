// Helpers shared by the files of libpermit; not part of its interface.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <functional>
#include <string>
#include <string_view>

#include "array.h"
#include "caldb_records.h"
#include "calerr.h"
#include "qzlog.h"

// libledgerbase exports operations of the same names as some of libpermit's: calls
// from inside libpermit to such an operation bind to libpermit's own definition
// (protected visibility, given where it is defined), while callers elsewhere import
// it as any other export. Used at file scope of the defining file.
#define PERMIT_BINDS_OWN(name) asm(".protected " #name)

namespace permit {

inline constexpr const char* kAc = "ac";
inline constexpr const char* kAnonymous = "anonymous";
inline constexpr uint32_t kAllButCancel = 0xfff7ffffu;
// The fixed zone of conversions that have no zone of their own.
inline constexpr const char* kDefaultZone = "Africa/Casablanca";

inline const char* OrUnknown(const char* s) { return s != nullptr ? s : "<unknown>"; }
inline char* Dup(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

// Frees a string field and stores a copy of value (NULL clears); false when the copy
// cannot be made (the field is then NULL).
inline bool Replace(char** field, const char* value) {
  free(*field);
  *field = nullptr;
  if (value == nullptr) return true;
  *field = strdup(value);
  return *field != nullptr;
}

// The component carries recurrence or exception rules or dates.
inline bool HasRules(const CALDB_COMPONENT* c) {
  return array_count(c->rrules) > 0 || array_count(c->rdates) > 0 ||
         array_count(c->exrules) > 0 || array_count(c->exdates) > 0;
}

// Whether b is written to the same series as a (one uid, one type): the store takes
// the instances of a series in one transaction (CALDB_WRITE_SERIES_MORE).
inline bool SameSeries(const CALDB_COMPONENT* a, const CALDB_COMPONENT* b) {
  return a->type == b->type && a->uid != nullptr && b->uid != nullptr && a->uid[0] != '\0' &&
         strcmp(a->uid, b->uid) == 0;
}
inline bool IsEvent(const CALDB_COMPONENT* c) {
  return c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT ||
         c->type == CALDB_COMP_BUSY;
}

// A recurrence-id or date text as a time in tzid (NULL: the parser's default zone);
// 0 for a NULL text or one that does not convert; a time past the 32-bit range is its
// nearest end.
int32_t TextToTime(const char* text, const char* tzid);

// Owns a list of components (freed by kind 8) until released.
class CompList {
 public:
  CompList() = default;
  explicit CompList(array_t* list) : list_(list) {}
  ~CompList() { Reset(); }
  CompList(const CompList&) = delete;
  CompList& operator=(const CompList&) = delete;
  void Reset() {
    if (list_ != nullptr) caldb_FreeList(&list_, CALDB_COMP_COMPONENT);
    list_ = nullptr;
  }
  array_t* get() const { return list_; }
  array_t** out() { return &list_; }
  array_t* release() {
    array_t* l = list_;
    list_ = nullptr;
    return l;
  }
  unsigned size() const { return array_count(list_); }

 private:
  array_t* list_ = nullptr;
};

// Owns calendar properties until released.
class CalProps {
 public:
  CalProps() = default;
  explicit CalProps(CALDB_CALPROPS* p) : p_(p) {}
  ~CalProps() { Reset(); }
  CalProps(const CalProps&) = delete;
  CalProps& operator=(const CalProps&) = delete;
  void Reset();
  CALDB_CALPROPS* get() const { return p_; }
  CALDB_CALPROPS** out() { return &p_; }
  CALDB_CALPROPS* release() {
    CALDB_CALPROPS* p = p_;
    p_ = nullptr;
    return p;
  }
  CALDB_CALPROPS* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  CALDB_CALPROPS* p_ = nullptr;
};

// The one gate to the scheduling engine's method objects (libconvene). Finds the
// method object of the state word (with fallback: the PUBLISH-PENDING object, after
// the notice line, when the state has none) and returns its WriteEntries result for
// the components; *error may receive a scheduling error record. Returns
// kEngineMissing (the engine's set-up failure) when there is no method object at all,
// since the method registry is not initialised.
inline constexpr int kEngineMissing = -5008;
int ConveneWriteEntries(uint32_t state, bool fallback, array_t* components, const char* login,
                        CALDB_CALPROPS* calprops, uint32_t flags, ac_gse_err** error);
// Start-up and release of the method objects (Method_Initialize, Method_UnInitialize).
void ConveneInitialize();
void ConveneUninitialize();

}  // namespace permit

namespace permit {
// The invitation count of a calendar's properties (present from then on).
void SetInviteCount(CALDB_CALPROPS* calprops, int32_t count);
// Writes calendar properties with the changed bit set; the store's code. new_calendar:
// the record must not be stored yet (a create), and the calendar starts empty.
int WriteProps(CALDB_CALPROPS* calprops, bool new_calendar = false);
// calparser_format_to_componentsList, also telling the file's METHOD as a method bit
// (PUBLISH when it has none).
int ReadComponentsFile(const char* path, const char* data, array_t** lists, int format,
                       const char* tzid, CALDB_CALPROPS* calprops, uint32_t* method,
                       const char* login);
// The same over a text of its own length (NUL bytes included).
int ReadComponentsText(const std::string& text, array_t** lists, int format, const char* tzid,
                       CALDB_CALPROPS* calprops, uint32_t* method, const char* login);
// The bounds of a calendar file read as a stream: components and bytes of one batch
// (a child larger than the bytes is refused, as are the VTIMEZONEs or calendar
// properties together).
struct StreamLimits {
  size_t max_batch_components;
  size_t max_batch_bytes;
};
// The limits of an import as configured (calstore.import.batchcomponents, default
// 1000; calstore.import.batchbytes, default 8 MiB).
StreamLimits ImportStreamLimits();
// Called with each batch as calendar text; a non-zero result ends the reading with it.
using BatchFn = std::function<int(const std::string& text)>;
// A part of the file over the limits.
constexpr int kTooLarge = 50;
// A file that ends inside a component or before its calendar's end.
constexpr int kCutShort = 51;
// Text that holds no BEGIN:VCALENDAR line.
constexpr int kNotACalendar = -100;
// Reads the iCalendar file at path (or the text data) in batches of whole direct
// children of its VCALENDAR; 0, on_batch's first non-zero result, 1 when the file
// cannot be read, kTooLarge, kCutShort (after the whole children before the cut were
// handed on), or kNotACalendar.
int StreamCalendarFile(const char* path, const char* data, const StreamLimits& limits,
                       const BatchFn& on_batch);
// Reads the XML calendar file at path (or the text data) in batches of whole
// top-level components, cut where the XML parser's walk finds them, each handed on as a
// document of its own; the answers of StreamCalendarFile, kNotACalendar for a text
// without a calendar element or with a component outside it.
int StreamXmlCalendarFile(const char* path, const char* data, const StreamLimits& limits,
                          const BatchFn& on_batch);
// Hands the file at path (or the text data) to feed a block at a time until feed
// answers non-zero or stop() is true; 1 when the file cannot be read.
int FeedCalendarText(const char* path, const char* data,
                     const std::function<int(std::string_view block)>& feed,
                     const std::function<bool()>& stop = nullptr);
// The mail address shown with a calendar (an owned copy, NULL clears).
inline void SetCalPropsMail(CALDB_CALPROPS* calprops, const char* mail) {
  Replace(&calprops->mem_str1, mail);
}
}  // namespace permit
