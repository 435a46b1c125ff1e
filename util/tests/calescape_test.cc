/*
 * Checks the decoders, encoders and stream printers of calescape.h, largely with tables of input
 * and expected text. Decoders change a string in place, encoders return heap strings that Take
 * copies and frees, and printers write to a protstream whose bytes Printed collects from memory.
 * The later tests deal with folding, where a long line is broken by a newline and a space: the
 * printers must count what is already on the current line, even after the buffer has been flushed,
 * and must keep a UTF-8 character whole.
 */
#include "calescape.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ovk_testsupport.h"

namespace {

// Decoding shortens the text in place but does not change s.size(), so the result is read up to
// its terminator.
std::string Unescape(const char* in, int plus) {
  std::string s(in);
  cal_parseutil_unescape(s.data(), plus);
  return s.c_str();
}

std::string Take(char* s) {
  std::string out = s != nullptr ? s : "<null>";
  std::free(s);
  return out;
}

// Runs a printer against a fresh memory stream and returns what it wrote.
template <class F>
std::string Printed(F print) {
  protstream* s = prot_memory();
  print(s);
  size_t n = 0;
  const char* b = prot_memory_bytes(s, &n);
  // The bytes are copied while the stream still exists, and with their length, so a zero byte
  // would not cut the result short.
  std::string out(b, n);
  prot_free(s);
  return out;
}

TEST(CalUnescapeTest, Table) {
  const struct {
    const char* in;
    int plus;
    const char* want;
  } rows[] = {
      {"a+b%20c", 1, "a b c"},
      {"a+b%20c", 0, "a+b c"},
      {"%2541", 0, "%41"},
      {"%2f", 0, "%2f"},  // lower-case hex is not decoded
      {"abc%", 0, "abc%"},
      {"abc%4", 0, "abc%4"},
      {"%u00E9", 0, "\\u00E9"},
      {"%41%42", 0, "AB"},
      {"%%4141", 0, "%A41"},       // decoded once
      {"..%2%46", 0, "..%2F"},     // never becomes "../"
      {"%252F..%252F", 0, "%2F..%2F"},
      {"", 1, ""},
  };
  // Decoding is a single pass over the input. In "%2541" the "%25" becomes "%" and the "41" after
  // it is not looked at again as an escape. In "%%4141" the first "%" has no two hex digits behind
  // it and stays, then "%41" becomes "A", which gives "%A41".
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(Unescape(r.in, r.plus), r.want);
  }
  EXPECT_EQ(cal_parseutil_unescape(nullptr, 1), nullptr);
}

TEST(CalUnescapeTest, EscapedUnicode) {
  // Unlike cal_parseutil_unescape, this decoder takes lower-case hex too: "%e9" and "%E9" give the
  // same byte. A "%" without two hex digits stays as it is.
  const struct {
    const char* in;
    const char* want;
  } rows[] = {
      {"%u00E9", "\\u00E9"}, {"caf%E9", "caf\xe9"}, {"caf%e9", "caf\xe9"},
      {"100%ok", "100%ok"},  {"a%", "a%"},          {"a%4", "a%4"},
      {"no escapes", "no escapes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    std::string s(r.in);
    cal_parseutil_unescape_escaped_unicode(s.data());
    EXPECT_EQ(std::string(s.c_str()), r.want);
  }
}

TEST(CalEncodeTest, UrlEncode) {
  // Empty input gives null, as null input does, so callers have to expect null for an empty text.
  EXPECT_EQ(cal_parseutil_URLencode(""), nullptr);
  EXPECT_EQ(cal_parseutil_URLencode(nullptr), nullptr);
  EXPECT_EQ(Take(cal_parseutil_URLencode("a-b")), "a%2Db");
  EXPECT_EQ(Take(cal_parseutil_URLencode("a b\tc/d")), "a%20b%09c%2Fd");
  // Bytes of a UTF-8 sequence pass unchanged, while the control character 0x7F is encoded.
  EXPECT_EQ(Take(cal_parseutil_URLencode("caf\xc3\xa9")), "caf\xc3\xa9");
  EXPECT_EQ(Take(cal_parseutil_URLencode("\x7f")), "%7F");
}

TEST(CalEncodeTest, JsEncode) {
  const struct {
    const char* in;
    const char* want;
  } rows[] = {
      {"it's", "it\\'s"},
      {"line\nbreak", "line\\nbreak"},
      {"</script>", "</'+'script>"},
      {"</SCRIPT>", "</'+'SCRIPT>"},
      {"</sCrIpT >", "</'+'sCrIpT >"},
      {"a/x", "a/x"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"\b\f\r", "\\b\\f\\r"},
      {"plain", "plain"},
  };
  // A closing script tag in any of these spellings is split as </'+'script>, because an HTML
  // parser would end the script element there. The split only works if the result is placed inside
  // a single-quoted JavaScript string. Other slashes stay.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(Take(cal_parseutil_JSencode(r.in)), r.want);
  }
  // Null gives an empty string here, where cal_parseutil_URLencode gives null.
  EXPECT_EQ(Take(cal_parseutil_JSencode(nullptr)), "");
}

TEST(CalEncodeTest, XmlStrings) {
  // The same variable serves several calls, each of which frees the string left by the one before;
  // it therefore has to start as null.
  char* out = nullptr;
  // With a last argument of 1 the CR of a CR LF pair is dropped; with 0 both characters are
  // written as a line break, which gives "&#10;" twice.
  EXPECT_EQ(cal_parseutil_convert_to_xml_string_always("a\r\nb", &out, 1), 0);
  EXPECT_STREQ(out, "a&#10;b");
  EXPECT_EQ(cal_parseutil_convert_to_xml_string_always("a\r\nb", &out, 0), 0);  // frees first
  EXPECT_STREQ(out, "a&#10;&#10;b");
  EXPECT_EQ(cal_parseutil_convert_to_xml_string_always("<a href=\"x\">&'/</a>", &out, 0), 0);
  EXPECT_STREQ(out, "&#60;a href=&#34;x&#34;&#62;&#38;&#39;&#47;&#60;&#47;a&#62;");
  // This variant leaves the angle brackets alone and converts only the line break.
  EXPECT_EQ(cal_parseutil_convert_to_xml_string("a<b>\r\nc", &out, 1), 0);
  EXPECT_STREQ(out, "a<b>&#10;c");
  EXPECT_EQ(cal_parseutil_convert_to_xml_string("a\rb", &out, 1), 0);  // CR alone stays a CR
  EXPECT_STREQ(out, "a&#10;b");
  // Null input returns 1 and a missing output place returns 2.
  EXPECT_EQ(cal_parseutil_convert_to_xml_string(nullptr, &out, 0), 1);
  EXPECT_EQ(out, nullptr);  // the old string was freed
  EXPECT_EQ(cal_parseutil_convert_to_xml_string_always("x", nullptr, 0), 2);

  // The literal is split because "\x01b" would be read as one longer hex escape.
  char data[] = "a\x01" "b\tc\nd\re\x1f";
  cal_parseutil_ValidateXMLData(data);
  // Control characters become spaces, except tab, LF and CR, which XML 1.0 allows.
  EXPECT_STREQ(data, "a b\tc\nd\re ");
}

TEST(CalPrintTest, CharacterEscapeTable) {
  // One input character, and what each of four printers must write for it.
  struct Row {
    const char* name;
    int c;
    const char* js;
    const char* xml;
    const char* ical_es;
    const char* ical_no_es;
  };
  const Row rows[] = {
      {"backspace", '\b', "\\b", "\\b", "\\b", "\\b"},
      {"line feed", '\n', "\\n", "&#10;", "\\n", "\\n"},
      {"form feed", '\f', "\\f", "\\f", "\\f", "\\f"},
      {"carriage return", '\r', "\\r", "&#13;", "\\r", "\\r"},
      {"double quote", '"', "\\\"", "&#34;", "\"", "\""},
      {"ampersand", '&', "&", "&#38;", "&", "&"},
      {"single quote", '\'', "\\'", "'", "'", "'"},
      {"slash", '/', "\\/", "/", "/", "/"},
      {"less-than", '<', "<", "&#60;", "<", "<"},
      {"greater-than", '>', ">", "&#62;", ">", ">"},
      {"backslash", '\\', "\\\\", "\\\\", "\\\\", "\\\\"},
      {"comma", ',', ",", ",", "\\,", ","},
      {"semicolon", ';', ";", ";", "\\;", ";"},
      {"letter", 'q', "q", "q", "q", "q"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Printed([&](protstream* s) { EXPECT_EQ(cal_parseutil_print_char(r.c, s), 0); }), r.js);
    EXPECT_EQ(Printed([&](protstream* s) { cal_parseutil_print_xml_char(r.c, s); }), r.xml);
    int len = 10;
    EXPECT_EQ(Printed([&](protstream* s) { cal_parseutil_print_char_ical_es(r.c, s, &len); }),
              r.ical_es);
    // The printer adds to the counter only the extra character of a two-character escape, so 10
    // becomes 11 for "\\n" and stays 10 for "q". Counting the character itself is left to the
    // caller.
    EXPECT_EQ(len, std::strlen(r.ical_es) == 2 ? 11 : 10);
    len = 10;
    EXPECT_EQ(Printed([&](protstream* s) { cal_parseutil_print_char_ical_no_es(r.c, s, &len); }),
              r.ical_no_es);
  }
  // The printers that take the stream last report a null stream with 1; the two that take it first
  // return 0.
  EXPECT_EQ(cal_parseutil_print_char('a', nullptr), 1);
  EXPECT_EQ(cal_parseutil_print_xml_char('a', nullptr), 1);
  EXPECT_EQ(cal_parseutil_print_char_ical_es('a', nullptr, nullptr), 1);
  EXPECT_EQ(cal_parseutil_print_char_ical(nullptr, 'a'), 0);
  EXPECT_EQ(cal_parseutil_print_char_xml(nullptr, 'a'), 0);
}

TEST(CalPrintTest, CharFoldsWhenCounterIsAbove73) {
  // The counter is tested before the character is written, and 73 still passes.
  int len = 73;
  EXPECT_EQ(Printed([&](protstream* s) { cal_parseutil_print_char_ical_es('x', s, &len); }), "x");
  EXPECT_EQ(len, 73);
  // At 74 the fold comes first and leaves the counter at 1 for the leading space; the escape of
  // the comma then adds 1, which makes 2.
  len = 74;
  EXPECT_EQ(Printed([&](protstream* s) { cal_parseutil_print_char_ical_es(',', s, &len); }),
            "\n \\,");
  EXPECT_EQ(len, 2);
}

// Splits folded output into its physical lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    if (nl == std::string::npos) return out;
    pos = nl + 1;
  }
}

TEST(CalPrintTest, StringFoldingAtSeventyFiveOctets) {
  std::string text(200, 'a');
  std::string out = Printed([&](protstream* s) { cal_parseutil_print_string_ical(s, text.c_str()); });
  std::vector<std::string> lines = Lines(out);
  // The 200 characters split into 74, 73 and 53. Continuation lines hold one character less
  // because their leading space counts.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(74, 'a'));
  EXPECT_EQ(lines[1], " " + std::string(73, 'a'));
  EXPECT_EQ(lines[2], " " + std::string(53, 'a'));
}

TEST(CalPrintTest, StringFoldingCountsTheCurrentLine) {
  std::string out = Printed([](protstream* s) {
    prot_printf(s, "BEGIN:VEVENT\nDESCRIPTION:");
    cal_parseutil_print_string_ical(s, std::string(100, 'b').c_str());
  });
  std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), 74u);  // "DESCRIPTION:" and 62 characters
  EXPECT_EQ(lines[1].substr(0, 12), "DESCRIPTION:");
  EXPECT_EQ(lines[2], " " + std::string(38, 'b'));
}

TEST(CalPrintTest, EscapesMayReachSeventyFiveOctets) {
  // After 73 characters there is no fold yet, so the two-character escape of the comma brings the
  // line to 75 octets, and only "b" moves on.
  std::string text = std::string(73, 'a') + ",b";
  std::vector<std::string> lines =
      Lines(Printed([&](protstream* s) { cal_parseutil_print_string_ical(s, text.c_str()); }));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(73, 'a') + "\\,");
  EXPECT_EQ(lines[1], " b");
  // Without escaping, "," and ";" pass as they are.
  EXPECT_EQ(Printed([](protstream* s) { cal_parseutil_print_string_no_esc_ical(s, "a,b;c\n"); }),
            "a,b;c\\n");
}

TEST(CalPrintTest, NeverFoldsInsideAUtf8Sequence) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "\xe6\x97\xa5";  // 180 bytes, three per character
  std::string out = Printed([&](protstream* s) { cal_parseutil_print_string_ical(s, text.c_str()); });
  std::vector<std::string> lines = Lines(out);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(lines[i].size(), 75u);
    // The leading space of a continuation line belongs to the fold, not to the text.
    std::string body = i == 0 ? lines[i] : lines[i].substr(1);
    EXPECT_EQ(body.size() % 3, 0u);  // whole characters only
    joined += body;
  }
  // Two lines of at most 75 octets cannot hold 180 bytes.
  EXPECT_GT(lines.size(), 2u);
  EXPECT_EQ(joined, text);
}

TEST(CalPrintTest, LineLengthCarriesAcrossAFlush) {
  ovktest::TempDir dir("esc");
  int fd = open(dir.file("out.ics").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  protstream* s = prot_file(fd, 1);
  // Fill the buffer so that it goes out in the middle of the description line.
  std::string head(PROT_BUFSIZE - 30, 'x');
  // Head, newline and "DESCRIPTION:" leave 17 bytes of the buffer free, so the 300 characters
  // cross a flush. The printer then has to remember the part of the line that is no longer in the
  // buffer.
  prot_printf(s, "%s\nDESCRIPTION:", head.c_str());
  cal_parseutil_print_string_ical(s, std::string(300, 'd').c_str());
  prot_putc('\n', s);
  prot_free(s);
  close(fd);
  std::vector<std::string> lines = Lines(ovktest::ReadFile(dir.file("out.ics")));
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(lines[i].size(), 75u);
  }
}

TEST(CalPrintTest, PrintCharIcalUsesTheBufferedLine) {
  std::string out = Printed([](protstream* s) {
    prot_printf(s, "X\n");
    // No counter is passed here: the length comes from the stream, starting after the newline
    // behind "X". The 80 characters split into 74 and 6.
    for (int i = 0; i < 80; ++i) cal_parseutil_print_char_ical(s, 'c');
  });
  std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), 74u);
  EXPECT_EQ(lines[2], " " + std::string(6, 'c'));
}

TEST(CalPrintTest, XmlStrings) {
  const char* text = "<a b=\"1\">&amp; caf\xc3\xa9\n";
  // An entity already in the text is not recognised: the "&" of "&amp;" is escaped once more.
  // UTF-8 bytes pass unchanged.
  std::string want = "&#60;a b=&#34;1&#34;&#62;&#38;amp; caf\xc3\xa9&#10;";
  EXPECT_EQ(Printed([&](protstream* s) { cal_parseutil_print_string_xml(s, text); }), want);
  EXPECT_EQ(Printed([&](protstream* s) { cal_parseutil_print_string_xml_no_esc(s, text); }), want);
  EXPECT_EQ(cal_parseutil_print_string_xml(nullptr, "x"), 1);
  EXPECT_EQ(cal_parseutil_print_string_ical(nullptr, "x"), 1);
  EXPECT_EQ(Printed([](protstream* s) { EXPECT_EQ(cal_parseutil_print_string_ical(s, ""), 0); }), "");
}

TEST(CalPrintTest, NothingAfterTheStreamsErrorMark) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // With the read end closed, writing to the pipe raises SIGPIPE, which would end the test program
  // before the write could report its error.
  signal(SIGPIPE, SIG_IGN);
  protstream* s = prot_file(fds[1], 1);
  prot_write(s, "x", 1);
  prot_flush(s);  // fails: the mark is set
  // On a failed stream the printers still return 0, so a caller has to look at the stream itself
  // to notice the error.
  EXPECT_EQ(cal_parseutil_print_string_ical(s, "still fine"), 0);
  EXPECT_EQ(cal_parseutil_print_xml_char('<', s), 0);
  size_t n = 99;
  prot_buffered(s, &n);
  // The one byte is the "x" that the failed flush left in the buffer.
  EXPECT_EQ(n, 1u);  // nothing was added
  prot_free(s);
  close(fds[1]);
}

}  // namespace
