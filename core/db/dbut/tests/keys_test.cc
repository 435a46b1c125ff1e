// Digests, component keys and their text forms, the name lookups and the name tables.

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "dbut.h"
#include "dbutfiles.h"

namespace {

// The buffer takes 32 hex digits and the terminator. The '#' fill keeps leftover stack bytes from
// passing for digits that were never written.
std::string Hex(const uint8_t* hash) {
  char text[33];
  memset(text, '#', sizeof text);
  dbut_strMD5Hash(hash, text);
  return text;
}

TEST(Keys, MD5OfTheTextBytes) {
  struct Case {
    const char* text;
    const char* digest;
  };
  // The digest of "" shows that the terminator isn't hashed, and "abc" against "ABC" that case
  // isn't folded first.
  const Case cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                        {"ABC", "902fbdd2b1df0c4f70b4a5d23525e932"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[16];
    dbut_MD5Hash(c.text, out);
    EXPECT_EQ(Hex(out), c.digest);
  }
}

TEST(Keys, StrMD5HashWritesExactly33Bytes) {
  uint8_t hash[16];
  // 17 is 0x11, so byte i prints as one digit twice: 0 gives "00", 10 gives "aa" and 15 gives 255,
  // "ff". The first byte also proves that leading zeros are kept.
  for (int i = 0; i < 16; i++) hash[i] = static_cast<uint8_t>(i * 17);
  char text[40];
  memset(text, '#', sizeof text);
  // Compares addresses: the function returns the caller's buffer, so a call can stand inside an
  // expression.
  EXPECT_EQ(dbut_strMD5Hash(hash, text), text);
  EXPECT_STREQ(text, "00112233445566778899aabbccddeeff");
  // Index 32 holds the terminator; bytes 33 to 39 must still carry the fill.
  for (size_t i = 33; i < sizeof text; i++) EXPECT_EQ(text[i], '#') << "byte " << i;
}

TEST(Keys, CompHashCoreTakesTheStoredCalendarHash) {
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  // The bytes a0 to af are set by hand while the rest of the structure is zero, so finding them in
  // the key proves that the calendar part is copied, not computed from an id.
  for (int i = 0; i < 16; i++) cal.calidhash[i] = static_cast<uint8_t>(0xa0 + i);
  CALDB_COMP_HASH hash;
  dbut_CompHashCore(&cal, "abc", 977000000, &hash);
  EXPECT_EQ(memcmp(hash.calidhash, cal.calidhash, 16), 0);
  EXPECT_EQ(Hex(hash.uidhash), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hash.rid, 977000000);
  EXPECT_EQ(std::string(dbut_strhash(&hash)),
            "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf900150983cd24fb0d6963f7d28e17f72-977000000");
}

TEST(Keys, StrhashOfZeroAndOfANegativeRecurrenceId) {
  CALDB_COMP_HASH hash;
  memset(&hash, 0, sizeof hash);
  EXPECT_EQ(std::string(dbut_strhash(&hash)), std::string(64, '0') + "-0");
  // The recurrence id is printed as an unsigned 32-bit number: -1 becomes 4294967295, and the "-"
  // before it is the separator, not a sign.
  hash.rid = -1;
  EXPECT_EQ(std::string(dbut_strhash(&hash)), std::string(64, '0') + "-4294967295");
}

TEST(Keys, StrcmpIsByteWise) {
  EXPECT_EQ(dbut_strcmp("a", "a"), 0);
  EXPECT_LT(dbut_strcmp("B", "a"), 0);
  // 0xe9 is 233 and 'z' is 122. Compared as signed chars, 0xe9 would be -23 and sort first.
  EXPECT_GT(dbut_strcmp("\xe9", "z"), 0);
  EXPECT_LT(dbut_strcmp(nullptr, "a"), 0);
  EXPECT_EQ(dbut_strcmp(nullptr, nullptr), 0);
}

TEST(Keys, TypeNames) {
  struct Case {
    int code;
    const char* name;
  };
  const Case components[] = {{-1, "???"},
                             {0, "CALDB_COMP_EVENT"},
                             {7, "CALDB_COMP_GSE"},
                             {8, "???"}};
  for (const Case& c : components) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(dbut_GetComponentTypeString(c.code), c.name);
  }
  const Case databases[] = {{14999, "???"},
                            {15000, "CALDB_TYPE_EVENT_DATABASE"},
                            {15009, "CALDB_TYPE_RECURRING_TODO_DATABASE"},
                            {15010, "UNKNOWN_DATABASE"},
                            {15011, "???"}};
  for (const Case& c : databases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(dbut_GetDBTypeString(c.code), c.name);
  }
}

// Relies on the null pointer that ends each list, so a right count also proves that the end mark
// is in place.
size_t Count(const char* const* list) {
  size_t n = 0;
  while (list[n] != nullptr) n++;
  return n;
}

TEST(Keys, NameTablesAndFileLists) {
  EXPECT_STREQ(stCompType[12], "CALDB_COMP_DELETELOG");
  EXPECT_STREQ(stCompType[13], "Unknown");
  EXPECT_STREQ(stCompType[14], "Unknown");
  for (int i = 0; i < 8; i++) EXPECT_STREQ(gasComponents[i], stCompType[i]);
  EXPECT_EQ(Count(gasComponents), 8u);
  EXPECT_EQ(Count(gasDBTypes), 14u);
  EXPECT_STREQ(gasDBTypes[13], "UNKNOWN_DATABASE");
  EXPECT_EQ(Count(gasPartStat), 7u);
  EXPECT_STREQ(gasPartStat[0], "(UNKNOWN)");
  EXPECT_STREQ(stAttStatTable[6], "RETRY_EXPIRED");
  EXPECT_STREQ(stAttStatTable[9], "Unknown");
  EXPECT_STREQ(gtasCalAccess[4], "primary");
  EXPECT_STREQ(gtasCalAccess[5], "");
  EXPECT_EQ(stCompStateMethod[5].code, 32);
  EXPECT_STREQ(stCompStateMethod[5].name, "REMOVE");
  // The table isn't in numeric order: 512 stands at index 5, before 32, so a position can't be
  // worked out from the code's bit.
  const int states[] = {1, 2, 4, 8, 16, 512, 32, 64, 256};
  for (int i = 0; i < 9; i++) EXPECT_EQ(stCompStateState[i].code, states[i]) << i;
  EXPECT_STREQ(stCompStateState[5].name, "DELEGATED");

  EXPECT_EQ(Count(calDBFiles), 13u);
  EXPECT_STREQ(calDBFiles[7], "ovk50caldb.conf");
  EXPECT_STREQ(calDBFiles[8], "__db.001");
  EXPECT_EQ(Count(oldcalDBFiles), 11u);
  EXPECT_STREQ(oldcalDBFiles[5], "ovk50alarms.db");
  EXPECT_EQ(Count(sessionDBFiles), 6u);
  EXPECT_EQ(Count(cacheDBFiles), 6u);
  EXPECT_STREQ(cacheDBFiles[0], "cldcache.db");
  EXPECT_EQ(Count(db26ShareFiles), 4u);
  EXPECT_EQ(Count(statsCounterFiles), 1u);
  // These entries are name prefixes: Berkeley DB appends a ten-digit number, as in log.0000000001.
  for (const char* const* list : {LogFiles, calLogFiles, sessionLogFiles, cacheLogFiles})
    EXPECT_STREQ(list[0], "log.");
  EXPECT_STREQ(statsLogFiles[0], "counter.");
}

}  // namespace
