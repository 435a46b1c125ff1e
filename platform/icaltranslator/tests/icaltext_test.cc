// The iCalendar translator loaded through the plug-in framework and reached through
// the dispatch: its output read back by libical, whatever the calendar data holds.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "busytime.h"
#include "caldb.h"
#include "calemitter.h"
#include "calerr.h"
#include "caltz.h"
#include "compcmp.h"
#include "plugin_env.h"
#include "prot.h"
#include "prot_text.h"
#include "strarray.h"

namespace {

::testing::Environment* const kPlugins = ::testing::AddGlobalTestEnvironment(
    new vfbtest::PluginsLoaded({{ZRLEDGER_MODULE, "zrledger.so"}, {ZRICALTEXT_MODULE, "zricaltext.so"}}));

// Midnight plus nine hours, so times built from it by adding whole hours can be read off in the
// expected texts: plus 3600 is 20050101T100000Z.
constexpr int32_t kStart = 1104570000;  // 2005-01-01T09:00:00Z

// Holds exactly two CR LF pairs. The test that reads it back turns them into single line feeds
// with two replace calls, so adding or removing a line end here means changing that test as well.
const char* const kHostile = "Evil\r\nEND:VEVENT\r\nBEGIN:VTODO; \"quoted\", 'x' \\ </SCRIPT> ü";

struct Rendered {
  std::string text;
  int result;
};

// Translates into a memory stream and returns the text with the function's result; the value left
// in rc is not passed on. The container may be null, as the delete replies use it. The container
// and both error lists stay with the caller, who frees them and may render the same ones again
// with another format.
Rendered Render(cal_comparray* c, cal_compfmt* f, array_t* errors = nullptr,
                array_t* earlier = nullptr) {
  protstream* s = prot_memory();
  int rc = -1;
  int r = cal_emit_Translate(c, errors, earlier, f, "en", s, &rc, "text/calendar", nullptr);
  return Rendered{ovktest::TakeMemoryText(s), r};
}

// The struct is zeroed before the setup call, so a field that call leaves alone is 0. It is
// returned by value, and tests then switch single fields such as busyonly, loginfailed or
// noenvelope on their own copy.
cal_compfmt Format(int components) {
  cal_compfmt f{};
  cal_emit_SetupCompFmt(&f, 0, 0, nullptr, nullptr, 1, 1, nullptr, 0, 0, 0, nullptr, 0,
                        components, 0, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  return f;
}

// Nearly every text field carries something that would break the output if copied as it is: line
// ends followed by BEGIN or END, separators, quotes. The strings are heap copies that tests do not
// free one by one; they go with the container the event is inserted in.
CALDB_VEVENT* HostileEvent() {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("uid-1\r\nEND:VCALENDAR");
  e->comp.summary = strdup(kHostile);
  // 300 letters and one two-octet character make 302 octets, enough for several folds; the reader
  // expects exactly 302 back.
  e->comp.description = strdup(std::string(300, 'x').append("ü").c_str());
  e->comp.location = strdup("Room; 1, \"A\"");
  // A bare line feed, where the other fields use CR LF, so both forms of line end are covered.
  e->comp.compclass = strdup("PUBLIC\nX");
  e->comp.calid = strdup("jdoe");
  e->comp.start = kStart;
  e->end = kStart + 3600;
  e->comp.orgemail = strdup("boss@example.com");
  e->comp.attendees = array_new();
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup("mailto:jdoe@example.com");
  // Holds a separator that asks for quotes, quotes that must be dropped and a line end. What
  // should remain is "Doe; John: xBEGIN:VEVENT" as one quoted value.
  a->cn = strdup("Doe; \"John\": x\r\nBEGIN:VEVENT");
  a->partstat = CALDB_PARTSTAT_ACCEPTED;
  array_append(e->comp.attendees, a);
  e->comp.rrules = strarray_new();
  strarray_append(e->comp.rrules, "FREQ=DAILY;COUNT=2\r\nEND:VEVENT");
  e->comp.xprops = strarray_new();
  // An entry is a whole content line: name, parameters and value. The ";" inside the quoted
  // parameter must not be taken for the start of another parameter, and the line end must not
  // start a second line.
  strarray_append(e->comp.xprops, "X-FOO;X-P=\"a;b\":value\r\nEND:VCALENDAR");
  // Has no X- name, so it must not reach the output; if it did, the event would have two SUMMARY
  // properties, which the test counts.
  strarray_append(e->comp.xprops, "SUMMARY:not an x-property");
  e->comp.alarms = array_new();
  CALDB_VALARM* al = caldb_NewAlarm();
  al->action = 0;
  al->trigger = kStart - 900;
  al->summary = strdup(kHostile);
  al->recipients = strarray_new();
  strarray_append(al->recipients, "jdoe@example.com");
  array_append(e->comp.alarms, al);
  return e;
}

// Splits at CR LF only, so "A\r\nB\r\n" gives "A" and "B". A lone CR or LF stays inside its line,
// where a check of the characters can find it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // Without this break, npos + 2 would wrap to 1 and the loop would start again near the
    // beginning of the text without end.
    if (end == std::string::npos) break;
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// Checks the raw lines first and the parsed calendar after, since a parser that unfolds and
// unescapes would hide a line that is too long or a stray control character.
TEST(ICalText, HostileEventReadsBackWhole) {
  cal_comparray* c = cal_comparray_new();
  cal_comparray_insertEvent(c, HostileEvent());
  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.uid = strdup("todo-1");
  t->comp.summary = strdup("todo, with; marks");
  t->due = kStart + 86400;
  t->percent = 50;
  cal_comparray_insertTodo(c, t);
  cal_compfmt f = Format(1);
  Rendered r = Render(c, &f);
  ASSERT_EQ(r.result, 0);
  for (const std::string& line : Lines(r.text)) {
    EXPECT_LE(line.size(), 75u) << line;
    // The loop variable is unsigned because the text holds UTF-8: as signed char, the octets of
    // "ü" would be negative and fail the comparison with 0x20.
    for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 || ch == '\t') << line;
  }
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with the given lines.
  EXPECT_EQ(r.text.rfind("BEGIN:VCALENDAR\r\nPRODID:-//Vorn/Almanor//EN\r\nMETHOD:PUBLISH\r\n", 0), 0u);

  icalcomponent* cal = icalparser_parse_string(r.text.c_str());
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(icalcomponent_count_components(cal, ICAL_VEVENT_COMPONENT), 1);
  EXPECT_EQ(icalcomponent_count_components(cal, ICAL_VTODO_COMPONENT), 1);
  EXPECT_EQ(icalcomponent_count_components(cal, ICAL_VCALENDAR_COMPONENT), 0) << "nothing nested";
  icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
  std::string want = kHostile;
  // In TEXT a CR LF is written as the escape \n, which libical gives back as one line feed. The
  // second call finds the second pair because the first one is already gone.
  want.replace(want.find("\r\n"), 2, "\n");
  want.replace(want.find("\r\n"), 2, "\n");
  EXPECT_EQ(icalcomponent_get_summary(ev), want);
  EXPECT_EQ(strlen(icalcomponent_get_description(ev)), 302u) << "folded and unfolded whole";
  EXPECT_STREQ(icalcomponent_get_location(ev), "Room; 1, \"A\"");
  EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtstart(ev)), kStart);
  EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtend(ev)), kStart + 3600);
  icalproperty* att = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY);
  ASSERT_NE(att, nullptr);
  EXPECT_STREQ(icalproperty_get_attendee(att), "mailto:jdoe@example.com");
  icalparameter* cn = icalproperty_get_first_parameter(att, ICAL_CN_PARAMETER);
  ASSERT_NE(cn, nullptr);
  // The double quotes and the CR LF are dropped rather than replaced, so "x" and "BEGIN" stand
  // directly together.
  EXPECT_STREQ(icalparameter_get_cn(cn), "Doe; John: xBEGIN:VEVENT");
  EXPECT_EQ(icalproperty_get_parameter_as_string(att, "PARTSTAT"), std::string("ACCEPTED"));
  icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
  ASSERT_NE(alarm, nullptr);
  EXPECT_EQ(icalcomponent_get_summary(alarm), want);
  std::string foo;
  // Asking libical for the X kind returns properties of whatever X- name, so the walk compares
  // names to pick out X-FOO.
  for (icalproperty* x = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); x != nullptr;
       x = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
    if (strcmp(icalproperty_get_x_name(x), "X-FOO") == 0) foo = icalproperty_get_x(x);
  }
  EXPECT_EQ(foo, "valueEND:VCALENDAR") << "line ends dropped, still one property";
  int summaries = icalcomponent_count_properties(ev, ICAL_SUMMARY_PROPERTY);
  EXPECT_EQ(summaries, 1) << "a non-X line of the X-property list is left out";
  // libical puts an X-LIC-ERROR property where it cannot parse something, so a count of zero means
  // that it accepted the event's lines.
  EXPECT_EQ(icalcomponent_count_properties(ev, ICAL_XLICERROR_PROPERTY), 0);
  icalcomponent* todo = icalcomponent_get_first_component(cal, ICAL_VTODO_COMPONENT);
  EXPECT_STREQ(icalcomponent_get_summary(todo), "todo, with; marks");
  EXPECT_EQ(icaltime_as_timet(icalcomponent_get_due(todo)), kStart + 86400);
  // The texts compared above belong to the parsed tree, so it is freed only after the last of them
  // has been read.
  icalcomponent_free(cal);
  cal_comparray_free_and_destroy(&c);
}

// Content lines are built in place up to a size and on the heap beyond it: lines on
// either side of that size, and a quoted parameter whose quote is put in as the line
// crosses it, come out whole.
TEST(ICalText, LinesAroundTheInPlaceSizeComeOutWhole) {
  // The range lies on both sides of LineText::kInline. The DESCRIPTION line has 12 octets of name
  // and colon, the letters and 6 octets of escapes, so it reaches 512 at length 494; append keeps
  // text inline only while it stays below 512. The attendee and X- lines reach the size at other
  // lengths in the range.
  for (size_t length = 460; length <= 560; length++) {
    SCOPED_TRACE(length);
    // Exactly length octets in all, with the ";" that asks for quotes as the second one.
    const std::string cn = "a;" + std::string(length - 2, 'c');
    // The three bytes at the end each gain a backslash, so the escapes are written at the end of
    // the line, close to the switch to the heap for lengths near 494.
    const std::string text = std::string(length, 't') + ";,\\";
    cal_comparray* c = cal_comparray_new();
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup("u1");
    e->comp.start = kStart;
    e->end = kStart + 3600;
    e->comp.description = strdup(text.c_str());
    e->comp.attendees = array_new();
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    // Stored without a scheme; the expected line below has "mailto:" put in front of it.
    a->caladdress = strdup("x@example.com");
    a->cn = strdup(cn.c_str());
    a->partstat = CALDB_PARTSTAT_ACCEPTED;
    array_append(e->comp.attendees, a);
    e->comp.xprops = strarray_new();
    // The name grows with length too, so for the longest values the name alone passes the inline
    // size, before its parameter is reached.
    strarray_append(e->comp.xprops, ("X-" + std::string(length, 'N') + ";X-P=\"" + cn + "\":v").c_str());
    cal_comparray_insertEvent(c, e);
    cal_compfmt f = Format(1);
    Rendered r = Render(c, &f);
    ASSERT_EQ(r.result, 0);
    std::string unfolded;
    for (const std::string& line : Lines(r.text)) {
      EXPECT_LE(line.size(), 75u);
      // Undoes the folding: a continuation line loses its one leading space and joins the line
      // before. Other lines get a "\n" in front, so that the searches below can pin both ends of a
      // whole content line.
      if (line[0] == ' ') {
        unfolded.append(line, 1);
      } else {
        unfolded.append("\n").append(line);
      }
    }
    EXPECT_NE(unfolded.find("\nATTENDEE;PARTSTAT=ACCEPTED;CN=\"" + cn + "\";RSVP=FALSE:mailto:x@example.com\n"),
              std::string::npos);
    EXPECT_NE(unfolded.find("\nDESCRIPTION:" + std::string(length, 't') + "\\;\\,\\\\\n"),
              std::string::npos);
    EXPECT_NE(unfolded.find("\nX-" + std::string(length, 'N') + ";X-P=\"" + cn + "\":v\n"),
              std::string::npos);
    cal_comparray_free_and_destroy(&c);
  }
}

// Escaped and dropped bytes at every place of a value, before, inside and after
// the runs of ordinary bytes that are copied whole; in a parameter value the bytes
// that ask for quotes.
TEST(ICalText, EveryByteToEscapeOrDropIsFoundWhereverItStands) {
  // Each row gives one stored byte and what becomes of it in three places: SUMMARY as text, URL as
  // a raw value and CN as a parameter. The three differ: a tab stays in the text but is dropped
  // from the other two, and a line feed becomes an escape only in the text.
  struct Row {
    const char* name;
    char byte;
    const char* text;   // the byte as a text value has it
    const char* raw;    // as a value written as it is (the URL) has it
    const char* param;  // as a parameter value has it
    bool quoted;        // whether the parameter value is then quoted
  } const rows[] = {
      {"semicolon", ';', "\\;", ";", ";", true},
      {"comma", ',', "\\,", ",", ",", true},
      {"colon", ':', ":", ":", ":", true},
      {"backslash", '\\', "\\\\", "\\", "\\", false},
      {"line feed", '\n', "\\n", "", "", false},
      {"tab", '\t', "\t", "", "", false},
      {"control", '\x01', "", "", "", false},
      {"delete", '\x7f', "", "", "", false},
      {"double quote", '"', "\"", "\"", "", false},
      {"high byte", '\xc3', "\xc3\xa9", "\xc3\xa9", "\xc3\xa9", false},
  };
  for (const Row& row : rows) {
    // The byte stands among 19 ordinary letters, so it comes first at 0 and last at 19, where no
    // letter follows it.
    for (size_t at = 0; at < 20; at++) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(at));
      std::string value = std::string(at, 'a') + row.byte;
      // The lead octet alone would not be UTF-8 and would come out as "?", so this row adds the
      // second octet to make a whole character.
      if (row.byte == '\xc3') value += '\xa9';
      value += std::string(19 - at, 'b');
      cal_comparray* c = cal_comparray_new();
      CALDB_VEVENT* e = caldb_NewEvent();
      e->comp.uid = strdup("u1");
      e->comp.start = kStart;
      e->end = kStart + 3600;
      e->comp.summary = strdup(value.c_str());
      e->comp.url = strdup(value.c_str());
      e->comp.orgemail = strdup("org@example.test");
      e->comp.organizer = caldb_NewOrganizer();
      e->comp.organizer->cn = strdup(value.c_str());
      cal_comparray_insertEvent(c, e);
      cal_compfmt f = Format(1);
      Rendered r = Render(c, &f);
      ASSERT_EQ(r.result, 0);
      const std::string a(at, 'a'), b(19 - at, 'b');
      // The CR LF on both sides makes this a match of the whole line. No unfolding is needed: the
      // longest line searched for, the quoted ORGANIZER, has 13 + 22 + 24 = 59 octets.
      EXPECT_NE(r.text.find("\r\nSUMMARY:" + a + row.text + b + "\r\n"), std::string::npos)
          << r.text;
      EXPECT_NE(r.text.find("\r\nURL:" + a + row.raw + b + "\r\n"), std::string::npos) << r.text;
      const std::string q = row.quoted ? "\"" : "";
      EXPECT_NE(r.text.find("\r\nORGANIZER;CN=" + q + a + row.param + b + q +
                            ":mailto:org@example.test\r\n"),
                std::string::npos)
          << r.text;
      cal_comparray_free_and_destroy(&c);
    }
  }
}

// Stored bytes that are not UTF-8 went into text/calendar as they were; every one is
// written as "?", whatever property, parameter or list holds it.
TEST(ICalText, BytesThatAreNotUtf8AreReplaced) {
  // The \xc3 announces a second octet but "(" is not one, so only the \xc3 becomes "?" and the "("
  // stays. \xff never occurs in UTF-8. The last two octets form a valid character and must be
  // kept.
  const char* bad = "x\xc3\x28y\xffz \xc3\xa9";
  const std::string fixed = "x?(y?z \xc3\xa9";
  cal_comparray* c = cal_comparray_new();
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(bad);
  e->comp.summary = strdup(bad);
  e->comp.description = strdup((std::string(72, 'd') + bad).c_str());  // folded in the middle
  e->comp.location = strdup(bad);
  e->comp.calid = strdup("jdoe");
  e->comp.start = kStart;
  e->end = kStart + 3600;
  e->comp.attendees = array_new();
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup("mailto:jdoe@example.com");
  a->cn = strdup(bad);
  array_append(e->comp.attendees, a);
  e->comp.categories = strarray_new();
  strarray_append(e->comp.categories, bad);
  e->comp.xprops = strarray_new();
  strarray_append(e->comp.xprops, (std::string("X-FOO;X-P=") + bad + ":" + bad).c_str());
  cal_comparray_insertEvent(c, e);
  cal_compfmt f = Format(1);
  Rendered r = Render(c, &f);
  ASSERT_EQ(r.result, 0);
  // These two searches run over the whole reply, so they also cover the category and the X-FOO
  // line, which are not read back one by one below.
  EXPECT_EQ(r.text.find('\xff'), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("\xc3\x28"), std::string::npos) << r.text;
  icalcomponent* cal = icalparser_parse_string(r.text.c_str());
  ASSERT_NE(cal, nullptr);
  icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(icalcomponent_get_uid(ev), fixed);
  EXPECT_EQ(icalcomponent_get_summary(ev), fixed);
  EXPECT_EQ(icalcomponent_get_description(ev), std::string(72, 'd') + fixed);
  EXPECT_EQ(icalcomponent_get_location(ev), fixed);
  icalproperty* att = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY);
  ASSERT_NE(att, nullptr);
  EXPECT_EQ(icalproperty_get_parameter_as_string(att, "CN"), fixed);
  icalcomponent_free(cal);
  cal_comparray_free_and_destroy(&c);
}

// Lines are folded at 75 octets, continuation lines at 74 after their space, and a
// fold never falls inside a UTF-8 sequence: each character of one to four octets, and
// each escape of two, set at every place around the first and second fold.
TEST(ICalText, FoldsCountOctetsAndKeepCharactersWhole) {
  struct Row {
    const char* name;
    const char* value;    // as stored
    const char* escaped;  // as the line holds it
  } const rows[] = {
      {"ascii", "x", "x"},
      {"two octets", "\xc3\xa9", "\xc3\xa9"},
      {"three octets", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four octets", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"escaped semicolon", ";", "\\;"},
      {"escaped line feed", "\n", "\\n"},
  };
  const std::string head = "DESCRIPTION:";
  for (const Row& row : rows) {
    // The 12 octets of the name and colon leave room for 63 letters on the first line, and the
    // second holds 74 more, so the folds fall after 63 and 137 octets of the value. At 62, a
    // two-octet character would end at octet 76, so it moves whole to the next line and leaves the
    // first at 74.
    for (size_t at : {58, 59, 60, 61, 62, 63, 64, 128, 132, 133, 134, 135, 136}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(at));
      const std::string before(at, 'a');
      // Long enough that both folds always happen: even at 58 with a one-octet value the line has
      // 12 + 58 + 1 + 90 = 161 octets, while two lines hold 75 + 74 = 149.
      const std::string after(90, 'b');
      cal_comparray* c = cal_comparray_new();
      CALDB_VEVENT* e = caldb_NewEvent();
      e->comp.uid = strdup("u1");
      e->comp.start = kStart;
      e->end = kStart + 3600;
      e->comp.description = strdup((before + row.value + after).c_str());
      cal_comparray_insertEvent(c, e);
      cal_compfmt f = Format(1);
      Rendered r = Render(c, &f);
      ASSERT_EQ(r.result, 0);
      const size_t begin = r.text.find("\r\n" + head);
      ASSERT_NE(begin, std::string::npos) << r.text;
      size_t end = begin + 2;  // the line end not followed by a continuation line
      // Each round moves end just past the next CR LF, and a space there means that the property
      // goes on. The piece cut out below therefore keeps its last CR LF, which Lines() needs, but
      // not the one in front of it.
      do end = r.text.find("\r\n", end) + 2; while (r.text[end] == ' ');
      std::vector<std::string> lines = Lines(r.text.substr(begin + 2, end - begin - 2));
      std::string unfolded;
      for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        ASSERT_LE(line.size(), 75u) << line;
        if (i > 0) {
          ASSERT_EQ(line[0], ' ');
          // Octets of the form 10xxxxxx only continue a character, so one directly after the
          // leading space would mean that the fold split it.
          ASSERT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << "a character split";
        }
        // Every line but the last is as long as the character that follows allows.
        if (i + 1 < lines.size()) {
          const unsigned char next = static_cast<unsigned char>(lines[i + 1][1]);
          // The lead octet tells the length of the character that went to the next line. A line of
          // 74 before a two-octet character passes, as 76 is over 75; a line of 72 before a
          // three-octet one fails, as it would have fitted. A backslash escape counts as two
          // characters of one octet, so a fold may fall between them.
          const size_t octets = next >= 0xF0 ? 4 : next >= 0xE0 ? 3 : next >= 0xC0 ? 2 : 1;
          EXPECT_GT(line.size() + octets, 75u) << line;
        }
        unfolded += i > 0 ? line.substr(1) : line;
      }
      EXPECT_EQ(unfolded, head + before + row.escaped + after);
      cal_comparray_free_and_destroy(&c);
    }
  }
}

TEST(ICalText, FreeBusyAndDateOnly) {
  cal_comparray* c = cal_comparray_new();
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("allday");
  // The marks for a start and an end without a time are held in two different flag fields, and
  // both are set here. The start is midnight UTC, and the expected DTSTART is a bare date without
  // time or "Z".
  e->comp.flags.startdate = 1;
  e->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  e->comp.start = 1104537600;
  e->end = 1104537600 + 86400;
  cal_comparray_insertEvent(c, e);
  cal_vfreebusy* v = cal_vfreebusy_new("jdoe", 0);
  // The range covers four hours but the two periods fill only the first two. The later count of
  // two FREEBUSY properties shows that no line is made up for the rest.
  v->start = kStart;
  v->end = kStart + 4 * 3600;
  cal_vfreebusy_insertFB(&v->fblist, cal_fb_new_with_param(CAL_FB_FREE, kStart, kStart + 3600));
  cal_vfreebusy_insertFB(&v->fblist, cal_fb_new_with_param(CAL_FB_BUSY, kStart + 3600, kStart + 7200));
  cal_comparray_insertVFreeBusy(c, v);
  cal_compfmt f = Format(1);
  Rendered r = Render(c, &f);
  EXPECT_NE(r.text.find("DTSTART;VALUE=DATE:20050101\r\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("FREEBUSY;FBTYPE=FREE:20050101T090000Z/20050101T100000Z\r\n"),
            std::string::npos);
  icalcomponent* cal = icalparser_parse_string(r.text.c_str());
  ASSERT_NE(cal, nullptr);
  icalcomponent* fb = icalcomponent_get_first_component(cal, ICAL_VFREEBUSY_COMPONENT);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(icalcomponent_count_properties(fb, ICAL_FREEBUSY_PROPERTY), 2);
  icalcomponent_free(cal);

  // The same container is rendered a second time, so the difference comes from the flag alone: the
  // free period goes and the busy one stays.
  f.busyonly = 1;
  r = Render(c, &f);
  EXPECT_EQ(r.text.find("FBTYPE=FREE"), std::string::npos);
  EXPECT_NE(r.text.find("FBTYPE=BUSY:"), std::string::npos);
  cal_comparray_free_and_destroy(&c);
}

TEST(ICalText, StoreReplyLoginFailureAndNoEnvelope) {
  cal_comparray* c = cal_comparray_new();
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("u1");
  e->comp.rid = kStart;
  cal_comparray_insertEvent(c, e);
  array_t* earlier = array_new();
  // The second argument is the error number and the sixth the operation, in the order used for the
  // rows of DeleteRepliesShowEachResult. Both are 0 here, which the reply words as "Store
  // successful."
  array_append(earlier, ac_err_new("jdoe", 0, 1, 1, 0, 0, 0, 0, 0, nullptr));
  cal_compfmt f = Format(0);
  Rendered r = Render(c, &f, nullptr, earlier);
  // Compares the entire reply, so it also fails on an extra line: without the components flag the
  // event shows just its UID, recurrence and status.
  EXPECT_EQ(r.text,
            "BEGIN:VCALENDAR\r\nPRODID:-//Vorn/Almanor//EN\r\nMETHOD:PUBLISH\r\nVERSION:2.0\r\n"
            "X-QDMB-WCAP-ERRNO:0\r\nBEGIN:VEVENT\r\nUID:u1\r\nRECURRENCE-ID:20050101T090000Z\r\n"
            "REQUEST-STATUS:2.0;Success.  Store successful.\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // The container still holds the event, but after a failed login only the error number may
  // appear.
  f.loginfailed = 1;
  r = Render(c, &f);
  EXPECT_NE(r.text.find("X-QDMB-WCAP-ERRNO:1\r\n"), std::string::npos);
  EXPECT_EQ(r.text.find("BEGIN:VEVENT"), std::string::npos);
  // A fresh format, so that the loginfailed set above does not carry over.
  f = Format(1);
  f.noenvelope = 1;
  r = Render(c, &f);
  // Without the envelope the text starts at the component itself, and the next check covers the
  // closing line as well as the opening one.
  EXPECT_EQ(r.text.rfind("BEGIN:VEVENT\r\n", 0), 0u);
  EXPECT_EQ(r.text.find("VCALENDAR"), std::string::npos);
  ac_err_FreeList(&earlier);
  cal_comparray_free_and_destroy(&c);
}

// A store reply that lists what was stored: the earlier errors, then the calendar and
// its component.
TEST(ICalText, StoreReplyWithListing) {
  cal_comparray* c = cal_comparray_new();
  CALDB_CALPROPS* p = nullptr;
  cal_comparray_CreateCalProps("jdoe", nullptr, &p);
  cal_comparray_insertCalProps(c, p);
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("u1");
  e->comp.summary = strdup("Review");
  e->comp.calid = strdup("jdoe");
  e->comp.start = kStart;
  e->end = kStart + 3600;
  cal_comparray_insertEvent(c, e);
  array_t* earlier = array_new();
  // Unlike the record in the store test above, this one has 0 as its fourth argument, the
  // component mark. Its result is looked for as an error number ahead of the calendar's
  // properties.
  array_append(earlier, ac_err_new("jdoe", 0, 1, 0, 0, 0, 0, 0, 0, nullptr));
  cal_compfmt f = Format(1);
  Rendered r = Render(c, &f, nullptr, earlier);
  size_t errno_at = r.text.find("X-QDMB-WCAP-ERRNO:0\r\n");
  size_t event_at = r.text.find("BEGIN:VEVENT\r\nUID:u1\r\n");
  ASSERT_NE(errno_at, std::string::npos) << r.text;
  ASSERT_NE(event_at, std::string::npos) << r.text;
  EXPECT_LT(errno_at, r.text.find("X-QDMB-CALPROPS-NAME:"));
  EXPECT_NE(r.text.find("SUMMARY:Review\r\n"), std::string::npos);
  icalcomponent* cal = icalparser_parse_string(r.text.c_str());
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(icalcomponent_count_components(cal, ICAL_VEVENT_COMPONENT), 1);
  icalcomponent_free(cal);
  ac_err_FreeList(&earlier);
  cal_comparray_free_and_destroy(&c);
}

// Delete replies carry no container: each record of the earlier-error list shows as a
// component with its request status or as an error number.
TEST(ICalText, DeleteRepliesShowEachResult) {
  struct Row {
    const char* name;
    // In the rows, a record becomes a component only when named and component are both 1; if
    // either is 0 it shows as an error number. A type of 0 gives a VEVENT and 1 a VTODO.
    int error, operation, named, component, type;
    const char* uid;
    const char* rid;
    int modifier;
    const char* expected;
  };
  // The modifier decides how the recurrence id shows: 2 adds RANGE=THISANDFUTURE, and 4, the whole
  // series, leaves the line out although rid is set. A rid of "0" gives no line either. The space
  // after "Delete failed." is part of the expected text.
  const Row rows[] = {
      {"deleted event", 0, 1, 1, 1, 0, "u1", "0", 1,
       "BEGIN:VEVENT\r\nUID:u1\r\nREQUEST-STATUS:2.0;Success.  Delete successful.\r\n"
       "END:VEVENT\r\n"},
      {"failed todo instance and future", 30, 1, 1, 1, 1, "t1", "20050101T090000Z", 2,
       "BEGIN:VTODO\r\nUID:t1\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20050101T090000Z\r\n"
       "REQUEST-STATUS:4.1;Delete failed. \r\nEND:VTODO\r\n"},
      {"whole series", 0, 1, 1, 1, 0, "u2", "20050101T090000Z", 4,
       "BEGIN:VEVENT\r\nUID:u2\r\nREQUEST-STATUS:2.0;Success.  Delete successful.\r\n"
       "END:VEVENT\r\n"},
      {"failed range", 5, 1, 0, 1, 0, nullptr, nullptr, 0, "X-QDMB-WCAP-ERRNO:5\r\n"},
      {"closing record of a delete by id", 59, 1, 1, 0, 0, nullptr, nullptr, 0,
       "X-QDMB-WCAP-ERRNO:59\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* earlier = array_new();
    ac_err* e = ac_err_new("jdoe", row.error, 1, row.component, 0, row.operation, row.named,
                           row.type, 0, nullptr);
    // The constructor call takes neither uid nor rid, so they are set afterwards, as heap copies
    // that go with the list.
    if (row.uid != nullptr) e->uid = strdup(row.uid);
    if (row.rid != nullptr) e->rid = strdup(row.rid);
    e->ridmodifier = row.modifier;
    array_append(earlier, e);
    cal_compfmt f = Format(1);
    Rendered r = Render(nullptr, &f, nullptr, earlier);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, std::string("BEGIN:VCALENDAR\r\nPRODID:-//Vorn/Almanor//EN\r\n"
                                  "METHOD:PUBLISH\r\nVERSION:2.0\r\n") +
                          row.expected + "END:VCALENDAR\r\n");
    icalcomponent* cal = icalparser_parse_string(r.text.c_str());
    ASSERT_NE(cal, nullptr);
    icalcomponent_free(cal);
    // Without the earlier-error flag the list stays out.
    f.earliererrors = 0;
    // The same list is passed again with the flag off, so a record that still showed would be
    // there because of the list alone.
    EXPECT_EQ(Render(nullptr, &f, nullptr, earlier).text.find(row.expected), std::string::npos);
    ac_err_FreeList(&earlier);
  }
}

// A time zone of the container: a VTIMEZONE whose parts keep their local start and
// dates.
TEST(ICalText, TimeZoneOfTheContainer) {
  CAL_VTIMEZONE* z = CAL_VTIMEZONE_NEW();
  z->data->tzid = strdup("Test/Zone");
  z->standard = CAL_VZONE_NEW();
  CAL_VZONE* part = z->standard;
  // The year is given in full and months count from 1, so 10 comes out as October in 19701025. The
  // offsets below are in minutes: 120 is written as +0200 and 60 as +0100.
  part->year = 1970;
  part->mon = 10;
  part->day = 25;
  part->hour = 3;
  part->data->offsetfrom = 120;
  part->data->offsetto = 60;
  part->data->rrules = array_new();
  array_append(part->data->rrules, strdup("FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"));
  part->data->rdates = array_new();
  // The date is a number stored in the pointer slot itself and not a pointer to one, unlike the
  // strings in the two lists beside it. The value is 01:00 on 2005-01-01 and is written without
  // "Z".
  array_append(part->data->rdates, reinterpret_cast<void*>(static_cast<intptr_t>(1104541200)));
  part->data->tznames = array_new();
  array_append(part->data->tznames, strdup("TST"));
  cal_comparray* c = cal_comparray_new();
  cal_comparray_insertCalTimeZone(c, z);
  cal_compfmt f = Format(1);
  Rendered r = Render(c, &f);
  EXPECT_NE(r.text.find("BEGIN:VTIMEZONE\r\nTZID:Test/Zone\r\nBEGIN:STANDARD\r\n"
                        "DTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nRDATE:20050101T010000\r\n"
                        "TZNAME:TST\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"),
            std::string::npos)
      << r.text;
  cal_comparray_free_and_destroy(&c);
  // The zone is freed on its own, after the container that was given it.
  CAL_VTIMEZONE_FREE(&z);
}

// A reply's lines go to the stream in batches: events whose lines end on either side of
// a batch's end, and lines longer than a batch, come out whole and in order, so that the
// reply is its envelope around each event as that event comes out alone.
TEST(ICalText, EventsAcrossOutputBatchesComeOutAsEachAlone) {
  // Lengths around the fold at 75, around Out::kSize of 8192, and well beyond it. Folding adds
  // three octets for each break, so a description just below 8192 already makes more output than
  // one batch.
  const size_t kLengths[] = {0,    1,    74,   75,   76,   500,  2000,  4090,  8100,
                             8180, 8191, 8192, 8193, 8300, 12000, 16384, 20000, 40000};
  const size_t kRounds = 3;  // each length again one byte longer, so that the ends shift
  const size_t n = sizeof kLengths / sizeof kLengths[0];
  // Builds the same event for the same i, which the comparison rests on, as each is made twice.
  // For i = 20 the description is 74 + 1 = 75 times the letter "u". Start times rise with i, so
  // the order of insertion is also the order in time.
  auto event = [&](size_t i) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup(("uid-" + std::to_string(i)).c_str());
    e->comp.start = kStart + static_cast<int32_t>(i) * 3600;
    e->end = e->comp.start + 1800;
    e->comp.summary = strdup(("event " + std::to_string(i)).c_str());
    e->comp.description =
        strdup(std::string(kLengths[i % n] + i / n, static_cast<char>('a' + i % 26)).c_str());
    e->comp.attendees = array_new();
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    a->caladdress = strdup("mailto:ann@example.com");
    a->cn = strdup("Ann; A");
    array_append(e->comp.attendees, a);
    e->comp.alarms = array_new();
    CALDB_VALARM* al = caldb_NewAlarm();
    al->trigger = e->comp.start - 900;
    array_append(e->comp.alarms, al);
    return e;
  };
  cal_compfmt f = Format(1);
  // All renderings share this format and its one stamp, so the single replies and the full one can
  // be compared octet by octet.
  f.stamp = kStart;
  cal_comparray* none = cal_comparray_new();
  const std::string envelope = Render(none, &f).text;
  cal_comparray_free_and_destroy(&none);
  const std::string tail = "END:VCALENDAR\r\n";
  // Makes sure that the closing line is the very end of the text. Only then is everything before
  // it the head that each reply must start with.
  ASSERT_EQ(envelope.size() - envelope.rfind(tail), tail.size());
  const std::string head = envelope.substr(0, envelope.size() - tail.size());

  std::string expected = head;
  cal_comparray* all = cal_comparray_new();
  for (size_t i = 0; i < n * kRounds; i++) {
    cal_comparray* one = cal_comparray_new();
    cal_comparray_insertEvent(one, event(i));
    const std::string alone = Render(one, &f).text;
    cal_comparray_free_and_destroy(&one);
    ASSERT_EQ(alone.rfind(head, 0), 0u) << i;
    ASSERT_EQ(alone.size() - alone.rfind(tail), tail.size()) << i;
    // Cuts the head and the closing line off the single reply and keeps what lies between, the
    // event itself, to be put together in order.
    expected.append(alone, head.size(), alone.size() - head.size() - tail.size());
    // Built again because the first one was freed with its own container.
    cal_comparray_insertEvent(all, event(i));
  }
  expected += tail;
  const Rendered r = Render(all, &f);
  cal_comparray_free_and_destroy(&all);
  ASSERT_EQ(r.result, 0);
  // The form with both end iterators stops at the end of the shorter text, so replies of different
  // length can be compared. The message then gives the offset of the first difference instead of
  // printing two texts of over 430,000 bytes.
  const auto differ = std::mismatch(r.text.begin(), r.text.end(), expected.begin(), expected.end());
  EXPECT_TRUE(r.text == expected) << "reply of " << r.text.size() << " bytes, expected "
                                  << expected.size() << "; they differ from byte "
                                  << (differ.first - r.text.begin());
}

TEST(ICalText, EmptyContainerAndPropertyFormat) {
  cal_compfmt f = Format(1);
  Rendered r = Render(nullptr, &f);
  EXPECT_EQ(r.result, 0);
  icalcomponent* cal = icalparser_parse_string(r.text.c_str());
  ASSERT_NE(cal, nullptr);
  icalcomponent_free(cal);
  protstream* s = prot_memory();
  // Starts at -1, so the 0 checked below shows that the call has set it.
  int rc = -1;
  EXPECT_EQ(0, cal_emit_TranslatePropFmt(nullptr, nullptr, nullptr, nullptr, &f, "en", "%U", s,
                                         &rc, "text/calendar"));
  EXPECT_EQ(rc, 0);
  prot_free(s);
}

}  // namespace
