// The keyword table, its hash and the string-to-code lookups.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "calparser_keywords.h"

namespace {

// Checks the keyword table and the functions that turn text into codes. The table is one shared
// object from CALPARSER_STR::Instance, indexed by code, with a text and the hash of that text in
// parallel arrays. The first tests walk the table and pin its hash function; the later ones feed
// rows of text to the lookups and compare the codes that come back. Some lookups take a length,
// some a terminated string, and the XML one gives a property and a component at once. Code 0 often
// means no match, but the value lookups have fallbacks of their own.
TEST(KeywordTable, EveryListedCodeHasItsTextAndHash) {
  CALPARSER_STR* table = CALPARSER_STR::Instance();
  // ASSERT rather than EXPECT, because the loop below reads through this pointer.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table, CALPARSER_STR::Instance());
  int listed = 0;
  std::map<std::string, std::set<int>> codes_of_text;
  std::map<uint32_t, std::string> text_of_hash;
  for (int c = 0; c < CALPARSER_STR_SLOTS; ++c) {
    const char* text = calparser_getICALString(c);
    // Compares addresses, not characters: the accessor has to hand out the table's own pointer.
    EXPECT_EQ(text, table->strings[c]);
    if (text == nullptr) {
      // An empty slot has hash 0. The hash function gives 1 in place of 0, so a zero cannot be
      // mistaken for the hash of a real text, not even of the empty text at code 1001.
      EXPECT_EQ(table->hashes[c], 0u) << c;
      continue;
    }
    ++listed;
    // Codes 91 to 999 and those above 1463 have to stay empty.
    EXPECT_TRUE(c <= 90 || (c >= 1000 && c <= 1463)) << c;
    EXPECT_EQ(table->hashes[c], hashCode(text)) << c;
    codes_of_text[text].insert(c);
    // emplace keeps an earlier entry and returns it. A text that stands at two codes passes, since
    // it repeats its own hash; two different texts with one hash fail.
    auto [it, fresh] = text_of_hash.emplace(table->hashes[c], text);
    EXPECT_TRUE(fresh || it->second == text) << "hash shared by " << it->second << " and " << text;
  }
  EXPECT_EQ(listed, 24 + 464);  // 24 single characters, codes 1000-1463
  // The seventeen texts that stand at two or three codes.
  const std::map<std::string, std::set<int>> shared = {
      {"<not used>", {1000, 1303}}, {"X-", {1019, 1042, 1286}}, {"VALUE", {1023, 1027}},
      {"DURATION", {1033, 1288}},   {"END", {1084, 1410}},       {"EVENT", {1099, 1397}},
      {"TODO", {1100, 1398}},       {"JOURNAL", {1101, 1399}},   {"FREEBUSY", {1102, 1400}},
      {"ALARM", {1105, 1404}},      {"DAYLIGHT", {1113, 1403}},  {"RELATED", {1124, 1409}},
      {"KTLVical", {1132, 1342}},   {"2.0", {1165, 1362}},       {"STANDARD", {1208, 1402}},
      {"START", {1226, 1411}},      {"RELTYPE", {1287, 1416}}};
  // Sixteen of these texts have two codes and X- has three, which makes 35 of the 488 codes. The
  // other 453 codes have a text of their own, so codes_of_text holds 453 + 17 = 470 keys.
  std::map<std::string, std::set<int>> found;
  for (const auto& [text, codes] : codes_of_text)
    if (codes.size() > 1) found[text] = codes;
  // Comparing the maps whole also fails when some other text gains a second code.
  EXPECT_EQ(found, shared);
  // One step outside either end of the table gives null.
  EXPECT_EQ(calparser_getICALString(-1), nullptr);
  EXPECT_EQ(calparser_getICALString(CALPARSER_STR_SLOTS), nullptr);
}

// The texts are compared character by character, so a change of spelling, case or punctuation in
// the table fails here.
TEST(KeywordTable, SampleRowsOfEachGroup) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {0, "<UNKNOWN>"}, {9, "\t"}, {34, "\""}, {58, ":"}, {90, "Z"},
      {1001, ""}, {1006, ".\r\n"}, {1012, "\r\n"}, {1014, " \t"}, {1028, "<iCal_ParseData_t>"},
      {1041, "UTC-OFFSET"}, {1080, "<iCal_Object_t>"}, {1095, "X-KTLV-CAPABILTIY"},
      {1145, "VTIMEZONE"}, {1163, "<iCal_EmbededMethod_t>"}, {1169, "REQ-PARTICPANT"},
      {1206, "\r\n.\r\n"}, {1217, "<iCal_IanaWord_t>"}, {1244, "WKST"}, {1300, "CONFIRMED"},
      {1340, "localhost"}, {1376, "<iCal_Authenticated_t"}, {1382, "FMTTYPE"},
      {1383, "/ICALENDAR"}, {1419, "DELFROM"}, {1420, "X-QDMB-TZCROSS"},
      {1463, "X-QDMB-ONGOING"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    // A missing text ends the whole test, so the rows after it are not tried.
    ASSERT_NE(calparser_getICALString(row.code), nullptr);
    EXPECT_STREQ(calparser_getICALString(row.code), row.text);
  }
  // Neighbours of the used codes: just after 0, just before 1000 and just after 1463.
  EXPECT_EQ(calparser_getICALString(1), nullptr);
  EXPECT_EQ(calparser_getICALString(999), nullptr);
  EXPECT_EQ(calparser_getICALString(1464), nullptr);
}

TEST(KeywordHash, ValuesAndSampling) {
  // The value is what multiplying by 37 and adding the next byte gives: 97 * 37 + 98 = 3687, then
  // 3687 * 37 + 99 = 136518.
  EXPECT_EQ(hashCode("abc"), 136518u);
  EXPECT_EQ(hashCodeWithLen("abcdef", 3), 136518u);
  EXPECT_EQ(hashCode(""), 1u);  // 0 is returned as 1
  // Bytes 128-255 count as negative.
  EXPECT_EQ(hashCodeWithLen("\xff", 1), static_cast<uint32_t>(-1));
  // 128 bytes and more: every (length / 64)-th byte only.
  std::string a(200, 'a');
  std::string b = a;
  b[1] = 'b';  // step 3: position 1 is not sampled
  EXPECT_EQ(hashCode(a.c_str()), hashCode(b.c_str()));
  // With 200 bytes the step is 200 / 64 = 3, so position 3 is read and the hash changes.
  b[3] = 'b';
  EXPECT_NE(hashCode(a.c_str()), hashCode(b.c_str()));
  // At 127 bytes the step is still 1, so each byte counts and a change at position 1 shows.
  std::string c(127, 'a');
  std::string d = c;
  d[1] = 'b';
  EXPECT_NE(hashCode(c.c_str()), hashCode(d.c_str()));
}

// Needs a real string, which is why the null case below passes its length of 0 by hand.
int Len(const char* s) { return static_cast<int>(std::string(s).size()); }

// Each row carries the function to call, so one loop covers seven lookups. Listed component names
// match by case: VEVENT is found, vevent gives 0. An unlisted component with the prefix X- or x-
// gives ICAL_X, but a lone x does not. Some extension properties ignore case, such as
// X-V9RX-RECURRENCE-COUNT, while x-qdmb-link-calid in lower case falls back to ICAL_X.
TEST(KeywordLookup, LengthLookups) {
  using Fn = iCal_Token_t (*)(const char*, int);
  const struct {
    const char* name;
    Fn fn;
    const char* text;
    iCal_Token_t code;
  } rows[] = {
      {"component upper", calparser_getComponentType, "VEVENT", ICAL_VEVENT},
      {"component lower", calparser_getComponentType, "vevent", 0},
      {"component X-FOO", calparser_getComponentType, "X-FOO", ICAL_X},
      {"component x-foo", calparser_getComponentType, "x-foo", ICAL_X},
      {"component x", calparser_getComponentType, "x", 0},
      {"component STANDARD", calparser_getComponentType, "STANDARD", ICAL_STANDARD},
      {"method", calparser_getMethodType, "DECLINECOUNTER", ICAL_DECLINECOUNTER},
      {"method none", calparser_getMethodType, "PUBLISHED", 0},
      {"status", calparser_getStatusType, "NEEDS-ACTION", ICAL_NEEDS_ACTION},
      {"status draft", calparser_getStatusType, "DRAFT", ICAL_DRAFT},
      {"status none", calparser_getStatusType, "DONE", 0},
      {"class", calparser_getClassType, "CONFIDENTIAL", ICAL_CONFIDENTIAL},
      {"action", calparser_getActionType, "PROCEDURE", ICAL_PROCEDURE},
      {"action none", calparser_getActionType, "X-KTLV-FLASHING", 0},
      {"transp", calparser_getTranspType, "OPAQUE", ICAL_OPAQUE},
      {"prop SUMMARY", calparser_getPropType, "SUMMARY", ICAL_SUMMARY},
      {"prop DURATION", calparser_getPropType, "DURATION", ICAL_DURATION},
      {"prop REQUEST-STATUS", calparser_getPropType, "REQUEST-STATUS", ICAL_REQUEST_STATUS},
      {"prop caseless", calparser_getPropType, "x-v9rx-recurrence-count",
       ICAL_X_V9RX_RECURRENCE_COUNT},
      {"prop caseless upper", calparser_getPropType, "X-V9RX-RECURRENCE-COUNT",
       ICAL_X_V9RX_RECURRENCE_COUNT},
      {"prop tzcross", calparser_getPropType, "X-QDMB-TzCross", ICAL_X_QDMB_TZCROSS},
      {"prop link upper", calparser_getPropType, "X-QDMB-LINK-CALID", ICAL_X_QDMB_LINK_CALID},
      {"prop link lower", calparser_getPropType, "x-qdmb-link-calid", ICAL_X},
      {"prop calprops", calparser_getPropType, "X-QDMB-CALPROPS-CATEGORIES",
       ICAL_X_QDMB_CALPROPS_CATEGORIES},
      {"prop lower summary", calparser_getPropType, "summary", 0},
      {"prop empty", calparser_getPropType, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.fn(row.text, Len(row.text)), row.code);
  }
  // The length bounds the text: "VEVENTS" over 6 bytes is VEVENT.
  EXPECT_EQ(calparser_getComponentType("VEVENTS", 6), ICAL_VEVENT);
  EXPECT_EQ(calparser_getComponentType(nullptr, 0), 0);
}

// The lookups know different sets of names: CN is a property parameter but gives 0 as a part of a
// recurrence rule. Several XML names are shorter forms that end at the same codes, for example
// DELTO at ICAL_DELEGATED_TO. ICAL_RELATED is reached from RELATED in one lookup and from RELTYPE
// in another.
TEST(KeywordLookup, TextLookups) {
  using Fn = iCal_Token_t (*)(const char*);
  const struct {
    const char* name;
    Fn fn;
    const char* text;
    iCal_Token_t code;
  } rows[] = {
      {"param CN", calparser_getParamType, "CN", ICAL_CN},
      {"param VALUE", calparser_getParamType, "VALUE", ICAL_VALUE},
      {"param RELATED", calparser_getParamType, "RELATED", ICAL_RELATED},
      {"param email", calparser_getParamType, "X-V9RX-EMAIL", ICAL_X_V9RX_EMAIL},
      {"param x", calparser_getParamType, "X-FOO", ICAL_X_PARAM},
      {"param unknown", calparser_getParamType, "FOO", 0},
      {"xml SENTBY", calparser_getXMLParamType, "SENTBY", ICAL_SENT_BY},
      {"xml RELTYPE", calparser_getXMLParamType, "RELTYPE", ICAL_RELATED},
      {"xml LANG", calparser_getXMLParamType, "LANG", ICAL_LANGUAGE},
      {"xml DELTO", calparser_getXMLParamType, "DELTO", ICAL_DELEGATED_TO},
      {"xml DELFROM", calparser_getXMLParamType, "DELFROM", ICAL_DELEGATED_FROM},
      {"xml CN", calparser_getXMLParamType, "CN", ICAL_CN},
      {"rrule FREQ", calparser_getRecurrenceParamType, "FREQ", ICAL_FREQ},
      {"rrule BYSETPOS", calparser_getRecurrenceParamType, "BYSETPOS", ICAL_BYSETPOS},
      {"rrule x", calparser_getRecurrenceParamType, "x-a", ICAL_X_PARAM},
      {"rrule CN", calparser_getRecurrenceParamType, "CN", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.fn(row.text), row.code);
  }
}

// Unknown text has no common result here. RSVP and sent status give 0, the same as FALSE and
// NOT-SENT, so a caller cannot tell the two apart; participation status gives 9.
TEST(KeywordLookup, ValueCodes) {
  EXPECT_EQ(calparser_getRSVPType("TRUE"), 1);
  EXPECT_EQ(calparser_getRSVPType("FALSE"), 0);
  EXPECT_EQ(calparser_getRSVPType("true"), 0);
  EXPECT_EQ(calparser_getSentStatusType("NOT-SENT"), 0);
  EXPECT_EQ(calparser_getSentStatusType("SENT-SUCCEEDED"), 2);
  EXPECT_EQ(calparser_getSentStatusType("OTHER"), 0);
  const struct {
    const char* text;
    int code;
  } partstat[] = {{"NEEDS-ACTION", 1}, {"ACCEPTED", 2}, {"DECLINED", 3}, {"TENTATIVE", 4},
                  {"DELEGATED", 5},    {"COMPLETED", 6}, {"IN-PROCESS", 8}, {"MAYBE", 9}};
  for (const auto& row : partstat) EXPECT_EQ(calparser_getPartStatType(row.text), row.code) << row.text;

  const char* days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  for (int i = 0; i < 7; ++i) {
    // Cleared before each call, so a value left from an earlier day cannot hide or cause a
    // failure.
    int error = 0;
    EXPECT_EQ(calparser_stringToDay(days[i], 2, &error), i + 1);
    EXPECT_EQ(error, 0);
  }
  int error = 0;
  // The fallback 1 is also the code of SU, so only the error flag tells a bad day from a Sunday.
  EXPECT_EQ(calparser_stringToDay("XX", 2, &error), 1);
  EXPECT_EQ(error, 1);
}

// An opening element of a component gives ICAL_BEGIN and a slash in front gives ICAL_END, with the
// component in the second output. A property gives its code and component 0. END and START are the
// end and start times of an entry here, not block markers.
TEST(KeywordLookup, XmlElements) {
  const struct {
    const char* text;
    iCal_Token_t property;
    iCal_Token_t component;
  } rows[] = {
      {"VCALENDAR", ICAL_BEGIN, ICAL_VCALENDAR}, {"ICAL", ICAL_BEGIN, ICAL_VCALENDAR},
      {"EVENT", ICAL_BEGIN, ICAL_VEVENT},        {"TODO", ICAL_BEGIN, ICAL_VTODO},
      {"TIMEZONE", ICAL_BEGIN, ICAL_VTIMEZONE},  {"ALARM", ICAL_BEGIN, ICAL_VALARM},
      {"/ICAL", ICAL_END, ICAL_VCALENDAR},       {"/TODO", ICAL_END, ICAL_VTODO},
      {"/DAYLIGHT", ICAL_END, ICAL_DAYLIGHT},    {"ICALENDAR", 0, ICAL_XML_ICAL},
      {"/ICALENDAR", 0, ICAL_XML_ICAL},          {"RSTATUS", ICAL_REQUEST_STATUS, 0},
      {"LAST-MOD", ICAL_LAST_MODIFIED, 0},       {"SEQ", ICAL_SEQUENCE, 0},
      {"RECURID", ICAL_RECURRENCE_ID, 0},        {"END", ICAL_DTEND, 0},
      {"START", ICAL_DTSTART, 0},                {"FBDATA", ICAL_FREEBUSY, 0},
      {"PERCENT", ICAL_PERCENT_COMPLETE, 0},     {"DESC", ICAL_DESCRIPTION, 0},
      {"SUMMARY", ICAL_SUMMARY, 0},              {"RELATED", 0, 0},
      {"/SUMMARY", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Primed with -1, so that a row expecting 0 passes only if the function really writes both
    // outputs, even when nothing matches.
    iCal_Token_t p = -1, c = -1;
    EXPECT_EQ(calparser_getXMLPropType(row.text, Len(row.text), &p, &c), row.property);
    EXPECT_EQ(p, row.property);
    EXPECT_EQ(c, row.component);
  }
}

}  // namespace
