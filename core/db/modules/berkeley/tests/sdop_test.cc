// The serialised-data operation against a store in a temporary home: payloads of the
// reads, logins and server time, the component key text, unknown codes and counted
// lists.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "calmd5.h"
#include "sdop.h"
#include "serialize.h"
#include "store_fixture.h"
#include "strarray.h"

namespace {

using namespace storetest;

// Drives caldb_pvt_GetSerializedData through its operation codes and checks the return code and
// the payload bytes. The tests go through Sdop::Run, which turns argument strings and an optional
// body into a request and copies the answer into a Result. Tests that need stored data write it
// first, through the Store fixture or a write operation, then read it back. Integers in payloads
// are compared as four bytes, high byte first. The environment registered here is handed to
// googletest, which owns it and sets it up before the tests run.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

// The defaults describe a failed call without payload. has_payload keeps a null payload apart from
// one of length 0, which the string alone could not show.
struct Result {
  int rc = -1;
  bool has_payload = false;
  std::string payload;
};

class Sdop : public Store {
 protected:
  Result Run(uint32_t code, const std::vector<std::string>& args, const std::string& body = "") {
    array_t* a = strarray_new();
    for (const auto& s : args) strarray_append(a, s.c_str());
    CALDB_SDOP op = {code, a, body.empty() ? nullptr : const_cast<char*>(body.data()),
                     static_cast<uint32_t>(body.size())};
    // Pointer and length start with junk values so that a call that leaves them unset is noticed:
    // without a payload it must store null and 0 itself.
    char* payload = reinterpret_cast<char*>(1);
    uint32_t length = 99;
    Result out;
    out.rc = caldb_pvt_GetSerializedData(r(), nullptr, &op, &payload, &length);
    if (payload != nullptr) {
      out.has_payload = true;
      // The length is given because payloads are binary and may hold zero bytes. The block belongs
      // to the caller and is released with free.
      out.payload.assign(payload, length);
      free(payload);
    } else {
      EXPECT_EQ(length, 0u);
    }
    strarray_free_and_destroy(&a);
    return out;
  }

  // Builds 32 hexadecimal digits of the calendar hash, a separator, 32 digits of the uid hash, a
  // separator and the recurrence id in decimal. The separators stand at offsets 32 and 65, so the
  // id starts at 66.
  static std::string KeyText(CALDB_CALPROPS* cal, const char* uid, int32_t rid, char sep) {
    CALDB_COMP_HASH h;
    caldb_pvt_CompHashCore(cal, uid, rid, &h);
    char a[33], b[33];
    cal_strguid(a, sizeof a, h.calidhash);
    cal_strguid(b, sizeof b, h.uidhash);
    return std::string(a) + sep + b + sep + std::to_string(rid);
  }
};

TEST_F(Sdop, CodesWithoutPayload) {
  struct Row {
    const char* name;
    uint32_t code;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {"code 1", 1, {}},
      {"version", CALDB_SDOP_VERSION, {}},
      {"above the last code", 99, {}},
      {"login without id", CALDB_SDOP_LOGIN, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result res = Run(row.code, row.args);
    EXPECT_EQ(res.rc, 0);
    EXPECT_FALSE(res.has_payload);
  }
}

TEST_F(Sdop, LoginAndServerTime) {
  Result login = Run(CALDB_SDOP_LOGIN, {"id=abc123"});
  EXPECT_EQ(login.rc, 0);
  EXPECT_EQ(login.payload, "abc123") << "exactly the id's characters";

  time_t before = time(nullptr);
  Result t = Run(CALDB_SDOP_GETSERVERTIME, {});
  EXPECT_EQ(t.rc, 0);
  ASSERT_EQ(t.payload.size(), 4u);
  const auto* u = reinterpret_cast<const unsigned char*>(t.payload.data());
  // The first byte is widened to unsigned before the shift, since a value of 0x80 or more shifted
  // by 24 does not fit a signed int. Bytes 3B 9A CA 00 give 1000000000.
  uint32_t v = static_cast<uint32_t>(u[0]) << 24 | u[1] << 16 | u[2] << 8 | u[3];
  EXPECT_GE(static_cast<time_t>(v), before);
  EXPECT_LE(static_cast<time_t>(v), time(nullptr));
}

TEST_F(Sdop, CalendarPropertiesReadAfterWrite) {
  // Must run before the write below and names a calendar that this test does not store.
  Result missing = Run(CALDB_SDOP_READCALPROPS, {"iCalid=nobody"});
  EXPECT_NE(missing.rc, 0);
  EXPECT_FALSE(missing.has_payload) << "never a lone key";

  char* block = static_cast<char*>(malloc(4096));
  uint32_t length = 0;
  ASSERT_EQ(caldb_pvt_SerializeCalProps(cal(), &block, 4096, &length), 0);
  std::string value(block, length);
  free(block);
  // The write body is the 16 raw bytes of the calendar hash followed by the record, the same
  // layout the read returns. The explicit 16 keeps zero bytes within the hash.
  std::string body(reinterpret_cast<const char*>(cal()->calidhash), 16);
  EXPECT_EQ(Run(CALDB_SDOP_WRITECALPROPS, {"iCalid=jo@example.com"}, body + value).rc, 0);

  Result read = Run(CALDB_SDOP_READCALPROPS, {"iCalid=jo@example.com"});
  EXPECT_EQ(read.rc, 0);
  ASSERT_GE(read.payload.size(), 16u);
  EXPECT_EQ(read.payload.substr(0, 16), body);
  EXPECT_EQ(read.payload.substr(16), value);

  EXPECT_EQ(Run(CALDB_SDOP_WRITECALPROPS, {"iCalid=jo@example.com"}, "short").rc, 10003)
      << "a body without its key";
}

TEST_F(Sdop, ReadComponentByKeyText) {
  CompPtr e = Event("u1", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  Result hyphen = Run(CALDB_SDOP_READCOMPONENT,
                      {"type=event", "key=" + KeyText(cal(), "u1", 0, '-'), "flags=0"});
  EXPECT_EQ(hyphen.rc, 0);
  EXPECT_TRUE(hyphen.has_payload);
  // Leaves out type and flags as well as changing the separator, and must still give the same
  // payload.
  Result other = Run(CALDB_SDOP_READCOMPONENT, {"key=" + KeyText(cal(), "u1", 0, '/')});
  EXPECT_EQ(other.rc, 0) << "any separator";
  EXPECT_EQ(other.payload, hyphen.payload);
  CompPtr instance = Event("u2", kT0, kT0 + kHour);
  // A nonzero recurrence id becomes part of the key, so the lookup must carry the same number.
  instance->rid = kT0;
  ASSERT_EQ(Write(instance.get()), 0);
  Result by_rid = Run(CALDB_SDOP_READCOMPONENT,
                      {"type=event", "key=" + KeyText(cal(), "u2", kT0, '-'), "flags=0"});
  EXPECT_EQ(by_rid.rc, 0) << "an instance by its recurrence id";
  EXPECT_TRUE(by_rid.has_payload);
}

TEST_F(Sdop, ReadComponentWithBadKeyIsAnError) {
  // The cuts follow the key layout: 20 ends within the calendar digits, 50 leaves 17 uid digits,
  // and 66 ends just after the second separator.
  const std::string good = KeyText(cal(), "u1", 7, '-');
  struct Row {
    const char* name;
    std::string key;
  };
  const Row rows[] = {
      {"no key", ""},
      {"short calendar digits", good.substr(0, 20)},
      {"not hexadecimal", "zz" + good.substr(2)},
      {"uid digits cut", good.substr(0, 50)},
      {"no recurrence id", good.substr(0, 66)},
      {"recurrence id not a number", good.substr(0, 66) + "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args;
    // An empty key drops the argument altogether instead of sending "key=" with no text.
    if (!row.key.empty()) args.push_back("key=" + row.key);
    Result res = Run(CALDB_SDOP_READCOMPONENT, args);
    EXPECT_EQ(res.rc, 10002);
    EXPECT_FALSE(res.has_payload);
  }
}

TEST_F(Sdop, StringToIdReadsNothingPastTheText) {
  uint8_t out[16];
  EXPECT_EQ(caldb_pvt_StringToId("00112233445566778899aabbccddeeff", out), 0);
  EXPECT_EQ(out[15], 0xff);
  // Five digits make the pairs 00 and 11, then "a" has the terminator where its partner should be.
  EXPECT_EQ(caldb_pvt_StringToId("0011a", out), 1) << "a lone digit before the end";
  EXPECT_EQ(caldb_pvt_StringToId(nullptr, out), 1);
}

TEST_F(Sdop, CountedListsOfComponents) {
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  // c and d bound the time range in hexadecimal seconds, unlike the decimal recurrence id in a
  // component key. The range 1 to 2 lies before the events of this test.
  Result empty = Run(CALDB_SDOP_QUERYCOMPONENTS,
                     {"calid=jo@example.com", "q=1003", "c=1", "d=2"});
  EXPECT_EQ(empty.rc, 0);
  ASSERT_EQ(empty.payload.size(), 4u) << "count 0";
  // The length 4 is needed, as a plain literal would end at its first zero byte.
  EXPECT_EQ(empty.payload, std::string("\0\0\0\0", 4));

  // More than 4096 bytes of records in all.
  const int n = 40;
  for (int i = 0; i < n; i++) {
    CompPtr e = Event(("event-" + std::to_string(i)).c_str(), kT0 + i * kHour,
                      kT0 + i * kHour + 60);
    // The summaries alone take 40 * 200 = 8000 bytes. The text is allocated with strdup because
    // the component owns it and frees it on release.
    e->summary = strdup(std::string(200, 'a' + i % 26).c_str());
    ASSERT_EQ(Write(e.get()), 0);
  }
  char c[16], d[16];
  // The range runs from a day before kT0 to two days after; the last event starts at kT0 + 39
  // hours, well inside it.
  snprintf(c, sizeof c, "%x", static_cast<unsigned>(kT0 - kDay));
  snprintf(d, sizeof d, "%x", static_cast<unsigned>(kT0 + 2 * kDay));
  Result all = Run(CALDB_SDOP_QUERYCOMPONENTS,
                   {"calid=jo@example.com", "q=1003", std::string("c=") + c,
                    std::string("d=") + d});
  EXPECT_EQ(all.rc, 0);
  ASSERT_GT(all.payload.size(), 4096u);
  const auto* u = reinterpret_cast<const unsigned char*>(all.payload.data());
  EXPECT_EQ(static_cast<int>(u[0] << 24 | u[1] << 16 | u[2] << 8 | u[3]), n);
  const char* pos = all.payload.data() + 4;
  const char* end = all.payload.data() + all.payload.size();
  std::set<std::string> uids;
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    CALDB_COMPONENT* comp = caldb_NewComponent(CALDB_COMP_EVENT);
    const char* next = nullptr;
    // Records follow one another without a length in front, so the reader's next pointer is what
    // locates the following one.
    ASSERT_EQ(caldb_pvt_DeserializeComponent(cal(), comp, pos, end - pos, &next, 0), 0);
    // The set copies the uid before the component is freed; a record returned twice would leave
    // fewer than n entries.
    uids.insert(comp->uid);
    caldb_FreeComponent(&comp);
    pos = next;
  }
  // The count and the records must use up the payload exactly, with no bytes left over.
  EXPECT_EQ(pos, end);
  EXPECT_EQ(uids.size(), static_cast<size_t>(n));
}

}  // namespace
