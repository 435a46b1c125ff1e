// Reply heads and tails byte for byte, and the short XML lines of events and todos.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "calparser_print.h"
#include "parser_fixture.h"
#include "prot_text.h"

namespace {

using parsertest::Utc;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// Runs one printer on a new memory stream, so the returned text holds the output of that call
// alone.
std::string Written(const std::function<void(protstream*)>& write) {
  protstream* s = prot_memory();
  write(s);
  return ovktest::TakeMemoryText(s);
}

TEST(Printers, HeadsAndTails) {
  struct Row {
    const char* name;
    std::function<void(protstream*)> write;
    const char* text;
  } rows[] = {
      {"ical header", [](protstream* s) { calparser_ical_header(s); },
       "BEGIN:VCALENDAR\r\nPRODID:-//Vorn/Almanor//EN\r\nMETHOD:PUBLISH\r\nVERSION:2.0\r\n"},
      {"ical header without method", [](protstream* s) { calparser_ical_header_no_method(s); },
       "BEGIN:VCALENDAR\r\nPRODID:-//Vorn/Almanor//EN\r\nVERSION:2.0\r\n"},
      {"event head", [](protstream* s) { calparser_ical_component_head(s, 1); }, "BEGIN:VEVENT\r\n"},
      {"todo head", [](protstream* s) { calparser_ical_component_head(s, 2); }, "BEGIN:VTODO\r\n"},
      {"event tail", [](protstream* s) { calparser_ical_component_tail(s, 1); }, "END:VEVENT\r\n"},
      {"todo tail", [](protstream* s) { calparser_ical_component_tail(s, 0); }, "END:VTODO\r\n"},
      {"ical tail", [](protstream* s) { calparser_ical_tail(s); }, "END:VCALENDAR\r\n"},
      {"uid and rid", [](protstream* s) { calparser_ical_uid_rid(s, "u1", "20080101T100000Z"); },
       "UID:u1\r\nRECURRENCE-ID:20080101T100000Z\r\n"},
      {"master: uid only", [](protstream* s) { calparser_ical_uid_rid(s, "u1", "0"); }, "UID:u1\r\n"},
      {"no uid", [](protstream* s) { calparser_ical_uid_rid(s, nullptr, "1"); }, ""},
      {"request status, first", [](protstream* s) {
         // The first number chooses between the two code and text pairs: 0 takes the first. The
         // semicolon inside the text is printed as it is.
         calparser_ical_request_status(s, 0, "2.0", "Success;ok", "3.1", "x");
       }, "REQUEST-STATUS:2.0;Success;ok\r\n"},
      {"request status, second, code escaped", [](protstream* s) {
         // In the code a semicolon would read as a field separator, so there it is escaped.
         calparser_ical_request_status(s, 1, "2.0", "a", "3;1", "b");
       }, "REQUEST-STATUS:3\\;1;b\r\n"},
      {"errno", [](protstream* s) { calparser_ical_errno(s, 58); }, "X-QDMB-WCAP-ERRNO:58\r\n"},
      {"errno token indexed", [](protstream* s) { calparser_ical_errno_tok(s, 0, nullptr, 2, 1); },
       "X-QDMB-WCAP-ERRNO2:0\r\n"},
      {"errno token named", [](protstream* s) { calparser_ical_errno_tok(s, 7, "X-E", 2, 0); },
       "X-E:7\r\n"},
      {"xml header", [](protstream* s) { calparser_xml_header(s); },
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n<iCal version=\"2.0\" "
       "prodid=\"-//Orvalen/Hostmere//EN\">\n"},
      {"xml tail", [](protstream* s) { calparser_xml_tail(s); }, "</iCal>\n</iCalendar>\n"},
      {"xml heads", [](protstream* s) {
         calparser_xml_component_head(s, 1);
         calparser_xml_component_head(s, 3);
         calparser_xml_component_tail(s, 1);
         calparser_xml_component_tail(s, 3);
       }, "<EVENT>\n<TODO>\n</EVENT>\n</TODO>\n"},
      {"size and file names", [](protstream* s) {
         // A null file name still writes its element, empty, so the reply keeps its shape.
         calparser_xml_size(s, 12);
         calparser_xml_filename(s, "a.ics");
         calparser_xml_filename(s, nullptr);
       }, "<SIZE>12</SIZE>\n<FILENAME>a.ics</FILENAME>\n<FILENAME></FILENAME>\n"},
      {"xml uid and rid", [](protstream* s) {
         calparser_xml_uid_rid(s, "u", "5");
         calparser_xml_uid_rid(s, "v", "0");
       }, "<UID>u</UID>\n<RECURID>5</RECURID>\n<UID>v</UID>\n"},
      {"xml request status", [](protstream* s) {
         calparser_xml_request_status(s, 0, "2.0", "ok", "3.0", "no");
         calparser_xml_request_status(s, 1, "2.0", "ok", "3.0", "no");
       }, "<RSTATUS>2.0;ok</RSTATUS>\n<RSTATUS>3.0;no</RSTATUS>\n"},
      {"xml errno", [](protstream* s) {
         // A null name falls back to the standard one. The last argument decides whether the index
         // is appended: index 3 with 1 gives ERRNO3, and with 0 the index is ignored.
         calparser_xml_errno(s, 1);
         calparser_xml_errno_tok(s, 4, nullptr, 3, 1);
         calparser_xml_errno_tok(s, 4, "E", 3, 0);
       }, "<X-QDMB-WCAP-ERRNO>1</X-QDMB-WCAP-ERRNO>\n<X-QDMB-WCAP-ERRNO3>4</X-QDMB-WCAP-ERRNO3>\n"
          "<E>4</E>\n"},
      {"short xml", [](protstream* s) {
         calparser_sxml_header(s);
         calparser_sxml_tail(s);
       }, "<V V=2.0 P=-//Orvalen/Hostmere//EN M=PUBLISH>\n</V>\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Written(r.write), r.text);
  }
  // A null stream is accepted and reported as success, unlike a refused text, which gives
  // PROT_EOF.
  EXPECT_EQ(calparser_ical_errno_tok(nullptr, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(calparser_xml_errno_tok(nullptr, 0, nullptr, 0, 0), 0);
}

// The printers wrote request-supplied texts as they came: a uid holding "</UID>" or
// a line end added elements or properties to the reply, and bytes that are not UTF-8
// went out raw. XML texts are escaped; an iCalendar uid or recurrence id with a line
// end is refused (nothing written, PROT_EOF); bytes that are not UTF-8 become "?".
TEST(Printers, RequestTextsCannotChangeTheReply) {
  // Not every byte of a bad sequence is replaced. In \xc3\x28 the first byte announces a second
  // one that 0x28 cannot be, so \xc3 alone becomes "?" and the "(" stays. In XML, line ends turn
  // into character references, the control byte 1 into a space, and a tab is kept.
  struct Row {
    const char* name;
    std::function<int(protstream*)> write;
    int rc;
    const char* text;
  } rows[] = {
      {"xml uid with markup", [](protstream* s) { return calparser_xml_uid_rid(s, "</UID><x>&\"", "0"); },
       0, "<UID>&lt;/UID&gt;&lt;x&gt;&amp;&quot;</UID>\n"},
      {"xml rid with markup", [](protstream* s) { return calparser_xml_uid_rid(s, "u", "1<b>"); },
       0, "<UID>u</UID>\n<RECURID>1&lt;b&gt;</RECURID>\n"},
      {"xml uid with line ends and controls",
       [](protstream* s) { return calparser_xml_uid_rid(s, "a\r\nb\x01" "c\td", "0"); }, 0,
       "<UID>a&#13;&#10;b c\td</UID>\n"},
      {"xml uid not UTF-8", [](protstream* s) { return calparser_xml_uid_rid(s, "x\xc3\x28y\xffz\xc3\xa9", "0"); },
       0, "<UID>x?(y?z\xc3\xa9</UID>\n"},
      {"xml file name", [](protstream* s) { return calparser_xml_filename(s, "a<b>.ics"); }, 0,
       "<FILENAME>a&lt;b&gt;.ics</FILENAME>\n"},
      {"xml request status", [](protstream* s) {
         return calparser_xml_request_status(s, 0, "2.0", "a</RSTATUS>\xff", "", "");
       }, 0, "<RSTATUS>2.0;a&lt;/RSTATUS&gt;?</RSTATUS>\n"},
      {"ical uid with CR LF", [](protstream* s) {
         // Unescaped, this uid would close the event and open another. In iCalendar output such a
         // value is refused, while the XML printer can escape it and go on.
         return calparser_ical_uid_rid(s, "u\r\nEND:VEVENT\r\nBEGIN:VEVENT", "0");
       }, PROT_EOF, ""},
      {"ical uid with LF", [](protstream* s) { return calparser_ical_uid_rid(s, "u\nX:y", "0"); },
       PROT_EOF, ""},
      {"ical uid with CR", [](protstream* s) { return calparser_ical_uid_rid(s, "u\rX:y", "0"); },
       PROT_EOF, ""},
      {"ical rid with a line end", [](protstream* s) { return calparser_ical_uid_rid(s, "u", "1\r\nX:y"); },
       PROT_EOF, ""},
      {"ical master ignores its rid", [](protstream* s) { return calparser_ical_uid_rid(s, "u;1", "0"); },
       0, "UID:u;1\r\n"},
      {"ical uid not UTF-8", [](protstream* s) { return calparser_ical_uid_rid(s, "x\xc3\x28y\xff\xc3\xa9", "0"); },
       0, "UID:x?(y?\xc3\xa9\r\n"},
      {"ical request status not UTF-8", [](protstream* s) {
         return calparser_ical_request_status(s, 0, "2.0\xff", "t\xfe", "", "");
       }, 0, "REQUEST-STATUS:2.0?;t?\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Starts at a value other than the success code 0, so a passing row shows that the printer was
    // called and its result stored.
    int rc = 1;
    // For the refused rows the text must be empty, which means that both values are examined
    // before the first byte is written: a good uid followed by a bad recurrence id leaves no UID
    // line behind.
    EXPECT_EQ(Written([&](protstream* s) { rc = r.write(s); }), r.text);
    EXPECT_EQ(rc, r.rc);
  }
}

TEST(Printers, ShortXmlLines) {
  CALDB_VEVENT* e = caldb_NewEvent();
  ASSERT_NE(e, nullptr);
  // The strings are heap copies because the record is released as a whole by caldb_FreeEvent
  // below.
  e->comp.uid = strdup("u1");
  e->comp.summary = strdup("Lunch");
  e->comp.start = static_cast<int32_t>(Utc(2008, 1, 1, 12));
  e->end = static_cast<int32_t>(Utc(2008, 1, 1, 13));
  e->comp.created = static_cast<int32_t>(Utc(2007, 12, 1));
  e->comp.sequence = 3;
  // Coordinates are whole millionths of a degree: 48050000 prints as 48.050000 and -500000 as
  // -0.500000.
  e->comp.latitude = 48050000;
  e->comp.longitude = -500000;
  e->comp.location = strdup("Cafe");
  // The stamp printed as DM is passed in, so the whole line can be compared exactly.
  time_t stamp = Utc(2008, 2, 2, 2, 2, 2);
  // Unset members are printed, not left out: a zero time appears as 19700101T000000Z and a missing
  // string as a key with nothing after the equals sign.
  EXPECT_EQ(Written([&](protstream* s) { calparser_event_to_sxml(e, s, stamp); }),
            "<E=I=u1 DM=20080202T020202Z S=Lunch DS=20080101T120000Z DE=20080101T130000Z "
            "CR=20071201T000000Z L=19700101T000000Z SE=3 GE=48.050000,-0.500000 D= U= CL= "
            "N=Cafe>\n");
  // An all-day start with an end not marked as a date: no DE at all.
  e->comp.flags.startdate = 1;
  // A date value carries the suffix ;V=D and is put in quotes, unlike the plain times.
  EXPECT_EQ(Written([&](protstream* s) { calparser_event_to_sxml(e, s, stamp); }),
            "<E=I=u1 DM=20080202T020202Z S=Lunch DS=\"20080101;V=D\" CR=20071201T000000Z "
            "L=19700101T000000Z SE=3 GE=48.050000,-0.500000 D= U= CL= N=Cafe>\n");
  // With the end marked as a date too, DE returns, and its 13:00 is cut to the day 20080101.
  e->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  EXPECT_NE(Written([&](protstream* s) { calparser_event_to_sxml(e, s, stamp); })
                .find("DS=\"20080101;V=D\" DE=\"20080101;V=D\" "),
            std::string::npos);
  caldb_FreeEvent(&e);

  CALDB_VTODO* t = caldb_NewToDo();
  ASSERT_NE(t, nullptr);
  t->comp.start = static_cast<int32_t>(Utc(2008, 1, 1));
  t->due = static_cast<int32_t>(Utc(2008, 1, 2));
  EXPECT_EQ(Written([&](protstream* s) { calparser_todo_to_sxml(t, s, stamp); }),
            "<T=I= DM=20080202T020202Z S= DS=20080101T000000Z E=20080102T000000Z "
            "CR=19700101T000000Z L=19700101T000000Z SE=0 GE=0.000000,0.000000 D= U= CL= N=>\n");
  array_t* todos = array_new();
  array_append(todos, t);
  std::string framed = Written([&](protstream* s) { calparser_todoarray_to_sxml(todos, s, 1); });
  // The array printer takes no stamp, so the DM value is not known beforehand and the comparison
  // stops just before it. Using rfind with position 0 makes this a test of the beginning of the
  // text.
  EXPECT_EQ(framed.rfind("<V V=2.0 P=-//Orvalen/Hostmere//EN M=PUBLISH>\n<T=I= DM=", 0), 0u);
  EXPECT_EQ(framed.substr(framed.size() - 5), "</V>\n");
  EXPECT_EQ(Written([&](protstream* s) { calparser_todoarray_to_sxml(todos, s, 0); }).rfind("<T=", 0),
            0u);
  EXPECT_EQ(Written([&](protstream* s) { calparser_event_to_sxml(nullptr, s, stamp); }), "");
  array_delete(todos);
  caldb_FreeToDo(&t);
}

}  // namespace
