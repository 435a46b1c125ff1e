// Records of the queues: golden bytes of an alarm-queue value, a scheduling-queue
// entry and a delete-log entry (with extended data and embedded component), read
// back, and every truncation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "serialize_fixture.h"

namespace {

using sertest::Bytes;
using sertest::DeleteLogPtr;
using sertest::Diff;
using sertest::Dup;
using sertest::GsePtr;
using sertest::Strings;

// Pins the stored form of three queue records: the alarm-queue value, the scheduling-queue entry
// and the delete-log entry. For the last two, one function builds the entry in memory and another
// its expected bytes, and both end with the same small embedded component. The tests serialize,
// compare, read back and serialize again, then feed the readers shortened or altered bytes.
// Offsets come from marks set while the expected bytes are built, so the truncation and corruption
// tests depend on those marks standing in the right places.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

// ---- Alarm-queue value ---------------------------------------------------

CALDB_COMP_HASH Hash() {
  // The two digests run 00 to 0F and 10 to 1F, so that a swapped digest or a shifted byte is
  // visible in the diff. The recurrence id 1000000000 is 3B9ACA00 in hex.
  CALDB_COMP_HASH h = {};
  for (int i = 0; i < 16; ++i) {
    h.calidhash[i] = static_cast<uint8_t>(i);
    h.uidhash[i] = static_cast<uint8_t>(0x10 + i);
  }
  h.rid = 1000000000;
  return h;
}

TEST(AlarmQueueValue, GoldenBytes) {
  struct Row {
    const char* name;
    const char* id;
    Bytes want;
  } rows[] = {
      {"id al-1", "al-1",
       Bytes()
           .Hex("00010203 04050607 08090A0B 0C0D0E0F")   // calendar-id digest
           .Hex("10111213 14151617 18191A1B 1C1D1E1F")   // uid digest
           .Hex("3B9ACA00")                              // recurrence id
           .Hex("00000004")                              // todo alarm
           .Str("al-1")                                  // alarm id
           .Hex("00000000 00000000 00000000 00000000")   // four spare words
           .Absent()},                                   // spare string
      {"no id", nullptr,
       Bytes()
           .Hex("00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F")
           .Hex("3B9ACA00 00000004").Absent()
           .Hex("00000000 00000000 00000000 00000000").Absent()},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VALARM* alarm = caldb_NewAlarm();
    alarm->kind = CALDB_COMP_ALARM_TODO;
    alarm->alarmid = Dup(row.id);
    CALDB_COMP_HASH hash = Hash();
    // Starts as null: this serializer allocates the block itself, and the test frees it below. The
    // other two record serializers are given a block to begin with.
    char* block = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, caldb_pvt_SerializeAlarmQueueEntry(alarm, &hash, &block, &length));
    std::string got(block, length);
    EXPECT_EQ(row.want.str(), got) << Diff(row.want.str(), got);
    // The id adds just its characters to the fixed size: "al-1" makes the value 4 bytes longer
    // than the row without an id.
    EXPECT_EQ(CALDB_ALARMQUEUE_VALUE_BASE + (row.id ? strlen(row.id) : 0), length);

    CALDB_ALARMQUEUE_VALUE value = {};
    ASSERT_EQ(0, caldb_pvt_DeserializeAlarmQueueEntry(&value, block, length));
    EXPECT_EQ(0, memcmp(hash.calidhash, value.hash.calidhash, 16));
    EXPECT_EQ(0, memcmp(hash.uidhash, value.hash.uidhash, 16));
    EXPECT_EQ(1000000000, value.hash.rid);
    EXPECT_EQ(CALDB_COMP_ALARM_TODO, value.kind);
    if (row.id) {
      EXPECT_STREQ(row.id, value.alarmid);
    } else {
      EXPECT_EQ(nullptr, value.alarmid);
    }
    caldb_pvt_FreeAlarmQueueValue(&value);

    // Runs over each length short of the full one, including zero, in a buffer of exactly that
    // size so that reading too far leaves the allocation.
    for (uint32_t cut = 0; cut < length; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      std::unique_ptr<char[]> prefix(new char[cut]);
      memcpy(prefix.get(), block, cut);
      CALDB_ALARMQUEUE_VALUE v = {};
      EXPECT_EQ(CALDB_ERR_RECORD_SHORT, caldb_pvt_DeserializeAlarmQueueEntry(&v, prefix.get(), cut));
      // A failed read may already have filled in part of the value. Starting from a zeroed struct
      // is what makes it possible to free it after a cut at any point.
      caldb_pvt_FreeAlarmQueueValue(&v);
    }
    free(block);
    caldb_FreeAlarm(&alarm);
  }
}

// ---- The embedded component ----------------------------------------------

CALDB_COMPONENT* SmallEvent(int type) {
  // Sets only a few fields; the rest keep the defaults of a new component and appear in
  // SmallEventBytes as zero words, absent strings and missing lists. A field set here needs its
  // bytes there too.
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  c->type = type;
  c->start = 0x10;
  // The method goes into the upper half of the word and the state into the lower, giving 00010001
  // in the bytes.
  c->state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_PENDING);
  c->summary = Dup("S");
  c->uid = Dup("u1");
  return c;
}

Bytes& SmallEventBytes(Bytes& b, const char* type_hex) {
  // Appends to the caller's bytes and sets the "component" mark that EveryTruncation needs. The
  // type is the fourth word, so it is complete 16 bytes after the mark; it is a parameter because
  // the two entries embed components of different types, 00000000 and 0000000A.
  return b.Mark("component")
      .Hex("00000000 00000000 00000000").Hex(type_hex)  // flags, modification flags, type
      .Hex("00000010 00000000 00000000 00000000 00000000")
      .Hex("00000000 00010001 00000000 00000000 00000000")
      .Absent(10).Hex("00000000")                     // organizer, no attendees
      .Str("S").Str("u1").Absent(8)
      .Hex("00000000 00")                             // no alarms
      .NoList(17).Absent(5).Hex("00000000 00000000 00000000 00000000 00000000")
      .Hex("00000000").Absent();                      // end, end time zone
}

// Cuts before the component fail with 10003; cuts inside it still give the entry
// (the component's own result is not passed on), with no component while its type
// cannot be read, else with the part that could be read.
template <class Read>
void EveryTruncation(const Bytes& golden, Read read) {
  // The read callback hides the different signatures of the two readers: it returns the result
  // code and stores the component pointer it found.
  for (uint32_t cut = 0; cut < golden.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::unique_ptr<char[]> prefix(new char[cut]);
    memcpy(prefix.get(), golden.data(), cut);
    // An address that no component can have. If the callback failed to store a result, the pointer
    // would stay non-null and the check for a missing component would fail.
    CALDB_COMPONENT* component = reinterpret_cast<CALDB_COMPONENT*>(1);
    int rc = read(prefix.get(), cut, &component);
    size_t at = golden.mark("component");
    // A cut exactly at the mark belongs to the other branch: the entry is then complete and simply
    // has no component, which is a valid record.
    if (cut < at) {
      EXPECT_EQ(CALDB_ERR_RECORD_SHORT, rc);
    } else {
      EXPECT_EQ(0, rc);
      // Only compared with null. The entry that owned the component is gone by the time the
      // callback has returned, so the pointer must not be followed.
      EXPECT_EQ(cut >= at + CALDB_COMPONENT_TYPE_END, component != nullptr);
    }
  }
}

// ---- Scheduling-queue entry -----------------------------------------------

GsePtr GoldenGse() {
  // Values are chosen so that their bytes are easy to tell apart, with negative numbers among
  // them: the offset -3 must come out as FFFFFFFD and word1 as FFFFFFFF.
  GsePtr e(caldb_NewGseEntry());
  e->type = CALDB_COMP_EVENT;
  e->scheduled = 1000000000;
  e->offset = -3;
  e->created = 999999984;
  // The bytes show the packing: 0002 for the request method in the upper half, 0010 for the state
  // in the lower, hence 00020010.
  e->state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_WAITFORREPLY);
  e->dbtype = 15001;
  e->calid = Dup("cal");
  e->uid = Dup("u1");
  e->rid = 0;
  e->sequence = 2;
  e->destcalid = Dup("dest");
  e->upn = Dup("upn@x");
  e->word1 = -1;
  e->ext = static_cast<CALDB_GSE_EXTDATA*>(calloc(1, sizeof(CALDB_GSE_EXTDATA)));
  // The top bit marks the extended data as present; the low bit is payload that has to survive
  // next to it.
  e->ext->word1 = static_cast<int32_t>(0x80000001u);
  e->ext->word2 = 9;
  e->ext->str1 = Dup("e1");
  e->ext->word3 = 3;
  e->ext->word4 = 4;
  e->ext->word5 = 5;
  e->ext->word6 = 6;
  e->ext->word7 = 7;
  // One count governs both arrays, so words and rids must each have rcount elements. The record
  // interleaves them: word 0, rid 0, word 1, rid 1.
  e->rcount = 2;
  e->words = static_cast<uint32_t*>(calloc(2, sizeof(uint32_t)));
  e->rids = static_cast<int32_t*>(calloc(2, sizeof(int32_t)));
  e->words[0] = 1;
  e->rids[0] = 1000000000;
  e->words[1] = 2;
  // One day (86400 seconds) after the first recurrence id, which makes 3B9C1B80.
  e->rids[1] = 1000086400;
  e->component = SmallEvent(CALDB_COMP_EVENT);
  return e;
}

Bytes GoldenGseBytes() {
  Bytes b;
  // The marks sit directly in front of the word that tests overwrite or cut at: "ext" before the
  // presence word and "pairs" before the recurrence count. Bytes inserted between a mark and its
  // word would make those tests patch the wrong place.
  b.Hex("00000000")              // 1 type
      .Hex("3B9ACA00")           // 2 schedule time
      .Hex("FFFFFFFD")           // 3 offset -3
      .Hex("3B9AC9F0")           // 4 created
      .Hex("00020010")           // 5 state REQUEST / WAITFORREPLY
      .Hex("00003A99")           // 6 database type 15001
      .Str("cal").Str("u1")      // 7-8
      .Hex("00000000")           // 9 recurrence id
      .Hex("00000002")           // 10 sequence
      .Str("dest").Absent()      // 11-12 destination, comment
      .Str("upn@x")              // 13
      .Hex("FFFFFFFF")           // 14 further number -1
      .Mark("ext")
      .Hex("80000001 00000009")  // 15 extended data: present, second word
      .Str("e1").Absent()
      .Hex("00000003 00000004 00000005 00000006 00000007")
      .Mark("pairs")
      .Hex("00000002")           // 16 recurrence count
      .Hex("00000001 3B9ACA00 00000002 3B9C1B80");  // 17 pairs
  SmallEventBytes(b, "00000000");  // 18
  return b;
}

std::string SerializeGse(CALDB_GSE_ENTRY* e) {
  // Starts with 64 bytes, fewer than the golden entry needs, so the serializer has to enlarge the
  // block while writing. The pointer is passed by address and may change, and the block it ends up
  // holding is the one freed.
  char* block = static_cast<char*>(calloc(1, 64));
  uint32_t length = 0;
  EXPECT_EQ(0, caldb_pvt_SerializeGseEntry(e, &block, 64, &length));
  std::string out(block, length);
  free(block);
  return out;
}

TEST(GseRecord, GoldenBytesAndReadBack) {
  GsePtr e = GoldenGse();
  Bytes want = GoldenGseBytes();
  std::string got = SerializeGse(e.get());
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);

  GsePtr back(caldb_NewGseEntry());
  ASSERT_EQ(0, caldb_pvt_DeserializeGseEntry(back.get(), want.data(), want.size()));
  EXPECT_EQ(-3, back->offset);
  EXPECT_EQ(15001, back->dbtype);
  EXPECT_STREQ("dest", back->destcalid);
  // A comment that was never set is stored as absent and comes back as null, not as an empty
  // string.
  EXPECT_EQ(nullptr, back->comment);
  EXPECT_STREQ("upn@x", back->upn);
  EXPECT_EQ(-1, back->word1);
  ASSERT_NE(nullptr, back->ext);
  EXPECT_EQ(static_cast<int32_t>(0x80000001u), back->ext->word1);
  EXPECT_EQ(9u, back->ext->word2);
  EXPECT_STREQ("e1", back->ext->str1);
  EXPECT_EQ(7u, back->ext->word7);
  ASSERT_EQ(2u, back->rcount);
  EXPECT_EQ(2u, back->words[1]);
  EXPECT_EQ(1000086400, back->rids[1]);
  ASSERT_NE(nullptr, back->component);
  EXPECT_STREQ("u1", back->component->uid);
  // Serializing what was read gives the same bytes, which also covers the fields not compared one
  // by one above.
  EXPECT_EQ(got, SerializeGse(back.get())) << "stable round trip";
}

TEST(GseRecord, ShapesWithoutParts) {
  GsePtr e = GoldenGse();
  // Strips the golden entry of its optional parts, so that everything before the "ext" mark can be
  // taken over from the golden bytes unchanged.
  caldb_FreeGseExtData(&e->ext);
  caldb_FreeComponent(&e->component);
  free(e->words);
  free(e->rids);
  // The arrays were freed by hand, so the pointers and the count are reset together; otherwise the
  // serializer would read freed memory and the entry's own cleanup would free the arrays twice.
  e->words = nullptr;
  e->rids = nullptr;
  e->rcount = 0;
  Bytes full = GoldenGseBytes();
  Bytes want;
  want.Raw(full.str().substr(0, full.mark("ext")))
      .Hex("00000000")   // no extended data: one zero word
      .Hex("00000000");  // no recurrence pairs, and nothing after: no component
  std::string got = SerializeGse(e.get());
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);
  GsePtr back(caldb_NewGseEntry());
  ASSERT_EQ(0, caldb_pvt_DeserializeGseEntry(back.get(), got.data(), static_cast<uint32_t>(got.size())));
  EXPECT_EQ(nullptr, back->ext);
  EXPECT_EQ(0u, back->rcount);
  EXPECT_EQ(nullptr, back->words);
  // A missing component leaves no marker in the record. The reader concludes it from the bytes
  // ending after the pairs.
  EXPECT_EQ(nullptr, back->component);
}

// Extended data whose flag word lacks the presence bit is still written as present,
// or the reader would take its words for the fields after it.
TEST(GseRecord, ExtendedDataIsAlwaysMarkedPresent) {
  GsePtr e = GoldenGse();
  // Clears the presence bit but keeps the low bit, so the word expected in the record is 80000001.
  e->ext->word1 = 1;
  std::string got = SerializeGse(e.get());
  size_t at = GoldenGseBytes().mark("ext");
  // The length 4 is needed because the expected bytes contain zeros; without it the string would
  // end after the first byte.
  EXPECT_EQ(std::string("\x80\x00\x00\x01", 4), got.substr(at, 4));
  GsePtr back(caldb_NewGseEntry());
  ASSERT_EQ(0, caldb_pvt_DeserializeGseEntry(back.get(), got.data(), static_cast<uint32_t>(got.size())));
  ASSERT_NE(nullptr, back->ext);
  // The fields after the extended data come out right only if the reader consumed that data, so
  // these checks would catch an entry whose presence bit was lost.
  EXPECT_EQ(2u, back->rcount);
  ASSERT_NE(nullptr, back->component);
  EXPECT_STREQ("u1", back->component->uid);
}

TEST(GseRecord, EveryTruncation) {
  EveryTruncation(GoldenGseBytes(), [](const char* bytes, uint32_t length, CALDB_COMPONENT** component) {
    // The entry is freed when the callback returns, so the component pointer it hands out serves
    // only for the null check in EveryTruncation.
    GsePtr e(caldb_NewGseEntry());
    int rc = caldb_pvt_DeserializeGseEntry(e.get(), bytes, length);
    *component = e->component;
    return rc;
  });
}

// A recurrence count is checked against the bytes that remain before its arrays are
// allocated.
TEST(GseRecord, RecurrenceCountBeyondTheRecord) {
  Bytes golden = GoldenGseBytes();
  // The smallest count, 00000100, asks for 256 pairs of 8 bytes, 2048 in all, which is more than
  // the entry has left. The other two are near the limits of signed and unsigned 32-bit numbers.
  for (const char* count : {"7FFFFFFF", "FFFFFFFF", "00000100"}) {
    SCOPED_TRACE(count);
    Bytes patch;
    patch.Hex(count);
    std::string s = golden.str();
    s.replace(golden.mark("pairs"), 4, patch.str());
    GsePtr e(caldb_NewGseEntry());
    EXPECT_EQ(CALDB_ERR_RECORD_SHORT,
              caldb_pvt_DeserializeGseEntry(e.get(), s.data(), static_cast<uint32_t>(s.size())));
    // After the refusal the arrays and the count must agree that there is nothing, as the entry is
    // still freed afterwards.
    EXPECT_EQ(nullptr, e->words);
    EXPECT_EQ(0u, e->rcount);
  }
}

// ---- Delete-log entry ----------------------------------------------------

DeleteLogPtr GoldenDeleteLog() {
  DeleteLogPtr e(caldb_NewDeleteLogEntry());
  // The first word names the kind of record (12, written 0000000C), while type below is the type
  // of the component that was deleted (10, written 0000000A).
  e->word1 = CALDB_COMP_DELETELOG;
  e->deleted = 1000000000;
  e->start = 0x10;
  e->end = 0x20;
  e->word2 = 5;
  e->type = CALDB_COMP_RECURRING_EVENT;
  e->word3 = 7;
  e->compclass = Dup("PRIVATE");
  e->str1 = Dup("trig");
  e->calid = Dup("cal");
  e->uid = Dup("u1");
  e->rid = 999997440;
  e->word4 = 13;
  // Only the first and third of the four lists are filled, so a reader or writer that mixed up
  // neighbouring lists would be noticed.
  e->rdates = Strings({"20200101T000000Z"});
  e->rrules = Strings({"FREQ=WEEKLY"});
  e->word5 = 18;
  e->word6 = 19;
  e->str3 = Dup("s3");
  e->ext = static_cast<CALDB_DELETELOG_EXTDATA*>(calloc(1, sizeof(CALDB_DELETELOG_EXTDATA)));
  // Here the word carries nothing but the presence bit. Unlike the scheduling entry's extended
  // data, the second word is left out of the record, so the 99 below must vanish.
  e->ext->word1 = static_cast<int32_t>(0x80000000u);
  e->ext->word2 = 99;  // not carried
  e->ext->str2 = Dup("x2");
  e->ext->word3 = 0x30;
  e->ext->word4 = 0x40;
  e->ext->word5 = 0x50;
  e->ext->word6 = 0x60;
  e->ext->word7 = 0x70;
  e->component = SmallEvent(CALDB_COMP_RECURRING_EVENT);
  return e;
}

Bytes GoldenDeleteLogBytes() {
  Bytes b;
  // "lists" marks the count of the first list and "ext" the presence word of the extended data;
  // the tests below patch or cut at these places. Field 12 is 999997440, which is 3B9AC000.
  b.Hex("0000000C")                // 1 record kind: delete-log entry
      .Hex("3B9ACA00")             // 2 deletion time
      .Hex("00000010 00000020")    // 3-4 start, end
      .Hex("00000005")             // 5
      .Hex("0000000A")             // 6 recurring event
      .Hex("00000007")             // 7
      .Str("PRIVATE").Str("trig").Str("cal").Str("u1")  // 8-11
      .Hex("3B9AC000")             // 12 recurrence id
      .Hex("0000000D")             // 13
      .Mark("lists")
      .List({"20200101T000000Z"}).NoList().List({"FREQ=WEEKLY"}).NoList()  // 14-17
      .Hex("00000012 00000013")    // 18-19
      .Absent().Str("s3")          // 20-21
      .Mark("ext")
      .Hex("80000000")             // 22 extended data present, without its second word
      .Absent().Str("x2")
      .Hex("00000030 00000040 00000050 00000060 00000070");
  SmallEventBytes(b, "0000000A");  // 23
  return b;
}

std::string SerializeDeleteLog(CALDB_DELETELOG_ENTRY* e) {
  char* block = static_cast<char*>(calloc(1, 4096));
  uint32_t length = 0;
  EXPECT_EQ(0, caldb_pvt_SerializeDeleteLogEntry(e, &block, 4096, &length));
  std::string out(block, length);
  free(block);
  return out;
}

TEST(DeleteLogRecord, GoldenBytesAndReadBack) {
  DeleteLogPtr e = GoldenDeleteLog();
  Bytes want = GoldenDeleteLogBytes();
  std::string got = SerializeDeleteLog(e.get());
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);

  DeleteLogPtr back(caldb_NewDeleteLogEntry());
  // Null on entry, and still set to the end of the record by a successful read. The
  // calendar-properties reader behaves differently and leaves a null position alone.
  const char* next = nullptr;
  ASSERT_EQ(0, caldb_pvt_DeserializeDeleteLogEntry(back.get(), want.data(), want.size(), &next));
  EXPECT_EQ(want.data() + want.size(), next);
  EXPECT_EQ(CALDB_COMP_DELETELOG, back->word1);
  EXPECT_EQ(CALDB_COMP_RECURRING_EVENT, back->type);
  EXPECT_STREQ("trig", back->str1);
  EXPECT_EQ(999997440, back->rid);
  EXPECT_EQ(nullptr, back->exdates);
  EXPECT_EQ(1u, array_count(back->rrules));
  ASSERT_NE(nullptr, back->ext);
  // Zero rather than 99: the new extended data starts cleared and the record has no bytes for this
  // word.
  EXPECT_EQ(0u, back->ext->word2) << "the second word is not carried";
  EXPECT_STREQ("x2", back->ext->str2);
  EXPECT_EQ(0x70u, back->ext->word7);
  ASSERT_NE(nullptr, back->component);
  EXPECT_EQ(CALDB_COMP_RECURRING_EVENT, back->component->type);
  EXPECT_STREQ("S", back->component->summary);
  EXPECT_EQ(got, SerializeDeleteLog(back.get())) << "stable round trip";
}

TEST(DeleteLogRecord, EntryWithoutExtendedDataOrComponent) {
  DeleteLogPtr e = GoldenDeleteLog();
  caldb_FreeDeleteLogExtData(&e->ext);
  caldb_FreeComponent(&e->component);
  Bytes full = GoldenDeleteLogBytes();
  Bytes want;
  // The single zero word says that there is no extended data. The missing component adds nothing,
  // so the record ends there.
  want.Raw(full.str().substr(0, full.mark("ext"))).Hex("00000000");
  std::string got = SerializeDeleteLog(e.get());
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);
  DeleteLogPtr back(caldb_NewDeleteLogEntry());
  const char* next = nullptr;
  ASSERT_EQ(0, caldb_pvt_DeserializeDeleteLogEntry(back.get(), got.data(), static_cast<uint32_t>(got.size()), &next));
  EXPECT_EQ(got.data() + got.size(), next);
  EXPECT_EQ(nullptr, back->ext);
  EXPECT_EQ(nullptr, back->component);
}

TEST(DeleteLogRecord, EveryTruncation) {
  EveryTruncation(GoldenDeleteLogBytes(), [](const char* bytes, uint32_t length, CALDB_COMPONENT** component) {
    DeleteLogPtr e(caldb_NewDeleteLogEntry());
    // The end position is optional; null means that the caller does not want it.
    int rc = caldb_pvt_DeserializeDeleteLogEntry(e.get(), bytes, length, nullptr);
    *component = e->component;
    return rc;
  });
}

TEST(DeleteLogRecord, ListCountBeyondTheRecord) {
  Bytes golden = GoldenDeleteLogBytes();
  size_t first_list = golden.mark("lists");
  Bytes patch;
  patch.Hex("FFFFFFFF");
  std::string s = golden.str();
  // Turns the count 1 of the first list into FFFFFFFF while the record keeps its length. The
  // reader has to refuse it with the same result as a truncated record.
  s.replace(first_list, 4, patch.str());
  DeleteLogPtr e(caldb_NewDeleteLogEntry());
  EXPECT_EQ(CALDB_ERR_RECORD_SHORT,
            caldb_pvt_DeserializeDeleteLogEntry(e.get(), s.data(), static_cast<uint32_t>(s.size()), nullptr));
}

}  // namespace
