/*
 * zrledger: the binary record encoding of the calendar store. Every database value,
 * every DWP record body and every binary alarm notification is one of these records.
 *
 * Encoding: big-endian 32-bit integers and times (0: not set), big-endian 64-bit
 * integers, one-byte truth values, NUL-terminated UTF-8 strings (an absent and an
 * empty string are both one zero byte and read back as absent), string lists (an
 * unsigned 32-bit count, then the strings; no elements: the count 0 followed by one
 * zero byte), raw bytes. Fields follow each other with no tags, padding or version.
 *
 * Serialisation buffer: three pointers into one heap block (malloc/realloc): start,
 * cursor (next byte to write) and end, the block's last byte (start + size - 1),
 * which is never written. A write that does not fit grows the block to twice
 * (end - start) bytes and moves the three pointers, so writers take them by
 * reference. The caller owns the block and frees it with free(), also after a
 * failed write.
 *
 * Writers return 0 or CALDB_ERR_NOMEM (12), and -1 for a NULL record or block
 * (likewise the readers for a NULL record). Readers take the record bytes and their
 * length, never read past that length, and fill a record the caller created; a
 * partly filled record is the caller's to free with its release function. Nothing
 * here keeps state: different records may be handled on different threads.
 */
#ifndef ZRLEDGER_SERIALIZE_H
#define ZRLEDGER_SERIALIZE_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Store result codes used by the encoding. */
#ifndef CALDB_ERR_NOMEM
#define CALDB_ERR_NOMEM 12
#endif
#ifndef CALDB_ERR_RECORD_SHORT
#define CALDB_ERR_RECORD_SHORT 10003 /* record ends too early, unknown component type */
#endif

/* Modes of the component record: plain, or with the DWP tail. */
#define CALDB_SERIALIZE_MODE_PLAIN 0
#define CALDB_SERIALIZE_MODE_DWP 1

/* The component type of a component record is the u32 at bytes 12-15. */
#define CALDB_COMPONENT_TYPE_OFFSET 12
#define CALDB_COMPONENT_TYPE_END 16

/* The component hash: MD5 of the calendar id, MD5 of the uid, recurrence id (held
 * in host order here; the key form writes it big-endian). 36 bytes. */
#ifndef CALDB_COMP_HASH_DEFINED
#define CALDB_COMP_HASH_DEFINED
struct CALDB_COMP_HASH {
  uint8_t calidhash[16];
  uint8_t uidhash[16];
  int32_t rid;
};
#endif

/* The value of one alarm-queue record, in record order. Its strings are owned;
 * release them with caldb_pvt_FreeAlarmQueueValue. */
typedef struct CALDB_ALARMQUEUE_VALUE {
  CALDB_COMP_HASH hash; /* calendar-id digest, uid digest, recurrence id */
  int32_t kind;         /* 3 an event's alarm, 4 a todo's */
  char* alarmid;
  uint32_t word1; /* four spare words, written 0 */
  uint32_t word2;
  uint32_t word3;
  uint32_t word4;
  char* str1; /* spare string, written absent */
} CALDB_ALARMQUEUE_VALUE;

/* Size of an alarm-queue value without its alarm id's characters. */
#define CALDB_ALARMQUEUE_VALUE_BASE 58

/* ---- Buffer and primitives ---------------------------------------------- */

/* Reallocates the block to size bytes and moves the three pointers (the cursor
 * keeps its offset, clamped to the new end). 12 when memory cannot be had: the
 * block and the pointers are then unchanged. */
OVK_EXPORT int caldb_pvt_ResizeBuffer(uint32_t size, char** start, char** cursor, char** end);

OVK_EXPORT int caldb_pvt_SerializeUint32(uint32_t value, char** start, char** cursor, char** end);
OVK_EXPORT int caldb_pvt_SerializeInt32(int32_t value, char** start, char** cursor, char** end);
OVK_EXPORT int caldb_pvt_SerializeDateTime(int32_t value, char** start, char** cursor,
                                           char** end);
OVK_EXPORT int caldb_pvt_SerializeInt64(int64_t value, char** start, char** cursor, char** end);
/* The low byte of value. */
OVK_EXPORT int caldb_pvt_SerializeBool(int value, char** start, char** cursor, char** end);
/* NULL and "" are one zero byte. */
OVK_EXPORT int caldb_pvt_SerializeCalString(const char* text, char** start, char** cursor,
                                            char** end);
/* length bytes as they are; nothing for NULL bytes. */
OVK_EXPORT int caldb_pvt_SerializeVoidBuffer(const void* bytes, uint32_t length, char** start,
                                             char** cursor, char** end);
/* A string array (strarray.h); NULL or no elements: the count 0 and one zero byte. */
OVK_EXPORT int caldb_pvt_SerializeCalStringList(const array_t* list, char** start,
                                                char** cursor, char** end);

/* ---- Components (event, todo) ------------------------------------------- */

/* Appends one alarm record. */
OVK_EXPORT int caldb_pvt_SerializeAlarm(CALDB_VALARM* alarm, char** start, char** cursor,
                                        char** end);
/* Writes the component from the start of *block (size bytes); mode 1 appends the DWP
 * tail. Alarms get their alarm component type and, when they have none, a new GUID
 * id: both changes stay in the caller's records. On return *block holds the
 * (possibly moved) block and *length the record length; 0 or 12. */
OVK_EXPORT int caldb_pvt_SerializeComponent(CALDB_COMPONENT* component, char** block,
                                            uint32_t size, uint32_t* length, int mode);
/* Fills component, created by caldb_NewComponent for the type at bytes 12-15; cal
 * (may be NULL) gives the calendar id of the component and its alarms. 0 (and *next,
 * when next is not NULL, just past the record); 10003 when the record ends early or
 * its type does not fit the created record; 12 when a list, the organizer or an
 * attendee cannot be created; -1 when an alarm cannot be created or read. */
OVK_EXPORT int caldb_pvt_DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                              const char* bytes, uint32_t length,
                                              const char** next, int mode);
/* Reads one alarm at *cursor in the record [start, start + length) and advances the
 * cursor; the alarm gets a copy of calid (may be NULL). owner is not kept: the alarm
 * record has no field for it. 0 or 10003 (12 when a copy cannot be made). */
OVK_EXPORT int caldb_pvt_DeserializeAlarm(CALDB_VALARM* alarm, const char* start,
                                          const char** cursor, uint32_t length,
                                          const char* calid, CALDB_COMPONENT* owner);
/* The u32 at bytes 12-15 of a component record, which must hold at least
 * CALDB_COMPONENT_TYPE_END bytes; always 0. */
OVK_EXPORT int caldb_pvt_ComponentTypeFromBuffer(const char* bytes, int32_t* type);

/* ---- Calendar properties and queue entries ------------------------------ */

/* Writes the calendar properties from the start of *block (size bytes); 0 or 12. */
OVK_EXPORT int caldb_pvt_SerializeCalProps(CALDB_CALPROPS* cal, char** block, uint32_t size,
                                           uint32_t* length);
/* Fills a zeroed record. When next is given and *next is not NULL, *next receives the
 * position just past the record. 0, 10003, 12 (a list), -1 (an access-control entry
 * cannot be created). */
OVK_EXPORT int caldb_pvt_DeserializeCalProps(CALDB_CALPROPS* cal, const char* bytes,
                                             uint32_t length, const char** next);

/* A new zeroed block of exactly 74 bytes plus the alarm id's length holding the
 * value (58 + length bytes, *length); the caller frees *block. 0 or 12. */
OVK_EXPORT int caldb_pvt_SerializeAlarmQueueEntry(CALDB_VALARM* alarm,
                                                  const CALDB_COMP_HASH* hash, char** block,
                                                  uint32_t* length);
/* Fills a zeroed value record from a value of length bytes; 0, 10003 when it ends
 * early, 12 when the alarm id cannot be copied. */
OVK_EXPORT int caldb_pvt_DeserializeAlarmQueueEntry(CALDB_ALARMQUEUE_VALUE* value,
                                                    const char* bytes, uint32_t length);
/* Frees the strings of a value record and zeroes it (not the record itself). */
void caldb_pvt_FreeAlarmQueueValue(CALDB_ALARMQUEUE_VALUE* value);

/* Write from the start of *block (size bytes); the embedded component is written in
 * mode 0 and runs to the end of the record. Extended data that is there is written
 * with its presence bit (bit 31 of its flag word) set. 0 or 12. */
OVK_EXPORT int caldb_pvt_SerializeGseEntry(CALDB_GSE_ENTRY* entry, char** block, uint32_t size,
                                           uint32_t* length);
OVK_EXPORT int caldb_pvt_SerializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry, char** block,
                                                 uint32_t size, uint32_t* length);
/* Fill an entry made by caldb_NewGseEntry / caldb_NewDeleteLogEntry. 0, 10003 when the
 * record ends before its fixed fields (counts are checked against the bytes that
 * remain before anything is allocated for them), 12 when memory fails. A component
 * that cannot be read is left as far as it was read (absent when fewer than 16 bytes
 * remain or its type is unknown): still 0. On 0, next (may be NULL) receives the
 * position after the component (the record's end when it was not read whole), or
 * after the fixed fields when there is none. */
OVK_EXPORT int caldb_pvt_DeserializeGseEntry(CALDB_GSE_ENTRY* entry, const char* bytes,
                                             uint32_t length);
OVK_EXPORT int caldb_pvt_DeserializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry,
                                                   const char* bytes, uint32_t length,
                                                   const char** next);

OVK_END_C

#ifdef __cplusplus
#include <cstddef>
#include <cstring>

namespace zrledger::ser {

// Appends fields to a serialisation buffer held by the caller. The first failure
// sticks: later writes do nothing and status() keeps the code.
class Writer {
 public:
  Writer(char** start, char** cursor, char** end) : start_(start), cursor_(cursor), end_(end) {}
  // The fields that fit the block are written here, the others (the block grows) out
  // of line: a record is mostly fixed fields and short strings.
  Writer& U32(uint32_t v) {
    if (status_ != 0 || !Fits(4)) return U32Grow(v);
    auto* p = reinterpret_cast<unsigned char*>(*cursor_);
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
    *cursor_ += 4;
    return *this;
  }
  Writer& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Writer& Time(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  // NULL and "" are one zero byte.
  Writer& Str(const char* s) {
    if (status_ != 0) return *this;
    if (s == nullptr) s = "";
    const size_t n = std::strlen(s);
    if (!Fits(n)) return StrGrow(s);
    std::memcpy(*cursor_, s, n + 1);
    *cursor_ += n + 1;
    return *this;
  }
  // A string array (strarray.h); NULL or no elements: the count 0 and one zero byte.
  Writer& List(const array_t* list) {
    if (status_ != 0) return *this;
    const unsigned int count = array_count(list);
    U32(count);
    if (count == 0) return Str("");
    for (unsigned int i = 0; i < count && status_ == 0; ++i)
      Str(static_cast<const char*>(array_elementat(list, i)));
    return *this;
  }
  Writer& Bytes(const void* p, size_t n) {
    if (status_ != 0 || !Fits(n)) return BytesGrow(p, n);
    if (n > 0) std::memcpy(*cursor_, p, n);
    *cursor_ += n;
    return *this;
  }
  // Runs f(start, cursor, end) unless a write has failed; its result sticks.
  template <class F>
  Writer& Call(F f) {
    if (status_ == 0) status_ = f(start_, cursor_, end_);
    return *this;
  }
  int status() const { return status_; }
  char** start() const { return start_; }
  char** cursor() const { return cursor_; }
  char** end() const { return end_; }

 private:
  // Whether n more bytes fit below the block's last byte, which is never written.
  bool Fits(size_t n) const {
    return start_ != nullptr && cursor_ != nullptr && end_ != nullptr && *start_ != nullptr &&
           static_cast<size_t>(*end_ - *cursor_) > n;
  }
  Writer& U32Grow(uint32_t v);
  Writer& StrGrow(const char* s);
  Writer& BytesGrow(const void* p, size_t n);

  char** start_;
  char** cursor_;
  char** end_;
  int status_ = 0;
};

// What one component read for printing holds (its strings, lists, organizer, attendees
// and alarms) carved in order from blocks of its own, so that such a read costs an
// allocation or two rather than one per field, and its release as few. The component's
// storepriv holds it; the component's own record stays ordinary heap memory. Code that
// changes such a component first makes it ordinary (Unpack).
class Arena {
 public:
  // first: the bytes of the first block.
  static Arena* New(size_t first);
  // The arena a component's storepriv holds, or NULL.
  static Arena* Of(const CALDB_COMPONENT* c);
  // n bytes, aligned for any record when align; NULL when memory fails.
  char* Alloc(size_t n, bool align = false);
  // A zeroed T, or NULL.
  template <class T>
  T* Zeroed() {
    char* p = Alloc(sizeof(T), true);
    if (p != nullptr) std::memset(p, 0, sizeof(T));
    return reinterpret_cast<T*>(p);
  }
  // A new empty list (as array_new makes it) with room for n entries; NULL when memory fails.
  array_t* List(uint32_t n);
  bool Holds(const void* p) const {
    // The first block, beside this arena, holds most of what it carves.
    auto* c = static_cast<const char*>(p);
    return (c >= reinterpret_cast<const char*>(blocks_) && c < blocks_->end) || HoldsLater(p);
  }
  // Frees the blocks, this arena with them.
  void Release();

 private:
  struct Block {
    Block* next;
    char* end;
  };
  Arena() = default;
  bool Grow(size_t n);
  // Whether a block after the first holds p.
  bool HoldsLater(const void* p) const;
  uint32_t magic_ = 0;
  Block* blocks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

// Turns a component read into an arena into an ordinary one (its fields copied to the
// heap, the arena released), so that it can be changed as any other; 0, or 12 when a
// copy could not be made (its field is then NULL). A component without an arena is left
// alone.
int Unpack(CALDB_COMPONENT* c);
// Releases a component read into an arena, the component's record too; false (nothing
// done) for a component without one. What was put in place of the arena's fields since
// the read is freed as the ordinary release frees it.
bool ReleaseInArena(CALDB_COMPONENT* c);

// Reads fields of a record [start, start + length) from a position inside it. The
// first failure sticks: later reads change nothing and status() keeps the code
// (CALDB_ERR_RECORD_SHORT past the end, CALDB_ERR_NOMEM for a failed copy).
class Reader {
 public:
  Reader(const char* start, uint32_t length) : Reader(start, length, start) {}
  Reader(const char* start, uint32_t length, const char* pos);
  // Copies of strings, lists and records are carved from arena instead of the heap; when
  // the arena holds the record's bytes themselves, its strings are taken where they stand.
  void set_arena(Arena* arena) {
    arena_ = arena;
    in_place_ = arena != nullptr && start_ != nullptr && arena->Holds(start_);
  }
  Arena* arena() const { return arena_; }
  // A copy of n bytes and a zero, from the arena when one is set; NULL when memory fails.
  char* Copy(const char* text, size_t n);
  Reader& U32(uint32_t* v);
  Reader& I32(int32_t* v);
  Reader& Time(int32_t* v) { return I32(v); }
  Reader& Raw(void* out, size_t n);
  Reader& Skip(size_t n);
  // An owned copy into *field (freed first), or the text where it stands when the arena
  // holds the record; a first byte 0 gives NULL. A NULL field: the string is checked and
  // passed over.
  Reader& Str(char** field) {
    // An absent string where nothing is held: one zero byte passed over.
    if (status_ == 0 && pos_ != start_ + length_ && *pos_ == '\0' &&
        (field == nullptr || *field == nullptr)) {
      ++pos_;
      return *this;
    }
    return TakeStr(field);
  }
  // A string list into *field (released first); count 0 leaves it NULL. A NULL field:
  // the list is checked and passed over.
  Reader& List(array_t** field) {
    // No elements where nothing is held: the count 0 and the byte after it passed over.
    if (status_ == 0 && remaining() >= 5 && (field == nullptr || *field == nullptr) &&
        pos_[0] == '\0' && pos_[1] == '\0' && pos_[2] == '\0' && pos_[3] == '\0') {
      pos_ += 5;
      return *this;
    }
    return TakeList(field);
  }
  // The count of records of at least min_size bytes each that follow; a count the
  // remaining bytes cannot hold fails with CALDB_ERR_RECORD_SHORT.
  Reader& Count(uint32_t* count, size_t min_size);
  void Fail(int code) {
    if (status_ == 0) status_ = code;
  }
  int status() const { return status_; }
  size_t remaining() const { return static_cast<size_t>(start_ + length_ - pos_); }
  const char* pos() const { return pos_; }
  void set_pos(const char* pos) { pos_ = pos; }
  const char* start() const { return start_; }
  uint32_t length() const { return length_; }

 private:
  bool Need(size_t n);
  // Str() and List() past their common case.
  Reader& TakeStr(char** field);
  Reader& TakeList(array_t** field);
  const char* start_;
  uint32_t length_;
  const char* pos_;
  int status_ = 0;
  Arena* arena_ = nullptr;
  bool in_place_ = false;
};

// Writes one record from the start of *block (size bytes) through fill(Writer&);
// stores the (possibly moved) block and, on success, the record length.
template <class F>
int WriteRecord(char** block, uint32_t size, uint32_t* length, F fill) {
  char* start = *block;
  char* cursor = start;
  char* end = start == nullptr ? nullptr : start + (size > 0 ? size - 1 : 0);
  Writer w(&start, &cursor, &end);
  fill(w);
  *block = start;
  if (length != nullptr) *length = w.status() == 0 ? static_cast<uint32_t>(cursor - start) : 0;
  return w.status();
}

// Big-endian helpers for fixed-width fields outside a buffer.
inline void PutBE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline uint32_t GetBE32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Smallest encodings of the repeated records, for checking counts against the bytes
// that remain before anything is allocated.
constexpr size_t kMinAttendee = 63;
constexpr size_t kMinAlarm = 52;
constexpr size_t kMinAce = 6;
constexpr size_t kRecurrencePair = 8;

// A NULL record or block handed to a reader or writer.
constexpr int kBadArgument = -1;

// Fills component, made for the record's type, with what free/busy reads of a mode 0
// record: its type, flags, times, state, uid, class and zones, and its attendees'
// addresses and participation status when one of them declined or delegated (else no
// attendee list). 0 exactly when the whole read would succeed
// (its codes otherwise); the component's calendar id is not set.
int ReadBusyFields(CALDB_COMPONENT* component, const char* bytes, uint32_t length);
// Fills component, made for the record's type, from a mode 0 record as
// caldb_pvt_DeserializeComponent does, its strings in an arena of its own (storepriv).
int ReadComponentInArena(CALDB_CALPROPS* cal, CALDB_COMPONENT* component, const char* bytes,
                         uint32_t length);
// Reads only the fixed fields that open the record (flags, type, times, sequence,
// state) into component, of the kind its type names (event or todo); nothing is
// allocated. 0, or the failure of that part of the read (component then untouched).
int ReadHeadFields(CALDB_COMPONENT* component, const char* bytes, uint32_t length);
// Serialises component in mode 0 into a block of its own and appends the bytes.
int AppendComponent(CALDB_COMPONENT* component, Writer& w);
// Reads the component that fills the rest of the record, as the entry readers do:
// none when fewer than a component head's bytes remain or the type is unknown. The
// reader ends at the component's end, or at the record's end when it failed.
void ReadEmbeddedComponent(Reader& r, CALDB_COMPONENT** field);

// The record parts both editions lay out alike (records_parts.cc); no library exports
// them. Each edition's codec writes and reads the rest of its records.
#pragma GCC visibility push(hidden)
// The extended data: a flag word (present bit 0x80000000), then, when present, its
// fields; with_word2 when the record carries the block's second word.
void WriteExt(Writer& w, const CALDB_GSE_EXTDATA* ext, bool with_word2);
int ReadExt(Reader& r, CALDB_GSE_EXTDATA** field, bool with_word2);
// A scheduling-queue entry up to its embedded component.
void WriteGseFields(Writer& w, CALDB_GSE_ENTRY* e);
int ReadGseFields(Reader& r, CALDB_GSE_ENTRY* e);
// A delete-log entry up to its rule lists.
void WriteDeleteLogHead(Writer& w, CALDB_DELETELOG_ENTRY* e);
int ReadDeleteLogHead(Reader& r, CALDB_DELETELOG_ENTRY* e);
// The calendar properties up to the list after their entries' times (written) and up
// to their access-control entries (read).
void WriteCalPropsCore(Writer& w, const CALDB_CALPROPS* c);
int ReadCalPropsHead(Reader& r, CALDB_CALPROPS* c);
#pragma GCC visibility pop

inline bool IsEventType(int32_t type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_RECURRING_EVENT;
}
inline bool IsToDoType(int32_t type) {
  return type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO;
}

// The component record's parts both editions lay out alike (component_parts.cc); no
// library exports them.
#pragma GCC visibility push(hidden)
// What a read of the free/busy fields keeps of a field: nothing.
template <class T>
T* Keep(bool busy, T* field) {
  return busy ? nullptr : field;
}
// A failure inside a component's alarms.
constexpr int kAlarmFailed = -1;
// The record's flag word: the bit-field word in the high half, flags2 in the low.
uint32_t ComponentFlagWord(const CALDB_COMPONENT* c);
void SetComponentFlagWord(CALDB_COMPONENT* c, uint32_t word);
// Modification flags: bit n of the record (from the most significant bit of the
// first byte) is CALDB_MOD_BIT(n).
uint64_t ModFlagsValue(const unsigned char* b);
// What an edition's component record has of its own.
struct ComponentEdition {
  // The alarm record's writer.
  int (*write_alarm)(CALDB_VALARM* alarm, char** start, char** cursor, char** end);
  // The internal and attendee rdate and exdate lists follow the x-properties.
  bool instance_lists;
};
// The alarm record: six words, three texts and three lists; with_tail, two times and
// two texts follow. The reader copies calid (when given) into the alarm's third text.
int WriteAlarmRecord(CALDB_VALARM* alarm, char** start, char** cursor, char** end,
                     bool with_tail);
int ReadAlarmRecord(CALDB_VALARM* alarm, const char* start, const char** cursor,
                    uint32_t length, const char* calid, bool with_tail,
                    Arena* arena = nullptr);
// The component from its flag word to its type's tail. An alarm without an id gets
// one, and its component type, before it is written.
void WriteComponentFields(Writer& w, CALDB_COMPONENT* c, const ComponentEdition& edition);
// The component from its lists to its type's tail (instance_lists: as written by
// WriteComponentFields), then calid (when given) into the component unless busy.
int ReadComponentTail(Reader& r, CALDB_COMPONENT* c, const char* calid, bool busy,
                      bool instance_lists);
// The attendee count and attendees into a new list. busy: only the address and the
// participation status are kept, every other field is checked and passed over, and
// the list is made only when one of the attendees declined or delegated.
int ReadAttendees(Reader& r, CALDB_COMPONENT* c, bool busy);
// Appends to c's attendees (made when missing) the attendee whose record starts at
// `at` in the record [start, start + length), with what a busy read keeps of it. 0,
// or the failure.
int AppendBusyAttendee(const char* start, uint32_t length, const char* at, CALDB_COMPONENT* c);
// What an edition's alarm records are read with.
struct AlarmRecords {
  size_t min_size;  // of one record
  int (*read)(CALDB_VALARM* alarm, const char* start, const char** cursor, uint32_t length,
              const char* calid, CALDB_COMPONENT* owner);
  bool (*skip)(Reader& r);  // set: the alarms are checked and passed over, not kept
  // The records are this edition's (ReadAlarmRecord with its tail): a reader with an
  // arena reads their strings into it.
  bool current = false;
};
// The alarm count and alarms (one zero byte when there are none). Every failure inside
// the alarms is kAlarmFailed; the count itself and the zero byte are ordinary fields.
int ReadAlarms(Reader& r, CALDB_COMPONENT* c, const char* calid, const AlarmRecords& records);
#pragma GCC visibility pop

}  // namespace zrledger::ser
#endif

#endif
