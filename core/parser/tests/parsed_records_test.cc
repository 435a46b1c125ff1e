// Every field of the records a parse makes, written out as text and compared whole
// with what the parser is known to make of calendars that use folding, escapes,
// quoted parameters, zoned and all-day times, rules with excluded and added dates,
// overrides, alarms, attendees and unknown properties.
#include <gtest/gtest.h>

#include <string>

#include "parser_fixture.h"

namespace {

using parsertest::Parse;
using parsertest::Parsed;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

class Dump {
 public:
  // A null string leaves no line, while an empty one is written as name=[], so the two stay apart.
  // The brackets make blanks at the end visible, as in the description that ends in "twice over ".
  void Text(const char* name, const char* v) {
    if (v != nullptr) out_ += indent_ + name + "=[" + Visible(v) + "]\n";
  }
  void Number(const char* name, long long v) {
    if (v != 0) out_ += indent_ + name + "=" + std::to_string(v) + "\n";
  }
  // Writes one line for each element with its index, so order and count are compared too; an empty
  // list leaves nothing.
  void List(const char* name, const array_t* list) {
    for (unsigned int i = 0; i < array_count(list); ++i) {
      // A null element still gets its line, so the indexes after it stay true to the list.
      const char* s = strarray_elementat(list, i);
      out_ += indent_ + name + "[" + std::to_string(i) + "]=[" + (s ? Visible(s) : "(null)") + "]\n";
    }
  }
  void Component(const CALDB_COMPONENT* c) {
    Number("flags.master", c->flags.master);
    Number("flags.link", c->flags.link);
    Number("flags.status", c->flags.status);
    // Set for the events whose DTSTART has VALUE=DATE. Their start is still a point in time:
    // 20240229 becomes 1709182800, which is 05:00 UTC on that day, because times without a zone
    // are read here at five hours behind UTC in winter.
    Number("flags.startdate", c->flags.startdate);
    Number("flags.priority", c->flags.priority);
    Number("flags2", c->flags2);
    Number("modflags", static_cast<long long>(c->modflags));
    Number("type", c->type);
    Number("state", c->state);
    // Times are seconds since 1970 in UTC. 1712750400 is 2024-04-10 12:00, the start of the period
    // given in the RDATE.
    Number("start", c->start);
    Number("sequence", c->sequence);
    Number("dtstamp", c->dtstamp);
    Number("lastmod", c->lastmod);
    Number("created", c->created);
    // The time at which the series placed this occurrence. It equals start unless an override
    // moved it: event 5 starts at 1711270800 (09:00 UTC, 10:00 in Local Zone), but its rid is
    // 1711258200 (05:30 UTC), the RECURRENCE-ID it replaces.
    Number("rid", c->rid);
    // Degrees in millionths, as whole numbers: 37.386013 becomes 37386013 and -122.082932 becomes
    // -122082932.
    Number("latitude", c->latitude);
    Number("longitude", c->longitude);
    Text("summary", c->summary);
    Text("uid", c->uid);
    // An escaped line break in the calendar is stored as CR LF, whichever line ends the file
    // itself uses. Folded lines are joined first: "be fo" and "lded" come back as one word.
    Text("description", c->description);
    Text("location", c->location);
    Text("url", c->url);
    Text("class", c->compclass);
    Text("orgemail", c->orgemail);
    Text("charset", c->charset);
    Text("language", c->language);
    // The zone name as the calendar wrote it, also for a zone that the calendar defines itself,
    // such as Local Zone. A start in UTC or without TZID leaves it null, and so does an all-day
    // start.
    Text("starttzid", c->starttzid);
    // The organizer is optional, and with a null pointer its whole group of lines is left out.
    if (const CALDB_ORGANIZER* o = c->organizer) {
      Text("organizer.caladdress", o->caladdress);
      Text("organizer.userid", o->userid);
      Text("organizer.sentbyuserid", o->sentbyuserid);
      Text("organizer.sentby", o->sentby);
      Text("organizer.language", o->language);
      Text("organizer.cn", o->cn);
      Text("organizer.dir", o->dir);
      Text("organizer.uri", o->uri);
    }
    // The heading is written at the current indent and the fields two blanks deeper. In the second
    // calendar the line "ATTENDEE:someone", which has no mailto address, leads to no attendee, so
    // only one is expected there.
    for (unsigned int i = 0; i < array_count(c->attendees); ++i) {
      auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
      out_ += indent_ + "attendee " + std::to_string(i) + "\n";
      Nested([&] { Attendee(a); });
    }
    // Each occurrence has its own alarms, with times worked out for that occurrence.
    for (unsigned int i = 0; i < array_count(c->alarms); ++i) {
      auto* a = static_cast<const CALDB_VALARM*>(array_elementat(c->alarms, i));
      out_ += indent_ + "alarm " + std::to_string(i) + "\n";
      Nested([&] { Alarm(a); });
    }
    // Dates are stored in UTC whatever zone they came in: 09:00 in New York on 2 April becomes
    // 20240402T130000Z. A period keeps both its ends, joined by a slash.
    List("rdates", c->rdates);
    List("exdates", c->exdates);
    // Rules are kept as text, and the occurrences are made from them. The yearly rule from 29
    // February until 2032-03-01 gives 2024, 2028 and 2032 and skips the years without that day.
    // The second calendar's COUNT=3 includes the start itself: 1 June, 31 July and 31 August, of
    // which EXDATE takes away July.
    List("rrules", c->rrules);
    // An exclusion rule takes away dates that the main rule made. In the Paris series the rule
    // gives 29 October, 31 October and 2 November; every fourth day removes the first and the
    // last, so one event is left.
    List("exrules", c->exrules);
    List("relatedto", c->relatedto);
    List("resources", c->resources);
    List("comments", c->comments);
    List("contacts", c->contacts);
    List("categories", c->categories);
    List("attachments", c->attachments);
    // Properties with no field of their own are kept as raw lines, with parameters and escapes
    // untouched, so the \, in X-ALT-DESC stays. The parser puts X-QDMB-ORIGINAL-DTSTART after
    // them; in the events it names the same moment as rid, in UTC.
    List("xprops", c->xprops);
    List("internalrdates", c->internalrdates);
    List("internalexdates", c->internalexdates);
    List("attendeerdates", c->attendeerdates);
    List("attendeeexdates", c->attendeeexdates);
    Text("rruntil", c->rruntil);
    Number("rcount", c->rcount);
    Text("store_str5", c->store_str5);
    Text("calid", c->calid);
  }
  // The component record is a member of the event, so its address goes to the shared routine and
  // the fields that only events have follow.
  void Event(const CALDB_VEVENT* e) {
    Component(&e->comp);
    // Every occurrence keeps the elapsed length of the first. The New York event runs from 01:30
    // to 03:30 on the night the clocks go forward, which is 3600 seconds, so its later occurrences
    // last one hour too. In the Paris series 02:30 happens twice on 29 October and the earlier one
    // counts, which gives 00:30 to 03:00 UTC, or 9000 seconds.
    Number("end", e->end);
    Text("endtzid", e->endtzid);
  }
  void Todo(const CALDB_VTODO* t) {
    Component(&t->comp);
    Number("due", t->due);
    Number("completed", t->completed);
    Text("duetzid", t->duetzid);
    Number("percent", t->percent);
  }
  // Adds no indent and does not change line ends, so it is meant for headings at the top level.
  void Line(const std::string& text) { out_ += text + "\n"; }
  const std::string& text() const { return out_; }

 private:
  // Line ends shown as \r and \n, so that every field is one line.
  static std::string Visible(const char* v) {
    std::string out;
    for (const char* p = v; *p != '\0'; ++p) {
      // The expected texts are raw string literals, in which \r\n is four plain characters, and
      // that is what these branches write. A backslash in the value itself passes through
      // unchanged, as in "\more" in the summary.
      if (*p == '\r')
        out += "\\r";
      else if (*p == '\n')
        out += "\\n";
      else
        out += *p;
    }
    return out;
  }
  // Runs the callable once, at once, with the indent two blanks wider. The lambdas passed in hold
  // references to locals of the loop, which is fine because nothing is kept after the call.
  template <typename F>
  void Nested(F f) {
    indent_ += "  ";
    f();
    // Takes off exactly the two blanks added above, so nested calls return to the indent they
    // started from.
    indent_.resize(indent_.size() - 2);
  }
  void Attendee(const CALDB_ATTENDEE* a) {
    Text("caladdress", a->caladdress);
    Text("calid", a->calid);
    Text("cutype", a->cutype);
    List("members", a->members);
    List("delegatedto", a->delegatedto);
    List("delegatedfrom", a->delegatedfrom);
    Text("role", a->role);
    Text("cn", a->cn);
    Text("dir", a->dir);
    Text("sentby", a->sentby);
    Text("str1", a->str1);
    Text("str2", a->str2);
    Number("word1", a->word1);
    // The code and the text describe the same state: ACCEPTED is 2, DECLINED 3 and TENTATIVE 4,
    // the numbers that calparser_getPartStatType gives.
    Number("partstat", a->partstat);
    Text("partstat_text", a->partstat_text);
    Number("delivery", a->delivery);
    Number("dtstamp", a->dtstamp);
    Number("sequence", a->sequence);
    Text("str3", a->str3);
    Text("str4", a->str4);
    // 1073741824 is bit 30 alone; it shows for the attendee whose line has RSVP=TRUE.
    Number("flags", a->flags);
  }
  void Alarm(const CALDB_VALARM* a) {
    // A point in time, not an offset. -PT15M before a start of 1712750400 gives 1712749500. A
    // trigger given as a fixed time moves along with the series: 12:00 on 9 March is 66600 seconds
    // before the first start, and each further occurrence made from that event has its alarm 66600
    // seconds before its own start.
    Number("trigger", a->trigger);
    // Seconds between repeats, taken from the alarm's DURATION: PT5M becomes 300.
    Number("interval", a->interval);
    // DISPLAY is 2 and AUDIO is 1. EMAIL is 0 and so has no line, which is why the mail alarms
    // show none.
    Number("action", a->action);
    Number("repeat", a->repeat);
    Number("kind", a->kind);
    Text("alarmid", a->alarmid);
    Text("summary", a->summary);
    Text("description", a->description);
    List("recipients", a->recipients);
    List("list1", a->list1);
    List("list2", a->list2);
    Number("storeflags", a->storeflags);
  }

  std::string out_;
  // Empty at the top level; only Nested changes it.
  std::string indent_;
};

// The first line is written even when its numbers are 0, so a failed parse without records still
// gives text to compare.
std::string DumpOf(const Parsed& p) {
  Dump d;
  d.Line("rc " + std::to_string(p.rc) + " method " + std::to_string(p.method));
  // Events are taken in the order the parser stored them, and that order is part of the result.
  // Within a series the latest comes first, and the override follows the occurrences made from the
  // rule.
  for (unsigned int i = 0; i < p.count(CALPARSER_ARRAY_EVENTS); ++i) {
    d.Line("event " + std::to_string(i));
    d.Event(p.event(i));
  }
  for (unsigned int i = 0; i < p.count(CALPARSER_ARRAY_TODOS); ++i) {
    d.Line("todo " + std::to_string(i));
    d.Todo(p.todo(i));
  }
  // Returned by value, so the caller gets a copy that outlives the local Dump.
  return d.text();
}

// The name only labels failures. The expected text must match to the last character, including the
// line feed at its end.
struct Case {
  const char* name;
  const char* text;
  const char* expected;
};

const Case kCases[] = {
    {"CR LF", "BEGIN:VCALENDAR\r\n"
     "VERSION:2.0\r\n"
     "PRODID:-//tests//EN\r\n"
     "METHOD:REQUEST\r\n"
     "BEGIN:VTIMEZONE\r\n"
     "TZID:Local Zone\r\n"
     "BEGIN:STANDARD\r\n"
     "DTSTART:16010101T030000\r\n"
     "TZOFFSETFROM:+0200\r\n"
     "TZOFFSETTO:+0100\r\n"
     "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
     "END:STANDARD\r\n"
     "BEGIN:DAYLIGHT\r\n"
     "DTSTART:16010101T020000\r\n"
     "TZOFFSETFROM:+0100\r\n"
     "TZOFFSETTO:+0200\r\n"
     "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
     "END:DAYLIGHT\r\n"
     "END:VTIMEZONE\r\n"
     "BEGIN:VEVENT\r\n"
     "UID:series-1@example.com\r\n"
     "DTSTAMP:20240101T000000Z\r\n"
     "CREATED:20240101T000000Z\r\n"
     "LAST-MODIFIED:20240102T030405Z\r\n"
     "SEQUENCE:2\r\n"
     "DTSTART;TZID=America/New_York:20240310T013000\r\n"
     "DTEND;TZID=America/New_York:20240310T033000\r\n"
     "RRULE:FREQ=WEEKLY;COUNT=4;BYDAY=SU\r\n"
     "EXDATE;TZID=America/New_York:20240317T013000\r\n"
     "RDATE;TZID=America/New_York:20240402T090000,20240403T090000\r\n"
     "RDATE;VALUE=PERIOD:20240410T120000Z/20240410T130000Z\r\n"
     "SUMMARY;LANGUAGE=en:Plan\\, review\\; and \\\\more\r\n"
     "DESCRIPTION:First line\\nsecond line that is long enough to be fo\r\n"
     " lded\\, twice over \r\n"
     "\tand more\r\n"
     "LOCATION:Room \"A\": east\r\n"
     "CLASS:CONFIDENTIAL\r\n"
     "PRIORITY:3\r\n"
     "TRANSP:TRANSPARENT\r\n"
     "STATUS:TENTATIVE\r\n"
     "GEO:37.386013;-122.082932\r\n"
     "URL:http://example.com/a?b=c;d=e\r\n"
     "CATEGORIES:WORK,Meeting\\,s,Plans\r\n"
     "RESOURCES:Projector,Screen\r\n"
     "COMMENT:A comment\r\n"
     "CONTACT:Jim\\, ext. 5\r\n"
     "RELATED-TO:parent@example.com\r\n"
     "ATTACH:http://example.com/file.pdf\r\n"
     "ORGANIZER;CN=\"Boss; The: Chief\";SENT-BY=\"mailto:aide@example.com\":mailto:boss@example.com\r\n"
     "ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE;CN=\"Ann, B\r\n"
     " ee\":mailto:ann@example.com\r\n"
     "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=TENTATIVE;DELEGATED-FROM=\"mailto:x@example.com\";\r\n"
     " CN=Carl:mailto:carl@example.com\r\n"
     "ATTENDEE;PARTSTAT=DECLINED;X-NUM-GUESTS=0:mailto:dora@example.com\r\n"
     "X-ALT-DESC;FMTTYPE=text/html:<b>bold</b>\\, plain\r\n"
     "X-custom-thing:Value\\; with: colon\r\n"
     "BEGIN:VALARM\r\n"
     "ACTION:DISPLAY\r\n"
     "DESCRIPTION:Soon\r\n"
     "TRIGGER:-PT15M\r\n"
     "REPEAT:2\r\n"
     "DURATION:PT5M\r\n"
     "END:VALARM\r\n"
     "BEGIN:VALARM\r\n"
     "ACTION:EMAIL\r\n"
     "SUMMARY:Mail\r\n"
     "DESCRIPTION:Body\r\n"
     "ATTENDEE:mailto:ann@example.com\r\n"
     "TRIGGER;VALUE=DATE-TIME:20240309T120000Z\r\n"
     "END:VALARM\r\n"
     "END:VEVENT\r\n"
     "BEGIN:VEVENT\r\n"
     "UID:series-1@example.com\r\n"
     "RECURRENCE-ID;TZID=America/New_York:20240324T013000\r\n"
     "DTSTART;TZID=Local Zone:20240324T100000\r\n"
     "DURATION:PT45M\r\n"
     "SUMMARY:Moved\r\n"
     "END:VEVENT\r\n"
     "BEGIN:VEVENT\r\n"
     "UID:allday@example.com\r\n"
     "DTSTART;VALUE=DATE:20240229\r\n"
     "DTEND;VALUE=DATE:20240301\r\n"
     "SUMMARY:Leap day\r\n"
     "RRULE:FREQ=YEARLY;UNTIL=20320301\r\n"
     "END:VEVENT\r\n"
     "BEGIN:VEVENT\r\n"
     "UID:paris@example.com\r\n"
     "DTSTART;TZID=Europe/Paris:20231029T023000\r\n"
     "DTEND:20231029T030000Z\r\n"
     "RRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20231104T000000Z\r\n"
     "EXRULE:FREQ=DAILY;INTERVAL=4\r\n"
     "SUMMARY:Autumn change\r\n"
     "END:VEVENT\r\n"
     "BEGIN:VTODO\r\n"
     "UID:todo@example.com\r\n"
     "DTSTART:20240105T080000\r\n"
     "DUE;TZID=Europe/Paris:20240106T170000\r\n"
     "COMPLETED:20240106T100000Z\r\n"
     "PERCENT-COMPLETE:40\r\n"
     "STATUS:IN-PROCESS\r\n"
     "PRIORITY:1\r\n"
     "SUMMARY:Write it\r\n"
     "BEGIN:VALARM\r\n"
     "ACTION:AUDIO\r\n"
     "TRIGGER;RELATED=START:-P1D\r\n"
     "END:VALARM\r\n"
     "END:VTODO\r\n"
     "END:VCALENDAR\r\n",
     R"dump(rc 0 method 2
event 0
flags.status=2
flags.priority=3
flags2=64
state=131080
start=1712750400
sequence=2
lastmod=1704164645
created=1704067200
rid=1712750400
latitude=37386013
longitude=-122082932
summary=[Plan, review; and \more]
uid=[series-1@example.com]
description=[First line\r\nsecond line that is long enough to be folded, twice over ]
location=[Room "A": east]
url=[http://example.com/a?b=c;d=e]
class=[CONFIDENTIAL]
starttzid=[America/New_York]
organizer.caladdress=[mailto:boss@example.com]
organizer.sentby=[mailto:aide@example.com]
organizer.cn=[Boss]
attendee 0
  caladdress=[mailto:ann@example.com]
  cutype=[INDIVIDUAL]
  role=[REQ-PARTICIPANT]
  cn=[Ann, Bee]
  partstat=2
  partstat_text=[ACCEPTED]
  flags=1073741824
attendee 1
  caladdress=[mailto:carl@example.com]
  delegatedfrom[0]=[mailto:x@example.com]
  role=[OPT-PARTICIPANT]
  cn=[Carl]
  partstat=4
  partstat_text=[TENTATIVE]
attendee 2
  caladdress=[mailto:dora@example.com]
  partstat=3
  partstat_text=[DECLINED]
alarm 0
  trigger=1712749500
  interval=300
  action=2
  repeat=2
  description=[Soon]
alarm 1
  trigger=1712683800
  summary=[Mail]
  description=[Body]
  recipients[0]=[ann@example.com]
rdates[0]=[20240402T130000Z]
rdates[1]=[20240403T130000Z]
rdates[2]=[20240410T120000Z/20240410T130000Z]
exdates[0]=[20240317T053000Z]
rrules[0]=[FREQ=WEEKLY;COUNT=4;BYDAY=SU]
relatedto[0]=[parent@example.com]
resources[0]=[Projector]
resources[1]=[Screen]
comments[0]=[A comment]
contacts[0]=[Jim, ext. 5]
categories[0]=[WORK]
categories[1]=[Meeting]
categories[2]=[s]
categories[3]=[Plans]
attachments[0]=[http://example.com/file.pdf]
xprops[0]=[X-ALT-DESC;FMTTYPE=text/html:<b>bold</b>\, plain]
xprops[1]=[X-custom-thing:Value\; with: colon]
xprops[2]=[X-QDMB-ORIGINAL-DTSTART:20240410T120000Z]
end=1712754000
event 1
flags.status=2
flags.priority=3
flags2=64
state=131080
start=1712149200
sequence=2
lastmod=1704164645
created=1704067200
rid=1712149200
latitude=37386013
longitude=-122082932
summary=[Plan, review; and \more]
uid=[series-1@example.com]
description=[First line\r\nsecond line that is long enough to be folded, twice over ]
location=[Room "A": east]
url=[http://example.com/a?b=c;d=e]
class=[CONFIDENTIAL]
starttzid=[America/New_York]
organizer.caladdress=[mailto:boss@example.com]
organizer.sentby=[mailto:aide@example.com]
organizer.cn=[Boss]
attendee 0
  caladdress=[mailto:ann@example.com]
  cutype=[INDIVIDUAL]
  role=[REQ-PARTICIPANT]
  cn=[Ann, Bee]
  partstat=2
  partstat_text=[ACCEPTED]
  flags=1073741824
attendee 1
  caladdress=[mailto:carl@example.com]
  delegatedfrom[0]=[mailto:x@example.com]
  role=[OPT-PARTICIPANT]
  cn=[Carl]
  partstat=4
  partstat_text=[TENTATIVE]
attendee 2
  caladdress=[mailto:dora@example.com]
  partstat=3
  partstat_text=[DECLINED]
alarm 0
  trigger=1712148300
  interval=300
  action=2
  repeat=2
  description=[Soon]
alarm 1
  trigger=1712082600
  summary=[Mail]
  description=[Body]
  recipients[0]=[ann@example.com]
rdates[0]=[20240402T130000Z]
rdates[1]=[20240403T130000Z]
rdates[2]=[20240410T120000Z/20240410T130000Z]
exdates[0]=[20240317T053000Z]
rrules[0]=[FREQ=WEEKLY;COUNT=4;BYDAY=SU]
relatedto[0]=[parent@example.com]
resources[0]=[Projector]
resources[1]=[Screen]
comments[0]=[A comment]
contacts[0]=[Jim, ext. 5]
categories[0]=[WORK]
categories[1]=[Meeting]
categories[2]=[s]
categories[3]=[Plans]
attachments[0]=[http://example.com/file.pdf]
xprops[0]=[X-ALT-DESC;FMTTYPE=text/html:<b>bold</b>\, plain]
xprops[1]=[X-custom-thing:Value\; with: colon]
xprops[2]=[X-QDMB-ORIGINAL-DTSTART:20240403T130000Z]
end=1712152800
event 2
flags.status=2
flags.priority=3
flags2=64
state=131080
start=1712062800
sequence=2
lastmod=1704164645
created=1704067200
rid=1712062800
latitude=37386013
longitude=-122082932
summary=[Plan, review; and \more]
uid=[series-1@example.com]
description=[First line\r\nsecond line that is long enough to be folded, twice over ]
location=[Room "A": east]
url=[http://example.com/a?b=c;d=e]
class=[CONFIDENTIAL]
starttzid=[America/New_York]
organizer.caladdress=[mailto:boss@example.com]
organizer.sentby=[mailto:aide@example.com]
organizer.cn=[Boss]
attendee 0
  caladdress=[mailto:ann@example.com]
  cutype=[INDIVIDUAL]
  role=[REQ-PARTICIPANT]
  cn=[Ann, Bee]
  partstat=2
  partstat_text=[ACCEPTED]
  flags=1073741824
attendee 1
  caladdress=[mailto:carl@example.com]
  delegatedfrom[0]=[mailto:x@example.com]
  role=[OPT-PARTICIPANT]
  cn=[Carl]
  partstat=4
  partstat_text=[TENTATIVE]
attendee 2
  caladdress=[mailto:dora@example.com]
  partstat=3
  partstat_text=[DECLINED]
alarm 0
  trigger=1712061900
  interval=300
  action=2
  repeat=2
  description=[Soon]
alarm 1
  trigger=1711996200
  summary=[Mail]
  description=[Body]
  recipients[0]=[ann@example.com]
rdates[0]=[20240402T130000Z]
rdates[1]=[20240403T130000Z]
rdates[2]=[20240410T120000Z/20240410T130000Z]
exdates[0]=[20240317T053000Z]
rrules[0]=[FREQ=WEEKLY;COUNT=4;BYDAY=SU]
relatedto[0]=[parent@example.com]
resources[0]=[Projector]
resources[1]=[Screen]
comments[0]=[A comment]
contacts[0]=[Jim, ext. 5]
categories[0]=[WORK]
categories[1]=[Meeting]
categories[2]=[s]
categories[3]=[Plans]
attachments[0]=[http://example.com/file.pdf]
xprops[0]=[X-ALT-DESC;FMTTYPE=text/html:<b>bold</b>\, plain]
xprops[1]=[X-custom-thing:Value\; with: colon]
xprops[2]=[X-QDMB-ORIGINAL-DTSTART:20240402T130000Z]
end=1712066400
event 3
flags.status=2
flags.priority=3
flags2=64
state=131080
start=1711863000
sequence=2
lastmod=1704164645
created=1704067200
rid=1711863000
latitude=37386013
longitude=-122082932
summary=[Plan, review; and \more]
uid=[series-1@example.com]
description=[First line\r\nsecond line that is long enough to be folded, twice over ]
location=[Room "A": east]
url=[http://example.com/a?b=c;d=e]
class=[CONFIDENTIAL]
starttzid=[America/New_York]
organizer.caladdress=[mailto:boss@example.com]
organizer.sentby=[mailto:aide@example.com]
organizer.cn=[Boss]
attendee 0
  caladdress=[mailto:ann@example.com]
  cutype=[INDIVIDUAL]
  role=[REQ-PARTICIPANT]
  cn=[Ann, Bee]
  partstat=2
  partstat_text=[ACCEPTED]
  flags=1073741824
attendee 1
  caladdress=[mailto:carl@example.com]
  delegatedfrom[0]=[mailto:x@example.com]
  role=[OPT-PARTICIPANT]
  cn=[Carl]
  partstat=4
  partstat_text=[TENTATIVE]
attendee 2
  caladdress=[mailto:dora@example.com]
  partstat=3
  partstat_text=[DECLINED]
alarm 0
  trigger=1711862100
  interval=300
  action=2
  repeat=2
  description=[Soon]
alarm 1
  trigger=1711796400
  summary=[Mail]
  description=[Body]
  recipients[0]=[ann@example.com]
rdates[0]=[20240402T130000Z]
rdates[1]=[20240403T130000Z]
rdates[2]=[20240410T120000Z/20240410T130000Z]
exdates[0]=[20240317T053000Z]
rrules[0]=[FREQ=WEEKLY;COUNT=4;BYDAY=SU]
relatedto[0]=[parent@example.com]
resources[0]=[Projector]
resources[1]=[Screen]
comments[0]=[A comment]
contacts[0]=[Jim, ext. 5]
categories[0]=[WORK]
categories[1]=[Meeting]
categories[2]=[s]
categories[3]=[Plans]
attachments[0]=[http://example.com/file.pdf]
xprops[0]=[X-ALT-DESC;FMTTYPE=text/html:<b>bold</b>\, plain]
xprops[1]=[X-custom-thing:Value\; with: colon]
xprops[2]=[X-QDMB-ORIGINAL-DTSTART:20240331T053000Z]
end=1711866600
event 4
flags.status=2
flags.priority=3
flags2=64
state=131080
start=1710052200
sequence=2
lastmod=1704164645
created=1704067200
rid=1710052200
latitude=37386013
longitude=-122082932
summary=[Plan, review; and \more]
uid=[series-1@example.com]
description=[First line\r\nsecond line that is long enough to be folded, twice over ]
location=[Room "A": east]
url=[http://example.com/a?b=c;d=e]
class=[CONFIDENTIAL]
starttzid=[America/New_York]
organizer.caladdress=[mailto:boss@example.com]
organizer.sentby=[mailto:aide@example.com]
organizer.cn=[Boss]
attendee 0
  caladdress=[mailto:ann@example.com]
  cutype=[INDIVIDUAL]
  role=[REQ-PARTICIPANT]
  cn=[Ann, Bee]
  partstat=2
  partstat_text=[ACCEPTED]
  flags=1073741824
attendee 1
  caladdress=[mailto:carl@example.com]
  delegatedfrom[0]=[mailto:x@example.com]
  role=[OPT-PARTICIPANT]
  cn=[Carl]
  partstat=4
  partstat_text=[TENTATIVE]
attendee 2
  caladdress=[mailto:dora@example.com]
  partstat=3
  partstat_text=[DECLINED]
alarm 0
  trigger=1710051300
  interval=300
  action=2
  repeat=2
  description=[Soon]
alarm 1
  trigger=1709985600
  summary=[Mail]
  description=[Body]
  recipients[0]=[ann@example.com]
rdates[0]=[20240402T130000Z]
rdates[1]=[20240403T130000Z]
rdates[2]=[20240410T120000Z/20240410T130000Z]
exdates[0]=[20240317T053000Z]
rrules[0]=[FREQ=WEEKLY;COUNT=4;BYDAY=SU]
relatedto[0]=[parent@example.com]
resources[0]=[Projector]
resources[1]=[Screen]
comments[0]=[A comment]
contacts[0]=[Jim, ext. 5]
categories[0]=[WORK]
categories[1]=[Meeting]
categories[2]=[s]
categories[3]=[Plans]
attachments[0]=[http://example.com/file.pdf]
xprops[0]=[X-ALT-DESC;FMTTYPE=text/html:<b>bold</b>\, plain]
xprops[1]=[X-custom-thing:Value\; with: colon]
xprops[2]=[X-QDMB-ORIGINAL-DTSTART:20240310T063000Z]
end=1710055800
event 5
state=131076
start=1711270800
rid=1711258200
summary=[Moved]
uid=[series-1@example.com]
starttzid=[Local Zone]
rdates[0]=[20240402T130000Z]
rdates[1]=[20240403T130000Z]
rdates[2]=[20240410T120000Z/20240410T130000Z]
exdates[0]=[20240317T053000Z]
rrules[0]=[FREQ=WEEKLY;COUNT=4;BYDAY=SU]
xprops[0]=[X-QDMB-ORIGINAL-DTSTART:20240324T053000Z]
end=1711273500
event 6
flags.startdate=1
flags2=128
state=131076
start=1961643600
rid=1961643600
summary=[Leap day]
uid=[allday@example.com]
rrules[0]=[FREQ=YEARLY;UNTIL=20320301]
xprops[0]=[X-QDMB-ORIGINAL-DTSTART:20320229T050000Z]
end=1961730000
event 7
flags.startdate=1
flags2=128
state=131076
start=1835413200
rid=1835413200
summary=[Leap day]
uid=[allday@example.com]
rrules[0]=[FREQ=YEARLY;UNTIL=20320301]
xprops[0]=[X-QDMB-ORIGINAL-DTSTART:20280229T050000Z]
end=1835499600
event 8
flags.startdate=1
flags2=128
state=131076
start=1709182800
rid=1709182800
summary=[Leap day]
uid=[allday@example.com]
rrules[0]=[FREQ=YEARLY;UNTIL=20320301]
xprops[0]=[X-QDMB-ORIGINAL-DTSTART:20240229T050000Z]
end=1709269200
event 9
state=131076
start=1698715800
rid=1698715800
summary=[Autumn change]
uid=[paris@example.com]
starttzid=[Europe/Paris]
rrules[0]=[FREQ=DAILY;INTERVAL=2;UNTIL=20231104T000000Z]
exrules[0]=[FREQ=DAILY;INTERVAL=4]
xprops[0]=[X-QDMB-ORIGINAL-DTSTART:20231031T013000Z]
end=1698724800
todo 0
flags.status=5
flags.priority=1
type=1
state=131076
start=1704459600
summary=[Write it]
uid=[todo@example.com]
alarm 0
  trigger=1704492000
  action=1
xprops[0]=[X-QDMB-ORIGINAL-DTSTART:20240105T130000Z]
due=1704578400
completed=1704535200
percent=40
)dump"},
    {"LF only", "BEGIN:VCALENDAR\n"
     "VERSION:2.0\n"
     "PRODID:-//tests//EN\n"
     "BEGIN:VEVENT\n"
     "UID:lf@example.com\n"
     "DTSTART:20240601T100000Z\n"
     "DTEND:20240601T110000Z\n"
     "summary:lower case name\\Nnext\n"
     "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:one=\n"
     "two\n"
     "LOCATION:tab\n"
     "\tfolded\n"
     "ATTENDEE;CN=\"semi;colon:quote\";PARTSTAT=NEEDS-ACTION:MAILTO:Eve@Example.com\n"
     "ATTENDEE:someone\n"
     "X-EMPTY:\n"
     "X-PARAM;X-P=\"q\";Y=1:v\n"
     "RRULE:FREQ=MONTHLY;BYMONTHDAY=31;COUNT=3\n"
     "EXDATE:20240731T100000Z\n"
     "END:VEVENT\n"
     "END:VCALENDAR\n",
     R"dump(rc 0 method 1
event 0
state=65540
start=1725098400
rid=1725098400
summary=[lower case name\r\nnext]
uid=[lf@example.com]
description=[one=\r\ntwo]
location=[tab]
attendee 0
  caladdress=[MAILTO:Eve@Example.com]
  cn=[semi]
  partstat=1
  partstat_text=[NEEDS-ACTION]
exdates[0]=[20240731T100000Z]
rrules[0]=[FREQ=MONTHLY;BYMONTHDAY=31;COUNT=3]
xprops[0]=[X-EMPTY:]
xprops[1]=[X-PARAM;X-P="q";Y=1:v]
xprops[2]=[X-QDMB-ORIGINAL-DTSTART:20240831T100000Z]
end=1725102000
event 1
state=65540
start=1717236000
rid=1717236000
summary=[lower case name\r\nnext]
uid=[lf@example.com]
description=[one=\r\ntwo]
location=[tab]
attendee 0
  caladdress=[MAILTO:Eve@Example.com]
  cn=[semi]
  partstat=1
  partstat_text=[NEEDS-ACTION]
exdates[0]=[20240731T100000Z]
rrules[0]=[FREQ=MONTHLY;BYMONTHDAY=31;COUNT=3]
xprops[0]=[X-EMPTY:]
xprops[1]=[X-PARAM;X-P="q";Y=1:v]
xprops[2]=[X-QDMB-ORIGINAL-DTSTART:20240601T100000Z]
end=1717239600
)dump"},
};

// The second calendar writes "summary" in lower case and still fills the field, although
// calparser_getPropType gives 0 for that spelling, so this test covers behaviour that the lookups
// alone do not show.
TEST(ParsedRecords, EveryFieldAsKnown) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new result for each case, so no records carry over from the calendar before.
    Parsed p;
    Parse(c.text, &p);
    // The left side is a std::string, so this compares characters and not pointers. A field that
    // is newly filled fails the test just as a wrong or lost one does.
    EXPECT_EQ(DumpOf(p), c.expected);
  }
}

}  // namespace
