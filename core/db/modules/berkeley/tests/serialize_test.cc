// The encoding's primitives and the serialisation buffer: the bytes of every
// primitive, the empty and absent forms, and when and how the block grows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "serialize_fixture.h"

namespace {

using sertest::Bytes;
using sertest::Strings;

// A block of the given size with its three pointers.
struct Buffer {
  // `end` addresses the last byte of the block, not the one after it: size 16 gives start + 15.
  // The initialisers of `cursor` and `end` read `start`, so `start` must stay declared first. A
  // size of 0 is not usable here, since `end` would fall before the block.
  explicit Buffer(uint32_t size) : start(static_cast<char*>(calloc(1, size))), cursor(start), end(start + size - 1) {}
  // The serialisers receive &start and may replace the block while growing it, so this frees
  // whichever block `start` holds at the end.
  ~Buffer() { free(start); }
  // The length comes from `cursor`, not from a terminator, so zero bytes inside a record are kept.
  std::string written() const { return std::string(start, static_cast<size_t>(cursor - start)); }
  // Inverse of the constructor's arithmetic. It follows `end`, so after growth it gives the new
  // block size.
  uint32_t size() const { return static_cast<uint32_t>(end - start + 1); }
  char* start;
  char* cursor;
  char* end;
};

using Write = std::function<int(Buffer&)>;

TEST(Primitives, Bytes) {
  // A null list and a list with no elements are separate inputs that must both encode as a zero
  // count followed by one zero byte.
  array_t* absent = nullptr;
  array_t* none = array_new();
  array_t* two = Strings({"ab", ""});
  struct Row {
    const char* name;
    Write write;
    // Expected bytes as hexadecimal digits for Bytes::Hex; an empty text means the call must write
    // nothing and leave the cursor in place.
    const char* want;
  } rows[] = {
      {"u32", [](Buffer& b) { return caldb_pvt_SerializeUint32(0x01020304u, &b.start, &b.cursor, &b.end); }, "01020304"},
      {"i32 -2", [](Buffer& b) { return caldb_pvt_SerializeInt32(-2, &b.start, &b.cursor, &b.end); }, "FFFFFFFE"},
      {"time", [](Buffer& b) { return caldb_pvt_SerializeDateTime(1000000000, &b.start, &b.cursor, &b.end); }, "3B9ACA00"},
      {"time not set", [](Buffer& b) { return caldb_pvt_SerializeDateTime(0, &b.start, &b.cursor, &b.end); }, "00000000"},
      {"i64", [](Buffer& b) { return caldb_pvt_SerializeInt64(0x0102030405060708LL, &b.start, &b.cursor, &b.end); }, "0102030405060708"},
      {"i64 -1", [](Buffer& b) { return caldb_pvt_SerializeInt64(-1, &b.start, &b.cursor, &b.end); }, "FFFFFFFFFFFFFFFF"},
      {"bool: the low byte", [](Buffer& b) { return caldb_pvt_SerializeBool(0x1201, &b.start, &b.cursor, &b.end); }, "01"},
      {"string abc", [](Buffer& b) { return caldb_pvt_SerializeCalString("abc", &b.start, &b.cursor, &b.end); }, "61626300"},
      {"absent string", [](Buffer& b) { return caldb_pvt_SerializeCalString(nullptr, &b.start, &b.cursor, &b.end); }, "00"},
      {"empty string", [](Buffer& b) { return caldb_pvt_SerializeCalString("", &b.start, &b.cursor, &b.end); }, "00"},
      {"raw bytes", [](Buffer& b) { return caldb_pvt_SerializeVoidBuffer("\x00\x01\x02", 3, &b.start, &b.cursor, &b.end); }, "000102"},
      {"absent raw bytes", [](Buffer& b) { return caldb_pvt_SerializeVoidBuffer(nullptr, 3, &b.start, &b.cursor, &b.end); }, ""},
      {"list ab, empty", [two](Buffer& b) { return caldb_pvt_SerializeCalStringList(two, &b.start, &b.cursor, &b.end); }, "00000002 616200 00"},
      {"absent list", [absent](Buffer& b) { return caldb_pvt_SerializeCalStringList(absent, &b.start, &b.cursor, &b.end); }, "00000000 00"},
      {"list without elements", [none](Buffer& b) { return caldb_pvt_SerializeCalStringList(none, &b.start, &b.cursor, &b.end); }, "00000000 00"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh block. The longest encoding here is 8 bytes, so 64 keeps growth out of
    // this test.
    Buffer b(64);
    ASSERT_EQ(0, row.write(b));
    Bytes want;
    want.Hex(row.want);
    EXPECT_EQ(want.str(), b.written());
  }
  // The rows' lambdas hold copies of these list pointers, so the lists may be released only after
  // the loop.
  strarray_free_and_destroy(&two);
  array_delete(none);
}

TEST(Primitives, ReadBackOfStringsAndLists) {
  Bytes rec;
  // The four fields take 1 + 4 + 8 + 5 = 18 bytes; the reads below must follow the same order,
  // because the bytes carry no field tags.
  rec.Hex("00").Hex("61626300").Hex("00000002 616200 00").Hex("00000000 00");
  // `absent` and `none` start out non-null so that a null afterwards proves the reader cleared
  // them rather than left them untouched.
  char* absent = strdup("stale");
  char* abc = nullptr;
  array_t* two = nullptr;
  array_t* none = Strings({"stale"});
  zrledger::ser::Reader r(rec.data(), rec.size());
  r.Str(&absent).Str(&abc).List(&two).List(&none);
  ASSERT_EQ(0, r.status());
  // The whole record must be consumed, including the zero byte after an empty list's count.
  // Stopping at that count would leave the position at 17 instead of 18.
  EXPECT_EQ(rec.data() + rec.size(), r.pos());
  EXPECT_EQ(nullptr, absent) << "a first byte 0 is an absent string, never an empty one";
  EXPECT_STREQ("abc", abc);
  ASSERT_EQ(2u, array_count(two));
  EXPECT_STREQ("ab", strarray_elementat(two, 0));
  // Inside a list the count says an element exists, so a lone zero byte reads back as "", whereas
  // the same byte as a string field reads back as null.
  EXPECT_STREQ("", strarray_elementat(two, 1));
  EXPECT_EQ(nullptr, none) << "an empty list reads back absent";
  free(abc);
  strarray_free_and_destroy(&two);
}

TEST(Primitives, ReaderStopsAtTheEnd) {
  struct Row {
    const char* name;
    const char* hex;
    std::function<void(zrledger::ser::Reader&)> read;
  } rows[] = {
      {"u32 of three bytes", "010203", [](auto& r) { uint32_t v; r.U32(&v); }},
      {"string without its zero", "6162", [](auto& r) { char* s = nullptr; r.Str(&s); free(s); }},
      {"empty record, string", "", [](auto& r) { char* s = nullptr; r.Str(&s); free(s); }},
      {"list count alone", "00000000", [](auto& r) { array_t* l = nullptr; r.List(&l); strarray_free_and_destroy(&l); }},
      {"list cut in an element", "00000002 616200 62", [](auto& r) { array_t* l = nullptr; r.List(&l); strarray_free_and_destroy(&l); }},
      {"list count larger than the bytes", "00000009 00 00", [](auto& r) { array_t* l = nullptr; r.List(&l); strarray_free_and_destroy(&l); }},
      {"count of records that cannot fit", "00000003 0000000000", [](auto& r) { uint32_t n = 0; r.Count(&n, 2); }},
  };
  // Two rows fail on the count: 9 strings need at least 9 bytes but 2 follow, and 3 records at 2
  // bytes each need 6 but 5 follow.
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes b;
    b.Hex(row.hex);
    // The heap copy has exactly the record's length. std::string keeps a zero after its data,
    // which would terminate the unterminated "6162" row and hide a read past the end from a memory
    // checker.
    std::unique_ptr<char[]> exact(new char[b.size()]);
    memcpy(exact.get(), b.data(), b.size());
    zrledger::ser::Reader r(exact.get(), b.size());
    row.read(r);  // what a failed read attached stays the caller's (freed by the row)
    EXPECT_EQ(CALDB_ERR_RECORD_SHORT, r.status());
  }
}

// A fixed-width field of n bytes is written while cursor + n < end, a string of
// length n while cursor + n < end: the block's last byte stays unwritten, and a write
// that does not fit doubles (end - start).
TEST(Buffer, GrowthRule) {
  {
    Buffer b(16);  // end = start + 15
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, caldb_pvt_SerializeUint32(i, &b.start, &b.cursor, &b.end));
    EXPECT_EQ(16u, b.size()) << "three words fit: 8 + 4 < 15";
    ASSERT_EQ(0, caldb_pvt_SerializeUint32(3, &b.start, &b.cursor, &b.end));
    // Doubling applies to end - start, which is 15, not to the size of 16; hence 30 and not 32.
    EXPECT_EQ(30u, b.size()) << "the fourth does not (12 + 4 = 16): grown to 2 * 15";
    Bytes want;
    want.Hex("00000000 00000001 00000002 00000003");
    // The first three words must survive the move to the larger block.
    EXPECT_EQ(want.str(), b.written());
  }
  {
    Buffer b(16);
    ASSERT_EQ(0, caldb_pvt_SerializeCalString("abcdefghijklmn", &b.start, &b.cursor, &b.end));
    EXPECT_EQ(16u, b.size()) << "14 characters and the zero: 0 + 14 < 15";
    // The cursor now equals `end`: the text and its zero fill offsets 0 to 14, and offset 15 stays
    // unused.
    EXPECT_EQ(15, b.cursor - b.start);
  }
  {
    Buffer b(16);
    // Fifteen characters and the zero would fill 16 bytes exactly, but 0 + 15 < 15 is false, so
    // the block grows.
    ASSERT_EQ(0, caldb_pvt_SerializeCalString("abcdefghijklmno", &b.start, &b.cursor, &b.end));
    EXPECT_EQ(30u, b.size());
  }
  {
    // A long string grows the block as often as it needs.
    Buffer b(16);
    std::string text(1000, 'x');
    // By the rule above the sizes run 16, 30, 58, 114, 226, 450, 898, 1794; only the last
    // satisfies 1000 < end - start.
    ASSERT_EQ(0, caldb_pvt_SerializeCalString(text.c_str(), &b.start, &b.cursor, &b.end));
    EXPECT_EQ(text + '\0', b.written());
    EXPECT_LT(b.cursor, b.end);
  }
  {
    // A block of one byte (end = start) still grows.
    Buffer b(1);
    // Here end - start is 0 and doubling it gives 0 again, so growth needs a non-zero starting
    // step. Only the bytes are checked, not the resulting size.
    ASSERT_EQ(0, caldb_pvt_SerializeUint32(7, &b.start, &b.cursor, &b.end));
    Bytes want;
    want.Hex("00000007");
    EXPECT_EQ(want.str(), b.written());
  }
}

// The record writers' fields (zrledger::ser::Writer) write what the primitives write
// and grow the block as they do, whether a field fits the block or crosses its end:
// every block size from one byte to past the record.
TEST(Buffer, WriterFieldsFollowThePrimitives) {
  array_t* one = strarray_new();
  strarray_append(one, "rrule");
  strarray_append(one, "");
  struct Row {
    const char* what;
    std::function<void(zrledger::ser::Writer&)> field;
    std::function<int(Buffer&)> primitive;
  };
  const Row rows[] = {
      {"u32", [](auto& w) { w.U32(0xA1B2C3D4u); },
       [](Buffer& b) { return caldb_pvt_SerializeUint32(0xA1B2C3D4u, &b.start, &b.cursor, &b.end); }},
      {"i32", [](auto& w) { w.I32(-2); },
       [](Buffer& b) { return caldb_pvt_SerializeInt32(-2, &b.start, &b.cursor, &b.end); }},
      {"string", [](auto& w) { w.Str("summary text"); },
       [](Buffer& b) { return caldb_pvt_SerializeCalString("summary text", &b.start, &b.cursor, &b.end); }},
      {"absent string", [](auto& w) { w.Str(nullptr); },
       [](Buffer& b) { return caldb_pvt_SerializeCalString(nullptr, &b.start, &b.cursor, &b.end); }},
      {"bytes", [](auto& w) { w.Bytes("\x01\x02\x03", 3); },
       [](Buffer& b) { return caldb_pvt_SerializeVoidBuffer("\x01\x02\x03", 3, &b.start, &b.cursor, &b.end); }},
      {"no list", [](auto& w) { w.List(nullptr); },
       [](Buffer& b) { return caldb_pvt_SerializeCalStringList(nullptr, &b.start, &b.cursor, &b.end); }},
      {"list", [one](auto& w) { w.List(one); },
       [one](Buffer& b) { return caldb_pvt_SerializeCalStringList(one, &b.start, &b.cursor, &b.end); }},
  };
  for (const Row& row : rows) {
    // The longest field is the 13-byte string. Its second copy starts at 13 and needs 13 + 12 <
    // size - 1, so blocks from 27 bytes up hold both without growing.
    for (uint32_t size = 1; size <= 40; ++size) {
      SCOPED_TRACE(std::string(row.what) + ", block of " + std::to_string(size));
      // Two fields: the first may fit and the second cross the block's end.
      Buffer want(size);
      ASSERT_EQ(0, row.primitive(want));
      ASSERT_EQ(0, row.primitive(want));
      Buffer got(size);
      // The writer works on the buffer's own three pointers, so its growth and cursor must be
      // visible in `got` by the time they are compared.
      zrledger::ser::Writer w(&got.start, &got.cursor, &got.end);
      row.field(w);
      row.field(w);
      ASSERT_EQ(0, w.status());
      EXPECT_EQ(want.written(), got.written());
      // Equal sizes show that both routes grow at the same points and by the same amounts, which
      // equal bytes alone would not.
      EXPECT_EQ(want.size(), got.size());
    }
  }
  strarray_free_and_destroy(&one);
}

TEST(Buffer, ResizeMovesThePointers) {
  Buffer b(8);
  ASSERT_EQ(0, caldb_pvt_SerializeUint32(0xA1B2C3D4u, &b.start, &b.cursor, &b.end));
  ASSERT_EQ(0, caldb_pvt_ResizeBuffer(4096, &b.start, &b.cursor, &b.end));
  // The cursor keeps its offset from `start`, not its address, since the block may have moved.
  EXPECT_EQ(4, b.cursor - b.start);
  EXPECT_EQ(4095, b.end - b.start);
  Bytes want;
  want.Hex("A1B2C3D4");
  EXPECT_EQ(want.str(), b.written());
  char* before = b.start;
  // A size of 0 is reported as out of memory. The old block must remain valid, because the Buffer
  // destructor still frees it.
  EXPECT_EQ(CALDB_ERR_NOMEM, caldb_pvt_ResizeBuffer(0, &b.start, &b.cursor, &b.end));
  EXPECT_EQ(before, b.start) << "a failed resize leaves the block";
}

}  // namespace
