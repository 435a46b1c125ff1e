// Addresses, the sender of a component, the mailer's settings and the small helpers
// of the session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "mail_testutil.h"
#include "smtp.h"
#include "smtp_session.h"

namespace {

using mailtest::S;

// Gives a heap result as a std::string and frees it. "<null>" stands for a NULL result, so the
// table can tell it from an empty address.
std::string Filter(const char* text) {
  char* out = smtp_FilterAddress(text);
  std::string s = out != nullptr ? out : "<null>";
  free(out);
  return s;
}

TEST(MailFilterAddress, BareAddressOfEachForm) {
  struct Row {
    const char* text;
    const char* expected;
  };
  // Text inside angle brackets wins, and an unclosed bracket gives NULL. Without brackets just a
  // leading "mailto:" in either case is dropped, so trailing words and blanks stay.
  const Row rows[] = {
      {"jane@example.com", "jane@example.com"},
      {"mailto:jane@example.com", "jane@example.com"},
      {"MAILTO:jane@example.com", "jane@example.com"},
      {"Jane Doe <jane@example.com>", "jane@example.com"},
      {"<jane@example.com>", "jane@example.com"},
      {"\"Doe, Jane\" <mailto:jane@example.com> (work)", "jane@example.com"},
      {"jane@example.com trailing", "jane@example.com trailing"},
      {"Jane <local-part>", "local-part"},
      {"Jane <", "<null>"},
      {"mailto:local", "local"},
      {"mailto:", ""},
      {"plain", "plain"},
      {"", ""},
      {"   ", "   "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Filter(row.text), row.expected);
    // Starting from 99 shows that the call writes the length itself, also as 0 when the result is
    // NULL.
    size_t length = 99;
    const char* begin = smtp_FilterAddressSpan(row.text, &length);
    EXPECT_EQ(begin != nullptr ? std::string(begin, length) : "<null>", row.expected);
    if (begin == nullptr) {
      EXPECT_EQ(length, 0u);
    }
  }
  EXPECT_EQ(smtp_FilterAddress(nullptr), nullptr);
  size_t length = 99;
  EXPECT_EQ(smtp_FilterAddressSpan(nullptr, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(MailSessionHelpers, WhiteSpace) {
  EXPECT_EQ(whiteSpace(nullptr), 1);
  EXPECT_EQ(whiteSpace(""), 1);
  EXPECT_EQ(whiteSpace(" \t\r\n"), 1);
  EXPECT_EQ(whiteSpace("  a "), 0);
}

TEST(MailSessionHelpers, BoundaryRepeatsItsTwoNumbers) {
  char* first = smtp_Boundary();
  char* second = smtp_Boundary();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A boundary is one run of hex digits written twice, hence the even length and the equal halves.
  for (const std::string& b : {std::string(first), std::string(second)}) {
    EXPECT_TRUE(std::regex_match(b, std::regex("[0-9a-f]+"))) << b;
    ASSERT_EQ(b.size() % 2, 0u) << b;
    EXPECT_EQ(b.substr(0, b.size() / 2), b.substr(b.size() / 2)) << b;
  }
  // Made in the same second, the second one is still another boundary.
  EXPECT_STRNE(first, second);
  free(first);
  free(second);
}

TEST(MailSessionHelpers, BodyEncodingEndsLinesWithCrLf) {
  char* out = smtp_ApplyMIMEEncoding("en", "one\ntwo\r\nthree");
  ASSERT_NE(out, nullptr);
  // A lone LF gains a CR, a CR LF is not doubled, and the last line gets no ending it did not
  // have.
  EXPECT_STREQ(out, "one\r\ntwo\r\nthree");
  free(out);
  EXPECT_EQ(smtp_ApplyMIMEEncoding("en", nullptr), nullptr);
}

// Both tests call smtp_Init themselves, the first after setting its option. inst_ is declared
// first, so it outlives config_.
class MailState : public ::testing::Test {
 protected:
  mailtest::Instance inst_;
  mailtest::Config config_;
};

TEST_F(MailState, SenderAddressOfAComponent) {
  config_.Set("caldb.calmaster", "calmaster@example.com");
  smtp_Init();
  CALDB_VEVENT event = mailtest::Event();
  CALDB_ORGANIZER organizer{};
  EXPECT_STREQ(smtp_SelectFromAddress(&event.comp), "alice@example.com");
  event.comp.organizer = &organizer;
  // An organizer without a sent-by address changes nothing: the choice falls through to orgemail.
  EXPECT_STREQ(smtp_SelectFromAddress(&event.comp), "alice@example.com");
  organizer.sentby = S("mailto:assistant@example.com");
  // The value comes back as stored, with its "mailto:" still on; this function picks an address
  // and does not filter it.
  EXPECT_STREQ(smtp_SelectFromAddress(&event.comp), "mailto:assistant@example.com");
  event.comp.organizer = nullptr;
  event.comp.orgemail = nullptr;
  EXPECT_STREQ(smtp_SelectFromAddress(&event.comp), "calmaster@example.com");
  EXPECT_STREQ(smtp_SelectFromAddress(nullptr), "calmaster@example.com");
}

TEST_F(MailState, DefaultsAndSettings) {
  smtp_Init();
  // With no calmaster option the sender is root at some host name, which varies by machine, hence
  // the pattern.
  EXPECT_TRUE(
      std::regex_match(std::string(smtp_SelectFromAddress(nullptr)), std::regex("root@[^@ ]+")))
      << smtp_SelectFromAddress(nullptr);
  EXPECT_EQ(smtp_GetHost(), nullptr);
  EXPECT_EQ(smtp_GetLastResponseCode(), -1);
  EXPECT_EQ(smtp_GetDebug(), 0);
  EXPECT_EQ(smtp_SetHost("relay.example.com"), 0);
  EXPECT_STREQ(smtp_GetHost(), "relay.example.com");
  EXPECT_EQ(smtp_SetPort(2525), 0);
  // A second start begins again: the host is cleared.
  smtp_Init();
  EXPECT_EQ(smtp_GetHost(), nullptr);
  smtp_SetHost("relay.example.com");
  smtp_Exit();
  EXPECT_EQ(smtp_GetHost(), nullptr);
  // After smtp_Exit not even the root default is left, so callers get NULL.
  EXPECT_EQ(smtp_SelectFromAddress(nullptr), nullptr);
  EXPECT_NE(inst_.Log().find("caldb: Enter: smtp_Init\n"), std::string::npos);
}

}  // namespace
