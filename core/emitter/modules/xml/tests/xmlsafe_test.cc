// Whatever the calendar data holds, the XML reply stays well formed and every value
// reads back: libxml2 parses each hostile fixture.
#include <set>
#include <sstream>

#include "calacl.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

::testing::Environment* const kPlugins = ::testing::AddGlobalTestEnvironment(
    new vfbtest::PluginsLoaded({{ZRLEDGER_MODULE, "zrledger.so"}, {ZRMARKUP_MODULE, "zrmarkup.so"}}));

// Combines an end tag, an element, both kinds of quote, a bare ampersand and the sequence ]]>,
// which XML does not allow to stand literally in text.
const char kScript[] = "</SCRIPT><script>alert('x')</script> \"q\" & <b> ]]>";

// A stored value and what the parser must give back for it. The two differ where XML cannot carry
// the bytes: a control character turns into a blank, and a byte that is not valid UTF-8 into a
// question mark.
struct Hostile {
  const char* name;
  const char* value;  // as stored
  const char* back;   // as read back by the parser (NULL: same as stored)
};

// In the control character row the literal is split after \x01 because a following b would be read
// as another hex digit. Replacement works byte by byte: U+FFFE takes three bytes and becomes three
// question marks, while U+FFFD, a valid character, passes unchanged.
const Hostile kValues[] = {
    {"script and quotes", kScript, nullptr},
    {"markup characters", "a<b>&c\"d'e", nullptr},
    {"control characters become blanks", "a\x01" "b\x1f" "c", "a b c"},
    {"not UTF-8", "caf\xe9 \xff\xfe", "caf? ??"},
    {"the noncharacters U+FFFE and U+FFFF", "a\xef\xbf\xbe b\xef\xbf\xbf c\xef\xbf\xbd",
     "a??? b??? c\xef\xbf\xbd"},
    {"entity lookalike", "&amp; &#60; &lt;", nullptr},
    {"backslash", "C:\\dir\\", nullptr},
};

// Puts the same value into many text fields of one event, so that the elements can later be
// compared with one expected string. The calendar id is passed separately because it has to match
// the properties record inserted beside the event.
CALDB_VEVENT* EventWith(const char* v, const char* calid) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(v);
  e->comp.summary = strdup(v);
  e->comp.description = strdup(v);
  e->comp.location = strdup(v);
  e->comp.url = strdup(v);
  e->comp.compclass = strdup(v);
  e->comp.language = strdup(v);
  e->comp.starttzid = strdup(v);
  e->comp.calid = strdup(calid);
  e->comp.start = kStart;
  e->end = kStart + 3600;
  e->comp.flags.link = 1;
  e->comp.store_str5 = strdup(v);
  e->comp.orgemail = strdup(v);
  e->comp.organizer = caldb_NewOrganizer();
  e->comp.organizer->cn = strdup(v);
  e->comp.organizer->caladdress = strdup(v);
  // Goes over the addresses of four list fields and gives each a list holding just this value;
  // they come out as RRULE, EXDATE, CATEGORIES and COMMENT.
  for (array_t** list : {&e->comp.rrules, &e->comp.exdates, &e->comp.categories, &e->comp.comments}) {
    *list = strarray_new();
    strarray_append(*list, v);
  }
  e->comp.attendees = array_new();
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup(v);
  a->calid = strdup(v);
  a->cn = strdup(v);
  a->role = strdup(v);
  a->members = strarray_new();
  strarray_append(a->members, v);
  array_append(e->comp.attendees, a);
  e->comp.xprops = strarray_new();
  // The value appears twice in the line, inside a quoted parameter and as the content, to try
  // escaping in an attribute and in text.
  strarray_append(e->comp.xprops, (std::string("X-EVIL;X-P=\"") + v + "\":" + v).c_str());
  // Angle brackets cannot be escaped in an element name, so a line like this has to be dropped
  // whole.
  strarray_append(e->comp.xprops, "X-BAD<NAME>:value");
  e->comp.alarms = array_new();
  CALDB_VALARM* al = caldb_NewAlarm();
  al->action = 2;
  al->summary = strdup(v);
  al->recipients = strarray_new();
  strarray_append(al->recipients, v);
  array_append(e->comp.alarms, al);
  return e;
}

// Pushes a value through event, calendar properties, access list, calendar list and file name at
// once, then reads it back through libxml2. Well-formed output alone would not do: a value that
// was silently cut or altered must fail too.
TEST(XmlSafety, HostileValuesReadBack) {
  for (const Hostile& h : kValues) {
    SCOPED_TRACE(h.name);
    const std::string back = h.back != nullptr ? h.back : h.value;
    cal_comparray* c = cal_comparray_new();
    CALDB_CALPROPS* p = nullptr;
    // The hostile value is the calendar id itself. The event below carries the same id, without
    // which it would not be listed.
    cal_comparray_CreateCalProps(h.value, h.value, &p);
    p->name = strdup(h.value);
    p->acl = array_new();
    array_append(p->acl, acl_caldb_ace_NEW(1, 1, 0, h.value, "r"));
    cal_comparray_insertCalProps(c, p);
    cal_comparray_insertEvent(c, EventWith(h.value, h.value));
    cal_miscinfo* misc = cal_miscinfo_new();
    cal_miscinfo_insertCalendar(misc, h.value, 0);
    cal_compfmt f = Format(2);
    f.filenameflag = 1;
    // The field is a plain char pointer, so the constant has to be cast. It is not a heap copy and
    // must be neither written to nor freed through f.
    f.filename = const_cast<char*>(h.value);
    std::string out = Render(c, &f, nullptr, nullptr, misc);
    Parsed doc(out);
    ASSERT_TRUE(doc.ok()) << out;
    EXPECT_EQ(doc.All("EVENT").size(), 1u);
    // A value that broke out of its element could close iCal early or open elements of its own,
    // and these counts would change even if the document still parsed.
    EXPECT_EQ(doc.All("iCal").size(), 1u);
    EXPECT_EQ(doc.All("script").size(), 0u);
    for (const char* el : {"UID", "SUMMARY", "DESC", "LOCATION", "URL", "CLASS", "RRULE", "EXDATE",
                           "CATEGORIES", "COMMENT", "X-QDMB-LINK-CALID", "X-QDMB-LANGUAGE",
                           "X-QDMB-DTSTART-TZID", "X-QDMB-ORGANIZER-EMAIL", "FILENAME",
                           "X-QDMB-CALPROPS-NAME", "X-QDMB-CALPROPS-RELATIVE-CALID",
                           "X-V9RX-CALPROPS-OWNED-CALENDAR"}) {
      SCOPED_TRACE(el);
      auto nodes = doc.All(el);
      // Stops the test before nodes[0] is read from an empty list.
      ASSERT_FALSE(nodes.empty());
      EXPECT_EQ(Parsed::Content(nodes[0]), back);
    }
    auto att = doc.All("ATTENDEE");
    // Alarms can hold ATTENDEE elements too, so the count is a lower bound; the first one belongs
    // to the event.
    ASSERT_GE(att.size(), 1u);
    EXPECT_EQ(Parsed::Attr(att[0], "CN"), back);
    EXPECT_EQ(Parsed::Attr(att[0], "ROLE"), back);
    // A member is kept in double quotes inside the attribute, so the parser returns the value with
    // a quote on either side.
    EXPECT_EQ(Parsed::Attr(att[0], "MEMBER"), "\"" + back + "\"");
    EXPECT_EQ(Parsed::Content(att[0]), back);
    auto org = doc.All("ORGANIZER");
    ASSERT_EQ(org.size(), 1u);
    EXPECT_EQ(Parsed::Attr(org[0], "CN"), back);
    // An X- line whose quoted parameter holds a double quote is not iCalendar: the
    // tokeniser may refuse it, which leaves it out (and it reads a ";" inside quotes as
    // the parameter's end).
    if (std::string(h.value).find_first_of("\";") == std::string::npos) {
      // Four of the seven values get here: control characters, invalid UTF-8, the noncharacters
      // and the backslash. The other three contain a double quote or a semicolon.
      auto x = doc.All("X-EVIL");
      ASSERT_EQ(x.size(), 1u);
      EXPECT_EQ(Parsed::Content(x[0]), back);
      EXPECT_EQ(Parsed::Attr(x[0], "X-P"), back);
    }
    EXPECT_EQ(Parsed::Attr(doc.All("X-QDMB-CALPROPS-RELATIVE-CALID")[0], "X-V9RX-EMAIL"), back);
    auto ace = doc.All("X-QDMB-CALPROPS-ACCESS-CONTROL-ENTRY");
    ASSERT_EQ(ace.size(), 1u);
    // The entry holds more than the name, so the value is searched for within it.
    EXPECT_NE(Parsed::Content(ace[0]).find(back), std::string::npos);
    EXPECT_EQ(out.find("X-BAD"), std::string::npos) << "a name that is no XML name is left out";
    cal_miscinfo_free_and_destroy(&misc);
    cal_comparray_free_and_destroy(&c);
  }
}

// A parameter that an X- line repeats used to be written twice, which no XML reader
// accepts; the repeated values are joined with commas, as in one parameter of many
// values.
TEST(XmlSafety, RepeatedParametersAreJoined) {
  // Parameters longer than an element holds in place, and a join that makes them so.
  const std::string a300(300, 'a'), a400(400, 'a'), b100(100, 'b');
  // Names match without regard to case, quotes round a value are removed, and an empty value keeps
  // its place: "a:b", nothing and c give a:b,,c. In the last two rows the join makes 300 + 1 + 100
  // = 401 characters, and the parameter that follows it has to survive.
  const struct {
    const char* name;
    std::string line;
    const char* attribute;
    std::string joined;
  } rows[] = {
      {"X- parameter in two cases", "X-DUP;X-P=1;x-p=2:v", "X-P", "1,2"},
      {"three times", "X-DUP;X-P=1;X-Q=q;X-P=2;X-P=3:v", "X-P", "1,2,3"},
      {"known parameter", "X-DUP;CN=a;X-Q=q;CN=b:v", "CN", "a,b"},
      {"quoted and empty values", "X-DUP;X-P=\"a:b\";X-P=;X-P=c:v", "X-P", "a:b,,c"},
      {"unknown parameter", "X-DUP;A=1;A=2;X-Q=q:v", "X-Q", "q"},
      {"long parameters, joined after", "X-DUP;X-P=1;X-Q=" + a400 + ";X-R=r;X-P=2:v", "X-P", "1,2"},
      {"long parameters, the later value", "X-DUP;X-P=1;X-Q=" + a400 + ";X-R=r;X-P=2:v", "X-Q",
       a400},
      {"a join that makes them long", "X-DUP;X-P=" + a300 + ";X-Q=q;X-P=" + b100 + ":v", "X-P",
       a300 + "," + b100},
      {"a join that makes them long, the later parameter",
       "X-DUP;X-P=" + a300 + ";X-Q=q;X-P=" + b100 + ":v", "X-Q", "q"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cal_comparray* c = cal_comparray_new();
    CALDB_CALPROPS* p = nullptr;
    cal_comparray_CreateCalProps("jdoe", nullptr, &p);
    cal_comparray_insertCalProps(c, p);
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.calid = strdup("jdoe");
    e->comp.uid = strdup("u1");
    e->comp.start = kStart;
    e->comp.xprops = strarray_new();
    strarray_append(e->comp.xprops, row.line.c_str());
    e->comp.alarms = array_new();
    CALDB_VALARM* al = caldb_NewAlarm();
    al->action = 2;
    // The same line is stored with the alarm as well, so X-DUP appears twice and both ways of
    // writing it are compared with one expectation.
    al->list2 = strarray_new();
    strarray_append(al->list2, row.line.c_str());
    array_append(e->comp.alarms, al);
    cal_comparray_insertEvent(c, e);
    cal_compfmt f = Format(2);
    std::string out = Render(c, &f);
    Parsed doc(out);
    // An attribute written twice makes libxml2 reject the document, so a missed join already fails
    // here.
    ASSERT_TRUE(doc.ok()) << out;
    auto x = doc.All("X-DUP");
    ASSERT_EQ(x.size(), 2u) << out;
    for (xmlNode* n : x) {
      EXPECT_EQ(Parsed::Attr(n, row.attribute), row.joined) << out;
      EXPECT_EQ(Parsed::Content(n), "v");
    }
    cal_comparray_free_and_destroy(&c);
  }
}

// A double quote needs escaping in an attribute but not in text, so the content must hold it
// literally and still parse.
TEST(XmlSafety, QuoteWithoutOtherMarkupStaysInContent) {
  cal_comparray* c = cal_comparray_new();
  CALDB_CALPROPS* p = nullptr;
  cal_comparray_CreateCalProps("jdoe", nullptr, &p);
  cal_comparray_insertCalProps(c, p);
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.calid = strdup("jdoe");
  e->comp.summary = strdup("say \"hi\"");
  cal_comparray_insertEvent(c, e);
  cal_compfmt f = Format(0);
  f.nocalprops = 1;
  std::string out = Render(c, &f);
  EXPECT_NE(out.find("<SUMMARY>say \"hi\"</SUMMARY>"), std::string::npos);
  EXPECT_TRUE(Parsed(out).ok());
  cal_comparray_free_and_destroy(&c);
}

}  // namespace

namespace {

// A byte that is converted or blanked, at every place of a short value: before, inside
// and after the runs of ordinary bytes that are copied whole.
TEST(XmlSafety, EveryConvertedByteIsFoundWhereverItStands) {
  struct Row {
    const char* name;
    char byte;
    const char* written;  // the byte as the SUMMARY element holds it
  } const rows[] = {
      {"ampersand", '&', "&#38;"}, {"less than", '<', "&#60;"},  {"greater than", '>', "&#62;"},
      {"backslash", '\\', "\\"}, {"line feed", '\n', "&#10;"}, {"tab", '\t', "\t"},
      {"control", '\x01', " "},     {"delete", '\x7f', " "},      {"high byte", '\xc3', "\xc3\xa9"},
  };
  for (const Row& row : rows) {
    // The value has at letters a, the byte, then 19 - at letters b: 20 characters in total, with
    // the byte moving from first place to last.
    for (size_t at = 0; at < 20; at++) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(at));
      std::string value = std::string(at, 'a') + row.byte;
      // A lone 0xC3 is not valid UTF-8 and would be replaced. With 0xA9 it forms one two-byte
      // character, which has to come through unchanged.
      if (row.byte == '\xc3') value += '\xa9';
      value += std::string(19 - at, 'b');
      cal_comparray* c = cal_comparray_new();
      CALDB_CALPROPS* p = nullptr;
      cal_comparray_CreateCalProps("jdoe", "jdoe", &p);
      cal_comparray_insertCalProps(c, p);
      CALDB_VEVENT* e = caldb_NewEvent();
      e->comp.uid = strdup("u1");
      e->comp.calid = strdup("jdoe");
      e->comp.summary = strdup(value.c_str());
      e->comp.start = kStart;
      e->end = kStart + 3600;
      cal_comparray_insertEvent(c, e);
      cal_compfmt f = Format(2);
      const std::string text = Render(c, &f);
      // Includes both tags, so damage to the ordinary letters around the byte fails as well as a
      // wrong conversion.
      const std::string want = "<SUMMARY>" + std::string(at, 'a') + row.written +
                               std::string(19 - at, 'b') + "</SUMMARY>\n";
      EXPECT_NE(text.find(want), std::string::npos) << text;
      cal_comparray_free_and_destroy(&c);
    }
  }
}

}  // namespace

namespace {

// The lines a stored X-property line adds to an event's element, for every kind of
// line: extension names and names of their own code, with parameters, escapes, line
// ends, quotes, markup and empty values.
TEST(XmlSafety, StoredXPropertyLinesGiveTheirElements) {
  // Pairs a stored line with the output it adds. Names are written in capitals, the escapes \, and
  // \n are undone, and a real line end becomes &#10; so the element stays on one line. An empty
  // value leaves X-EMPTY empty but gives X-QDMB-ORIGINAL-DTSTART the text <UNKNOWN>, escaped. A
  // bad name or a missing colon adds nothing.
  struct Row {
    const char* line;
    const char* added;  // the lines it adds, each with its line end
  } const rows[] = {
      {"X-FOO:bar", "<X-FOO>bar</X-FOO>\n"},
      {"X-QDMB-ORIGINAL-DTSTART:20240101T000000Z",
       "<X-QDMB-ORIGINAL-DTSTART>20240101T000000Z</X-QDMB-ORIGINAL-DTSTART>\n"},
      {"x-lower:v", "<X-LOWER>v</X-LOWER>\n"},
      {"X-EMPTY:", "<X-EMPTY></X-EMPTY>\n"},
      {"X-QDMB-ORIGINAL-DTSTART:",
       "<X-QDMB-ORIGINAL-DTSTART>&#60;UNKNOWN&#62;</X-QDMB-ORIGINAL-DTSTART>\n"},
      {"X-P;X-A=1:v", "<X-P X-A=\"1\">v</X-P>\n"},
      {"X-Q:a\\,b\\nc", "<X-Q>a,b&#10;c</X-Q>\n"},
      {"X-N:one\ntwo", "<X-N>one&#10;two</X-N>\n"},
      {"X-QDMB-ORIGINAL-DTSTART:a\nb",
       "<X-QDMB-ORIGINAL-DTSTART>a&#10;b</X-QDMB-ORIGINAL-DTSTART>\n"},
      {"SUMMARY:not an x", "<SUMMARY>not an x</SUMMARY>\n"},
      {"X-QUOTE:\"a:b\"", "<X-QUOTE>\"a:b\"</X-QUOTE>\n"},
      {"1X:v", ""},
      {"X-AMP:a&b<c", "<X-AMP>a&#38;b&#60;c</X-AMP>\n"},
      {"NOCOLON", ""},
  };
  // Splits a text into its lines, putting back the line end that getline removes. The order of the
  // lines is lost.
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line + "\n");
    return out;
  };
  // Renders the same small event with one X-property line, or with none for null. DTSTAMP is
  // masked because two renderings may fall in different seconds, which would look like an added
  // line.
  auto render = [](const char* xprop) {
    cal_comparray* c = cal_comparray_new();
    CALDB_CALPROPS* p = nullptr;
    cal_comparray_CreateCalProps("jdoe", "jdoe", &p);
    cal_comparray_insertCalProps(c, p);
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup("u1");
    e->comp.calid = strdup("jdoe");
    e->comp.start = kStart;
    e->end = kStart + 3600;
    if (xprop != nullptr) {
      e->comp.xprops = strarray_new();
      strarray_append(e->comp.xprops, xprop);
    }
    cal_comparray_insertEvent(c, e);
    cal_compfmt f = Format(2);
    const std::string text = MaskStamp(Render(c, &f));
    cal_comparray_free_and_destroy(&c);
    return text;
  };
  // The rendering without an X-property, made once as the baseline for the rows.
  const std::multiset<std::string> plain = lines(render(nullptr));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::string added;
    // Collects lines the baseline lacks altogether; a second copy of a line it already has would
    // not count. The multiset yields them sorted, which does not matter while a row adds at most
    // one line.
    for (const std::string& line : lines(render(row.line)))
      if (plain.count(line) == 0) added += line;
    EXPECT_EQ(added, row.added);
  }
}

}  // namespace
