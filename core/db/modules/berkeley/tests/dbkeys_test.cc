// Key layouts byte for byte, the comparators' orders, and the orders a real
// environment keeps with them installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "caldb_records.h"
#include "dbenv.h"
#include "dbkeys.h"
#include "ledger_fixture.h"

namespace {

using ledgertest::Bytes;
using ledgertest::Hex;

// MD5 digests of the texts the cases use.
const char* const kMd5Empty = "d41d8cd98f00b204e9800998ecf8427e";
const char* const kMd5a = "0cc175b9c0f1b6a831c399e269772661";
const char* const kMd5b = "92eb5ffee6ae2fec3ad71c777531578f";
const char* const kMd5A = "7fc56270e7a70fa81a5935b72eacbe29";
const char* const kMd5Jo = "eb9e0867a6ecd7e9c79c332596e631bc";  // jo@example.com
const char* const kMd5Alarm = "3a349e347467bc1aef4a3b8ccd499130";  // alarm-1
const char* const kMd5Uid1 = "f3cf54d8f237d5d289f7ccd70d42cf31";   // uid-1

// Digits may be grouped with blanks: "10203040 00000007" stands for eight bytes.
std::string H(const char* digits) { return Hex(digits); }

// Borrows the bytes of s, so s must outlive the DBT and must not be changed while it is in use; a
// temporary string would leave the pointer dangling. The memset clears the flags and length fields
// that are not set here.
DBT Dbt(const std::string& s) {
  DBT d;
  memset(&d, 0, sizeof d);
  d.data = const_cast<char*>(s.data());
  d.size = static_cast<u_int32_t>(s.size());
  return d;
}

// A null text hashes like the empty one, so both of the first two cases expect the same digest.
// Case is not folded: "a" and "A" give unrelated digests, which means ids that differ in case
// alone have different keys.
TEST(Keys, Md5Digests) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {{"", kMd5Empty}, {nullptr, kMd5Empty}, {"a", kMd5a}, {"A", kMd5A},
               {"jo@example.com", kMd5Jo}};
  for (const Case& c : cases) {
    uint8_t out[16];
    caldb_pvt_MD5Hash(c.text, out);
    EXPECT_EQ(Bytes(out, 16), H(c.digest)) << (c.text ? c.text : "(null)");
  }
}

TEST(Keys, ComponentKeyAndEventHash) {
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  cal.calid = const_cast<char*>("jo@example.com");
  CALDB_VEVENT event;
  memset(&event, 0, sizeof event);
  event.comp.uid = const_cast<char*>("a");
  // Four different bytes, so that the key below shows in which order they are written: 01 02 03
  // 04, highest byte first.
  event.comp.rid = 0x01020304;

  CALDB_COMP_HASH hash;
  caldb_pvt_EventHash(&cal, &event, &hash);
  EXPECT_NE(cal.storeflags & CALDB_CALPROPS_HASH_VALID, 0) << "computed and flagged";
  EXPECT_EQ(Bytes(cal.calidhash, 16), H(kMd5Jo));
  uint8_t key[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, key);
  EXPECT_EQ(Bytes(key, sizeof key),
            H(kMd5Jo) + H(kMd5a) + H("01020304")) << "36 bytes, rid big-endian";

  // A hash already flagged as computed is copied as it is.
  memset(cal.calidhash, 0xab, 16);
  caldb_pvt_CompHashCore(&cal, "b", 0, &hash);
  zrledger::ComponentKey(hash, key);
  EXPECT_EQ(Bytes(key, sizeof key), std::string(16, '\xab') + H(kMd5b) + H("00000000"));
}

// The calendar key is the bare 16-byte digest of the id, the same bytes that open a component key,
// so the components of one calendar share its key as their prefix.
TEST(Keys, CalendarKey) {
  uint8_t key[CALDB_CALPROPS_KEY_SIZE];
  zrledger::CalPropsKey("jo@example.com", key);
  EXPECT_EQ(Bytes(key, sizeof key), H(kMd5Jo));
}

// An alarm key is 24 bytes: a four-byte time, a 16-byte hash and a last word. The new schema fills
// in the digest of the alarm's id and a zero word, the old one the component's uid hash and rid.
TEST(Keys, AlarmKeysUnderBothSchemas) {
  CALDB_COMP_HASH hash;
  memset(&hash, 0, sizeof hash);
  memcpy(hash.uidhash, H(kMd5Uid1).data(), 16);
  hash.rid = 0x11223344;
  struct Case {
    int status;
    bool new_schema;
    std::string key;
  } cases[] = {
      {0, true, H("5a000001") + H(kMd5Alarm) + H("00000000")},
      {0, false, H("5a000001") + H(kMd5Uid1) + H("11223344")},
      // A delivery that could not reach the mail server is filed at now + retry.
      {-5, true, H("5b00012c") + H(kMd5Alarm) + H("00000000")},
      {3, true, H("5a000001") + H(kMd5Alarm) + H("00000000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    uint8_t key[CALDB_ALARM_KEY_SIZE];
    // Trigger time 0x5a000001, now 0x5b000000 and a retry of 300 seconds. 300 is 0x12c, so the
    // case with status -5 is filed at 0x5b00012c, while status 3 keeps the trigger time like
    // status 0 does.
    zrledger::AlarmKeyFor(0x5a000001, c.status, "alarm-1", hash, c.new_schema, 0x5b000000, 300,
                          key);
    EXPECT_EQ(Bytes(key, sizeof key), c.key);
  }
}

// The key is 48 bytes: time, offset, calendar digest, uid digest, rid and sequence. The digests
// take 16 bytes each and the four numbers four bytes each.
TEST(Keys, SchedulingKeyAndItsCounter) {
  CALDB_GSE_ENTRY entry;
  memset(&entry, 0, sizeof entry);
  entry.calid = const_cast<char*>("jo@example.com");
  entry.uid = const_cast<char*>("uid-1");
  entry.scheduled = 0x10203040;
  entry.offset = 7;
  entry.rid = 0x0a0b0c0d;
  entry.sequence = 3;
  ASSERT_EQ(caldb_pvt_SetGseEntryKey(&entry), 0);
  EXPECT_EQ(entry.scheduled, 0x10203040) << "set times and offsets stay";
  EXPECT_EQ(entry.offset, 7);
  uint8_t key[CALDB_GSE_KEY_SIZE];
  ASSERT_EQ(zrledger::GseKey(entry, key), 0);
  EXPECT_EQ(Bytes(key, sizeof key), H("10203040 00000007") + H(kMd5Jo) + H(kMd5Uid1) +
                                        H("0a0b0c0d 00000003"));

  // Entries written with 0 take the time of writing and the next counter values.
  CALDB_GSE_ENTRY a = entry, b = entry;
  // Zero in either field asks for a value to be filled in, so 0 cannot be stored as a real time or
  // offset by this route.
  a.scheduled = b.scheduled = 0;
  a.offset = b.offset = 0;
  // Taken before the calls, so the check on the time still holds when the second changes in
  // between.
  time_t before = time(nullptr);
  caldb_pvt_SetGseEntryKey(&a);
  caldb_pvt_SetGseEntryKey(&b);
  EXPECT_GE(a.scheduled, before);
  EXPECT_GT(a.offset, 0);
  // The exact step of one holds as long as nothing else in the process draws an offset between the
  // two calls.
  EXPECT_EQ(b.offset, a.offset + 1);

  struct Missing {
    const char* calid;
    const char* uid;
  } missing[] = {{nullptr, "u"}, {"c", nullptr}, {"", "u"}, {"c", ""}};
  // A null and an empty id are refused alike with 10005, for the calendar as well as for the uid.
  // Without that, entries lacking an id would share the digest of the empty string in their keys.
  for (const Missing& m : missing) {
    CALDB_GSE_ENTRY e = entry;
    e.calid = const_cast<char*>(m.calid);
    e.uid = const_cast<char*>(m.uid);
    EXPECT_EQ(zrledger::GseKey(e, key), 10005);
  }
}

// The key is 44 bytes: time, calendar digest, uid digest, rid and type. The time comes first in
// the bytes although the comparator looks at it fourth.
TEST(Keys, DeleteLogKey) {
  CALDB_COMPONENT c;
  memset(&c, 0, sizeof c);
  c.calid = const_cast<char*>("jo@example.com");
  c.uid = const_cast<char*>("a");
  c.rid = 0x01000000;
  c.type = CALDB_COMP_RECURRING_TODO;
  // A last-modified time that is set wins over the time of writing passed to the call: the key
  // starts with 20000000, not 30000000.
  c.lastmod = 0x20000000;
  uint8_t key[CALDB_DELETELOG_KEY_SIZE];
  zrledger::DeleteLogKey(c, 0x30000000, key);
  EXPECT_EQ(Bytes(key, sizeof key),
            H("20000000") + H(kMd5Jo) + H(kMd5a) + H("01000000 0000000b"));
  c.lastmod = 0;
  zrledger::DeleteLogKey(c, 0x30000000, key);
  EXPECT_EQ(Bytes(key, 4), H("30000000")) << "no last-modified time: the time of writing";
}

// Keys built from their fields (hashes as one repeated byte).
std::string Comp(uint8_t cal, uint8_t uid, uint32_t rid) {
  // The calendar hash is at 0, the uid hash at 16 and the rid at 32, as ComponentKey lays them
  // out. Filling a hash with one repeated byte makes its place in the order plain: 1 sorts before
  // 2.
  uint8_t k[36];
  memset(k, cal, 16);
  memset(k + 16, uid, 16);
  zrledger::PutU32(k + 32, rid);
  return Bytes(k, 36);
}
std::string Alarm(uint32_t time, uint8_t hash, uint32_t last) {
  uint8_t k[24], h[16];
  memset(h, hash, 16);
  // Times from 0x80000000 on turn negative in this cast, but their four bytes stay the same, which
  // is what lets a case check that the order is unsigned.
  zrledger::AlarmKey(static_cast<int32_t>(time), h, last, k);
  return Bytes(k, 24);
}
std::string Gse(uint32_t time, uint32_t offset, uint8_t cal, uint8_t uid, uint32_t rid,
                uint32_t seq) {
  // Laid out by hand with offsets 0, 4, 8, 24, 40 and 44, because caldb_pvt_SetGseEntryKey would
  // replace the zero times and offsets that some of the cases need.
  uint8_t k[48];
  zrledger::PutU32(k, time);
  zrledger::PutU32(k + 4, offset);
  memset(k + 8, cal, 16);
  memset(k + 24, uid, 16);
  zrledger::PutU32(k + 40, rid);
  zrledger::PutU32(k + 44, seq);
  return Bytes(k, 48);
}
std::string Dlog(uint32_t time, uint8_t cal, uint8_t uid, uint32_t rid, uint32_t type) {
  // Offsets 0, 4, 20, 36 and 40. A change of the layout in DeleteLogKey has to be made here too,
  // or the comparator cases test keys that the store does not write.
  uint8_t k[44];
  zrledger::PutU32(k, time);
  memset(k + 4, cal, 16);
  memset(k + 20, uid, 16);
  zrledger::PutU32(k + 36, rid);
  zrledger::PutU32(k + 40, type);
  return Bytes(k, 44);
}

// In cases such as Comp(1, 9, 9) against Comp(2, 0, 0) the later fields point the other way from
// the deciding one. A comparator that takes the fields in the wrong order, or sums them up, gives
// the opposite sign there.
TEST(Comparators, FieldOrders) {
  using Cmp = int (*)(DB*, const DBT*, const DBT*);
  struct Case {
    const char* what;
    Cmp cmp;
    std::string a, b;
    // The comparators return exactly -1, 0 or 1, and not just some value of the right sign.
    int expected;
  } cases[] = {
      {"event: equal", EventKeyCompare, Comp(1, 2, 3), Comp(1, 2, 3), 0},
      {"event: calendar first", EventKeyCompare, Comp(1, 9, 9), Comp(2, 0, 0), -1},
      {"event: then uid", EventKeyCompare, Comp(1, 3, 0), Comp(1, 2, 9), 1},
      {"event: then rid", EventKeyCompare, Comp(1, 2, 3), Comp(1, 2, 4), -1},
      {"event: unsigned bytes", EventKeyCompare, Comp(0x80, 0, 0), Comp(0x7f, 0, 0), 1},
      {"event: rid numeric", EventKeyCompare, Comp(1, 1, 0x100), Comp(1, 1, 0xff), 1},
      {"event: rid unsigned", EventKeyCompare, Comp(1, 1, 0x80000000u), Comp(1, 1, 1), 1},
      {"calprops", CalPropsKeyCompare, std::string(16, '\x01'), std::string(16, '\x02'), -1},
      {"calprops: equal", CalPropsKeyCompare, std::string(16, 'x'), std::string(16, 'x'), 0},
      {"alarm: time first", AlarmKeyCompare, Alarm(1, 9, 9), Alarm(2, 0, 0), -1},
      {"alarm: then hash", AlarmKeyCompare, Alarm(1, 2, 0), Alarm(1, 1, 9), 1},
      {"alarm: then last word", AlarmKeyCompare, Alarm(1, 1, 1), Alarm(1, 1, 2), -1},
      {"gse: time", GseKeyCompare, Gse(1, 9, 9, 9, 9, 9), Gse(2, 0, 0, 0, 0, 0), -1},
      {"gse: offset", GseKeyCompare, Gse(1, 2, 0, 0, 0, 0), Gse(1, 1, 9, 9, 9, 9), 1},
      {"gse: calendar", GseKeyCompare, Gse(1, 1, 1, 9, 9, 9), Gse(1, 1, 2, 0, 0, 0), -1},
      {"gse: uid", GseKeyCompare, Gse(1, 1, 1, 2, 0, 0), Gse(1, 1, 1, 1, 9, 9), 1},
      {"gse: rid", GseKeyCompare, Gse(1, 1, 1, 1, 1, 9), Gse(1, 1, 1, 1, 2, 0), -1},
      {"gse: sequence", GseKeyCompare, Gse(1, 1, 1, 1, 1, 2), Gse(1, 1, 1, 1, 1, 1), 1},
      {"gse: equal", GseKeyCompare, Gse(1, 2, 3, 4, 5, 6), Gse(1, 2, 3, 4, 5, 6), 0},
      // The delete log groups by calendar and component; the time is the fourth field.
      {"dlog: calendar before time", DeleteLogKeyCompare, Dlog(9, 1, 9, 9, 9),
       Dlog(1, 2, 0, 0, 0), -1},
      {"dlog: uid before time", DeleteLogKeyCompare, Dlog(1, 1, 2, 0, 0), Dlog(9, 1, 1, 9, 9), 1},
      {"dlog: rid before time", DeleteLogKeyCompare, Dlog(9, 1, 1, 1, 9), Dlog(1, 1, 1, 2, 0),
       -1},
      {"dlog: time", DeleteLogKeyCompare, Dlog(100, 1, 1, 1, 9), Dlog(200, 1, 1, 1, 0), -1},
      {"dlog: type last", DeleteLogKeyCompare, Dlog(1, 1, 1, 1, 11), Dlog(1, 1, 1, 1, 10), 1},
      // Keys of other lengths compare as if cut or zero-filled.
      {"short key", EventKeyCompare, std::string(16, '\x01'), Comp(1, 0, 0), 0},
      {"short key against a later one", EventKeyCompare, std::string(16, '\x01'), Comp(1, 0, 1),
       -1},
      {"long event key", EventKeyCompare, Comp(1, 2, 3) + "tail", Comp(1, 2, 3), 0},
      {"long event key, then rid", EventKeyCompare, Comp(1, 2, 4) + "tail", Comp(1, 2, 3) + "x",
       1},
      {"empty key", EventKeyCompare, std::string(), Comp(0, 0, 1), -1},
      {"long key", CalPropsKeyCompare, std::string(16, 'x') + "tail", std::string(16, 'x'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both DBTs point into the strings of the case, which live as long as the table. The DB handle
    // passed is null, so a comparator must work from the two keys alone.
    DBT a = Dbt(c.a), b = Dbt(c.b);
    EXPECT_EQ(c.cmp(nullptr, &a, &b), c.expected);
    // A tree needs the swapped call to give the opposite sign. The rows with short and long keys
    // are covered as well: 16 bytes of 01 equal Comp(1, 0, 0) from both sides.
    EXPECT_EQ(c.cmp(nullptr, &b, &a), -c.expected) << "antisymmetric";
  }
}

TEST(Comparators, Helpers) {
  uint8_t a[4], b[4];
  // The two values differ in their lowest byte alone, so the comparison has to get as far as the
  // fourth byte.
  zrledger::PutU32(a, 0xfffffffe);
  zrledger::PutU32(b, 0xffffffff);
  EXPECT_EQ(Uint32Compare(a, b), -1);
  EXPECT_EQ(Uint32Compare(b, a), 1);
  EXPECT_EQ(Uint32Compare(a, a), 0);
  std::string x = H(kMd5a), y = H(kMd5b);
  // The first bytes decide, 0x0c against 0x92. Read as signed characters 0x92 would be -110 and
  // the order would turn round, so this also pins the unsigned comparison.
  EXPECT_EQ(caldb_pvt_IdCompare(x.data(), y.data()), -1) << "0c... before 92...";
  EXPECT_EQ(caldb_pvt_IdCompare(y.data(), x.data()), 1);
}

// The orders a real environment keeps with the comparators installed.
class KeyOrder : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so the tests can use r_ without
  // checking it.
  void SetUp() override { ASSERT_EQ(r_.Open(0, inst_.home().c_str()), 0); }
  // Declared before the record because members are destroyed in reverse order: the record has to
  // go before the home directory it was opened on.
  ledgertest::Instance inst_;
  ledgertest::OpenRecord r_;
};

TEST_F(KeyOrder, ComponentsOfACalendarByUidDigestThenRecurrence) {
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  cal.calid = const_cast<char*>("jo@example.com");
  struct Item {
    const char* uid;
    int32_t rid;
  } items[] = {{"b", 0}, {"a", 200}, {"A", 0}, {"a", 0}, {"a", 100}};
  // Inserted out of order, so that the result shows the tree's order and not that of the writes.
  // The calendar's hash is computed in the first round and reused in the later ones.
  for (const Item& it : items) {
    CALDB_COMP_HASH hash;
    caldb_pvt_CompHashCore(&cal, it.uid, it.rid, &hash);
    uint8_t key[36];
    zrledger::ComponentKey(hash, key);
    ASSERT_EQ(ledgertest::Put(r_.get(), r_->pEventsDB, Bytes(key, 36), it.uid), 0);
  }
  // MD5("a") = 0c..., MD5("A") = 7f..., MD5("b") = 92...; the master (rid 0) first.
  std::vector<std::string> expected = {
      H(kMd5Jo) + H(kMd5a) + H("00000000"), H(kMd5Jo) + H(kMd5a) + H("00000064"),
      H(kMd5Jo) + H(kMd5a) + H("000000c8"), H(kMd5Jo) + H(kMd5A) + H("00000000"),
      H(kMd5Jo) + H(kMd5b) + H("00000000")};
  EXPECT_EQ(ledgertest::Keys(r_->pEventsDB), expected);
}

TEST_F(KeyOrder, DeleteLogEntriesByComponentThenTime) {
  CALDB_COMPONENT c;
  memset(&c, 0, sizeof c);
  c.uid = const_cast<char*>("a");
  uint8_t key[44];
  c.calid = const_cast<char*>("jo@example.com");  // eb9e...
  c.lastmod = 200;
  // The zero passed as the time of writing goes unused, since lastmod is set to 200.
  zrledger::DeleteLogKey(c, 0, key);
  std::string later = Bytes(key, 44);
  c.lastmod = 100;
  zrledger::DeleteLogKey(c, 0, key);
  std::string earlier = Bytes(key, 44);
  c.calid = const_cast<char*>("a");  // 0cc1...: a calendar whose hash sorts lower
  c.lastmod = 300;
  zrledger::DeleteLogKey(c, 0, key);
  std::string lower = Bytes(key, 44);
  for (const std::string& k : {later, earlier, lower})
    ASSERT_EQ(ledgertest::Put(r_.get(), r_->pDeleteLogDB, k, "entry"), 0);
  // The entry of the other calendar has the latest time, 300, and still comes first: its hash
  // starts with 0c and the other one with eb. Time decides just between the two entries that agree
  // in calendar, uid and rid, so 100 comes before 200.
  EXPECT_EQ(ledgertest::Keys(r_->pDeleteLogDB), (std::vector<std::string>{lower, earlier, later}));
}

TEST_F(KeyOrder, SchedulingEntriesOfOneSecondInWritingOrder) {
  std::vector<std::string> written;
  for (int i = 0; i < 3; i++) {
    CALDB_GSE_ENTRY e;
    memset(&e, 0, sizeof e);
    e.calid = const_cast<char*>("jo@example.com");
    // The middle entry gets uid "a", whose digest 0c... sorts before the 92... of "b". If the
    // offset did not separate the entries, the middle one would come out first.
    e.uid = const_cast<char*>(i == 1 ? "a" : "b");
    e.scheduled = 1000;
    // The offset is still 0 here, so each entry draws the next counter value; the time 1000 is
    // kept.
    caldb_pvt_SetGseEntryKey(&e);
    uint8_t key[48];
    ASSERT_EQ(zrledger::GseKey(e, key), 0);
    written.push_back(Bytes(key, 48));
    ASSERT_EQ(ledgertest::Put(r_.get(), r_->pGseDB, written.back(), "entry"), 0);
  }
  EXPECT_EQ(ledgertest::Keys(r_->pGseDB), written) << "distinct keys, writing order";
}

TEST_F(KeyOrder, OldSchemaAlarmsOfOneComponentAndTriggerShareTheirKey) {
  CALDB_COMP_HASH hash;
  // No calendar is given. That is enough here, because the old alarm key takes just the uid hash
  // and the rid from this structure.
  caldb_pvt_CompHashCore(nullptr, "uid-1", 0, &hash);
  uint8_t key1[24], key2[24];
  zrledger::AlarmKeyFor(5000, 0, "alarm-1", hash, false, 0, 300, key1);
  zrledger::AlarmKeyFor(5000, 0, "alarm-2", hash, false, 0, 300, key2);
  ASSERT_EQ(ledgertest::Put(r_.get(), r_->pAlarmsDB, Bytes(key1, 24), "first"), 0);
  // The alarm id is no part of the old key, so this write finds the first alarm's record and
  // replaces its value.
  ASSERT_EQ(ledgertest::Put(r_.get(), r_->pAlarmsDB, Bytes(key2, 24), "second"), 0);
  ASSERT_EQ(ledgertest::Keys(r_->pAlarmsDB).size(), 1u) << "no duplicate keys";
  std::string value;
  ASSERT_EQ(ledgertest::Get(r_->pAlarmsDB, Bytes(key1, 24), &value), 0);
  EXPECT_EQ(value, "second");
  // The new schema keys each alarm by its own id.
  zrledger::AlarmKeyFor(5000, 0, "alarm-1", hash, true, 0, 300, key1);
  zrledger::AlarmKeyFor(5000, 0, "alarm-2", hash, true, 0, 300, key2);
  EXPECT_NE(Bytes(key1, 24), Bytes(key2, 24));
}

TEST_F(KeyOrder, AlarmQueueInTimeOrder) {
  // As a signed number 0x80000000 would be the smallest time and come first; the queue has to hold
  // it last, after 300.
  std::vector<std::string> keys = {Alarm(300, 1, 0), Alarm(100, 9, 0), Alarm(200, 5, 0),
                                   Alarm(0x80000000u, 0, 0)};
  for (const std::string& k : keys) ASSERT_EQ(ledgertest::Put(r_.get(), r_->pAlarmsDB, k, "a"), 0);
  EXPECT_EQ(ledgertest::Keys(r_->pAlarmsDB),
            (std::vector<std::string>{keys[1], keys[2], keys[0], keys[3]}));
}

}  // namespace
