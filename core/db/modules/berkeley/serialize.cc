// The serialisation buffer and the encoding's primitives: writers that grow the
// caller's block, and the bounds-checked reader the record readers share.

#include "serialize.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "strarray.h"

namespace zrledger::ser {
namespace {

// Smallest block the growth makes, so that tiny or empty blocks still grow.
constexpr size_t kMinBlock = 16;

// Grows the block until n more bytes fit below its last byte (cursor + n < end).
int Reserve(char** start, char** cursor, char** end, size_t n) {
  if (start == nullptr || cursor == nullptr || end == nullptr) return CALDB_ERR_NOMEM;
  // A null block starts with a span of 0 and so gets 16 bytes. Since end is the last byte and not
  // one past it, a 16-byte block has a span of 15 and grows to 30, then from 29 to 58. The loop
  // repeats until a large field fits.
  while (*start == nullptr || *end - *cursor <= static_cast<ptrdiff_t>(n)) {
    size_t span = *start == nullptr ? 0 : static_cast<size_t>(*end - *start);
    size_t size = span * 2;
    if (size < kMinBlock) size = kMinBlock;
    // caldb_pvt_ResizeBuffer takes a 32-bit size, so a larger one would be cut short by the cast
    // below.
    if (size > UINT32_MAX) return CALDB_ERR_NOMEM;
    if (caldb_pvt_ResizeBuffer(static_cast<uint32_t>(size), start, cursor, end) != 0)
      return CALDB_ERR_NOMEM;
  }
  return 0;
}

// A fixed-width field of n bytes is written while cursor + n < end; a string of
// length k (k + 1 bytes with its zero) while cursor + k < end: reserve is n or k.
int Put(const void* bytes, size_t n, char** start, char** cursor, char** end, size_t reserve) {
  const bool fits = start != nullptr && cursor != nullptr && end != nullptr && *start != nullptr &&
                    *end - *cursor > static_cast<ptrdiff_t>(reserve);
  if (!fits)
    if (int rc = Reserve(start, cursor, end, reserve)) return rc;
  // The test keeps a null pointer with length 0 away from memcpy, which does not allow one.
  if (n > 0) std::memcpy(*cursor, bytes, n);
  *cursor += n;
  return 0;
}

int Put(const void* bytes, size_t n, char** start, char** cursor, char** end) {
  return Put(bytes, n, start, cursor, end, n);
}

int PutU32(uint32_t v, char** start, char** cursor, char** end) {
  unsigned char b[4];
  PutBE32(b, v);
  return Put(b, sizeof b, start, cursor, end);
}

}  // namespace

Writer& Writer::U32Grow(uint32_t v) { return Call([v](char** s, char** c, char** e) { return PutU32(v, s, c, e); }); }
Writer& Writer::StrGrow(const char* s) {
  return Call([s](char** a, char** c, char** e) { return caldb_pvt_SerializeCalString(s, a, c, e); });
}
// The bytes go out without a length, so whoever reads them has to know n already.
Writer& Writer::BytesGrow(const void* p, size_t n) {
  return Call([p, n](char** a, char** c, char** e) { return Put(p, n, a, c, e); });
}

Reader::Reader(const char* start, uint32_t length, const char* pos)
    : start_(start), length_(length), pos_(pos) {
  // With no record the position is cleared too, which lets the range check below pass; the first
  // read that needs a byte then fails.
  if (start_ == nullptr) {
    length_ = 0;
    pos_ = nullptr;
  }
  // A position exactly at the end is accepted and just leaves nothing to read.
  if (pos_ < start_ || pos_ > start_ + length_) {
    pos_ = start_;
    Fail(CALDB_ERR_RECORD_SHORT);
  }
}

bool Reader::Need(size_t n) {
  // An error sticks: after the first failure later reads consume nothing, so a chain of reads can
  // be checked once at its end.
  if (status_ != 0) return false;
  if (remaining() < n) {
    Fail(CALDB_ERR_RECORD_SHORT);
    return false;
  }
  return true;
}

// On failure *v keeps the value it had, so callers set a default before the read.
Reader& Reader::U32(uint32_t* v) {
  if (Need(4)) {
    *v = GetBE32(reinterpret_cast<const unsigned char*>(pos_));
    pos_ += 4;
  }
  return *this;
}

Reader& Reader::I32(int32_t* v) {
  uint32_t u = 0;
  if (U32(&u).status_ == 0) *v = static_cast<int32_t>(u);
  return *this;
}

Reader& Reader::Raw(void* out, size_t n) {
  if (Need(n)) {
    std::memcpy(out, pos_, n);
    pos_ += n;
  }
  return *this;
}

Reader& Reader::Skip(size_t n) {
  if (Need(n)) pos_ += n;
  return *this;
}

Reader& Reader::TakeStr(char** field) {
  // This check comes before the old value is freed, so a record that has already ended leaves the
  // field as it was.
  if (!Need(1)) return *this;
  // A field read for the first time holds nothing to free (no call for it).
  if (field != nullptr && *field != nullptr) {
    // The old value goes to free, so it has to be a malloc block, not arena text or a pointer into
    // a record.
    std::free(*field);
    *field = nullptr;
  }
  // An empty string leaves the field NULL. The writer stores NULL as the same single zero byte, so
  // the two cannot be told apart after reading.
  if (*pos_ == '\0') {
    ++pos_;
    return *this;
  }
  // The search stops at the end of the record, so text without its zero byte fails instead of
  // running past it.
  const void* nul = std::memchr(pos_, '\0', remaining());
  if (nul == nullptr) {
    Fail(CALDB_ERR_RECORD_SHORT);
    return *this;
  }
  size_t n = static_cast<size_t>(static_cast<const char*>(nul) - pos_);
  if (field == nullptr) {
    pos_ += n + 1;
    return *this;
  }
  // In place, the field points into the record itself: the record must outlive it and the field
  // must not be freed on its own.
  char* copy = in_place_ ? const_cast<char*>(pos_) : Copy(pos_, n);
  if (copy == nullptr) {
    Fail(CALDB_ERR_NOMEM);
    return *this;
  }
  *field = copy;
  pos_ += n + 1;
  return *this;
}

// Text from the arena lives until the arena is released; without an arena it is a malloc block
// that the field's owner frees.
char* Reader::Copy(const char* text, size_t n) {
  char* copy = arena_ != nullptr ? arena_->Alloc(n + 1) : static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

Reader& Reader::TakeList(array_t** field) {
  uint32_t count = 0;
  // The count must end before the record does: at least one byte follows it.
  if (!Need(5)) return *this;
  U32(&count);
  if (field != nullptr && *field != nullptr) strarray_free_and_destroy(field);
  // An empty list still carries one zero byte after its count, as caldb_pvt_SerializeCalStringList
  // writes it, five bytes in all.
  if (count == 0) return Skip(1);
  // Checking before the list is made keeps a damaged count from asking for a huge block of slots.
  if (count > remaining()) {  // every element takes at least its zero byte
    Fail(CALDB_ERR_RECORD_SHORT);
    return *this;
  }
  if (field == nullptr) {
    for (uint32_t i = 0; i < count; ++i) Str(nullptr);
    return *this;
  }
  array_t* list = arena_ != nullptr ? arena_->List(count) : strarray_new();
  if (list == nullptr) {
    Fail(CALDB_ERR_NOMEM);
    return *this;
  }
  *field = list;
  // The field already holds the list, so a failure part way leaves the elements read so far with
  // the field's owner. Unlike a single string, an empty element stays an empty string and does not
  // become NULL.
  for (uint32_t i = 0; i < count; ++i) {
    const void* nul = std::memchr(pos_, '\0', remaining());
    if (nul == nullptr) {
      Fail(CALDB_ERR_RECORD_SHORT);
      return *this;
    }
    const size_t n = static_cast<size_t>(static_cast<const char*>(nul) - pos_);
    if (arena_ != nullptr) {
      char* copy = in_place_ ? const_cast<char*>(pos_) : Copy(pos_, n);
      if (copy == nullptr) {
        Fail(CALDB_ERR_NOMEM);
        return *this;
      }
      // No capacity check is needed, because Arena::List made exactly count slots and the loop
      // fills each at most once.
      list->elements[list->count++] = copy;
    } else if (strarray_append(list, pos_) < 0) {
      Fail(CALDB_ERR_NOMEM);
      return *this;
    }
    pos_ += n + 1;
  }
  return *this;
}

namespace {
constexpr uint32_t kArenaMagic = 0x41524e41;  // "ARNA"
constexpr size_t kAlign = alignof(std::max_align_t);
// Rounds up to a multiple of kAlign, which must be a power of two for the mask to work: with 16,
// 20 becomes 32 and 32 stays 32.
size_t Rounded(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

Arena* Arena::New(size_t first) {
  // The arena's own record and its first block share one allocation.
  const size_t head = Rounded(sizeof(Arena)) + Rounded(sizeof(Block));
  const size_t size = head + (first < 64 ? 64 : first);
  char* raw = static_cast<char*>(std::malloc(size));
  if (raw == nullptr) return nullptr;
  auto* a = new (raw) Arena();
  auto* b = reinterpret_cast<Block*>(raw + Rounded(sizeof(Arena)));
  b->next = nullptr;
  b->end = raw + size;
  a->magic_ = kArenaMagic;
  a->blocks_ = b;
  a->cur_ = raw + head;
  a->end_ = raw + size;
  return a;
}

Arena* Arena::Of(const CALDB_COMPONENT* c) {
  auto* a = c != nullptr ? static_cast<Arena*>(c->storepriv) : nullptr;
  // The magic number tells an arena from other data kept in storepriv, which must therefore be
  // NULL or point to memory large enough to read it from.
  return a != nullptr && a->magic_ == kArenaMagic ? a : nullptr;
}

bool Arena::Grow(size_t n) {
  const size_t head = Rounded(sizeof(Block));
  // A request above 1024 bytes gets a block of its own size. What was left in the previous block
  // is not used again.
  const size_t size = head + (n < 1024 ? 1024 : n);
  char* raw = static_cast<char*>(std::malloc(size));
  if (raw == nullptr) return false;
  auto* b = reinterpret_cast<Block*>(raw);
  b->end = raw + size;
  // The first block, which holds the arena itself, stays first.
  b->next = blocks_->next;
  blocks_->next = b;
  cur_ = raw + head;
  end_ = raw + size;
  return true;
}

char* Arena::Alloc(size_t n, bool align) {
  if (align) {
    const auto at = reinterpret_cast<uintptr_t>(cur_);
    // With an alignment of 16, an address ending at 5 past a multiple needs 11 bytes; the outer
    // modulo turns 16 into 0 for one already aligned.
    const size_t pad = (kAlign - at % kAlign) % kAlign;
    if (static_cast<size_t>(end_ - cur_) >= pad) cur_ += pad;
  }
  // A new block's free bytes start aligned.
  if (static_cast<size_t>(end_ - cur_) < n && !Grow(n)) return nullptr;
  char* p = cur_;
  cur_ += n;
  return p;
}

array_t* Arena::List(uint32_t n) {
  auto* list = Zeroed<array_t>();
  if (list == nullptr) return nullptr;
  list->flag = 1;  // as array_new sets it
  if (n > 0) {
    // The slots are not cleared, so only those below the list's count hold valid pointers.
    list->elements = reinterpret_cast<void**>(Alloc(n * sizeof(void*), true));
    if (list->elements == nullptr) return nullptr;
    list->capacity = n;
  }
  return list;
}

// Starts at the second block, so a pointer into the first one, which shares its allocation with
// the arena, gives false.
bool Arena::HoldsLater(const void* p) const {
  auto* c = static_cast<const char*>(p);
  for (const Block* b = blocks_->next; b != nullptr; b = b->next)
    if (c >= reinterpret_cast<const char*>(b) && c < b->end) return true;
  return false;
}

// Everything handed out by the arena becomes invalid here. The first block is part of the arena's
// own allocation, so it is skipped in the loop and goes with the final free.
void Arena::Release() {
  Block* b = blocks_->next;
  while (b != nullptr) {
    Block* next = b->next;
    std::free(b);
    b = next;
  }
  magic_ = 0;
  this->~Arena();
  std::free(this);
}

Reader& Reader::Count(uint32_t* count, size_t min_size) {
  uint32_t n = 0;
  if (U32(&n).status_ != 0) return *this;
  // Dividing avoids the overflow that n * min_size could have. With 40 bytes left and elements of
  // at least 12, a count of 3 passes and 4 fails; a min_size of 0 turns the check off.
  if (min_size > 0 && n > remaining() / min_size) {
    Fail(CALDB_ERR_RECORD_SHORT);
    return *this;
  }
  *count = n;
  return *this;
}

}  // namespace zrledger::ser

using zrledger::ser::Put;
using zrledger::ser::PutU32;

extern "C" int caldb_pvt_ResizeBuffer(uint32_t size, char** start, char** cursor, char** end) {
  if (size == 0 || start == nullptr || cursor == nullptr || end == nullptr) return CALDB_ERR_NOMEM;
  // The offset is taken before realloc, which may move the block and leave the old cursor
  // dangling. If realloc fails, the old block and all three pointers stay valid.
  size_t offset = *start == nullptr ? 0 : static_cast<size_t>(*cursor - *start);
  char* block = static_cast<char*>(std::realloc(*start, size));
  if (block == nullptr) return CALDB_ERR_NOMEM;
  // Shrinking below the cursor puts it on the last byte: offset 40 in a block of 16 becomes 15.
  if (offset > size - 1) offset = size - 1;
  *start = block;
  *cursor = block + offset;
  *end = block + size - 1;
  return 0;
}

extern "C" int caldb_pvt_SerializeUint32(uint32_t value, char** start, char** cursor, char** end) {
  return PutU32(value, start, cursor, end);
}

// The bit pattern is kept, so -1 goes out as four ff bytes and Reader::I32 gives -1 back.
extern "C" int caldb_pvt_SerializeInt32(int32_t value, char** start, char** cursor, char** end) {
  return PutU32(static_cast<uint32_t>(value), start, cursor, end);
}

extern "C" int caldb_pvt_SerializeDateTime(int32_t value, char** start, char** cursor, char** end) {
  return PutU32(static_cast<uint32_t>(value), start, cursor, end);
}

extern "C" int caldb_pvt_SerializeInt64(int64_t value, char** start, char** cursor, char** end) {
  auto v = static_cast<uint64_t>(value);
  unsigned char b[8];
  // Highest byte first: shifts run from 56 down to 0, so 258 ends in the bytes 01 02.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
  return Put(b, sizeof b, start, cursor, end);
}

extern "C" int caldb_pvt_SerializeBool(int value, char** start, char** cursor, char** end) {
  // Only the low byte is kept, without reducing it to 0 or 1: 2 stays 2, and 256 becomes 0.
  auto b = static_cast<unsigned char>(value & 0xff);
  return Put(&b, 1, start, cursor, end);
}

extern "C" int caldb_pvt_SerializeCalString(const char* text, char** start, char** cursor,
                                            char** end) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  return Put(text, n + 1, start, cursor, end, n);
}

extern "C" int caldb_pvt_SerializeVoidBuffer(const void* bytes, uint32_t length, char** start,
                                             char** cursor, char** end) {
  // Null bytes write nothing at all and count as success, whatever the length.
  if (bytes == nullptr) return 0;
  return Put(bytes, length, start, cursor, end);
}

extern "C" int caldb_pvt_SerializeCalStringList(const array_t* list, char** start, char** cursor,
                                                char** end) {
  unsigned int count = array_count(list);
  if (int rc = PutU32(count, start, cursor, end)) return rc;
  if (count == 0) return Put("", 1, start, cursor, end, 0);
  // A failure here leaves the count and the earlier elements in the block, with the cursor after
  // them.
  for (unsigned int i = 0; i < count; ++i) {
    auto* text = static_cast<const char*>(array_elementat(list, i));
    if (int rc = caldb_pvt_SerializeCalString(text, start, cursor, end)) return rc;
  }
  return 0;
}
