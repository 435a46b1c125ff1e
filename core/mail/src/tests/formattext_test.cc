// One template line into text: header codes, alarm lines, component lines and their
// body encoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail_testutil.h"
#include "smtp_templates.h"
#include "strarray.h"

namespace {

using mailtest::S;

// Runs strmime into a buffer of size bytes prefilled with '#', then returns the text up to the
// first NUL. The fill makes a missing terminator show up as stray '#' characters in the
// comparison.
std::string Mime(const char* text, const smtp_HeaderInfo* info, size_t size = 2048,
                 int* rc_out = nullptr) {
  std::string out(size, '#');
  int rc = strmime(out.data(), size, text, info);
  if (rc_out != nullptr) *rc_out = rc;
  return out.c_str();
}

TEST(MailHeaderCodes, ReplaceEachCode) {
  mailtest::Strings boundaries{"b0undary"};
  // The values feed %m, %c, %s, %x and %t in that order; index 0 makes %b take the first entry of
  // boundaries. The list is only borrowed, so it has to outlive info.
  const smtp_HeaderInfo info = {"REQUEST",       "vtodo", "UTF-8",         "8bit",
                                "text/calendar", 0,       boundaries.get()};
  const smtp_HeaderInfo empty = {};
  struct Row {
    const char* name;
    const char* text;
    const smtp_HeaderInfo* info;
    const char* expected;
  };
  const Row rows[] = {
      {"todo request content type", "Content-Type: %t; method=%m; component=%c; charset=%s%N",
       &info, "Content-Type: text/calendar; method=REQUEST; component=vtodo; charset=UTF-8\r\n"},
      {"encoding and end of headers", "Content-Transfer-Encoding: %x%N%N", &info,
       "Content-Transfer-Encoding: 8bit\r\n\r\n"},
      {"boundary", "--%b", &info, "--b0undary"},
      {"percent", "100%%", &info, "100%"},
      {"unknown code", "%Q%z", &info, "Qz"},
      {"a percent that ends the line", "cut here%", &info, "cut here"},
      {"values not set", "[%m][%c][%s][%x][%t][%b]%N", &empty, "[][][][][][]\r\n"},
      {"no info at all", "[%m][%t]%N", nullptr, "[][]\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts at a value other than 0, so the check below passes only if strmime's own result was
    // stored.
    int rc = -1;
    EXPECT_EQ(Mime(row.text, row.info, 2048, &rc), row.expected);
    EXPECT_EQ(rc, 0);
  }
}

TEST(MailHeaderCodes, OutputIsBounded) {
  const smtp_HeaderInfo info = {"REQUEST", nullptr, nullptr, nullptr, "text/calendar", 0, nullptr};
  // 16 bytes for strmime, then 8 guard bytes in the same string. The result keeps 15 characters
  // plus the NUL: "Type: " takes 6, which leaves 9 for "text/cale".
  std::string out(16, '#');
  out.append(8, '!');
  EXPECT_EQ(strmime(out.data(), 16, "Type: %t and more", &info), 12);
  EXPECT_EQ(std::string(out.c_str()), "Type: text/cale");
  EXPECT_EQ(out.substr(16), std::string(8, '!'));  // nothing written past size
  // With size 0 there is no room even for the terminator, so this too reports 12.
  EXPECT_EQ(strmime(out.data(), 0, "x", &info), 12);
}

TEST(MailHeaderCodes, UsAscii) {
  EXPECT_EQ(isusasciistring(nullptr), 1);
  EXPECT_EQ(isusasciistring(""), 1);
  EXPECT_EQ(isusasciistring("plain\r\n~text"), 1);
  EXPECT_EQ(isusasciistring("caf\xc3\xa9"), 0);
  // 0x80 is the lowest byte value outside US-ASCII.
  EXPECT_EQ(isusasciistring("\x80"), 0);
}

class MailFormatText : public ::testing::Test {
 protected:
  // The result is heap memory that the caller must free. A null result becomes "<null>", which
  // keeps it distinct from the empty string that suppressed lines give.
  std::string Format(const char* line, const smtp_HeaderInfo* info, int encode,
                     const CALDB_VALARM* alarm = nullptr) {
    char* result = nullptr;
    int rc =
        smtp_FormatText(&event_, alarm, smtp_EventFormatter, info, "en", line, &result, encode);
    EXPECT_EQ(rc, 0);
    std::string out = result != nullptr ? result : "<null>";
    free(result);
    return out;
  }

  mailtest::Instance inst_;
  CALDB_VEVENT event_ = mailtest::Event();
};

TEST_F(MailFormatText, EachKindOfLine) {
  const smtp_HeaderInfo info = {nullptr, nullptr, "us-ascii", "7bit", "text/plain", 0, nullptr};
  CALDB_VALARM alarm{};
  alarm.description = S("soon");
  // Its description stays null, so %?d fails and drops the whole line, "Reminder: " included.
  CALDB_VALARM silent{};
  struct Row {
    const char* name;
    const char* line;
    const smtp_HeaderInfo* info;
    int encode;
    const CALDB_VALARM* alarm;
    const char* expected;
  };
  // The prefix picks the path: "~~" with info goes through the header codes, "~!" needs an alarm,
  // anything else is formatted from the component. With encode set, each "\n" comes out as "\r\n".
  const Row rows[] = {
      {"header line", "~~Content-Type: %t; charset=%s%N", &info, 0, nullptr,
       "Content-Type: text/plain; charset=us-ascii\r\n"},
      {"header line without info is copied", "~~Content-Type: %t%N", nullptr, 0, nullptr,
       "~~Content-Type: %t%N"},
      {"alarm line", "~!Reminder: %?d\n\n", nullptr, 0, &alarm, "Reminder: soon\n\n"},
      {"alarm line encoded", "~!Reminder: %?d\n\n", nullptr, 1, &alarm, "Reminder: soon\r\n\r\n"},
      {"alarm line without its value", "~!Reminder: %?d\n\n", nullptr, 1, &silent, ""},
      {"alarm line without alarm", "~!Reminder: %?d\n", nullptr, 1, nullptr, ""},
      {"body line", "Summary: %s\n", nullptr, 0, nullptr, "Summary: Design review\n"},
      {"body line encoded", "Summary: %s\n", nullptr, 1, nullptr, "Summary: Design review\r\n"},
      {"body line emptied by a condition", "Url: %?u\n", nullptr, 1, nullptr, ""},
      {"codes in a value stay", "Where: %L\n", nullptr, 0, nullptr, "Where: 100%s\n"},
  };
  // %s is also the summary code, so a second pass over inserted values would turn this into
  // "100Design review".
  event_.comp.location = S("100%s");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Format(row.line, row.info, row.encode, row.alarm), row.expected);
  }
}

TEST_F(MailFormatText, HeaderLinesAreCutAt2047Bytes) {
  const smtp_HeaderInfo info = {};
  std::string line = "~~" + std::string(3000, 'h');
  EXPECT_EQ(Format(line.c_str(), &info, 0), std::string(2047, 'h'));
  // Without info the "~~" is kept and counts toward the limit: 2 + 2045 = 2047.
  EXPECT_EQ(Format(line.c_str(), nullptr, 0), "~~" + std::string(2045, 'h'));
}

TEST_F(MailFormatText, NoResultAddress) {
  // A null result address is refused with 12, the code strmime also gives for output that does not
  // fit.
  EXPECT_EQ(smtp_FormatText(&event_, nullptr, smtp_EventFormatter, nullptr, "en", "x", nullptr, 0),
            12);
}

}  // namespace
