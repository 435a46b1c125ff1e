// The calendar-properties record: golden bytes with access-control entries, read
// back, records back to back, every truncation and corrupted counts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "serialize_fixture.h"

namespace {

using sertest::Bytes;
using sertest::CalPropsPtr;
using sertest::Diff;
using sertest::Dup;
using sertest::NewCalProps;
using sertest::Strings;

// Checks the calendar-properties serializer and its reader against one byte string written out by
// hand. GoldenCalProps builds the record in memory and GoldenCalPropsBytes spells out the same
// record field by field, so the tests can compare in both directions, cut the bytes short or
// overwrite a count inside them. A change to the record's layout has to be made in both builders.
// The environment registered here is set up by GoogleTest before the first test runs, and
// GoogleTest owns and deletes it.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

// Takes who before rights, while the record stores rights before who; the golden bytes pin that
// order.
CALDB_ACE* Ace(uint8_t flags, const char* who, const char* rights) {
  CALDB_ACE* a = caldb_NewACE();
  a->flags = flags;
  a->who = Dup(who);
  a->rights = Dup(rights);
  return a;
}

CalPropsPtr GoldenCalProps() {
  CalPropsPtr c = NewCalProps();
  c->lastmod = 0x11111111;
  c->created = 0x22222222;
  // read public (1), write control (3); monitored, resource; an unnamed bit carried.
  c->access = 0x13000000u | CALDB_CALPROPS_MONITOR | CALDB_CALPROPS_RESOURCE | 0x1u;
  c->description = Dup("Desc");
  c->calid = Dup("jdoe");
  c->calmaster = Dup("admin@x");
  c->name = Dup("John");
  c->charset = Dup("");
  c->language = Dup("en");
  c->primaryowner = Dup("jdoe");
  c->tzid = Dup("America/New_York");
  c->owners = Strings({"jdoe", "asmith"});
  c->categories = Strings({"work"});
  // Three appends give a stored count of 2, because the null slot is skipped. The flag byte leads
  // its word: 0xC0 is written as C0000000.
  c->acl = array_new();
  array_append(c->acl, Ace(0xC0, "@", "r"));
  array_append(c->acl, nullptr);  // not counted
  array_append(c->acl, Ace(0x20, "jdoe", "rwdsfc"));
  c->eventslastmod = 0x33333333;
  c->deletelogmod = 0x44444444;
  c->str1 = Dup("s1");
  c->word1 = 1;
  c->word2 = 2;
  c->word3 = 3;
  c->list1 = Strings({"l"});
  c->word4 = 4;
  c->word5 = 5;
  c->str3 = Dup("s3");
  // Held in memory only.
  c->mem_str1 = Dup("jdoe@x");
  c->mem_str2 = Dup("John Doe");
  c->word6 = 7;
  memset(c->calidhash, 0xAB, sizeof c->calidhash);
  return c;
}

Bytes GoldenCalPropsBytes() {
  Bytes b;
  // Field 3 is 0x13000000 plus the monitor and resource bits (together 0x00880000) plus bit 0,
  // which makes 0x13880001. The mem_ strings, word6 and calidhash set in GoldenCalProps have no
  // bytes here, so a serializer that began to write them would fail the comparison.
  b.Hex("11111111")                // 1 last modified
      .Hex("22222222")             // 2 created
      .Hex("13880001")             // 3 flags: access codes 1 and 3, monitored, resource, bit 0
      .Str("Desc")                 // 4 description
      .Absent()                    // 5 parent
      .Str("jdoe")                 // 6 calendar id
      .Str("admin@x")              // 7 calendar master
      .Str("John")                 // 8 name
      .Absent()                    // 9 character set "" is absent
      .Str("en")                   // 10 language
      .Str("jdoe")                 // 11 primary owner
      .Str("America/New_York")     // 12 time zone
      .Mark("owners")
      .List({"jdoe", "asmith"})    // 13 owners
      .NoList()                    // 14 children
      .List({"work"})              // 15 categories
      .Mark("acl")
      .Hex("00000002")             // 16 entries present
      .Hex("C0000000").Str("r").Str("@")          // 17 grant, components: rights, then who
      .Hex("20000000").Str("rwdsfc").Str("jdoe")  //    calendar properties
      .Mark("stamps")
      .Hex("33333333 00000000 44444444")  // 18-20 stamped times
      .Str("s1")                   // 21
      .Hex("00000001 00000002 00000003")  // 22-24
      .List({"l"})                 // 25
      .Hex("00000004 00000005")    // 26-27
      .Absent().Str("s3")          // 28-29
      .Mark("end");
  return b;
}

// The size is only the block's starting size. The block goes in by address because the serializer
// may have to replace it, so what is freed afterwards is whatever the pointer then holds. A
// failure is reported with EXPECT, as ASSERT cannot be used in a function that returns a value.
std::string Serialize(CALDB_CALPROPS* c, uint32_t size = 4096) {
  char* block = static_cast<char*>(calloc(1, size));
  uint32_t length = 0;
  EXPECT_EQ(0, caldb_pvt_SerializeCalProps(c, &block, size, &length));
  // The length is given explicitly because the record is full of zero bytes.
  std::string out(block, length);
  free(block);
  return out;
}

TEST(CalPropsRecord, GoldenBytes) {
  CalPropsPtr c = GoldenCalProps();
  Bytes want = GoldenCalPropsBytes();
  std::string got = Serialize(c.get());
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);
  // The record is far longer than 16 bytes, so this run forces the block to grow and shows that
  // growing loses or changes nothing.
  EXPECT_EQ(want.str(), Serialize(c.get(), 16));
}

TEST(CalPropsRecord, ReadBack) {
  Bytes want = GoldenCalPropsBytes();
  CalPropsPtr c = NewCalProps();
  ASSERT_EQ(0, caldb_pvt_DeserializeCalProps(c.get(), want.data(), want.size(), nullptr));
  EXPECT_EQ(0x11111111, c->lastmod);
  EXPECT_EQ(0x13880001u, c->access);
  EXPECT_EQ(1u, CALDB_CALPROPS_READACCESS(c->access));
  EXPECT_EQ(3u, CALDB_CALPROPS_WRITEACCESS(c->access));
  EXPECT_EQ(nullptr, c->parent);
  // Written from an empty string, read back as null: the record does not tell the two apart.
  EXPECT_EQ(nullptr, c->charset);
  EXPECT_STREQ("jdoe", c->calid);
  EXPECT_STREQ("America/New_York", c->tzid);
  EXPECT_EQ(2u, array_count(c->owners));
  EXPECT_EQ(nullptr, c->children);
  ASSERT_EQ(2u, array_count(c->acl));
  auto* a = static_cast<CALDB_ACE*>(array_elementat(c->acl, 0));
  EXPECT_EQ(0xC0, a->flags);
  EXPECT_STREQ("r", a->rights);
  EXPECT_STREQ("@", a->who);
  auto* b = static_cast<CALDB_ACE*>(array_elementat(c->acl, 1));
  EXPECT_EQ(0x20, b->flags);
  EXPECT_STREQ("rwdsfc", b->rights);
  EXPECT_STREQ("jdoe", b->who);
  EXPECT_EQ(0x33333333, c->eventslastmod);
  EXPECT_EQ(0, c->todoslastmod);
  EXPECT_EQ(0x44444444, c->deletelogmod);
  EXPECT_EQ(5u, c->word5);
  EXPECT_STREQ("s3", c->str3);
  // Fields held in memory only keep the values of a new record, since the bytes carry nothing for
  // them.
  EXPECT_EQ(nullptr, c->mem_str1);
  EXPECT_EQ(0, c->word6);
  // The freshly built golden record still has its memory-only fields set and the one read back
  // does not, yet both must serialize alike.
  EXPECT_EQ(Serialize(GoldenCalProps().get()), Serialize(c.get())) << "stable round trip";
}

// An empty array and no array at all give the same zero count, so the reader hands back null
// rather than an empty array. Code that walks the list after a read has to accept null.
TEST(CalPropsRecord, EmptyAccessListIsItsCountAlone) {
  CalPropsPtr c = NewCalProps();
  c->acl = array_new();
  Bytes want;
  want.Hex("00000000 00000000 00000000").Absent(9).NoList(3)
      .Hex("00000000")  // no entries and nothing after the count
      .Hex("00000000 00000000 00000000").Absent().Hex("00000000 00000000 00000000")
      .NoList().Hex("00000000 00000000").Absent(2);
  std::string got = Serialize(c.get());
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);
  CalPropsPtr back = NewCalProps();
  ASSERT_EQ(0, caldb_pvt_DeserializeCalProps(back.get(), got.data(), static_cast<uint32_t>(got.size()), nullptr));
  EXPECT_EQ(nullptr, back->acl);
}

// DWP replies carry records back to back: the end position is given back when the
// caller's position variable already holds one.
TEST(CalPropsRecord, RecordsBackToBack) {
  std::string first = GoldenCalPropsBytes().str();
  CalPropsPtr other = NewCalProps();
  other->calid = Dup("second");
  std::string two = first + Serialize(other.get());
  CalPropsPtr a = NewCalProps();
  const char* next = two.data();
  // The length covers both records, so the reader must stop at the end of the first by itself and
  // not treat the following bytes as an error.
  ASSERT_EQ(0, caldb_pvt_DeserializeCalProps(a.get(), next, static_cast<uint32_t>(two.size()), &next));
  EXPECT_EQ(two.data() + first.size(), next);
  CalPropsPtr b = NewCalProps();
  uint32_t rest = static_cast<uint32_t>(two.size() - first.size());
  ASSERT_EQ(0, caldb_pvt_DeserializeCalProps(b.get(), next, rest, &next));
  EXPECT_EQ(two.data() + two.size(), next);
  EXPECT_STREQ("second", b->calid);
  // A position variable that holds null on entry is left null, even though the read succeeds.
  const char* unset = nullptr;
  CalPropsPtr c = NewCalProps();
  ASSERT_EQ(0, caldb_pvt_DeserializeCalProps(c.get(), two.data(), static_cast<uint32_t>(two.size()), &unset));
  EXPECT_EQ(nullptr, unset);
}

TEST(CalPropsRecord, EveryTruncationFails) {
  Bytes golden = GoldenCalPropsBytes();
  for (uint32_t cut = 0; cut < golden.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // The copy is exactly as long as the cut, so a read past the end leaves the allocation, where
    // a memory checker can notice it, instead of landing in the rest of the golden bytes.
    std::unique_ptr<char[]> prefix(new char[cut]);
    memcpy(prefix.get(), golden.data(), cut);
    CalPropsPtr c = NewCalProps();
    const char* next = prefix.get();
    EXPECT_EQ(CALDB_ERR_RECORD_SHORT, caldb_pvt_DeserializeCalProps(c.get(), prefix.get(), cut, &next));
    // On failure the caller's position stays at the start of the record.
    EXPECT_EQ(prefix.get(), next);
  }
}

TEST(CalPropsRecord, CorruptedCountsAreRefused) {
  Bytes golden = GoldenCalPropsBytes();
  struct Row {
    const char* name;
    // Offset of a four-byte count, taken from a mark, so the rows stay right when fields before it
    // change.
    size_t offset;
    const char* hex;
  } rows[] = {
      {"entry count beyond the record", golden.mark("acl"), "FFFFFFFF"},
      {"entry count that the bytes cannot hold", golden.mark("acl"), "00001000"},
      {"owner count beyond the record", golden.mark("owners"), "7FFFFFFF"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes patch;
    patch.Hex(row.hex);
    std::string s = golden.str();
    // Replaces four bytes by four, so the record keeps its length and only the count is wrong:
    // 00001000, for instance, claims 4096 entries in a record that has bytes for two.
    s.replace(row.offset, 4, patch.str());
    CalPropsPtr c = NewCalProps();
    EXPECT_EQ(CALDB_ERR_RECORD_SHORT,
              caldb_pvt_DeserializeCalProps(c.get(), s.data(), static_cast<uint32_t>(s.size()), nullptr));
  }
}

}  // namespace
