// The calendar tools tkintake, tkdump, tkitems, tksave, tkrestock, tkexpunge and tksweep on
// temporary instances with the real store, the real translators and a private
// slapd: what they print, their exit statuses and what the store holds afterwards
// (read back through the tools themselves, through libical and the probe calprobe).
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using ovktest::Slapd;

// One finished run of a tool. The code starts outside the range 0 to 255 of an exit status, so a
// ToolRun that was not filled in matches neither the 0 nor the 255 the tests expect.
struct ToolRun {
  int code = -1000;
  std::string out;
  std::string err;
};

// Plain, case-sensitive substring search. It serves where the rest of an output is not fixed by
// the test; an empty part is found in any text, so a caller must pass the words it wants to see.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A series with an attendee and an alarm, one of its occurrences moved (another time, a
// declining attendee, an alarm of its own), a single event and a task.
constexpr const char* kCalendarText =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//orvalen//tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20260101T000000Z\r\n"
    "DTSTART:20260105T090000Z\r\nDTEND:20260105T100000Z\r\nSUMMARY:Weekly review\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=4\r\nORGANIZER:mailto:alice@orvalen.test\r\n"
    "ATTENDEE;PARTSTAT=ACCEPTED;ROLE=REQ-PARTICIPANT:mailto:bob@orvalen.test\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20260101T000000Z\r\n"
    "RECURRENCE-ID:20260112T090000Z\r\n"
    "DTSTART:20260112T140000Z\r\nDTEND:20260112T150000Z\r\nSUMMARY:Weekly review, moved\r\n"
    "ORGANIZER:mailto:alice@orvalen.test\r\n"
    "ATTENDEE;PARTSTAT=DECLINED;ROLE=REQ-PARTICIPANT:mailto:bob@orvalen.test\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:single-1\r\nDTSTAMP:20260101T000000Z\r\n"
    "DTSTART:20260301T080000Z\r\nDTEND:20260301T083000Z\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\n"
    "BEGIN:VTODO\r\nUID:task-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260105T090000Z\r\n"
    "DUE:20260106T090000Z\r\nSUMMARY:Write the minutes\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

// A calendar with one event whose summary repeats its uid. The end is made from the first nine
// characters of start, the date and its T: "20260401T080000Z" gives "20260401T235900Z". So start
// must be in the basic form with a full date and lie before 23:59 UTC, and uid goes in unescaped.
std::string Event(const std::string& uid, const std::string& start) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//orvalen//tests//EN\r\n"
         "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + start +
         "\r\nDTEND:" + start.substr(0, 9) + "235900Z\r\nSUMMARY:" + uid +
         "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// What identifies a component and what a round trip must keep, one text per component
// keyed by kind, uid and recurrence id (none for a series' master).
std::map<std::string, std::string> Components(const std::string& text) {
  // A map, so two exports that list the same components in another order compare equal. A text
  // that does not parse gives an empty map, which then fails the caller's comparison instead of
  // crashing the test.
  std::map<std::string, std::string> out;
  // The parsed tree belongs to this function and is freed at its end. All that is returned has
  // been copied into std::string by then.
  icalcomponent* root = icalparser_parse_string(text.c_str());
  if (root == nullptr) return out;
  // Other kinds directly under the calendar, a VTIMEZONE for instance, are passed over, so zone
  // definitions may differ between two texts without showing in the result.
  for (icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
    // libical keeps the position of this walk inside the component being walked. The walk over
    // alarms below uses c and not root, so the two do not disturb each other.
    for (icalcomponent* c = icalcomponent_get_first_component(root, kind); c != nullptr;
         c = icalcomponent_get_next_component(root, kind)) {
      const char* uid = icalcomponent_get_uid(c);
      // A master has no RECURRENCE-ID and gets the null time, so its key ends in a blank: "event
      // series-1 " for the master, "event series-1 20260112T090000Z" for the moved occurrence.
      // Tests that look a key up must write that trailing blank.
      struct icaltimetype rid = icalcomponent_get_recurrenceid(c);
      std::string key = std::string(kind == ICAL_VEVENT_COMPONENT ? "event " : "todo ") +
                        (uid != nullptr ? uid : "") + " " +
                        (icaltime_is_null_time(rid) ? "" : icaltime_as_ical_string(rid));
      std::string value;
      const char* summary = icalcomponent_get_summary(c);
      value += std::string("summary=") + (summary != nullptr ? summary : "");
      value += std::string(" start=") + icaltime_as_ical_string(icalcomponent_get_dtstart(c));
      // The rule is parsed and written again by libical, so two texts that order the parts of a
      // rule differently give the same value. A component without a rule adds nothing here.
      if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
        struct icalrecurrencetype rule = icalproperty_get_rrule(p);
        value += std::string(" rrule=") + icalrecurrencetype_as_string(&rule);
      }
      if (kind == ICAL_VTODO_COMPONENT)
        value += std::string(" due=") + icaltime_as_ical_string(icalcomponent_get_due(c));
      // Collected in a sorted set first, so the order in which an export lists the attendees does
      // not matter.
      std::set<std::string> attendees;
      for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY);
           p != nullptr; p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
        const char* who = icalproperty_get_attendee(p);
        std::string a = who != nullptr ? who : "";
        // Lower case for the address only: the participation status is appended afterwards and
        // keeps its capitals, as in ";ACCEPTED".
        for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<char>(tolower(a[i]));
        // The status belongs to the identity of the attendee here, so a round trip that loses or
        // changes an answer is seen. Without the parameter the address stands alone.
        if (const char* partstat = icalproperty_get_parameter_as_string(p, "PARTSTAT"))
          a += std::string(";") + partstat;
        attendees.insert(a);
      }
      for (const std::string& a : attendees) value += " attendee=" + a;
      // Alarms are appended in the order of the text, unlike the attendees, so their order counts
      // in a comparison.
      for (icalcomponent* alarm = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT);
           alarm != nullptr; alarm = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT)) {
        // The moment the alarm rings, whether the trigger is relative or absolute.
        if (icalproperty* t = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
          struct icaltriggertype trigger = icalproperty_get_trigger(t);
          // A relative trigger leaves trigger.time null and is counted from the component's start.
          // With a start of 20260105T090000Z and -PT15M the value is 20260105T084500Z, the same as
          // for an absolute trigger at that moment, so an export may use either form.
          struct icaltimetype at = icaltime_is_null_time(trigger.time)
                                       ? icaltime_add(icalcomponent_get_dtstart(c), trigger.duration)
                                       : trigger.time;
          value += std::string(" alarm=") + icaltime_as_ical_string(at);
        }
      }
      // A second component of the same kind, uid and recurrence id overwrites the first. Tests
      // that care about duplicates must count in the text itself.
      out[key] = value;
    }
  }
  icalcomponent_free(root);
  return out;
}

// kCalendarText as an export writes it: the series' master and the occurrence that was
// moved; the unmoved ones are the master's to give.
std::map<std::string, std::string> Exported() { return Components(kCalendarText); }

// <prefix>/lib holds the tools, calprobe, config/ovk.conf, plugins/ (store and
// translators), db/ and logs/, owned by the unprivileged test user when the test runs
// as root.
class Instance {
 public:
  // Builds a complete installation in a fresh temporary directory. The text in extra goes to the
  // end of ovk.conf unchanged, and tests that change a setting later rely on finding exactly that
  // text there. Instances given the same slapd share its directory entries but have stores of
  // their own.
  Instance(const Slapd& slapd, const std::string& tag, const std::string& extra = "")
      : dir_(tag), lib_(std::filesystem::canonical(dir_.path()).string() + "/lib") {
    // The empty name comes first because it makes lib/ itself, and mkdir makes one level at a
    // time: the four directories after it need their parent.
    for (const char* d : {"", "/config", "/plugins", "/db", "/logs"})
      mkdir((lib_ + d).c_str(), 0755);
    // The tools go directly into lib/ because Tool() starts them as ./name from there, and the
    // plugins into the directory that local.plugindir.path names below. Mode 0755 lets the
    // unprivileged user run them.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {OVK_TKINTAKE, "tkintake"},
             {OVK_TKDUMP, "tkdump"},
             {OVK_TKITEMS, "tkitems"},
             {OVK_TKSAVE, "tksave"},
             {OVK_TKRESTOCK, "tkrestock"},
             {OVK_TKEXPUNGE, "tkexpunge"},
             {OVK_TKSWEEP, "tksweep"},
             {OVK_CALPROBE, "calprobe"},
             {OVK_ZRLEDGER, "plugins/zrledger.so"},
             {OVK_ZRICALTEXT, "plugins/zricaltext.so"},
             {OVK_ZRMARKUP, "plugins/zrmarkup.so"}})
      ovktest::WriteFile(lib_ + "/" + to, ovktest::ReadFile(from), 0755);
    // Each path in the configuration is absolute and lies inside this instance, so instances of
    // one test do not touch each other's store or logs. The tools find the directory server
    // through the port of the slapd passed in.
    ovktest::WriteFile(lib_ + "/config/ovk.conf",
                       "local.instancedir = \"" + lib_ + "\"\n" +
                           "local.plugindir.path = \"" + lib_ + "/plugins\"\n" +
                           "logfile.logdir = \"" + lib_ + "/logs\"\n" +
                           "caldb.berkeleydb.homedir.path = \"" + lib_ + "/db\"\n" +
                           "local.hostname = \"cal.orvalen.test\"\n"
                           "local.ugldaphost = \"127.0.0.1\"\n"
                           "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n" +
                           "local.ugldapbasedn = \"o=orvalen\"\n"
                           "local.ugldapbinddn = \"" + Slapd::kRootDn + "\"\n" +
                           "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n" +
                           "local.enduseradmindn = \"" + Slapd::kRootDn + "\"\n" +
                           "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n" + extra,
                       0644);
    // Only root can give files away. The ids must be known before Own() uses them, and have_user_
    // records whether the user was found, which usable() reports to the test.
    if (geteuid() == 0) {
      have_user_ = ovktest::ServiceUser(&uid_, &gid_);
      Own();
    }
  }

  // Gives the files of the instance to the test user (after the test wrote some).
  void Own() {
    // Covers the whole temporary directory, also what lies beside lib/. Anything a test has given
    // to root is handed back by this call, so such ownership must be set up after the last Put()
    // or Own(). For a test that does not run as root it does nothing.
    if (geteuid() == 0)
      ovktest::RunShell("chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " " +
                        dir_.path());
  }

  // Writes a file beside lib/ for the tools to read.
  std::string Put(const std::string& name, const std::string& text) {
    // The returned path keeps its "/../" form. The tools repeat a path as it was typed, so
    // expected messages are built from this very string and not from a shortened one.
    std::string path = lib_ + "/../" + name;
    ovktest::WriteFile(path, text, 0644);
    Own();
    return path;
  }

  // Runs a program of the instance from its directory, with input on standard input.
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    // Gives each run files of its own. The counter is shared by all instances and is atomic
    // because one test runs a tool from a second thread while the first is running another.
    static std::atomic<int> runs{0};
    const std::string n = std::to_string(runs++);
    std::string in = lib_ + "/../in" + n, out = lib_ + "/../out" + n, err = lib_ + "/../err" + n;
    // Written even when input is empty: the tool then reads end of file at a question instead of
    // waiting on the terminal of whoever runs the tests.
    ovktest::WriteFile(in, input, 0644);
    ToolRun r;
    // The command passes through a shell and args begins with the program's name. A caller
    // therefore quotes paths and ids that need it, and relative paths are taken from lib/, so
    // "../backup" means the same place as path("backup"). The subshell keeps the change of
    // directory to this one command.
    r.code = ovktest::RunShell("(cd '" + lib_ + "' && ./" + args + " < '" + in + "' > '" + out +
                               "' 2> '" + err + "')");
    r.out = ovktest::ReadFile(out);
    r.err = ovktest::ReadFile(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
  }

  // The calendar exported by tkdump into an iCalendar text.
  // The file tkdump writes of a calendar; its format follows the extension.
  std::string Export(const std::string& calid, const std::string& extension = "ics") {
    std::string file = lib_ + "/../" + calid + ".export." + extension;
    // Removed beforehand, so that what is read below was written by this run and not left by an
    // earlier one. The calendar id goes into the command unquoted and must hold no character
    // special to the shell.
    unlink(file.c_str());
    ToolRun r = Tool("tkdump -q -c " + calid + " calendar '" + file + "'");
    // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. After a
    // failed export the caller's own comparison goes on with whatever text was read.
    EXPECT_EQ(r.code, 0) << r.err;
    std::string text = ovktest::ReadFile(file);
    unlink(file.c_str());
    return text;
  }

  const std::string& lib() const { return lib_; }
  // Only names a place beside lib/; nothing is created there.
  std::string path(const std::string& name) const { return lib_ + "/../" + name; }
  // A test started as root needs the unprivileged user to hand the instance to. Any other user
  // runs the tools as himself, and then the instance is usable as built.
  bool usable() const { return have_user_ || geteuid() != 0; }

 private:
  // Must stay declared before lib_: members are initialized in the order of their declaration, and
  // lib_ is made from the path of this directory, which std::filesystem::canonical requires to
  // exist.
  ovktest::TempDir dir_;
  std::string lib_;
  // True only when the test runs as root and the unprivileged user was found; uid_ and gid_ have a
  // meaning only then.
  bool have_user_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// googletest builds a new fixture object for every test, so each test has a directory server of
// its own and an entry changed in one is not seen by the next. A server that did not start fails
// SetUp fatally, and the test's body is not run.
class CalendarToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(slapd_.ok()) << slapd_.error(); }
  Slapd slapd_{true};
};

// Takes one calendar through import and export several times, in both formats, and expects the
// same components after each pass. A loss that shows only on the second pass is caught by feeding
// an export back in twice.
TEST_F(CalendarToolsTest, ExportImportedAgainGivesTheSameCalendar) {
  Instance inst(slapd_, "calexport");
  ASSERT_TRUE(inst.usable());
  const std::map<std::string, std::string> given = Components(kCalendarText);
  // Four keys: the master of series-1, its moved occurrence, single-1 and task-1. Checked first,
  // because an unparsable constant would give empty maps that compare equal to each other.
  ASSERT_EQ(given.size(), 4u);
  const std::map<std::string, std::string> exported = Exported();
  ASSERT_EQ(exported.size(), 4u);
  std::string source = inst.Put("calA.ics", kCalendarText);

  ToolRun r = inst.Tool("tkintake -c calA calendar '" + source + "'");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Calendar calA has been imported from " + source + "\n")) << r.out;

  // The master with the rules and the moved occurrence as it was given.
  std::string first = inst.Export("calA");
  EXPECT_EQ(Components(first), exported) << first;

  // Through the XML form, the file's extension in capitals.
  std::string xml = inst.path("calA.XML");
  // Without -q, since the two progress lines are checked below. The format is chosen by the
  // extension whatever its case, and the messages repeat the name as it was typed.
  r = inst.Tool("tkdump -c calA calendar '" + xml + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Calendar calA: exporting to " + xml + "\nCalendar calA has been exported to " +
                       xml + "\n");
  EXPECT_TRUE(Has(ovktest::ReadFile(xml), "<?xml")) << ovktest::ReadFile(xml);
  r = inst.Tool("tkintake -q -c calB calendar '" + xml + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Components(inst.Export("calB")), exported);

  // Through the exported iCalendar file, twice: the occurrences stay those of the series.
  std::string again = inst.Put("again", first);
  // This file's name has no extension, and its content is read as iCalendar text all the same.
  r = inst.Tool("tkintake -q -c calC calendar '" + again + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string second = inst.Export("calC");
  EXPECT_EQ(Components(second), exported) << second;
  r = inst.Tool("tkintake -q -c calD calendar '" + inst.Put("again2", second) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Components(inst.Export("calD")), exported);
  r = inst.Tool("tkitems list calD");
  // The listing counts occurrences where Components() counts components: four of the weekly
  // series, the moved one among them, and the single event make 5. Had the moved occurrence been
  // stored beside the one it replaces, the count would be 6.
  EXPECT_EQ(r.out, "calD: owner= status=enabled\n number of events=5\n number of tasks=1\n");

  // An import into an existing calendar keeps what it holds.
  std::string extra = inst.Put("extra.ics", Event("extra-1", "20260401T080000Z"));
  // Unlike a restore, an import adds to the calendar, so the four components stay and the fifth
  // joins them.
  r = inst.Tool("tkintake -q -c calC calendar '" + extra + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> both = Components(inst.Export("calC"));
  EXPECT_EQ(both.size(), exported.size() + 1);
  EXPECT_EQ(both.count("event extra-1 "), 1u);
}

// A deleted occurrence must travel as an exception date of the master. Otherwise the next import
// would work out the series from its rule and bring the occurrence back.
TEST_F(CalendarToolsTest, AnOccurrenceDeletedFromASeriesStaysDeletedThroughExportAndImport) {
  Instance inst(slapd_, "calgap");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // The window of one day holds one occurrence. The series falls on the 5th, 12th, 19th and 26th
  // of January, so only the third goes.
  r = inst.Tool("tkitems -q -t event -s 20260119T000000Z -e 20260120T000000Z delete calA");
  ASSERT_EQ(r.code, 0) << r.err;
  // What the deletion changed in the calendar's record was written before the store closed.
  const std::string log = ovktest::ReadFile(inst.lib() + "/logs/admin.log");
  EXPECT_FALSE(Has(log, "Error")) << log;
  // The components expected are the same as before the deletion, because Components() does not
  // record exception dates. That is why the EXDATE line is looked for separately and the
  // occurrences are counted at the end.
  std::map<std::string, std::string> want = Exported();

  std::string first = inst.Export("calA");
  EXPECT_EQ(Components(first), want) << first;
  EXPECT_TRUE(Has(first, "EXDATE:20260119T090000Z")) << first;
  r = inst.Tool("tkintake -q -c calB calendar '" + inst.Put("b.ics", first) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string second = inst.Export("calB");
  EXPECT_EQ(Components(second), want) << second;
  r = inst.Tool("tkitems list calB");
  // Three occurrences left of the series and the single event make 4. A count of 5 would mean that
  // the import had filled the gap again.
  EXPECT_EQ(r.out, "calB: owner= status=enabled\n number of events=4\n number of tasks=1\n");
}

// Two series in a zone, each with a moved occurrence, one with an occurrence deleted,
// single events in and without the zone, and tasks, one of them repeating.
std::string PartsCalendarText() {
  // A mixture made to be split: 11 events, counting two masters and two moved occurrences, and 8
  // tasks, 19 components in all. With parts or batches of two, the boundaries fall among series,
  // single events and tasks.
  std::string text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//orvalen//tests//EN\r\n"
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\n"
      "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
      "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20260101T000000Z\r\n"
      "DTSTART;TZID=Europe/Paris:20260105T090000\r\nDTEND;TZID=Europe/Paris:20260105T100000\r\n"
      "SUMMARY:Weekly\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20260101T000000Z\r\n"
      "RECURRENCE-ID;TZID=Europe/Paris:20260112T090000\r\n"
      "DTSTART;TZID=Europe/Paris:20260112T150000\r\nDTEND;TZID=Europe/Paris:20260112T160000\r\n"
      "SUMMARY:Weekly, moved\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:daily\r\nDTSTAMP:20260101T000000Z\r\n"
      "DTSTART:20260201T070000Z\r\nDTEND:20260201T071500Z\r\nSUMMARY:Daily\r\n"
      "RRULE:FREQ=DAILY;COUNT=5\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:daily\r\nDTSTAMP:20260101T000000Z\r\n"
      "RECURRENCE-ID:20260203T070000Z\r\nDTSTART:20260203T080000Z\r\n"
      "DTEND:20260203T081500Z\r\nSUMMARY:Daily, later\r\nEND:VEVENT\r\n"
      "BEGIN:VTODO\r\nUID:task-weekly\r\nDTSTAMP:20260101T000000Z\r\n"
      "DTSTART:20260105T090000Z\r\nDUE:20260105T170000Z\r\nSUMMARY:Report\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VTODO\r\n";
  // The number is pasted in as the last digit of a day, so the loop must stay within 1 to 9.
  // Events 2, 4 and 6 are given in the Paris zone, the odd ones in UTC.
  for (int i = 1; i <= 7; i++) {
    const std::string n = std::to_string(i);
    text += "BEGIN:VEVENT\r\nUID:single-" + n + "\r\nDTSTAMP:20260101T000000Z\r\n" +
            (i % 2 == 0 ? "DTSTART;TZID=Europe/Paris:2026030" + n + "T100000\r\n"
                        : "DTSTART:2026030" + n + "T100000Z\r\n") +
            "SUMMARY:Single " + n + "\r\nEND:VEVENT\r\n";
    // A task follows each single event, so the two kinds alternate in the file. These tasks have a
    // due time and no start.
    text += "BEGIN:VTODO\r\nUID:task-" + n + "\r\nDTSTAMP:20260101T000000Z\r\nDUE:2026040" + n +
            "T120000Z\r\nSUMMARY:Task " + n + "\r\nEND:VTODO\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

// The DTSTAMP values of an export: one for all its components.
std::set<std::string> Stamps(std::string* text) {
  // Does two things at once: it collects the distinct stamps and overwrites each in the caller's
  // text with "-". Afterwards two exports written in different seconds can be compared byte for
  // byte, and a set of size one says that all components carry the same stamp.
  std::set<std::string> out;
  for (size_t at = text->find("\r\nDTSTAMP:"); at != std::string::npos;
       at = text->find("\r\nDTSTAMP:", at + 1)) {
    // 10 is the length of "\r\nDTSTAMP:". The line break in the search text keeps it to the
    // beginning of a content line.
    const size_t value = at + 10;
    const size_t end = text->find("\r\n", value);
    // Read before the replacement below, which shortens the text and makes end useless. The search
    // then goes on from just behind the match.
    out.insert(text->substr(value, end - value));
    text->replace(value, end - value, "-");
  }
  return out;
}

// An XML export with each component's DTSTAMP (the time of its writing) left out.
std::string WithoutStamps(std::string text) {
  // The tags stay and only their content goes: "<DTSTAMP>20260101T000000Z</DTSTAMP>" becomes
  // "<DTSTAMP></DTSTAMP>". 9 is the length of the opening tag. A component that lost its stamp
  // altogether would still show as a difference.
  for (size_t at = text.find("<DTSTAMP>"); at != std::string::npos;
       at = text.find("<DTSTAMP>", at + 1))
    text.erase(at + 9, text.find("</DTSTAMP>", at) - at - 9);
  return text;
}

// Exports the same store twice, under two values of calstore.export.partsize, and compares the
// texts. Nothing is written to the store in between, so a difference can come only from the way
// the export was put together.
TEST_F(CalendarToolsTest, ExportInPartsWritesWhatAWholeExportWrites) {
  // Kept in a variable because the same text is used twice: to write the setting into ovk.conf and
  // to find it there again for the change.
  const std::string whole = "calstore.export.partsize = \"0\"\n";
  Instance inst(slapd_, "calparts", whole);
  ASSERT_TRUE(inst.usable());
  ToolRun r =
      inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", PartsCalendarText()) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Removes the fourth weekly occurrence. It starts at 09:00 in Paris, which is 08:00 UTC in
  // January, hence the exception date 20260126T080000Z expected below.
  r = inst.Tool("tkitems -q -t event -s 20260126T000000Z -e 20260127T000000Z delete calA");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string at_once = inst.Export("calA");
  // These checks come first so that the comparison means something: the whole export must hold the
  // exception date, a moved occurrence and a repeating task before it can serve as the model.
  ASSERT_TRUE(Has(at_once, "EXDATE:20260126T080000Z")) << at_once;
  ASSERT_TRUE(Has(at_once, "RECURRENCE-ID:20260203T070000Z")) << at_once;
  ASSERT_TRUE(Has(at_once, "UID:task-weekly")) << at_once;
  EXPECT_EQ(Stamps(&at_once).size(), 1u);
  const std::string xml_at_once = WithoutStamps(inst.Export("calA", "xml"));
  ASSERT_TRUE(Has(xml_at_once, "<X-QDMB-CALPROPS-NAME>")) << xml_at_once;
  ASSERT_TRUE(Has(xml_at_once, "<RECURID>20260203T070000Z</RECURID>")) << xml_at_once;

  // Parts of two components: the series, single events and tasks fall in many parts.
  const std::string conf = inst.lib() + "/config/ovk.conf";
  std::string settings = ovktest::ReadFile(conf);
  // The setting must stand in the file exactly as it was passed to the constructor; if find
  // failed, replace would throw. Each run of a tool is a new process, so the next export works
  // with the new value.
  settings.replace(settings.find(whole), whole.size(), "calstore.export.partsize = \"2\"\n");
  ovktest::WriteFile(conf, settings, 0644);
  inst.Own();
  std::string in_parts = inst.Export("calA");
  // One stamp for the whole export and not one for each part. Stamps() must run before the
  // comparison below, since it also blanks the stamps.
  EXPECT_EQ(Stamps(&in_parts).size(), 1u) << in_parts;
  // Byte for byte, so the order of the components, their line folding and the head and end of the
  // calendar count as well, which Components() would not show.
  EXPECT_EQ(in_parts, at_once);
  EXPECT_EQ(WithoutStamps(inst.Export("calA", "xml")), xml_at_once);
}

TEST_F(CalendarToolsTest, TimesWithoutZoneImportAsUtc) {
  Instance inst(slapd_, "calfloat");
  ASSERT_TRUE(inst.usable());
  std::string floating = Event("float-1", "20260105T090000Z");
  // 24 is the length of "DTSTART:20260105T090000Z"; the replacement differs only in the missing Z.
  // The end of the event keeps its Z.
  floating.replace(floating.find("DTSTART:20260105T090000Z"), 24, "DTSTART:20260105T090000");
  ToolRun r = inst.Tool("tkintake -q -c calF calendar '" + inst.Put("f.ics", floating) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> got = Components(inst.Export("calF"));
  ASSERT_EQ(got.count("event float-1 "), 1u);
  // libical writes the Z only for a time in UTC, so its presence shows that the zoneless 09:00 was
  // stored as 09:00 UTC and not shifted by a local zone. The event has no rule, attendee or alarm,
  // so the value ends there.
  EXPECT_EQ(got["event float-1 "], "summary=float-1 start=20260105T090000Z");
}

// Each row expects status 255 and the complete text on standard error. Errors in the arguments end
// with their own message, while failures met in the work are followed by "Import failed" or
// "Export failed".
TEST_F(CalendarToolsTest, ImportAndExportRefusals) {
  Instance inst(slapd_, "calrefuse");
  ASSERT_TRUE(inst.usable());
  mkdir(inst.path("adir").c_str(), 0755);
  inst.Own();
  struct Row {
    const char* name;
    std::string args;
    std::string err;
  };
  const Row rows[] = {
      {"no calendar id", "tkintake calendar x.ics", "A calid must be specified\n"},
      {"no source", "tkintake -c calA calendar", "A source file must be specified\n"},
      {"no target", "tkdump -c calA calendar", "A target file must be specified\n"},
      {"a directory", "tkintake -c calD calendar '" + inst.path("adir") + "'",
       inst.path("adir") + " is not a file\nImport failed\n"},
      {"a missing file", "tkintake -c calE calendar '" + inst.path("nofile.ics") + "'",
       inst.path("nofile.ics") + " does not exist or cannot be accessed\nImport failed\n"},
      {"a missing calendar", "tkdump -c nosuch calendar '" + inst.path("nosuch.ics") + "'",
       "Unable to access calendar nosuch\nExport failed\n"},
      // An option given last without its value names what is missing.
      {"-c last of the import", "tkintake calendar x.ics -c", "A calid must be specified\n"},
      {"-c last of the export", "tkdump calendar x.ics -c", "A calid must be specified\n"},
      {"-e last of the purge", "tkexpunge -s 0 -e", "A time must be specified\n"},
      {"-t last of the component tool", "tkitems list calA -t", "A type must be specified\n"},
      {"-a last of the backup", "tksave defcal x -a", "A userid must be specified\n"},
      {"an invalid calendar id", "tkintake -c 'cal F' calendar '" + inst.path("nofile.ics") + "'",
       "cal F contains invalid characters for a calid\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun r = inst.Tool(row.args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, row.err);
  }
  // The export that found no calendar must leave no empty target file behind.
  EXPECT_FALSE(ovktest::FileExists(inst.path("nosuch.ics")));
  // calprobe answers "none" for a calendar that does not exist. The id is checked before a
  // calendar is made, unlike the source file, whose absence is noticed later.
  EXPECT_EQ(inst.Tool("calprobe 'cal F'").out, "cal F none\n") << "no calendar made under an invalid id";
  // The rows with the directory and the missing file used these two ids. The probe answers in the
  // order of its arguments.
  ToolRun probe = inst.Tool("calprobe calE calD");
  EXPECT_EQ(probe.out, "calE owner= name= disabled=0 resource=0\ncalD owner= name= disabled=0 resource=0\n")
      << "the calendar prepared for the import stays, empty";
}

TEST_F(CalendarToolsTest, ComponentToolListsAndDeletesARange) {
  Instance inst(slapd_, "calitems");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;

  r = inst.Tool("tkitems list calA");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "calA: owner= status=enabled\n number of events=5\n number of tasks=1\n");

  r = inst.Tool("tkitems -v -t task list calA");
  EXPECT_EQ(r.code, 0) << r.err;
  // The access rules belong to the -v form of the listing; their value is left open here.
  EXPECT_TRUE(Has(r.out, "\n aces=\"\"\n") || Has(r.out, "\n aces=")) << r.out;
  EXPECT_TRUE(Has(r.out, " number of tasks=1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Write the minutes")) << r.out;
  EXPECT_FALSE(Has(r.out, "Weekly review")) << "only tasks: " << r.out;

  // The range holds the moved occurrence of the 12th and those of the 19th and 26th of January.
  // The first of the series lies before it and the single event of March after it.
  r = inst.Tool("tkitems -s 20260110T000000Z -e 20260201T000000Z list calA");
  EXPECT_TRUE(Has(r.out, " number of events=3\n")) << r.out;

  r = inst.Tool("tkitems list nosuch");
  EXPECT_EQ(r.code, 255) << "a calendar that cannot be listed fails the run";
  EXPECT_EQ(r.err, "Unable to access calendar nosuch\n");

  // Without -q the tool asks first. Any answer but consent ends the run with 255, and the question
  // goes to standard output with no line break, so it is all there is in out.
  r = inst.Tool("tkitems delete calA", "n\n");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "Do you really want to delete these components? (y/n) ");
  EXPECT_EQ(r.err, "Component delete aborted\n");

  // With -e 0 the range reaches the single event of March, the one event deleted. The series ended
  // in January, before the range begins, and the task is left out by -t event.
  r = inst.Tool("tkitems -t event -s 20260201T000000Z -e 0 delete calA", "Y\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Deleted 1 events from calA\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "tasks")) << r.out;
  std::map<std::string, std::string> left = Components(inst.Export("calA"));
  EXPECT_EQ(left.count("event single-1 "), 0u);
  EXPECT_EQ(left.count("todo task-1 "), 1u);
  // Only the single event is gone: 4 components less 1.
  EXPECT_EQ(left.size(), Exported().size() - 1);

  r = inst.Tool("tkitems -q -t task delete calA");
  EXPECT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkitems list calA");
  EXPECT_TRUE(Has(r.out, " number of tasks=0\n")) << r.out;
  // The four occurrences of the series. The single event went in the step before, and deleting the
  // tasks must not touch events.
  EXPECT_TRUE(Has(r.out, " number of events=4\n")) << r.out;

  struct Row {
    const char* name;
    const char* args;
    const char* err;
  };
  const Row rows[] = {
      {"bad time", "tkitems -s 2026 list calA", "Invalid time format\n"},
      {"bad type", "tkitems -t journal list calA", "Invalid type journal, please specify event or task\n"},
      {"no calendar", "tkitems list", "A calid must be specified\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun bad = inst.Tool(row.args);
    EXPECT_EQ(bad.code, 255);
    EXPECT_EQ(bad.err, row.err);
  }
}

// Deleted components leave entries in a delete log, which tkexpunge clears for a range of time.
// The purge here follows the deletion at once, so the entries can be of the very second in which
// the tool runs and must still fall in the range.
TEST_F(CalendarToolsTest, PurgeUpToNowEmptiesTheDeleteLogAlsoOfTheCurrentSecond) {
  Instance inst(slapd_, "calpurge");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // With neither a type nor a range all components are deleted, which gives the log something to
  // purge.
  r = inst.Tool("tkitems -q delete calA");
  ASSERT_EQ(r.code, 0) << r.err;

  // A range that holds no entry is no error: the run still ends with 0 and "Purge success". The
  // whole output is compared, blank lines included.
  r = inst.Tool("tkexpunge -v -s 20000101T000000Z -e 20000102T000000Z");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\nPurging deletelog entries.....\n\nNo entries to purge\n\nPurge success\n\n");
  r = inst.Tool("tkexpunge -v -s 0 -e 0");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, " entries purged in ")) << r.out;
  EXPECT_TRUE(Has(r.out, "\nPurge success\n\n")) << r.out;
  // The second run over the same range proves what the first one did: had an entry of the current
  // second been left, it would be purged and counted here.
  r = inst.Tool("tkexpunge -v -s 0 -e 0");
  EXPECT_TRUE(Has(r.out, "\nNo entries to purge\n")) << r.out;

  struct Row {
    const char* name;
    const char* args;
    const char* err;
  };
  // Both ends of the range must be named, although 0 is accepted for either of them.
  const Row rows[] = {
      {"no end", "tkexpunge -s 0", "End time not specified\n"},
      {"no start", "tkexpunge -e 0", "Start time not specified\n"},
      {"bad time", "tkexpunge -s yesterday -e 0", "Invalid time format\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun bad = inst.Tool(row.args);
    EXPECT_EQ(bad.code, 255);
    EXPECT_EQ(bad.err, row.err);
  }
}

// A backup is taken while another process keeps importing. The promise under test is one-sided: an
// event whose import had ended with status 0 before the backup began must be in it, while a later
// one may be there or not.
TEST_F(CalendarToolsTest, BackupOfALiveInstanceRestoresEveryAcknowledgedEvent) {
  Instance live(slapd_, "calbackup");
  ASSERT_TRUE(live.usable());
  ToolRun r = live.Tool("tkintake -q -c calW calendar '" + live.Put("w.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> files;
  // The calendars are written before the writer starts, because Put() changes the owner of the
  // whole instance and must not do so under a running import. The start of event i falls on the
  // 10th of month 4 + i % 5, so 0 gives "20260410T080000Z" and 4 gives "20260810T080000Z".
  for (int i = 0; i < 40; i++)
    files.push_back(live.Put("w" + std::to_string(i) + ".ics",
                             Event("w-" + std::to_string(i), "20260" + std::to_string(4 + i % 5) +
                                                                  "10T080000Z")));

  // The writer imports one event after the other and counts those acknowledged.
  std::atomic<int> acknowledged{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The flag is looked at between imports, so an import under way when stop is set is still
    // finished. A failed import ends the loop, which keeps the acknowledged events without a gap.
    for (size_t i = 0; i < files.size() && !stop; i++) {
      if (live.Tool("tkintake -q -c calW calendar '" + files[i] + "'").code != 0) break;
      acknowledged = static_cast<int>(i) + 1;
    }
  });
  while (acknowledged < 5) std::this_thread::yield();
  // Taken before the backup starts, after at least five imports, and it is the bound for the check
  // at the end. Read any later, it could count events that the backup was not obliged to hold.
  const int before = acknowledged;
  std::string backup = live.path("backup");
  r = live.Tool("tksave database '" + backup + "'");
  stop = true;
  // Joined before any ASSERT: a fatal assertion returns from the test, and destroying a
  // std::thread that can still be joined ends the process.
  writer.join();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Calendar database has been backed up to " + backup + "\n")) << r.out;

  r = live.Tool("tksave database '" + backup + "'");
  EXPECT_EQ(r.code, 255) << "an existing target without -f";
  EXPECT_EQ(r.err, "Backup failed\n");

  // Another instance with an empty store, so that what is found after the restore can come only
  // from the backup.
  Instance fresh(slapd_, "calrestore");
  ASSERT_EQ(ovktest::RunShell("cp -a '" + backup + "' '" + fresh.path("backup") + "'"), 0);
  fresh.Own();
  // The restore replaces the whole database and asks first, even in an instance that has no
  // calendar yet.
  r = fresh.Tool("tkrestock database '" + fresh.path("backup") + "'", "n\n");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "Calendar database restore aborted\nRestore failed\n");
  r = fresh.Tool("tkrestock database '" + fresh.path("backup") + "'", "Y\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Calendar database has been restored from ")) << r.out;

  std::map<std::string, std::string> restored = Components(fresh.Export("calW"));
  // Only the events counted in before are demanded. Those imported during the backup are not
  // looked at, since either outcome is right for them.
  for (int i = 0; i < before; i++)
    EXPECT_EQ(restored.count("event w-" + std::to_string(i) + " "), 1u) << "acknowledged " << i;
  EXPECT_EQ(restored.count("event series-1 "), 1u);
  r = fresh.Tool("tkitems list calW");
  EXPECT_EQ(r.code, 0) << r.err;
  // A restored store must open without a complaint, so standard error is compared with the empty
  // text and not only the status.
  EXPECT_EQ(r.err, "");
}

// The target of a backup and the source of a restore are compared with the store's home by the
// place they lead to and not by their spelling. Three cases have messages of their own: the home
// itself, a place inside it and a directory above it.
TEST_F(CalendarToolsTest, DatabaseBackupAndRestoreRefuseTheLiveHomeHoweverItIsWritten) {
  Instance inst(slapd_, "calhome");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string home = inst.lib() + "/db";
  // The link lies beside lib/, so it can be typed both as "../dblink" from lib/ and by its
  // absolute path. Both must be taken for the home.
  ASSERT_EQ(symlink(home.c_str(), inst.path("dblink").c_str()), 0);
  mkdir((home + "/inner").c_str(), 0700);
  inst.Own();
  struct Row {
    std::string path;  // as the administrator types it (the tools run in lib/)
    const char* backup;
    const char* restore;
  };
  const char* kSameB = "Cannot backup Calendar database to the same directory\n";
  const char* kSameR = "Cannot restore Calendar database to the same directory\n";
  const char* kInB = "Cannot backup Calendar database into the Calendar database directory\n";
  const char* kInR = "Cannot restore Calendar database from the Calendar database directory\n";
  const char* kHoldsB =
      "Cannot backup Calendar database to a directory that holds the Calendar database\n";
  const char* kHoldsR =
      "Cannot restore Calendar database from a directory that holds the Calendar database\n";
  // The rows name existing and missing places. "saved_restore" and "new/deeper" do not exist, so
  // the tools have to place a path whose last parts cannot be resolved; ".." is the directory that
  // holds lib/ and with it the store.
  const Row rows[] = {
      {home + "/", kSameB, kSameR},
      {home + "/.", kSameB, kSameR},
      {inst.lib() + "/./db", kSameB, kSameR},
      {inst.lib() + "/../lib/db", kSameB, kSameR},
      {"db/", kSameB, kSameR},
      {"./db", kSameB, kSameR},
      {"../dblink", kSameB, kSameR},
      {inst.path("dblink") + "/", kSameB, kSameR},
      {home + "/inner", kInB, kInR},
      {home + "/inner/../inner/", kInB, kInR},
      {home + "/saved_restore", kInB, kInR},
      {"db/new/deeper", kInB, kInR},
      {inst.lib(), kHoldsB, kHoldsR},
      {".", kHoldsB, kHoldsR},
      {"..", kHoldsB, kHoldsR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Given with -f on purpose: force permits replacing an old backup but does not lift this
    // refusal. The restore also has -q, so no question stands between the command and the check.
    r = inst.Tool("tksave -f database '" + row.path + "'");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, row.backup);
    r = inst.Tool("tkrestock -q -f database '" + row.path + "'");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, row.restore);
  }
  // The refusal comes before any directory is made, so the missing parents of "db/new/deeper" are
  // still missing.
  EXPECT_FALSE(ovktest::FileExists(home + "/new"));
  EXPECT_EQ(Components(inst.Export("calA")), Exported()) << "the live store keeps its calendar";
}

// A restore has to find out that its source is usable while the live database is still untouched.
// Two unusable sources are tried, an empty directory and one with the right file names and no
// database in them, which a check of names alone would accept.
TEST_F(CalendarToolsTest, DatabaseRestoreChecksTheWholeSourceBeforeRemovingAnything) {
  Instance inst(slapd_, "calsource");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string empty = inst.path("empty"), junk = inst.path("junk");
  mkdir(empty.c_str(), 0755);
  mkdir(junk.c_str(), 0755);
  // Files named as a database's, holding no database.
  for (const char* name : {"ovk50events.db", "ovk50todos.db", "ovk50calprops.db",
                           "ovk50journals.db", "ovk50gse.db", "ovk50deletelog.db",
                           "ovk50alarms.db", "ovk50caldb.conf", "log.0000000001"})
    ovktest::WriteFile(junk + "/" + name, std::string(8192, 'x'), 0644);
  inst.Own();
  for (const std::string& source : {empty, junk}) {
    // Both ways are tried because they treat the replaced database differently: with -f it is
    // deleted, without it is kept aside.
    for (const char* options : {"-q -f", "-q"}) {
      SCOPED_TRACE(source + " " + options);
      r = inst.Tool(std::string("tkrestock ") + options + " database '" + source + "'");
      EXPECT_EQ(r.code, 255) << r.out;
      // Compares the last 15 characters, the length of "Restore failed\n" with its line break. The
      // message before it may differ from source to source.
      EXPECT_EQ(r.err.substr(r.err.size() - 15), "Restore failed\n") << r.err;
      // Looked at after each attempt and not once at the end, so the attempt that did damage is
      // the one named by the trace.
      EXPECT_EQ(Components(inst.Export("calA")), Exported()) << "the live store is kept";
    }
  }

  // A good backup restored with -f replaces the live database.
  const std::string backup = inst.path("backup");
  r = inst.Tool("tksave -q database '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // An event added after the backup was taken. The restore below has worked only if this event is
  // gone again.
  r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("x.ics", Event("extra-1", "20260401T080000Z")) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkrestock -q -f database '" + backup + "/'");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Components(inst.Export("calA")), Exported());
  EXPECT_FALSE(ovktest::FileExists(inst.lib() + "/db/saved_ovk50events.db"))
      << "with -f the database it replaced is deleted";
  // Without -f it is kept aside.
  r = inst.Tool("tkrestock -q database '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The replaced files stay in the store's home under their old names with "saved_" in front,
  // which is how this restore differs from the one with -f above.
  EXPECT_TRUE(ovktest::FileExists(inst.lib() + "/db/saved_ovk50events.db"));
}

// A forced backup over an older one must leave the new state in the target. The event imported
// between the two backups tells them apart.
TEST_F(CalendarToolsTest, ForcedBackupReplacesAnOldBackupOnlyWithACompleteCopy) {
  Instance inst(slapd_, "calforce");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string backup = inst.path("backup");
  r = inst.Tool("tksave -q database '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("x.ics", Event("extra-1", "20260401T080000Z")) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // The slash at the end must not matter, neither for recognizing the target nor for the names of
  // the files in it.
  r = inst.Tool("tksave -q -f database '" + backup + "/'");
  ASSERT_EQ(r.code, 0) << r.err;
  // The new copy is first built in this directory inside the target and then moved into place, so
  // none of it may remain after a success.
  EXPECT_FALSE(ovktest::FileExists(backup + "/saved_backup"));

  Instance fresh(slapd_, "calforce2");
  ASSERT_EQ(ovktest::RunShell("cp -a '" + backup + "' '" + fresh.path("backup") + "'"), 0);
  fresh.Own();
  r = fresh.Tool("tkrestock -q database '" + fresh.path("backup") + "'");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::map<std::string, std::string> got = Components(fresh.Export("calA"));
  // Four components of the first backup and the event added since. A target still holding the old
  // copy would give 4.
  EXPECT_EQ(got.size(), Exported().size() + 1);
  EXPECT_EQ(got.count("event extra-1 "), 1u);
}

// The files directly in a directory, each with its size and a digest of its bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  // With an error code the iteration does not throw for a directory that is missing; the map is
  // then empty.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // Subdirectories are left out, so "saved_backup" and "saved_previous" inside a backup do not
    // show in a comparison. Tests look for those by name.
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ovktest::ReadFile(entry.path());
    // std::hash promises equal results only within one run of a program, which suffices here: the
    // digests are compared with others of the same test and not kept.
    out[entry.path().filename()] =
        std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return out;
}

// What tksave answers a target it cannot take, typed as an administrator types it (the
// tools run in lib/); nothing is written.
TEST_F(CalendarToolsTest, BackupToATargetItCannotTakeFailsAndWritesNothing) {
  Instance inst(slapd_, "calwhy");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Relative to lib/, where the tool runs, so this is the directory that path("backup") names
  // below.
  r = inst.Tool("tksave -q database ../backup");
  ASSERT_EQ(r.code, 0) << r.err;
  mkdir(inst.path("plain").c_str(), 0755);
  inst.Own();
  // Taken after the good backup and before the refused ones, so each of them is measured against
  // an untouched copy.
  const std::map<std::string, std::string> saved = Files(inst.path("backup"));
  struct Row {
    std::string args;
    std::string err;
  };
  // Targets that exist already, each without -f: a backup, the same with a slash, an empty
  // directory, and a directory given where a calendar's file is wanted. The database rows add
  // nothing before "Backup failed", the calendar rows name the calendar and the target as typed.
  const Row rows[] = {
      {"database ../backup", ""},
      {"-q database ../backup/", ""},
      {"database " + inst.path("plain"), ""},
      {"-c calA calendar ../backup", "Error backing up calendar calA to ../backup\n"},
      {"-q -c calA calendar ../plain/", "Error backing up calendar calA to ../plain/\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    r = inst.Tool("tksave " + row.args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, row.err + "Backup failed\n");
    // Progress messages may stand on standard output, but not the one that announces success.
    EXPECT_EQ(r.out.find("has been backed up"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Files(inst.path("backup")), saved) << "the backup there is kept";
  EXPECT_TRUE(std::filesystem::is_empty(inst.path("plain")));
}

// An earlier run that was interrupted can leave its working directories in the target, and they
// may hold the only good copy. A forced backup therefore stops and names the directory instead of
// clearing it.
TEST_F(CalendarToolsTest, ForcedBackupKeepsWhatAnEarlierRunLeftInTheTarget) {
  Instance inst(slapd_, "calstaged");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string backup = inst.path("backup");
  r = inst.Tool("tksave -q database '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::map<std::string, std::string> old = Files(backup);
  // The two names used while replacing: the first for the new copy being built, the second for the
  // old files moved out of the way.
  for (const char* kept : {"saved_backup", "saved_previous"}) {
    SCOPED_TRACE(kept);
    const std::string dir = backup + "/" + kept;
    mkdir(dir.c_str(), 0700);
    ovktest::WriteFile(dir + "/ovk50events.db", "an earlier copy", 0644);
    inst.Own();
    r = inst.Tool("tksave -q -f database '" + backup + "'");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, dir + " already exists; move it away or remove it first\nBackup failed\n");
    EXPECT_EQ(ovktest::ReadFile(dir + "/ovk50events.db"), "an earlier copy");
    // The backup around the leftover is untouched too. Files() does not list subdirectories, so
    // the leftover itself causes no difference.
    EXPECT_EQ(Files(backup), old);
    // Taken away so that the next round, and the successful run after the loop, meet only what
    // they put there themselves.
    ovktest::RunShell("rm -rf '" + dir + "'");
  }
  r = inst.Tool("tksave -q -f database '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(ovktest::FileExists(backup + "/saved_backup"));
  EXPECT_FALSE(ovktest::FileExists(backup + "/saved_previous"));
}

// Makes the replacement fail in the middle, at one file that cannot be moved. The tool must put
// the old backup together again and still keep the new copy, telling where it is.
TEST_F(CalendarToolsTest, ForcedBackupThatCannotReplaceTheOldOneKeepsBoth) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to give a file of the backup to root";
  Instance inst(slapd_, "calreplace");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string backup = inst.path("backup");
  r = inst.Tool("tksave -q database '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // The last call of Put() before the ownership is changed below; a later one would give the files
  // back to the instance user and undo the obstacle.
  r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("x.ics", Event("extra-1", "20260401T080000Z")) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // A sticky directory of root's that the instance user may write, where a file of root's
  // cannot be moved or deleted by him.
  ASSERT_EQ(chown(backup.c_str(), 0, 0), 0);
  // The leading 1 is the sticky bit. The instance user can create entries in the directory, so the
  // new copy can be built, but he cannot rename or remove an entry that belongs to somebody else.
  ASSERT_EQ(chmod(backup.c_str(), 01777), 0);
  ASSERT_EQ(chown((backup + "/ovk50deletelog.db").c_str(), 0, 0), 0);
  const std::map<std::string, std::string> old = Files(backup);
  r = inst.Tool("tksave -q -f database '" + backup + "'");
  EXPECT_EQ(r.code, 255);
  // The order of the lines follows the work: the move that failed, where the new copy lies, and
  // then the two general messages. The text after the last colon is the system's own for EPERM.
  EXPECT_EQ(r.err, "Error moving " + backup + "/ovk50deletelog.db to " + backup +
                       "/saved_previous/ovk50deletelog.db: Operation not permitted\n"
                       "The new backup is kept in " + backup + "/saved_backup\n"
                       "Error backing up Calendar database to " + backup + "\nBackup failed\n");
  EXPECT_EQ(Files(backup), old) << "the old backup stays as it was";
  // Its absence shows that the files set aside were moved back and the working directory removed.
  // Had it stayed, a later forced backup would stop at it, as the test above shows.
  EXPECT_FALSE(ovktest::FileExists(backup + "/saved_previous"));

  // The new copy, where the message said, holds the event imported after the old backup.
  Instance fresh(slapd_, "calreplace2");
  // The kept copy is used as a backup directory in its own right, without being moved into place
  // first.
  ASSERT_EQ(ovktest::RunShell("cp -a '" + backup + "/saved_backup' '" + fresh.path("backup") + "'"), 0);
  fresh.Own();
  r = fresh.Tool("tkrestock -q database '" + fresh.path("backup") + "'");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Components(fresh.Export("calA")).count("event extra-1 "), 1u);
}

// The messages must name the user the tool works as and the directory he cannot write to, since an
// administrator who started it as root would not expect a refused permission.
TEST_F(CalendarToolsTest, BackupIntoADirectoryTheInstanceUserCannotWriteSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make a directory of root's";
  Instance inst(slapd_, "calroot");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string dir = inst.path("rootdir"), old = dir + "/old";
  mkdir(dir.c_str(), 0755);
  mkdir(old.c_str(), 0755);
  // Stands for an old backup that must survive. It is never opened as a database in this test, so
  // any content serves.
  ovktest::WriteFile(old + "/ovk50events.db", "old backup", 0644);
  ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
  ASSERT_EQ(chown(old.c_str(), 0, 0), 0);
  struct Row {
    std::string args;
    std::string unwritable;
  };
  // What the message names depends on the target. For a new directory or a new file it is the
  // directory that would hold it, for an existing one with -f the target itself.
  const Row rows[] = {
      {"tksave database '" + dir + "/new'", dir},
      {"tksave -f database '" + old + "'", old},
      {"tksave -c calA calendar '" + dir + "/calA.ics'", dir},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    r = inst.Tool(row.args);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "tksave works as user ovktest, who cannot write to " + row.unwritable +
                         ": Permission denied\nBackup failed\n");
  }
  EXPECT_EQ(ovktest::ReadFile(old + "/ovk50events.db"), "old backup");
}

// The data and version files of a store's home, with their contents, and the size of
// each log file (the tools' own opening of the store may add to a log).
std::map<std::string, std::string> StoreFiles(const std::string& home) {
  std::map<std::string, std::string> out;
  // Unlike Files(), this throws if the directory is missing, so a wrong path for the store's home
  // cannot pass as an empty store.
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 looks only at the beginning of the name, so this asks whether the name
    // starts with "ovk50". Other files of the home do not take part in the comparison.
    if (name.rfind("ovk50", 0) == 0) out[name] = ovktest::ReadFile(entry.path().string());
    if (name.rfind("log.", 0) == 0) out[name] = std::to_string(entry.file_size());
  }
  return out;
}

// An export or a calendar's backup writes a file, and a target inside the store's home could
// overwrite the database. The tools must recognize such a target by relative paths, by links to
// the directory or a file, and by a second hard link.
TEST_F(CalendarToolsTest, CalendarExportAndBackupRefuseTargetsInTheStoreHome) {
  Instance inst(slapd_, "calowntarget");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string home = inst.lib() + "/db";
  ASSERT_EQ(symlink(home.c_str(), inst.path("dblink").c_str()), 0);
  ASSERT_EQ(symlink((home + "/ovk50events.db").c_str(), inst.path("events.ics").c_str()), 0);
  // Points to a file that does not exist yet. Opening the link for writing would create it inside
  // the home, so its destination has to be judged although there is nothing there.
  ASSERT_EQ(symlink((home + "/made.ics").c_str(), inst.path("dangling.ics").c_str()), 0);
  // Other names of the store's files, from outside its home.
  ASSERT_EQ(link((home + "/ovk50events.db").c_str(), inst.path("hard.ics").c_str()), 0);
  ASSERT_EQ(link((home + "/log.0000000001").c_str(), inst.path("log.xml").c_str()), 0);
  inst.Own();
  const std::map<std::string, std::string> before = StoreFiles(home);
  // Makes sure that the comparison at the end has the data file and the log in it; two maps
  // lacking them would compare equal and prove nothing.
  ASSERT_EQ(before.count("ovk50events.db"), 1u);
  ASSERT_EQ(before.count("log.0000000001"), 1u);
  const std::string targets[] = {
      "db/ovk50events.db",           home + "/log.0000000001",
      "./db/../db/ovk50caldb.conf",  "../dblink/ovk50calprops.db",
      inst.path("events.ics"),       inst.path("dangling.ics"),
      "db/made.ics",                 "db",
      "db/",                         inst.path("hard.ics"),
      "../log.xml",
  };
  for (const std::string& target : targets) {
    // Both tools write calendars to files and share the refusal; only the last line of the answer
    // differs.
    for (const auto& [tool, failed] : {std::pair<std::string, std::string>{"tkdump", "Export failed\n"},
                                       {"tksave", "Backup failed\n"}}) {
      SCOPED_TRACE(tool + " " + target);
      r = inst.Tool(tool + " -c calA calendar '" + target + "'");
      EXPECT_EQ(r.code, 255);
      // The target is repeated as it was typed. The two hard links get the same message although
      // their own path lies outside the home, so the file itself was recognized and not its name.
      EXPECT_EQ(r.err, "Cannot write " + target + ": it is in the Calendar database directory\n" +
                           failed);
    }
  }
  EXPECT_EQ(StoreFiles(home), before);
  // Two targets would have made this file, one by its path and one through the dangling link.
  EXPECT_FALSE(ovktest::FileExists(home + "/made.ics"));
  EXPECT_EQ(Components(inst.Export("calA")), Exported()) << "the store keeps its calendar";
}

// A calendar's restore empties the calendar before it stores the new components. Anything that can
// be found wrong with the source has to be found before that moment, or the old content is lost
// for nothing.
TEST_F(CalendarToolsTest, CalendarRestoreChecksItsSourceBeforeEmptyingTheCalendar) {
  Instance inst(slapd_, "calkeep");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkrestock -q -c calA calendar '" + inst.path("missing.ics") + "'");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, inst.path("missing.ics") +
                       " does not exist or cannot be accessed\nRestore failed\n");
  EXPECT_EQ(Components(inst.Export("calA")), Exported()) << "the calendar keeps its components";

  // A calendar restored from a file replaces what the calendar held.
  r = inst.Tool("tkrestock -q -c calA calendar '" + inst.Put("one.ics", Event("only-1", "20260501T080000Z")) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> now = Components(inst.Export("calA"));
  // One component and not five: a restore replaces, where tkintake would have added.
  EXPECT_EQ(now.size(), 1u);
  EXPECT_EQ(now.count("event only-1 "), 1u);

  // No file x.ics was made in lib/, yet the message is about the id, so the id is checked before
  // the source.
  r = inst.Tool("tkrestock -c 'bad calid' calendar x.ics");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "bad calid contains invalid characters for a calid\n");
}

TEST_F(CalendarToolsTest, CalendarRestoredFromABackupDirectory) {
  Instance inst(slapd_, "caldir");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string backup = inst.path("backup");
  r = inst.Tool("tksave -q database '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Emptied first, so that the components found at the end must have come out of the backup.
  r = inst.Tool("tkitems -q delete calA");
  ASSERT_EQ(r.code, 0) << r.err;
  // The source is a directory with a whole database, out of which one calendar is restored while
  // the live store stays in use.
  r = inst.Tool("tkrestock -q -c calA calendar '" + backup + "'");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Components(inst.Export("calA")), Exported());
  std::error_code ec;
  // A calendar taken from a directory passes through a temporary file in /tmp whose name begins
  // with the calendar id. None may remain; as /tmp is shared, any other file there beginning with
  // "calA." would fail this too.
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec))
    EXPECT_NE(entry.path().filename().string().rfind("calA.", 0), 0u)
        << "temporary file left: " << entry.path();
}

// Goes through sources that exist but cannot give the calendar, and in each case the calendar must
// keep its content. The last row is the opposite case, a source that works.
TEST_F(CalendarToolsTest, CalendarRestoreReadsItsSourceBeforeEmptyingTheCalendar) {
  Instance inst(slapd_, "calfromdir");
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("tkintake -q -c calZ calendar '" + inst.Put("z.ics", Event("z-1", "20260501T080000Z")) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // This backup is taken before calA is imported, so it is a good database that does not hold the
  // calendar asked for.
  const std::string early = inst.path("early");
  r = inst.Tool("tksave -q database '" + early + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkintake -q -c calA calendar '" + inst.Put("a.ics", kCalendarText) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Two directories without a database, one of them inside the live store's home, where the files
  // of the real database are close by.
  const std::string empty = inst.path("empty"), inner = inst.lib() + "/db/inner";
  const std::string text = inst.Put("not.ics", "not a calendar\n"),
                    xml = inst.Put("not.xml", "<not/>\n"), none = inst.Put("none.ics", "");
  mkdir(empty.c_str(), 0755);
  mkdir(inner.c_str(), 0755);
  inst.Own();
  struct Row {
    std::string source;
    int code;
    std::string err;
  };
  // Directories are tried as databases and files by their extension, with iCalendar text as the
  // fallback: that is why the store's own data file is reported as text/calendar. In the last row
  // the live home is itself the source, and restoring calA from it must give back the same
  // calendar.
  const Row rows[] = {
      {empty, 255, empty + " does not hold a Calendar database\nRestore failed\n"},
      {inner, 255, inner + " does not hold a Calendar database\nRestore failed\n"},
      {early, 255, "Error restoring calendar calA from " + early + "\nRestore failed\n"},
      {"db/ovk50events.db", 255, "db/ovk50events.db cannot be read as text/calendar\nRestore failed\n"},
      {text, 255, text + " cannot be read as text/calendar\nRestore failed\n"},
      {xml, 255, xml + " cannot be read as text/xml\nRestore failed\n"},
      {none, 255, none + " cannot be read as text/calendar\nRestore failed\n"},
      {"db", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    r = inst.Tool("tkrestock -q -c calA calendar '" + row.source + "'");
    EXPECT_EQ(r.code, row.code);
    EXPECT_EQ(r.err, row.err);
    // Holds for the failures and for the last row alike, for a different reason: there the
    // calendar was emptied and filled again with what it had.
    EXPECT_EQ(Components(inst.Export("calA")), Exported()) << "the calendar keeps its components";
  }
  // Opening a missing database can create its files. Looking into these directories must not do
  // that.
  for (const std::string& dir : {empty, inner})
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no database made in " << dir;
}

// The content lines of an export, unfolded, without the stamps a write renews.
std::vector<std::string> StableLines(const std::string& text) {
  // Unfolded first and filtered afterwards, so the continuation of a dropped line is dropped with
  // it.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Skips the line break. For a last line without one this lands behind the end of the text and
    // ends the loop.
    at = end + 2;
    // A line that begins with a blank continues the one before, and only that one blank belongs to
    // the folding: "SUMMARY:ab" followed by " cd" becomes "SUMMARY:abcd". A text beginning with a
    // blank has no line to join and is kept as it is.
    if (!line.empty() && line[0] == ' ' && !lines.empty())
      lines.back() += line.substr(1);
    else
      lines.push_back(line);
  }
  std::vector<std::string> kept;
  // Compared from the beginning of the line, so a description that mentions one of the names is
  // kept.
  for (const std::string& line : lines)
    if (line.rfind("DTSTAMP:", 0) != 0 && line.rfind("LAST-MODIFIED:", 0) != 0)
      kept.push_back(line);
  return kept;
}

// A calendar saved and restored, as often as it may be, is the calendar that was saved:
// its meetings keep the calendar that organizes them (or the organizer could no longer
// change them) and each component names its calendar once.
TEST_F(CalendarToolsTest, CalendarSavedAndRestoredAgainIsTheCalendarThatWasSaved) {
  Instance inst(slapd_, "calresave");
  ASSERT_TRUE(inst.usable());
  // The whole line as the export must write it, used for the file that goes in and for the count
  // that comes out.
  const std::string organizer = "ORGANIZER;X-V9RX-CALID=alice:mailto:alice@orvalen.test";
  const std::string meeting =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//orvalen//tests//EN\r\n"
      "BEGIN:VEVENT\r\nUID:meet-1\r\nDTSTAMP:20260101T000000Z\r\n"
      "DTSTART:20260106T140000Z\r\nDTEND:20260106T150000Z\r\nSUMMARY:Review\r\n" +
      organizer + "\r\n"
      "ATTENDEE;PARTSTAT=ACCEPTED;RSVP=TRUE;X-V9RX-CALID=bob:mailto:bob@orvalen.test\r\n"
      "X-V9RX-CALID:alice\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  ToolRun r = inst.Tool("tkintake -q -c alice calendar '" + inst.Put("m.ics", meeting) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> first = StableLines(inst.Export("alice"));
  // Exactly once: 0 would mean that the organizer's calendar was lost, 2 that a component was
  // written twice.
  EXPECT_EQ(std::count(first.begin(), first.end(), organizer), 1) << inst.Export("alice");
  EXPECT_EQ(std::count(first.begin(), first.end(), "X-V9RX-CALID:alice"), 1);
  const std::string saved = inst.path("saved.ics");
  // The result of each round is the start of the next and is compared with the first export, so a
  // property that is lost or doubled a little each time cannot go unnoticed.
  for (int round = 1; round <= 3; round++) {
    SCOPED_TRACE(round);
    // Each round then writes a new file, and what is restored is not a copy left by the round
    // before.
    unlink(saved.c_str());
    r = inst.Tool("tksave -q -c alice calendar '" + saved + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    r = inst.Tool("tkrestock -q -c alice calendar '" + saved + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(StableLines(inst.Export("alice")), first);
  }
}

// A calendar restored from its backup in either format is the calendar saved, also an
// attendee's own calendar, whose invitations the XML form names him in by his calendar
// id; and a restore that succeeded logs no error.
TEST_F(CalendarToolsTest, CalendarRestoredFromEitherFormatIsTheCalendarSaved) {
  Instance inst(slapd_, "calrestoreppl");
  ASSERT_TRUE(inst.usable());
  // The second id is also the name of the attendee in the test calendar, so that calendar is the
  // attendee's own and its events are invitations to him.
  for (const char* calid : {"calA", "bob"}) {
    ToolRun r = inst.Tool("tkintake -q -c " + std::string(calid) + " calendar '" +
                          inst.Put("a.ics", kCalendarText) + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // The XML round works on the calendar that the iCalendar round has just restored, so the two
    // formats are also chained.
    for (const char* extension : {"ics", "xml"}) {
      SCOPED_TRACE(std::string(calid) + " " + extension);
      const std::string saved = inst.path(std::string("saved.") + extension);
      unlink(saved.c_str());
      r = inst.Tool("tksave -q -c " + std::string(calid) + " calendar '" + saved + "'");
      ASSERT_EQ(r.code, 0) << r.err;
      r = inst.Tool("tkrestock -q -c " + std::string(calid) + " calendar '" + saved + "'");
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(Components(inst.Export(calid)), Exported()) << ovktest::ReadFile(saved);
      const std::string log = ovktest::ReadFile(inst.lib() + "/logs/admin.log");
      // The log grows through all the rounds and is read whole each time. The round in the trace
      // is thus the first one after which an error stood there.
      EXPECT_FALSE(Has(log, "Error")) << log;
    }
  }

  // A copy of alice's meeting that bob accepted, as the XML form saves it, restored into a
  // calendar he owns.
  const std::string invitation =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n"
      "<iCal version=\"2.0\" prodid=\"-//orvalen//tests//EN\" METHOD=\"PUBLISH\">\n"
      "<X-QDMB-CALPROPS-RELATIVE-CALID>bob</X-QDMB-CALPROPS-RELATIVE-CALID>\n"
      "<X-QDMB-CALPROPS-PRIMARY-OWNER>bob</X-QDMB-CALPROPS-PRIMARY-OWNER>\n"
      "<EVENT>\n<UID>meet-1</UID>\n<SUMMARY>Review</SUMMARY>\n"
      "<START>20270106T140000Z</START>\n<END>20270106T150000Z</END>\n"
      "<ORGANIZER X-V9RX-EMAIL=\"alice@orvalen.test\">alice</ORGANIZER>\n"
      "<ATTENDEE PARTSTAT=\"ACCEPTED\" RSVP=\"TRUE\" X-V9RX-EMAIL=\"bob@orvalen.test\">bob"
      "</ATTENDEE>\n<X-QDMB-ORGANIZER-EMAIL>alice@orvalen.test</X-QDMB-ORGANIZER-EMAIL>\n"
      "</EVENT>\n</iCal>\n</iCalendar>\n";
  // calprobe with -o makes the calendar with this owner. It has to exist before the restore, since
  // the case is about a calendar whose owner is the attendee.
  ASSERT_EQ(inst.Tool("calprobe -o bob bob2").code, 0);
  ToolRun r = inst.Tool("tkrestock -q -c bob2 calendar '" + inst.Put("bob.xml", invitation) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::map<std::string, std::string> restored = Components(inst.Export("bob2"));
  ASSERT_EQ(restored.count("event meet-1 "), 1u);
  // The attendee must come back with the mail address and the answer given, not with the bare
  // calendar id. The lookup with at() relies on the assertion just above.
  EXPECT_TRUE(Has(restored.at("event meet-1 "), "attendee=mailto:bob@orvalen.test;ACCEPTED"))
      << restored.at("event meet-1 ");
}

// tksave -l writes a directory for each owner and in it a file for each of his calendars. The
// owner's name becomes part of a path, so an owner that is no calendar id must get no files at
// all.
TEST_F(CalendarToolsTest, DirectiveFilesOnlyUnderOwnersThatAreCalendarIds) {
  Instance inst(slapd_, "caldirective");
  ASSERT_TRUE(inst.usable());
  // The first two share an owner and so a directory. The other two have owners that would lead out
  // of the backup directory if they were used as a path.
  for (const auto& [owner, calid] : std::vector<std::pair<std::string, std::string>>{
           {"alice", "alice"}, {"alice", "alice:work"}, {"../../escape", "evil"}, {"..", "dots"}}) {
    ToolRun r = inst.Tool("calprobe -o '" + owner + "' '" + calid + "'");
    ASSERT_EQ(r.code, 0) << r.err;
  }
  ToolRun r = inst.Tool("tksave -l");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string backup = inst.lib() + "/backup";
  EXPECT_TRUE(ovktest::FileExists(backup + "/alice/alice"));
  EXPECT_TRUE(ovktest::FileExists(backup + "/alice/alice:work"));
  EXPECT_EQ(ovktest::ReadFile(backup + "/alice/.nsr"), "ovkasm: *\n");
  // Where "../../escape" would lead from lib/backup: two levels up, beside lib/. The next line
  // checks the same for "..", which would put the file directly into lib/.
  EXPECT_FALSE(ovktest::FileExists(inst.path("escape")));
  EXPECT_FALSE(ovktest::FileExists(inst.lib() + "/dots"));
  EXPECT_FALSE(ovktest::FileExists(backup + "/dots"));
}

// tksweep looks up the entries marked as deleted in one domain of the directory, removes the
// calendars they own and marks the entries as removed. Both the store and the directory are
// examined afterwards.
TEST_F(CalendarToolsTest, CleanUpRemovesTheCalendarsOfADeletedUserAndKeepsTheOthers) {
  Instance inst(slapd_, "calclean",
                "service.virtualdomain.support = \"yes\"\n"
                "service.dcroot = \"o=internet,o=orvalen\"\n"
                "service.defaultdomain = \"east.example\"\n"
                "local.schemaversion = \"1\"\n");
  ASSERT_TRUE(inst.usable());
  const std::string alice = "uid=alice,ou=People,o=east.example,o=orvalen";
  const std::string gone = "uid=gone,ou=People,o=east.example,o=orvalen";
  // This user is already in the directory, so only the status is changed; the other entries of the
  // test are added below.
  ASSERT_EQ(slapd_.Modify("dn: " + alice + "\nchangetype: modify\nreplace: ovkStatus\n"
                          "ovkStatus: deleted\n"),
            0);
  // A deleted user for whom no calendar is made, which is the case of an entry with nothing left
  // to remove.
  ASSERT_EQ(slapd_.Add("dn: " + gone + "\nobjectClass: inetOrgPerson\nobjectClass: inetUser\n"
                       "objectClass: ovkCalendarUser\nuid: gone\ncn: Gone\nsn: Gone\n"
                       "ovkStatus: deleted\n"),
            0);
  // Two deleted resources, one with its calendar and one whose calendar is gone already.
  const std::string room = "cn=room-a,o=east.example,o=orvalen";
  const std::string bare = "cn=room-b,o=east.example,o=orvalen";
  for (const auto& [dn, cn] : std::vector<std::pair<std::string, std::string>>{
           {room, "room-a"}, {bare, "room-b"}})
    ASSERT_EQ(slapd_.Add("dn: " + dn + "\nobjectClass: inetResource\n"
                         "objectClass: ovkCalendarResource\ncn: " + cn + "\novkCalendar: " + cn +
                         "@east.example\novkStatus: deleted\n"),
              0);
  // The first user owns two calendars, and both must go, not only the one named like the user. The
  // second user is not marked as deleted and must keep his.
  for (const auto& [owner, calid] : std::vector<std::pair<std::string, std::string>>{
           {"alice@east.example", "alice@east.example"},
           {"alice@east.example", "alice:work@east.example"},
           {"bob@east.example", "bob@east.example"},
           {"room-a@east.example", "room-a@east.example"}}) {
    ToolRun r = inst.Tool("calprobe -o '" + owner + "' '" + calid + "'");
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // A grace period that is no number of days is refused before anything is removed.
  for (const char* grace : {"five", "-3", "5x", "''"}) {
    SCOPED_TRACE(grace);
    // The value goes to the shell as it stands, so '' arrives as an empty argument. The -v is not
    // needed: the line that announces the domain must be missing because the work was not begun.
    ToolRun bad = inst.Tool(std::string("tksweep -g ") + grace + " clean east.example");
    EXPECT_NE(bad.code, 0);
    EXPECT_TRUE(Has(bad.out, "Remove calendars of those entries")) << "the usage: " << bad.out;
    EXPECT_FALSE(Has(bad.err, "CLEANING DOMAIN")) << bad.err;
  }
  // Proof that the refused runs removed nothing, for a user and for a resource.
  EXPECT_EQ(inst.Tool("calprobe alice@east.example room-a@east.example").out,
            "alice@east.example owner=alice@east.example name= disabled=0 resource=0\n"
            "room-a@east.example owner=room-a@east.example name= disabled=0 resource=0\n");

  ToolRun r = inst.Tool("tksweep -v clean east.example");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "\n     CLEANING DOMAIN  east.example\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "USER      alice@east.example    => SUCCESS calendars removed\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "USER      alice@east.example    => SUCCESS ovkStatus modified\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "RESOURCE  room-a    => SUCCESS calendar removed\n")) << r.err;
  // Entries with nothing left to remove are marked too, not reported on every run.
  EXPECT_FALSE(Has(r.err, "NOT removed")) << r.err;
  EXPECT_TRUE(Has(r.err, "USER      gone@east.example    => SUCCESS ovkStatus modified\n"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "RESOURCE  room-b    => SUCCESS ovkStatus modified\n")) << r.err;
  // Asked in one run, so a single text shows both sides: three calendars gone and the one of the
  // active user unchanged.
  EXPECT_EQ(inst.Tool("calprobe alice@east.example alice:work@east.example bob@east.example "
                      "room-a@east.example").out,
            "alice@east.example none\nalice:work@east.example none\n"
            "bob@east.example owner=bob@east.example name= disabled=0 resource=0\n"
            "room-a@east.example none\n");
  // The new status in the directory is what keeps these entries out of the next run. A search with
  // scope base returns just the entry itself.
  for (const std::string& dn : {alice, gone, room, bare})
    EXPECT_TRUE(Has(slapd_.Search(dn, "(objectClass=*)", "base"), "ovkStatus: removed\n")) << dn;

  r = inst.Tool("tksweep -v clean east.example");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Only the heading remains, in spite of -v. An entry still marked as deleted would have a line
  // here.
  EXPECT_EQ(r.err, "\n     CLEANING DOMAIN  east.example\n")
      << "marked entries are not visited again";

  r = inst.Tool("tksweep clean");
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(Has(r.err, "domain to clean has not been specified\n")) << r.err;
  r = inst.Tool("tksweep clean nowhere.example");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "ERROR => Could not find domain nowhere.example\n");

  // An instance without the settings for virtual domains. The tool refuses at its start and does
  // not get as far as looking for the domain.
  Instance plain(slapd_, "calcleanplain");
  r = plain.Tool("tksweep clean east.example");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "Must be in virtual domain mode to use this tool\nInitialization failed .... exiting\n");
}

// An export with the times of each component's writing (DTSTAMP, CREATED,
// LAST-MODIFIED) left out.
std::string WithoutWriteTimes(std::string text) {
  for (const std::string name : {"\r\nDTSTAMP:", "\r\nCREATED:", "\r\nLAST-MODIFIED:"}) {
    // Only the value is replaced by "-". The line stays, so an export in which one of these
    // properties is missing or stands twice still differs. The search goes on behind the match,
    // which no longer holds the old value.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      const size_t value = at + name.size();
      text.replace(value, text.find("\r\n", value) - value, "-");
    }
  }
  return text;
}

// A file restored in batches of two components gives the calendar that the file read at
// once gives; the file is read to its end before the calendar is emptied, and one cut
// short is refused before it.
TEST_F(CalendarToolsTest, CalendarRestoredInBatchesIsTheCalendarOfTheWholeFile) {
  // Far above the 19 components of the file, so the first restore reads it as one batch and gives
  // the model for the second.
  const std::string at_once = "calstore.import.batchcomponents = \"1000\"\n";
  Instance inst(slapd_, "calbatches", at_once);
  ASSERT_TRUE(inst.usable());
  const std::string text = PartsCalendarText(), source = inst.Put("parts.ics", text);
  const std::string replaced = inst.Put("a.ics", kCalendarText);
  const std::string done = "Calendar calA: restoring from " + source +
                           "\nCalendar calA has been restored from " + source + "\n";
  // Puts other components into the calendar first. The export after the restore must be free of
  // them, which shows that the calendar was emptied.
  ToolRun r = inst.Tool("tkintake -q -c calA calendar '" + replaced + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkrestock -c calA calendar '" + source + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, done);
  const std::string whole = WithoutWriteTimes(inst.Export("calA"));
  ASSERT_TRUE(Has(whole, "UID:task-7")) << whole;
  // The listing counts occurrences, which the export leaves to the rule of the series. Keeping
  // both texts means that the batches are compared in the stored occurrences too.
  const std::string listed = inst.Tool("tkitems list calA").out;

  const std::string conf = inst.lib() + "/config/ovk.conf";
  std::string settings = ovktest::ReadFile(conf);
  settings.replace(settings.find(at_once), at_once.size(),
                   "calstore.import.batchcomponents = \"2\"\n");
  ovktest::WriteFile(conf, settings, 0644);
  inst.Own();
  // Adds the other components again, so the second restore has something to remove and cannot pass
  // merely because the calendar still held the right content.
  r = inst.Tool("tkintake -q -c calA calendar '" + replaced + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  r = inst.Tool("tkrestock -c calA calendar '" + source + "'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, done);
  EXPECT_EQ(r.err, "");
  // Series whose master and moved occurrence were read in different batches must come out as if
  // they had been read together.
  EXPECT_EQ(WithoutWriteTimes(inst.Export("calA")), whole);
  EXPECT_EQ(inst.Tool("tkitems list calA").out, listed);

  // A line the parser refuses, after many batches: nothing is emptied.
  const std::string body = text.substr(0, text.rfind("END:VCALENDAR"));
  const std::string late = inst.Put(
      "late.ics", body + "BEGIN:VEVENT\r\nUID:late\r\nDTSTART:20260601T080000Z\r\nDESCRIPTION:" +
                      std::string(70000, 'x') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  r = inst.Tool("tkrestock -c calA calendar '" + late + "'");
  EXPECT_EQ(r.code, 255);
  // Not even the line "restoring from" is printed, since the file is read to its end before the
  // restore is announced.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, late + " cannot be read as text/calendar\nRestore failed\n");
  EXPECT_EQ(WithoutWriteTimes(inst.Export("calA")), whole) << "the calendar keeps its components";

  // Cut inside the last task: refused, and the calendar keeps what it had (restoring
  // from the cut file emptied it and stored only what came before the cut).
  const std::string cut =
      inst.Put("cut.ics", body.substr(0, body.rfind("BEGIN:VTODO")) + "BEGIN:VTODO\r\nUID:cut\r\n");
  r = inst.Tool("tkrestock -c calA calendar '" + cut + "'");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, cut + " cannot be read as text/calendar\nRestore failed\n");
  EXPECT_EQ(WithoutWriteTimes(inst.Export("calA")), whole) << "the calendar keeps its components";
}

// XML files restored in batches of two components give what one batch gives: the same
// answers of the tool and the same calendar, also for files that fail. A batch is a
// document of its own: the file's head, its time zones, whole components and end tags.
TEST_F(CalendarToolsTest, XmlFileRestoredInBatchesIsTheCalendarOfOneBatch) {
  const std::string at_once = "calstore.import.batchcomponents = \"1000\"\n";
  // The limit in bytes stays the same through the whole test; only the number of components in a
  // batch is changed later.
  Instance inst(slapd_, "calxmlbatches", at_once + "calstore.import.batchbytes = \"65536\"\n");
  ASSERT_TRUE(inst.usable());
  ToolRun r =
      inst.Tool("tkintake -q -c calA calendar '" + inst.Put("parts.ics", PartsCalendarText()) + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::map<std::string, std::string> given = Components(inst.Export("calA"));
  const std::string xml = inst.Export("calA", "xml");
  // npos is the largest value of its type, so the minimum is the position of whichever element
  // comes first, also when one of the two is missing.
  const size_t first = std::min(xml.find("<TIMEZONE>"), xml.find("<EVENT>"));
  ASSERT_NE(first, std::string::npos) << xml;
  // The head ends before the first zone or component and the tail starts at the last "</iCal>";
  // "</iCalendar>" does not match because of the bracket. Between the two, the rows can put any
  // components and still have a complete document.
  const std::string head = xml.substr(0, first), tail = xml.substr(xml.rfind("</iCal>"));
  // The text in extra stands as elements inside the event, already in XML form, so a row decides
  // itself how its characters are escaped.
  auto event = [](const std::string& uid, const std::string& extra = "") {
    return "<EVENT>\n<UID>" + uid + "</UID>\n<START>20260501T090000Z</START>\n" +
           "<END>20260501T100000Z</END>\n<SUMMARY>" + uid + "</SUMMARY>\n" + extra +
           "</EVENT>\n";
  };
  // Each comment element takes 1020 bytes with its line break, so the loop stops after 69 of them
  // at 70380 bytes. That is more than the 65536 bytes allowed for a batch, in a single component
  // that cannot be divided.
  std::string large;
  while (large.size() < 70000) large += "<COMMENT>" + std::string(1000, 'c') + "</COMMENT>\n";
  const std::string last_todo = xml.substr(xml.rfind("<TODO>"));
  // The text between the tags of the last task's uid; 5 is the length of "<UID>". The cut file
  // then breaks off in the very task that the whole file ends with.
  const std::string cut_uid = last_todo.substr(last_todo.find("<UID>") + 5,
                                               last_todo.find("</UID>") - last_todo.find("<UID>") - 5);
  // The position of a row gives its calendar, x0 to x6, and the checks at the end refer to rows by
  // number. A new row belongs at the end, or those numbers must be changed with it.
  struct Row {
    const char* name;
    std::string text;
    int code;
  } rows[] = {
      {"an export of many components", xml, 0},
      {"one component", head + event("one") + tail, 0},
      {"text with \"<\" that is no element",
       head + event("esc", "<DESCRIPTION>1 &lt; 2 &lt;/EVENT&gt;</DESCRIPTION>\n") +
           event("cdata", "<LOCATION><![CDATA[a < b]]></LOCATION>\n") +
           event("quoted", "<COMMENT>say \"</EVENT><EVENT>\" aloud</COMMENT>\n") +
           event("after") + tail,
       0},
      {"comments between components",
       head + "<!-- first -->\n" + event("c1") + "<!-- second -->\n" + event("c2") + event("c3") +
           "<!-- last -->\n" + tail,
       0},
      {"a component too large for a batch", head + event("small") + event("large", large) + tail,
       255},
      {"cut short inside the last task",
       xml.substr(0, xml.rfind("<TODO>")) + "<TODO>\n<UID>" + cut_uid + "</UID>\n", 255},
      {"no calendar element",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n" + event("n1") + event("n2") +
           event("n3") + "</iCalendar>\n",
       0},
  };
  // Each calendar holds an event before: a file refused before the calendar is emptied
  // leaves it.
  const std::string before = inst.Put("pre.ics", Event("pre", "20260101T080000Z"));
  // Seeded before the first pass only. The rows that fail must still show this event after both
  // passes, and those that succeed must have lost it in the first.
  for (size_t i = 0; i < std::size(rows); i++) {
    r = inst.Tool("tkintake -q -c x" + std::to_string(i) + " calendar '" + before + "'");
    ASSERT_EQ(r.code, 0) << r.err;
  }
  struct Outcome {
    ToolRun run;
    std::string exported;
  };
  // Runs all rows under the setting now in ovk.conf. The files get the same names in both passes,
  // so the messages, which contain the path, can be compared directly. The calendar is exported
  // after a failure too, since its content is then part of the result.
  auto restore_all = [&]() {
    std::vector<Outcome> v;
    for (size_t i = 0; i < std::size(rows); i++) {
      const std::string calid = "x" + std::to_string(i);
      Outcome o;
      o.run = inst.Tool("tkrestock -c " + calid + " calendar '" +
                        inst.Put(calid + ".xml", rows[i].text) + "'");
      o.exported = WithoutWriteTimes(inst.Export(calid));
      v.push_back(o);
    }
    return v;
  };
  const std::vector<Outcome> whole = restore_all();
  const std::string conf = inst.lib() + "/config/ovk.conf";
  std::string settings = ovktest::ReadFile(conf);
  settings.replace(settings.find(at_once), at_once.size(),
                   "calstore.import.batchcomponents = \"2\"\n");
  ovktest::WriteFile(conf, settings, 0644);
  inst.Own();
  // Works on the calendars as the first pass left them. A restore replaces the content, so that
  // does not change what a successful row should give.
  const std::vector<Outcome> batched = restore_all();
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].name);
    // The first pass is checked against the table and the second against the first. A failure here
    // therefore concerns the file itself, one further down the division into batches.
    EXPECT_EQ(whole[i].run.code, rows[i].code) << whole[i].run.err;
    EXPECT_EQ(batched[i].run.code, whole[i].run.code);
    EXPECT_EQ(batched[i].run.out, whole[i].run.out);
    EXPECT_EQ(batched[i].run.err, whole[i].run.err);
    EXPECT_EQ(batched[i].exported, whole[i].exported);
  }
  // The export's components, each once (a task read from XML starts at its due time).
  auto keys = [](const std::map<std::string, std::string>& m) {
    // Only the keys are compared, because the start of a task differs between the original and
    // what was read from XML, while its kind and uid do not.
    std::set<std::string> k;
    for (const auto& [key, value] : m) k.insert(key);
    return k;
  };
  EXPECT_EQ(keys(Components(batched[0].exported)), keys(given));
  // In these events the text holds "<", or even whole tags, escaped, in CDATA or in quotes. Taken
  // for markup, it would end an event at the wrong place and one of the four would be missing.
  std::map<std::string, std::string> seen = Components(batched[2].exported);
  for (const char* uid : {"esc", "cdata", "quoted", "after"})
    EXPECT_EQ(seen.count(std::string("event ") + uid + " "), 1u) << uid << batched[2].exported;
  // c1, c2 and c3: the comments between them were not taken for components, and the event from
  // before is gone.
  EXPECT_EQ(Components(batched[3].exported).size(), 3u) << batched[3].exported;
  // The too large component fails the file before the calendar is emptied or made.
  EXPECT_EQ(batched[4].run.err, inst.path("x4.xml") + " cannot be read as text/xml\nRestore failed\n");
  // The small event in front of the large one could have been stored as part of an earlier batch.
  // That the old event is still there shows that the refusal came first.
  EXPECT_EQ(Components(batched[4].exported).count("event pre "), 1u) << batched[4].exported;
  // A file cut short is refused before the calendar is emptied.
  EXPECT_EQ(batched[5].run.err, inst.path("x5.xml") + " cannot be read as text/xml\nRestore failed\n");
  EXPECT_EQ(Components(batched[5].exported).count("event pre "), 1u) << batched[5].exported;
  // Without the calendar element the events are still read, and all three arrive even though they
  // need two batches.
  EXPECT_EQ(Components(batched[6].exported).size(), 3u) << batched[6].exported;
}

}  // namespace
