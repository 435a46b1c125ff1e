// Building legacy records from the stored values of events.db, todos.db and
// calprops.db. Every read is checked against the value's length: a value that ends
// early is corrupt.
#include <cstdlib>
#include <cstring>

#include "internal/ovk2_internal.h"
#include "ovk2.h"
#include "strarray.h"

namespace {

// Ways a read of a value fails: the value ends early, or memory runs out.
enum class Fail { kNone, kCorrupt, kNoMem };

// A cursor over one stored value whose first failure sticks: later reads do nothing and return 0,
// false or -1, or leave their output alone. Callers can therefore run a series of reads and check
// once at the end. The bytes are borrowed and must outlive the reader.
class Reader {
 public:
  Reader(const char* bytes, uint32_t length, uint32_t start = 0)
      : p_(bytes), n_(length), at_(start) {}
  uint32_t at() const { return at_; }
  Fail fail() const { return fail_; }
  bool ok() const { return fail_ == Fail::kNone; }
  void NoMem() {
    // An earlier failure is kept, so the code reported is that of the first thing that went wrong.
    if (ok()) fail_ = Fail::kNoMem;
  }

  bool Skip(uint32_t bytes) {
    if (!ok()) return false;
    // Comparing with what is left avoids the overflow that at_ + bytes could have. If the start
    // lies past the end, the subtraction wraps to a large number, and the second test catches
    // that. With length 10 and cursor 8, a skip of 4 fails and the cursor stays at 8.
    if (n_ - at_ < bytes || at_ > n_) return Corrupt();
    at_ += bytes;
    return true;
  }
  uint32_t U32() {
    if (!ok()) return 0;
    if (n_ - at_ < 4 || at_ > n_) {
      Corrupt();
      return 0;
    }
    uint32_t v = ovk2::GetU32(p_ + at_);
    at_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int8_t I8() {
    if (!Skip(1)) return 0;
    return static_cast<int8_t>(p_[at_ - 1]);
  }
  // The byte at the cursor without moving on; -1 past the end.
  int Peek() {
    if (!ok()) return -1;
    if (at_ >= n_) {
      Corrupt();
      return -1;
    }
    return static_cast<unsigned char>(p_[at_]);
  }
  // A text; an empty one reads back as absent unless keep_empty.
  void Text(char** out, bool keep_empty = false) {
    const char* start = p_ + at_;
    if (!ok()) return;
    // The search stops at the end of the value, so a text without its NUL counts as corrupt. Once
    // a NUL is found, strdup cannot run past the value.
    const void* nul = at_ < n_ ? memchr(start, '\0', n_ - at_) : nullptr;
    if (nul == nullptr) {
      Corrupt();
      return;
    }
    size_t len = static_cast<const char*>(nul) - start;
    at_ += static_cast<uint32_t>(len + 1);
    if (len == 0 && !keep_empty) return;
    *out = strdup(start);
    if (*out == nullptr) NoMem();
  }
  // A string list: count, then the texts; a count of 0 takes one more NUL byte.
  void List(array_t** out) {
    uint32_t count = U32();
    if (!ok()) return;
    if (count == 0) {
      Skip(1);
      return;
    }
    *out = strarray_new();
    if (*out == nullptr) {
      NoMem();
      return;
    }
    // Nothing is allocated from count in advance. Each text needs at least its NUL, so an absurd
    // count ends at the first read past the value.
    for (uint32_t i = 0; i < count && ok(); ++i) {
      char* text = nullptr;
      // Empty entries are kept so that the list has as many entries as the stored count says.
      Text(&text, true);
      if (!ok()) return;
      int index = strarray_append(*out, text);
      free(text);
      if (index < 0) NoMem();
    }
  }

 private:
  bool Corrupt() {
    fail_ = Fail::kCorrupt;
    return false;
  }
  const char* p_;
  uint32_t n_;
  uint32_t at_;
  Fail fail_ = Fail::kNone;
};

int Code(const Reader& r) {
  switch (r.fail()) {
    case Fail::kNone: return 0;
    case Fail::kNoMem: return OVK2_ERR_NOMEM;
    case Fail::kCorrupt: break;
  }
  return OVK2_ERR_CORRUPT;
}

void ReadOrganizer(Reader& r, oVK2_ORGANIZER** out) {
  // A single NUL byte stands for "no organizer". At the end of the value Peek gives -1 and records
  // the failure, which the check below turns into a return without creating a record.
  if (r.Peek() == 0) {
    r.Skip(1);
    return;
  }
  if (!r.ok()) return;
  *out = ovk2_NewOrganizer();
  if (*out == nullptr) {
    r.NoMem();
    return;
  }
  r.Text(&(*out)->pCalAddress);
  r.Text(&(*out)->pCN);
  r.Text(&(*out)->pDir);
  r.Text(&(*out)->pSentBy);
  r.Text(&(*out)->pLanguage);
}

void ReadAttendees(Reader& r, array_t** out) {
  uint32_t count = r.U32();
  // Unlike string lists and alarms, an attendee count of 0 has no extra NUL after it; skipping one
  // here would shift the reads that follow.
  if (!r.ok() || count == 0) return;
  *out = array_new();
  if (*out == nullptr) {
    r.NoMem();
    return;
  }
  for (uint32_t i = 0; i < count && r.ok(); ++i) {
    oVK2_ATTENDEE* a = ovk2_NewAttendee();
    if (a == nullptr) {
      r.NoMem();
      return;
    }
    // The attendee joins the list before its fields are read, so one cut short by a failure still
    // belongs to the record and is released with it.
    array_append(*out, a);
    r.Text(&a->pCalAddress);
    r.Text(&a->pCUType);
    r.Text(&a->pRole);
    r.Text(&a->pPartStat);
    r.Text(&a->pCN);
    r.Text(&a->pDir);
    r.Text(&a->pSentBy);
    r.Text(&a->pExtraText);
    a->bRSVP = r.I8();
    r.List(&a->memberList);
    r.List(&a->delegatedToList);
    r.List(&a->delegatedFromList);
  }
}

// 0, or the failing builder's code: -1 for an alarm that cannot be made or built.
int ReadAlarms(Reader& r, const char* bytes, uint32_t length, array_t** out) {
  uint32_t count = r.U32();
  if (!r.ok()) return Code(r);
  if (count == 0) {
    r.Skip(1);
    return Code(r);
  }
  *out = array_new();
  if (*out == nullptr) return OVK2_ERR_NOMEM;
  uint32_t cursor = r.at();
  for (uint32_t i = 0; i < count; ++i) {
    oVK2_VALARM* alarm = ovk2_NewAlarm();
    if (alarm == nullptr) return -1;
    array_append(*out, alarm);
    // Each alarm is read by its own Reader, which starts at cursor and writes the new position
    // back.
    if (ovk2_pvt_DeserializeAlarm(alarm, bytes, &cursor, length) != 0) return -1;
  }
  // r has not moved while the alarms were read, so it is rebuilt at the position after the last
  // one. It held no failure at this point, so none is lost.
  r = Reader(bytes, length, cursor);
  return 0;
}

template <class T>
void ReadHead(Reader& r, T* c) {
  ReadOrganizer(r, &c->pOrganizer);
  ReadAttendees(r, &c->pAttendees);
  // The array order is the stored order. The texts carry no tags, so moving an entry would put
  // values into the wrong fields without any error.
  char** texts[] = {&c->pSummary, &c->pUID,      &c->pDescription, &c->pLocation,
                    &c->pURL,     &c->pClass,    &c->pOrganizerEmail, &c->pCharset,
                    &c->pLanguage, &c->pStartTZID};
  for (char** t : texts) r.Text(t);
}

}  // namespace

extern "C" {

// Reads one alarm from *cursor and moves *cursor to where reading stopped, also on failure. alarm
// should be newly made, since its texts and lists are overwritten.
OVK_EXPORT int ovk2_pvt_DeserializeAlarm(oVK2_VALARM* alarm, const char* bytes, uint32_t* cursor,
                                         uint32_t length) {
  Reader r(bytes, length, *cursor);
  alarm->dtTrigger = r.I32();
  alarm->iDuration = r.U32();
  alarm->iAction = r.U32();
  alarm->iRepeat = r.U32();
  alarm->iAlarmType = r.U32();
  r.Text(&alarm->pUID);
  r.Text(&alarm->pSummary);
  r.Text(&alarm->pDescription);
  r.List(&alarm->emailList);
  r.List(&alarm->alarmList2);
  r.List(&alarm->alarmList3);
  *cursor = r.at();
  return Code(r);
}

// Fills a new event from a whole value; the reads must follow the stored order. On failure the
// event keeps what was read so far, and nothing is released here, so the caller still has to free
// it.
OVK_EXPORT int ovk2_pvt_DeserializeEvent(oVK2_VEVENT* e, const char* bytes, uint32_t length) {
  Reader r(bytes, length);
  e->dtStart = r.I32();
  e->dtEnd = r.I32();
  e->dtStamp = r.I32();
  e->dtModified = r.I32();
  e->dtCreated = r.I32();
  e->iSequence = r.U32();
  e->iGeoLat = r.I32();
  e->iGeoLon = r.I32();
  e->flags = ovk2::FromWord<oVK2_VEVENT_FLAGS>(r.U32());
  ReadHead(r, e);
  r.Text(&e->pEndTZID);
  if (!r.ok()) return Code(r);
  int rc = ReadAlarms(r, bytes, length, &e->pAlarms);
  if (rc != 0) return rc;
  array_t** lists[] = {&e->rDateList,     &e->exDateList,    &e->rruleList,   &e->exRuleList,
                       &e->relatedToList, &e->resourcesList, &e->commentList, &e->contactList,
                       &e->categoryList,  &e->attachmentList, &e->xpropList};
  for (array_t** l : lists) r.List(l);
  if (!r.ok()) return Code(r);
  // The link mark is derived, not read: both times are 0 and a URL is present. An empty stored URL
  // stays NULL and so does not count. The check above keeps a damaged value from being marked.
  if (e->dtStart == 0 && e->dtEnd == 0 && e->pURL != nullptr) e->rtflags.bLink = 1;
  return 0;
}

OVK_EXPORT int ovk2_pvt_DeserializeToDo(oVK2_VTODO* t, const char* bytes, uint32_t length) {
  Reader r(bytes, length);
  t->dtStart = r.I32();
  t->dtDue = r.I32();
  t->dtCompleted = r.I32();
  t->dtStamp = r.I32();
  t->dtModified = r.I32();
  t->dtCreated = r.I32();
  t->iSequence = r.U32();
  t->iPercent = r.I32();
  t->iGeoLat = r.I32();
  t->iGeoLon = r.I32();
  t->flags = ovk2::FromWord<oVK2_VTODO_FLAGS>(r.U32());
  ReadHead(r, t);
  r.Text(&t->pDueTZID);
  if (!r.ok()) return Code(r);
  int rc = ReadAlarms(r, bytes, length, &t->pAlarms);
  if (rc != 0) return rc;
  array_t** lists[] = {&t->rDateList,     &t->exDateList,   &t->rruleList,      &t->exRuleList,
                       &t->relatedToList, &t->categoryList, &t->attachmentList, &t->xpropList};
  for (array_t** l : lists) r.List(l);
  return Code(r);
}

OVK_EXPORT int ovk2_pvt_DeserializeCalProps(oVK2_CALPROPS* c, const char* bytes,
                                            uint32_t length) {
  // Texts and lists run straight through without checks in between, because the first failure
  // stops the later reads and Code reports it.
  Reader r(bytes, length);
  c->dtModified = r.I32();
  c->dtCreated = r.I32();
  c->flags = ovk2::FromWord<oVK2_CALPROPS_FLAGS>(r.U32());
  char** texts[] = {&c->pDescription, &c->pParentCalID, &c->pRelativeCalID,
                    &c->pCalMaster,   &c->pName,        &c->pCharset,
                    &c->pLanguage,    &c->pPrimaryOwner, &c->pTZID};
  for (char** t : texts) r.Text(t);
  r.List(&c->otherOwners);
  r.List(&c->childList);
  r.List(&c->categoryList);
  return Code(r);
}

}  // extern "C"
