// The tokeniser: content lines, folding, quoted-printable continuation, parameters,
// escapes, the XML form and the text functions.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "calparser_token.h"

namespace {

// The tokens of one text, freed with the fixture.
class Tokens {
 public:
  // The tokens go first because they are reached through the array, and deleting the array
  // beforehand would leave no way to find them. This also runs when no text produced a token and
  // list_ is still null.
  ~Tokens() {
    calparser_FreeTokenList(list_);
    array_delete(list_);
  }
  int Ical(const std::string& text, int require_begin = 0) {
    return calparser_icalbuf_to_toklist(text.data(), static_cast<int>(text.size()), &list_,
                                        &consumed_, &line_, require_begin);
  }
  int Xml(const std::string& text) {
    return calparser_xmlbuf_to_toklist(text.data(), static_cast<int>(text.size()), &list_,
                                       &consumed_, &line_);
  }
  int Format(const std::string& text, int format) {
    return calparser_format_to_toklist(text.data(), static_cast<int>(text.size()), &list_,
                                       &consumed_, &line_, format);
  }
  unsigned count() const { return array_count(list_); }
  // The pointer belongs to list_, so it is good only while this object lives. The index is not
  // checked here; tests assert count() first.
  const CALPARSER_TOKEN* at(unsigned i) const {
    return static_cast<const CALPARSER_TOKEN*>(array_elementat(list_, i));
  }
  const CALPARSER_PARAM* param(unsigned t, unsigned p) const {
    return static_cast<const CALPARSER_PARAM*>(array_elementat(at(t)->params, p));
  }
  int consumed() const { return consumed_; }
  int line() const { return line_; }

 private:
  array_t* list_ = nullptr;
  // Starting at -1 lets a test that expects 0 tell "nothing was consumed" from "the tokeniser did
  // not write the value".
  int consumed_ = -1;
  // Line numbers count from 1, and the tokeniser reads this as well as advancing it, so it must be
  // set before the first call.
  int line_ = 1;
};

// Keeps a null value apart from an empty one in comparisons and failure messages, and avoids
// building a std::string from null, which is undefined.
std::string Str(const char* s) { return s ? s : "<NULL>"; }

// Each row is a text that gives exactly one token. Properties with a fixed set of words report the
// word in valuecode and leave value null; the others fill value and leave valuecode 0. A code or
// valuecode of 0 means the name or word was not recognised, which is not an error: the call still
// returns 0. Component names after BEGIN must match exactly, while STATUS and TRANSP words match
// in lower case too.
TEST(Tokeniser, ContentLines) {
  const struct {
    const char* name;
    const char* text;
    iCal_Token_t code;
    const char* value;
    iCal_Token_t valuecode;
  } rows[] = {
      {"folded", "DESCRIPTION:abc\r\n def\r\n", ICAL_DESCRIPTION, "abcdef", 0},
      {"LF only", "SUMMARY:one\n two\n", ICAL_SUMMARY, "onetwo", 0},
      {"escapes", "SUMMARY:a\\, b\\nc\\;d\\:e\\N\r\n", ICAL_SUMMARY, "a, b\r\nc;d:e\r\n", 0},
      // A doubled backslash is one backslash, as the printers write one.
      {"doubled backslash", "SUMMARY:a\\\\b\\x\r\n", ICAL_SUMMARY, "a\\b\\x", 0},
      {"doubled backslash before n", "DESCRIPTION:C:\\\\new\\\\\r\n", ICAL_DESCRIPTION,
       "C:\\new\\", 0},
      {"three backslashes", "SUMMARY:a\\\\\\nb\r\n", ICAL_SUMMARY, "a\\\r\nb", 0},
      {"escaped r", "SUMMARY:a\\rb\\R\r\n", ICAL_SUMMARY, "a\rb\\R", 0},
      {"begin", "BEGIN:VEVENT\r\n", ICAL_BEGIN, nullptr, ICAL_VEVENT},
      {"begin lower", "BEGIN:vevent\r\n", ICAL_BEGIN, nullptr, 0},
      {"begin padded", "BEGIN: VEVENT\r\n", ICAL_BEGIN, nullptr, 0},
      {"end", "END:VCALENDAR\r\n", ICAL_END, nullptr, ICAL_VCALENDAR},
      {"status lower", "STATUS:tentative \r\n", ICAL_STATUS, nullptr, ICAL_TENTATIVE},
      {"method", "METHOD:REQUEST\r\n", ICAL_METHOD, nullptr, ICAL_REQUEST},
      {"action unknown", "ACTION:SHOUT\r\n", ICAL_ACTION, nullptr, 0},
      {"transp", "TRANSP:transparent\r\n", ICAL_TRANSP, nullptr, ICAL_TRANSPARENT},
      {"name lower", "summary:x\r\n", ICAL_SUMMARY, "x", 0},
      {"no colon", "SUMMARY abc\r\n", 0, nullptr, 0},
      {"unknown name", "FOO:bar\r\n", 0, "bar", 0},
      {"empty value", "SUMMARY:\r\n", ICAL_SUMMARY, nullptr, 0},
      {"x-prop whole line", "X-Foo;A=1:v\\,w\r\n", ICAL_X, "X-Foo;A=1:v\\,w", 0},
      {"bare LF in value", "DESCRIPTION:a\\nb\r\n", ICAL_DESCRIPTION, "a\r\nb", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Tokens t;
    ASSERT_EQ(t.Ical(row.text), 0);
    ASSERT_EQ(t.count(), 1u);
    EXPECT_EQ(t.at(0)->code, row.code);
    EXPECT_EQ(Str(t.at(0)->value), Str(row.value));
    EXPECT_EQ(t.at(0)->valuecode, row.valuecode);
    // A token carries the line its property starts on, so the folded rows also report 1.
    EXPECT_EQ(t.at(0)->line, 1);
    // The parameter array exists even for a line without parameters, so callers may count it
    // without a null check.
    ASSERT_NE(t.at(0)->params, nullptr);
    // The consumed count includes the line end, so the next unread byte is at text + consumed.
    EXPECT_EQ(t.consumed(), static_cast<int>(std::string(row.text).size()));
  }
}

TEST(Tokeniser, FoldingAndLineNumbers) {
  Tokens t;
  std::string text =
      "BEGIN:VCALENDAR\r\nDESCRIPTION:abc\r\n def\r\n\tSUMMARY:tab\r\nEND:VCALENDAR\r\n";
  ASSERT_EQ(t.Ical(text), 0);
  ASSERT_EQ(t.count(), 4u);
  EXPECT_EQ(t.at(1)->line, 2);
  EXPECT_STREQ(t.at(1)->value, "abcdef");
  // A tab does not fold: its line is a content line of its own (with a blank name).
  EXPECT_EQ(t.at(2)->line, 4);
  EXPECT_EQ(t.at(2)->code, ICAL_SUMMARY);
  EXPECT_EQ(t.at(3)->line, 5);
  // Five line ends were passed starting from 1, so this is the number of the line that would come
  // next.
  EXPECT_EQ(t.line(), 6);
}

// A line end on the last byte of the text closes the line, although a fold might follow. The later
// " def" is then a line of its own without a colon, hence code 0. A caller that passes text in
// pieces must hold back such a line while more input may come.
TEST(Tokeniser, FoldAtEndOfTextIsComplete) {
  Tokens t;
  ASSERT_EQ(t.Ical("SUMMARY:abc\r\n"), 0);
  ASSERT_EQ(t.Ical(" def\r\n"), 0);
  ASSERT_EQ(t.count(), 2u);
  EXPECT_STREQ(t.at(0)->value, "abc");
  EXPECT_EQ(t.at(1)->code, 0);
}

TEST(Tokeniser, IncompleteLineIsCarried) {
  Tokens t;
  ASSERT_EQ(t.Ical("SUMMARY:one\r\nSUMMARY:tw"), 0);
  EXPECT_EQ(t.count(), 1u);
  // "SUMMARY:one" is 11 bytes and its CRLF 2, so 13 bytes are done and the caller keeps
  // "SUMMARY:tw" to pass again with more text behind it.
  EXPECT_EQ(t.consumed(), 13);
  EXPECT_EQ(t.line(), 2);
  // A folded line whose continuation is not yet complete is carried whole.
  Tokens u;
  ASSERT_EQ(u.Ical("SUMMARY:one\r\n two"), 0);
  EXPECT_EQ(u.count(), 0u);
  // Both results stay at the start of the folded line, so passing it again later gives it the same
  // line number.
  EXPECT_EQ(u.consumed(), 0);
  EXPECT_EQ(u.line(), 1);
}

TEST(Tokeniser, QuotedPrintableContinues) {
  Tokens t;
  std::string text =
      "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:abc=\r\ndef=\r\nghi\r\nSUMMARY:x\r\n";
  ASSERT_EQ(t.Ical(text), 0);
  ASSERT_EQ(t.count(), 2u);
  // The soft breaks stay in the value, so joining the lines does not decode them; the
  // quoted-printable text is still to be decoded afterwards.
  EXPECT_STREQ(t.at(0)->value, "abc=\r\ndef=\r\nghi");
  EXPECT_EQ(t.at(1)->line, 4);
  // Not quoted-printable: "=" at the end does not continue, a blank-led line does
  // not fold a quoted-printable line.
  Tokens u;
  ASSERT_EQ(u.Ical("DESCRIPTION:abc=\r\ndef\r\n"), 0);
  EXPECT_EQ(u.count(), 2u);
  Tokens v;
  // The lower-case parameter must be recognised here: otherwise the blank-led line would fold and
  // the count would be 1.
  ASSERT_EQ(v.Ical("DESCRIPTION;encoding=quoted-printable:abc\r\n def\r\n"), 0);
  EXPECT_EQ(v.count(), 2u);
  // LF-only soft break.
  Tokens w;
  ASSERT_EQ(w.Ical("DESCRIPTION;ENCODING=QUOTED-PRINTABLE:a=\nb\n"), 0);
  ASSERT_EQ(w.count(), 1u);
  // The bare LF of the soft break comes back as CRLF, so the value looks the same whichever line
  // end the text used.
  EXPECT_STREQ(w.at(0)->value, "a=\r\nb");
}

// One line covers the awkward forms: a colon inside quotes does not start the value, a parameter
// without "=" has an empty value, and blanks around a name are dropped while a blank after "="
// stays in the value. Only the X- parameter carries a name, in capitals; the known ones are told
// by code alone.
TEST(Tokeniser, Parameters) {
  Tokens t;
  ASSERT_EQ(t.Ical("ATTENDEE;CN=\"Doe: John\";RSVP;x-foo=bar;role = CHAIR;"
                   "PARTSTAT=ACCEPTED:mailto:jd@example.com\r\n"),
            0);
  ASSERT_EQ(t.count(), 1u);
  const CALPARSER_TOKEN* tok = t.at(0);
  EXPECT_EQ(tok->code, ICAL_ATTENDEE);
  EXPECT_STREQ(tok->value, "mailto:jd@example.com");
  ASSERT_EQ(array_count(tok->params), 5u);
  const struct {
    iCal_Token_t code;
    const char* name;
    const char* value;
  } want[] = {{ICAL_CN, nullptr, "Doe: John"},
              {ICAL_RSVP, nullptr, ""},
              {ICAL_X_PARAM, "X-FOO", "bar"},
              {ICAL_ROLE, nullptr, " CHAIR"},
              {ICAL_PARTSTAT, nullptr, "ACCEPTED"}};
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.param(0, i)->code, want[i].code);
    EXPECT_EQ(Str(t.param(0, i)->name), Str(want[i].name));
    EXPECT_STREQ(t.param(0, i)->value, want[i].value);
  }
  const char* value = nullptr;
  EXPECT_EQ(calparser_FindParamInParamList(tok->params, ICAL_PARTSTAT, &value), 0);
  EXPECT_STREQ(value, "ACCEPTED");
  // A parameter that is absent is not an error: the call returns 0 and sets the pointer to null.
  // Since value still held "ACCEPTED" from the lookup above, this also shows that the old result
  // is cleared.
  EXPECT_EQ(calparser_FindParamInParamList(tok->params, ICAL_DIR, &value), 0);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(calparser_FindParamInParamList(nullptr, ICAL_DIR, &value), 0);
  EXPECT_EQ(calparser_FindParamInParamList(tok->params, ICAL_DIR, nullptr), 1);
}

// The colon wanted is the first one outside quotes. In A;CN="x:y":v the colon at 7 is quoted, so
// the answer is 10. With the quote left open the one at 7 is the fallback, but once the quote
// closes with no colon after it there is none.
TEST(Tokeniser, ColonSearch) {
  const struct {
    const char* line;
    int offset;  // -1: none
  } rows[] = {
      {"A:b", 1},
      {"A;CN=\"x:y\":v", 10},
      {"A;CN=\"x:y\";B=\"p:q\":v", 18},
      {"A;CN=\"x\";B=1:v", 12},
      {"A;CN=\"x:y", 7},  // unclosed: the colon found so far
      {"A;CN=\"x:y\"", -1},
      {"abc", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    int n = static_cast<int>(std::string(row.line).size());
    const char* c = findValidICALColon(row.line, n);
    EXPECT_EQ(c ? static_cast<int>(c - row.line) : -1, row.offset);
  }
}

// The same X- line is read in two ways. The plain call keeps the whole line, escapes included, as
// the value; the X-token call splits off name and parameters and unescapes what follows the colon.
TEST(Tokeniser, XPropertyForms) {
  const char* line = "X-Foo;Bar=1:a\\,b";
  CALPARSER_TOKEN* whole = calparser_NewToken();
  ASSERT_EQ(calparser_populate_token(whole, line, 7), 0);
  EXPECT_EQ(whole->code, ICAL_X);
  EXPECT_STREQ(whole->name, "X-FOO");
  EXPECT_STREQ(whole->value, line);
  EXPECT_EQ(whole->line, 7);
  // Takes the address of the pointer so that it can set it to null after freeing.
  calparser_FreeToken(&whole);
  EXPECT_EQ(whole, nullptr);

  CALPARSER_TOKEN* part = calparser_NewToken();
  ASSERT_EQ(calparser_populateXToken_token(part, line, 1), 0);
  EXPECT_STREQ(part->name, "X-FOO");
  EXPECT_STREQ(part->value, "a,b");
  calparser_FreeToken(&part);

  // The recurrence framing of a rule: every part becomes a parameter.
  CALPARSER_TOKEN* rule = calparser_NewToken();
  // The leading ";" and the closing ":" make the rule look like the parameter section of a content
  // line with an empty name and an empty value, so the ordinary parameter parsing splits it.
  ASSERT_EQ(calparser_populateRecurrence_token(rule, ";FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU:", 1),
            0);
  EXPECT_EQ(rule->code, 0);
  EXPECT_EQ(rule->value, nullptr);
  ASSERT_EQ(array_count(rule->params), 3u);
  auto* p2 = static_cast<CALPARSER_PARAM*>(array_elementat(rule->params, 2));
  EXPECT_EQ(p2->code, ICAL_BYDAY);
  EXPECT_STREQ(p2->value, "-1SU");
  calparser_FreeToken(&rule);
  EXPECT_EQ(calparser_populate_token(nullptr, line, 1), 1);
}

TEST(Tokeniser, BeginRequirementAndFormats) {
  Tokens a;
  EXPECT_EQ(a.Ical("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", 1), 0);
  Tokens b;
  // END alone does not meet the requirement. The result is 2, yet both lines have been tokenised,
  // so a caller still has tokens to free after this failure.
  EXPECT_EQ(b.Ical("VERSION:2.0\r\nEND:VCALENDAR\r\n", 1), 2);
  EXPECT_EQ(b.count(), 2u);
  Tokens c;
  // This format and the unknown number 9 below return 0 without adding a token, so the return code
  // alone does not show that a text was read. The count of 1 after the third call confirms that
  // the first two left nothing behind.
  EXPECT_EQ(c.Format("BEGIN:VCALENDAR\r\n", CALPARSER_FORMAT_SXML), 0);
  EXPECT_EQ(c.count(), 0u);
  EXPECT_EQ(c.Format("BEGIN:VCALENDAR\r\n", 9), 0);
  EXPECT_EQ(c.count(), 0u);
  EXPECT_EQ(c.Format("BEGIN:VCALENDAR\r\n", CALPARSER_FORMAT_ICAL_BEGIN), 0);
  EXPECT_EQ(c.count(), 1u);
  int consumed = 0, line = 1;
  array_t* list = nullptr;
  EXPECT_EQ(calparser_icalbuf_to_toklist(nullptr, 0, &list, &consumed, &line, 0), 1);
  EXPECT_EQ(calparser_icalbuf_to_toklist("A:b\r\n", 5, nullptr, &consumed, &line, 0), 1);
  EXPECT_EQ(calparser_icalbuf_to_toklist("A:b\r\n", 5, &list, &consumed, nullptr, 0), 1);
  // The refused calls that were given this list did not create an array in it, so there is nothing
  // to free.
  EXPECT_EQ(list, nullptr);
}

// Opening component tags become BEGIN and closing ones END, as in the iCalendar form, while the
// outermost tag and the closing tags of properties give tokens of code 0. Callers therefore have
// to skip the zeros between properties.
TEST(Tokeniser, XmlForm) {
  Tokens t;
  std::string text =
      "<ICALENDAR>\n<ICAL>\n<EVENT>\n<SUMMARY>a &amp; &#65;b\\, &#66 &lt;x&gt; &foo;</SUMMARY>\n"
      "<STATUS>confirmed</STATUS>\n<ATTENDEE CN=\"Doe, J\" ROLE=CHAIR>x@y</ATTENDEE>\n"
      "<X-FOO A=\"1\">text</X-FOO>\n</EVENT>\n</ICAL>\n</ICALENDAR>\n";
  ASSERT_EQ(t.Xml(text), 0);
  std::vector<iCal_Token_t> codes;
  for (unsigned i = 0; i < t.count(); ++i) codes.push_back(t.at(i)->code);
  std::vector<iCal_Token_t> want = {0, ICAL_BEGIN, ICAL_BEGIN, ICAL_SUMMARY, 0, ICAL_STATUS, 0,
                                    ICAL_ATTENDEE, 0, ICAL_X, 0, ICAL_END, ICAL_END};
  EXPECT_EQ(codes, want);
  // The last element of the text is never tokenised: it is carried.
  EXPECT_EQ(t.consumed(), static_cast<int>(text.rfind('<')));
  EXPECT_EQ(t.at(1)->valuecode, ICAL_VCALENDAR);
  EXPECT_EQ(t.at(2)->valuecode, ICAL_VEVENT);
  EXPECT_EQ(t.at(2)->line, 3);
  // Both kinds of escape are undone: references first show as "&", "A" and "B", the last even
  // without its semicolon, and the backslash before the comma goes. The unknown &foo; is left as
  // it stands.
  EXPECT_STREQ(t.at(3)->value, "a & Ab, B <x> &foo;");
  EXPECT_EQ(t.at(5)->valuecode, ICAL_CONFIRMED);
  EXPECT_EQ(t.at(5)->value, nullptr);
  const CALPARSER_TOKEN* att = t.at(7);
  EXPECT_STREQ(att->value, "x@y");
  ASSERT_EQ(array_count(att->params), 2u);
  EXPECT_EQ(t.param(7, 0)->code, ICAL_CN);
  EXPECT_STREQ(t.param(7, 0)->value, "Doe, J");
  EXPECT_EQ(t.param(7, 1)->code, ICAL_ROLE);
  EXPECT_STREQ(t.param(7, 1)->value, "CHAIR");
  EXPECT_STREQ(t.at(9)->name, "X-FOO");
  // The element is rewritten as a content line, with a blank where "<" stood; name does not have
  // that blank.
  EXPECT_STREQ(t.at(9)->value, " X-FOO;A=\"1\":text");
  EXPECT_EQ(t.at(11)->valuecode, ICAL_VEVENT);
  EXPECT_EQ(t.at(12)->valuecode, ICAL_VCALENDAR);
  EXPECT_EQ(t.at(12)->line, 9);
}

TEST(Tokeniser, XmlQuotesAndBrokenPieces) {
  Tokens t;
  // A "<" inside an attribute's quotes does not end the piece.
  ASSERT_EQ(t.Xml("<SUMMARY X-A=\"a<b\">v</SUMMARY><"), 0);
  ASSERT_EQ(t.count(), 2u);
  EXPECT_STREQ(t.param(0, 0)->value, "a<b");
  EXPECT_STREQ(t.at(0)->value, "v");
  // An unclosed quote: no further piece is found; nothing is consumed.
  Tokens u;
  ASSERT_EQ(u.Xml("<SUMMARY A=\"open>v</SUMMARY><X>"), 0);
  EXPECT_EQ(u.count(), 0u);
  EXPECT_EQ(u.consumed(), 0);
  // A piece without a name gives a token of code 0 and no value.
  Tokens v;
  ASSERT_EQ(v.Xml("<>text<"), 0);
  ASSERT_EQ(v.count(), 1u);
  EXPECT_EQ(v.at(0)->code, 0);
  EXPECT_EQ(v.at(0)->value, nullptr);
}

// Every row's result is no longer than its input, so the functions can work inside the caller's
// buffer.
TEST(TokeniserText, InPlaceFunctions) {
  const struct {
    const char* name;
    int (*fn)(char*);
    const char* in;
    const char* out;
  } rows[] = {
      {"unfold", calparser_trim_line, "ab\r\n cd\r\n ef\r", "abcdef"},
      {"unfold keeps bare LF", calparser_trim_line, "a=\r\nb", "a=\nb"},
      {"unfold none", calparser_trim_line, "abc ", "abc "},
      {"unfold backwards", calparser_trim_line, "a\n\r b", "ab"},
      {"unfold final CR", calparser_trim_line, "abc\r", "abc"},
      {"unfold lone CR", calparser_trim_line, "\r", ""},
      {"unfold CRs", calparser_trim_line, "a\rb\r\r", "ab"},
      {"unfold one blank", calparser_trim_line, "a\n  b", "a b"},
      {"unfold after bare LF", calparser_trim_line, "a\n\n b\r", "a\nb"},
      {"unfold lone LF", calparser_trim_line, "\n", "\n"},
      {"xml ws", calparser_xml_trim_line, "<A>\r\n\t x  y\r", "<A> x y\r"},
      {"xml none", calparser_xml_trim_line, "a  b", "a  b"},
      {"caps", calparser_trim_and_capitalize_propName, " \tx-foo \t", "X-FOO"},
      {"escapes", calparser_convertPropValToValid, "\\n\\N\\r\\;\\,\\:\\\\n\\", "\n\n\r;,:\\\n\\"},
      {"refs", calparser_convertHTMLEncodedCharacters, "&amp;&lt;&gt;&#65;&#9;&#6566x", "&<>A\tA66x"},
      {"refs kept", calparser_convertHTMLEncodedCharacters, "&#123;&#ab&#0;&quot;&", "&#123;&#ab&#0;&quot;&"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The functions write into their argument, and a string literal must not be written to, so
    // each row works on a heap copy.
    char* s = strdup(row.in);
    row.fn(s);
    EXPECT_EQ(std::string(s), row.out);
    free(s);
  }
  EXPECT_EQ(calparser_trim_line(nullptr), 1);
  EXPECT_EQ(calparser_xml_trim_line(nullptr), 1);
  EXPECT_EQ(calparser_trim_and_capitalize_propName(nullptr), 1);

  char* s = strdup("a\nb\r\nc\n");
  // Takes the address of the pointer because the text grows, here from 7 to 9 characters, and may
  // need another buffer. The CRLF already present is not given a second CR.
  ASSERT_EQ(calparser_addCR(&s), 0);
  EXPECT_STREQ(s, "a\r\nb\r\nc\r\n");
  free(s);

  char q[] = "\"quoted\"";
  EXPECT_STREQ(calparser_trim_quotes(q), "quoted");
  char q1[] = "\"";
  EXPECT_STREQ(calparser_trim_quotes(q1), "");

  char x[] = "<X-A P=\"1\" Q=2>t x</X-A><";
  convertXMLLineToICal(x);
  // "<" becomes a blank, the blanks between attributes become ";" and the first ">" becomes ":".
  // The blank inside the text stays, and the "<" that ended the piece is cut off.
  EXPECT_STREQ(x, " X-A;P=\"1\";Q=2:t x</X-A>");

  int n = 0;
  const char* t = "a\r\nb\rc\nd";
  calparser_increment_lineNumber(t, t + 8, &n);
  // CRLF, a lone CR and a lone LF count as one line end each, which makes 3 in these 8 bytes.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(isKeywordPropertyType(ICAL_ACTION) + isKeywordPropertyType(ICAL_STATUS) +
                isKeywordPropertyType(ICAL_TRANSP) + isKeywordPropertyType(ICAL_METHOD),
            4);
  EXPECT_EQ(isKeywordPropertyType(ICAL_SUMMARY), 0);
}

// Each offending byte becomes one "?", so the length is unchanged and the replacement can be done
// in place. After a lead byte without its continuation only the lead is replaced: in "x\xc3\x28y"
// the byte 0x28 is a plain "(" and is kept.
TEST(TokeniserText, Utf8Check) {
  const struct {
    const char* name;
    const char* in;
    const char* out;  // with the bytes that are not UTF-8 replaced
  } rows[] = {
      {"ASCII", "plain", "plain"},
      {"two to four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"lone continuation", "a\x80" "b", "a?b"},
      {"lead without continuation", "x\xc3\x28y", "x?(y"},
      {"truncated at the end", "a\xe2\x82", "a??"},
      {"overlong", "\xc0\xaf\xe0\x80\xaf", "?????"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "????"},
      {"bytes never in UTF-8", "\xfe\xff", "??"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A row whose output equals its input is one that needed no replacement, so this single
    // comparison gives the expected result for both functions.
    const bool valid = strcmp(row.in, row.out) == 0;
    EXPECT_EQ(calparser_is_valid_utf8(row.in), valid ? 1 : 0);
    char* s = strdup(row.in);
    int replaced = calparser_replace_invalid_utf8(s);
    EXPECT_STREQ(s, row.out);
    EXPECT_EQ(calparser_is_valid_utf8(s), 1);
    EXPECT_EQ(replaced == 0, valid);
    free(s);
  }
  // Null counts as valid text with nothing to replace, unlike the trimming functions above, which
  // return 1 for it.
  EXPECT_EQ(calparser_is_valid_utf8(nullptr), 1);
  EXPECT_EQ(calparser_replace_invalid_utf8(nullptr), 0);
}

}  // namespace
