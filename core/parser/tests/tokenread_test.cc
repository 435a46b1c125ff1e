// Reading streams into tokens: pieces and working texts, long lines, characters
// split between pieces, and hostile input.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "calparser_token.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"

namespace {

const std::string& LogPath() {
  static ovktest::TempDir dir("icalread-read");
  static const std::string path = ovktest::LogToFile(dir, "parser");
  return path;
}

struct Read {
  int rc = -1;
  array_t* list = nullptr;
  Read(const std::string& text, int format, const char* charset = nullptr) {
    protstream* s = prot_readmap(text.data(), text.size());
    rc = calparser_create_token_list(s, &list, format, 0, charset);
    prot_free(s);
  }
  ~Read() {
    calparser_FreeTokenList(list);
    array_delete(list);
  }
  unsigned count() const { return array_count(list); }
  const CALPARSER_TOKEN* at(unsigned i) const {
    return static_cast<const CALPARSER_TOKEN*>(array_elementat(list, i));
  }
};

std::string Calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\n" + body + "END:VCALENDAR\r\n";
}

TEST(TokenRead, ManyPiecesKeepLinesAndNumbers) {
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "SUMMARY:line " + std::to_string(i) + "\r\n";
  Read r(Calendar(body), CALPARSER_FORMAT_ICAL_BEGIN);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.count(), 2002u);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(std::string(r.at(i + 1)->value), "line " + std::to_string(i));
    ASSERT_EQ(r.at(i + 1)->line, i + 2);
  }
}

TEST(TokenRead, BeginRequiredInFirstTextOnly) {
  Read early("VERSION:2.0\r\nBEGIN:VCALENDAR\r\n", CALPARSER_FORMAT_ICAL_BEGIN);
  EXPECT_EQ(early.rc, 0);
  std::string lead;
  while (lead.size() < 5000) lead += "X-LEAD:" + std::string(60, 'x') + "\r\n";
  Read late(lead + "BEGIN:VCALENDAR\r\n", CALPARSER_FORMAT_ICAL_BEGIN);
  EXPECT_EQ(late.rc, 2);
  Read plain("VERSION:2.0\r\n", CALPARSER_FORMAT_ICAL);
  EXPECT_EQ(plain.rc, 0);
  EXPECT_EQ(plain.count(), 1u);
  Read bad("VERSION:2.0\r\n", 7);
  EXPECT_EQ(bad.rc, 1);
  Read charset("VERSION:2.0\r\n", CALPARSER_FORMAT_ICAL, "no-such-charset");
  EXPECT_EQ(charset.rc, 1);
}

TEST(TokenRead, LastLineWithoutLineEndIsNotTokenised) {
  Read r("SUMMARY:a\r\nSUMMARY:b", CALPARSER_FORMAT_ICAL);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.count(), 1u);
}

// Lines longer than one read (4096 bytes) but within a working text used to be
// dropped silently; they are read whole.
TEST(TokenRead, LongLineAcrossReadsIsKept) {
  for (size_t length : {4000u, 5000u, 9000u, 15000u}) {
    SCOPED_TRACE(length);
    std::string value(length, 'v');
    std::string folded = "DESCRIPTION:" + value.substr(0, 70);
    for (size_t i = 70; i < length; i += 70) folded += "\r\n " + value.substr(i, 70);
    std::string lead(3000, 'x');
    Read r(Calendar("SUMMARY:" + lead + "\r\n" + folded + "\r\nSUMMARY:after\r\n"),
           CALPARSER_FORMAT_ICAL);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.count(), 5u);
    EXPECT_EQ(std::string(r.at(2)->value), value);
    EXPECT_STREQ(r.at(3)->value, "after");
  }
}

// A fold whose line end fell on the last byte of a 4,096-byte read was taken as the
// end of its line: the continuation became a line of its own and was dropped. Only
// the end of the input ends a line there.
TEST(TokenRead, FoldAtTheEndOfAReadKeepsItsContinuation) {
  const struct {
    const char* name;
    const char* eol;
  } ends[] = {{"CRLF", "\r\n"}, {"LF", "\n"}};
  for (const auto& end : ends) {
    for (size_t offset = 4094; offset <= 4097; ++offset) {
      SCOPED_TRACE(std::string(end.name) + " at " + std::to_string(offset));
      const std::string eol = end.eol;
      const std::string head = "BEGIN:VCALENDAR" + eol + "SUMMARY:";
      const std::string first = "DESCRIPTION:" + std::string(60, 'd');
      // The summary fills the text up to the description, whose fold starts at offset.
      std::string text = head + std::string(offset - head.size() - eol.size() - first.size(), 's') +
                         eol + first;
      ASSERT_EQ(text.size(), offset);
      text += eol + " continued" + eol + " to the end" + eol + "SUMMARY:after" + eol +
              "END:VCALENDAR" + eol;
      Read r(text, CALPARSER_FORMAT_ICAL_BEGIN);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.count(), 5u);
      EXPECT_EQ(r.at(2)->code, ICAL_DESCRIPTION);
      EXPECT_EQ(std::string(r.at(2)->value), std::string(60, 'd') + "continuedto the end");
      EXPECT_STREQ(r.at(3)->value, "after");
      EXPECT_EQ(r.at(3)->line, 6);
      EXPECT_EQ(r.at(4)->code, ICAL_END);
    }
  }
}

// The XML form is read through the same loop: an element whose "<" or text meets the
// end of a read is read whole.
TEST(TokenRead, XmlElementAtTheEndOfAReadIsWhole) {
  for (const char* eol : {"\r\n", "\n"}) {
    for (size_t offset = 4094; offset <= 4097; ++offset) {
      SCOPED_TRACE(std::to_string(strlen(eol)) + " at " + std::to_string(offset));
      const std::string head = std::string("<iCalendar>") + eol + "<SUMMARY>";
      const std::string close = "</SUMMARY>" + std::string(eol);
      // The description element begins at offset.
      std::string text = head + std::string(offset - head.size() - close.size(), 's') + close;
      ASSERT_EQ(text.size(), offset);
      text += "<DESC>first" + std::string(eol) + "second</DESC>" + eol + "</iCalendar>" + eol;
      Read r(text, CALPARSER_FORMAT_XML);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.count(), 5u);
      EXPECT_EQ(r.at(3)->code, ICAL_DESCRIPTION);
      EXPECT_STREQ(r.at(3)->value, "first second");
      EXPECT_EQ(r.at(3)->line, 3);
    }
  }
}

TEST(TokenRead, OverlongLineIsRefused) {
  ovktest::LogSince<LogPath> log;
  std::string value(20000, 'v');
  std::string folded = "DESCRIPTION:" + value.substr(0, 70);
  for (size_t i = 70; i < value.size(); i += 70) folded += "\r\n " + value.substr(i, 70);
  Read r(Calendar("SUMMARY:before\r\n" + folded + "\r\nSUMMARY:after\r\n"),
         CALPARSER_FORMAT_ICAL);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.count(), 2u);  // the lines before it
  EXPECT_NE(log.Text().find("line (3), calparser: Content line longer than 16384 bytes"),
            std::string::npos)
      << log.Text();

  // Handed to the tokeniser whole, a complete line that long is refused as well.
  array_t* list = nullptr;
  int consumed = 0, line = 1;
  std::string text = "SUMMARY:" + value + "\r\n";
  EXPECT_EQ(calparser_icalbuf_to_toklist(text.data(), static_cast<int>(text.size()), &list,
                                         &consumed, &line, 0),
            2);
  EXPECT_EQ(array_count(list), 0u);
  EXPECT_EQ(consumed, 0);
  array_delete(list);
}

TEST(TokenRead, OverlongXmlElementIsRefused) {
  std::string text = "<ICAL>\n<SUMMARY>" + std::string(20000, 'v') + "</SUMMARY>\n</ICAL>\n";
  Read r(text, CALPARSER_FORMAT_XML);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.count(), 1u);
}

// A character of several bytes that straddles a 4096-byte read used to be converted
// in two halves (two replacement characters); it is converted whole.
TEST(TokenRead, CharacterSplitBetweenReadsIsWhole) {
  const struct {
    const char* name;
    const char* charset;
    std::string character;  // in the charset
    std::string utf8;
  } rows[] = {
      {"UTF-8", nullptr, "\xc3\xa9", "\xc3\xa9"},
      {"UTF-8 four bytes", "UTF-8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"Shift_JIS", "Shift_JIS", "\x93\xfa", "\xe6\x97\xa5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (size_t split = 1; split < row.character.size(); ++split) {
      std::string head = "SUMMARY:";
      head += std::string(4096 - head.size() - split, 'a');
      std::string text = head + row.character + "b\r\n";
      ASSERT_EQ(head.size() + split, 4096u);
      Read r(text, CALPARSER_FORMAT_ICAL, row.charset);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.count(), 1u);
      std::string value = r.at(0)->value;
      EXPECT_EQ(value.substr(value.size() - row.utf8.size() - 1), row.utf8 + "b");
    }
  }
}

// Parsed text enters the store as UTF-8: the reader's converter turns every byte that
// is not UTF-8 into U+FFFD, in both forms.
TEST(TokenRead, TextThatIsNotUtf8IsReadAsUtf8) {
  const std::string bad = "x\xc3\x28y\xffz\xed\xa0\x80 \xc3\xa9";
  const struct {
    const char* name;
    std::string text;
    int format;
    unsigned token;
  } rows[] = {
      {"iCalendar", "SUMMARY:" + bad + "\r\n", CALPARSER_FORMAT_ICAL, 0},
      {"XML", "<SUMMARY>" + bad + "</SUMMARY><", CALPARSER_FORMAT_XML, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Read r(row.text, row.format);
    ASSERT_EQ(r.rc, 0);
    ASSERT_GT(r.count(), row.token);
    const char* value = r.at(row.token)->value;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(calparser_is_valid_utf8(value), 1) << value;
    EXPECT_NE(std::string(value).find("\xef\xbf\xbd"), std::string::npos) << value;
    EXPECT_NE(std::string(value).find(" \xc3\xa9"), std::string::npos) << value;
  }
}

TEST(TokenRead, HostileInput) {
  std::string nul_text("SUMMARY:a\0b\r\nSUMMARY;CN=\"x\0y\":v\r\n", 33);
  const struct {
    const char* name;
    std::string text;
    int format;
  } rows[] = {
      {"unterminated quote", "ATTENDEE;CN=\"open:mailto:a@b\r\nSUMMARY:x\r\n", 3},
      {"unterminated quote everywhere", std::string(30000, '"') + "\r\n", 3},
      {"folded 20000", "SUMMARY:" + std::string(20000, ' ') + "\r\n " + std::string(20000, 'y') + "\r\n", 3},
      {"fold chain", [] { std::string s = "X-A:"; for (int i = 0; i < 3000; ++i) s += "\r\n z"; return s + "\r\n"; }(), 3},
      {"invalid UTF-8", "SUMMARY:\xff\xfe\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\x28\r\n", 3},
      {"NUL bytes", nul_text, 3},
      {"only line ends", std::string(20000, '\n'), 3},
      {"only CRs", std::string(20000, '\r'), 3},
      {"semicolons", std::string(16000, ';') + ":v\r\n", 3},
      {"qp without end", "A;ENCODING=QUOTED-PRINTABLE:=\r\n=\r\n=\r\n", 3},
      {"xml quotes", "<A B=\"" + std::string(20000, '<') + "\">", 1},
      {"xml broken", "<<<>>><\"<\\\"<&#;&#1<&#12;&amp<" + std::string(5000, '&') + "<", 1},
      {"xml NUL", std::string("<SUMMARY>a\0b</SUMMARY><", 23), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Read r(row.text, row.format);
    EXPECT_TRUE(r.rc == 0 || r.rc == 2) << r.rc;
    for (unsigned i = 0; i < r.count(); ++i) ASSERT_NE(r.at(i)->params, nullptr);
    // The tokeniser itself, over the raw bytes.
    array_t* list = nullptr;
    int consumed = 0, line = 1;
    int rc = calparser_format_to_toklist(row.text.data(), static_cast<int>(row.text.size()),
                                         &list, &consumed, &line, row.format);
    EXPECT_TRUE(rc == 0 || rc == 2) << rc;
    EXPECT_GE(consumed, 0);
    EXPECT_LE(consumed, static_cast<int>(row.text.size()));
    calparser_FreeTokenList(list);
    array_delete(list);
  }
}

}  // namespace
