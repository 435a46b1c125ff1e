// storeprobe run as a program on a temporary instance with the real store: commands
// from standard input, command scripts and JavaScript files, checked by what the rig
// prints and by reading the store back in a second run.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An instance directory: config/ovk.conf, plugins/ with the store, db/ and logs/.
class Storeprobe : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"/config", "/plugins", "/db", "/logs"})
      mkdir((dir_.path() + d).c_str(), 0755);
    ovktest::WriteFile(dir_.file("plugins/zrledger.so"), ovktest::ReadFile(OVK_ZRLEDGER), 0755);
    ovktest::WriteFile(dir_.file("config/ovk.conf"),
                       "local.instancedir = \"" + dir_.path() + "\"\n" +
                           "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
                           "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
                           "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n",
                       0644);
  }

  std::string Put(const std::string& name, const std::string& text) {
    ovktest::WriteFile(dir_.file(name), text, 0644);
    return dir_.file(name);
  }

  // storeprobe with the arguments, commands on standard input.
  RunResult Probe(const std::string& args, const std::string& input = "") {
    Put("stdin", input);
    RunResult r;
    r.code = ovktest::RunShell("(cd '" + dir_.path() + "' && timeout 120 " + OVK_STOREPROBE + " " + args +
                               " < stdin > stdout 2> stderr)");
    r.out = ovktest::ReadFile(dir_.file("stdout"));
    r.err = ovktest::ReadFile(dir_.file("stderr"));
    return r;
  }

  ovktest::TempDir dir_{"storeprobe"};
};

TEST_F(Storeprobe, CommandScriptStoresFetchesDeletesAndWalksTheAlarmQueue) {
  std::string script = Put("events.txt",
                           "cdbo\n"
                           "Create alice 0\n"
                           "AddEventUid 20270105T090000Z 20270105T100000Z evt-1 Weekly review\n"
                           "AddEventUid 20270106T090000Z 20270106T100000Z evt-2 Dentist\n"
                           "Find alice\n"
                           "fer 0 0\n"
                           "FetchEvent evt-1\n"
                           "cnra 3600 bob@orvalen.test carol@orvalen.test\n"
                           "se\n"
                           "de evt-2\n"
                           "fe evt-2\n"
                           "fer 0 0\n"
                           "raq\n"
                           "cdbc\n");
  RunResult r = Probe("-I " + script);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "STOREPROBE Version 2.0\nType '?\?' for a list of commands\n"));
  EXPECT_TRUE(Has(r.out, "Found it!\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Fetch events from 0 to 0 will not use tombstones.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Events in range found: 2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "alarm is scheduled for: ")) << r.out;
  EXPECT_TRUE(Has(r.out, "Successfully deleted event, UID = evt-2 , recurrence id 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "That event was not found\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Events in range found: 1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Alarm Key: ")) << r.out;
  EXPECT_TRUE(Has(r.out, "Found it!  UID = evt-1  -  Summary: Weekly review\n")) << r.out;

  // A second run reads the store back.
  RunResult back = Probe("-n", "Read alice\nfe evt-1\ndet\nDBStats\n");
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_TRUE(Has(back.out, "Using existing database: ovk50events.db\n"));
  EXPECT_TRUE(Has(back.out, "Events in range found: 1\n")) << back.out;
  EXPECT_TRUE(Has(back.out, "evt-1")) << back.out;
  EXPECT_FALSE(Has(back.out, "evt-2")) << back.out;
  EXPECT_TRUE(Has(back.out, "bob@orvalen.test")) << back.out;
  EXPECT_TRUE(Has(back.out, "Total number of calendars: 1\n")) << back.out;
  EXPECT_TRUE(Has(back.out, "Total number of events: 1\n")) << back.out;
}

TEST_F(Storeprobe, JavaScriptFileDrivesTheCommands) {
  std::string script = Put("events.js",
                           "wbt_db.command('cdbo');\n"
                           "wbt_db.command('Create carol 0');\n"
                           "for (var i = 0; i < 3; i++)\n"
                           "  wbt_db.command('AddEventUid 2027020' + (i + 1) + 'T090000Z 2027020' +\n"
                           "                 (i + 1) + 'T093000Z js-' + i + ' Event ' + i);\n"
                           "wbt_db.command('Find carol');\n"
                           "wbt_db.command('fer 0 0');\n"
                           "wbt_db.command('de js-1');\n"
                           "wbt_db.command('fer 0 0');\n"
                           "wbt_db.command('cdbc');\n"
                           "print('script done ' + random('js').length);\n");
  RunResult r = Probe("-I " + script);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Events in range found: 3\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Successfully deleted event, UID = js-1 , recurrence id 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Events in range found: 2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "script done 9\n")) << r.out;

  RunResult back = Probe("-n", "Read carol\n");
  EXPECT_TRUE(Has(back.out, "js-0")) << back.out;
  EXPECT_TRUE(Has(back.out, "js-2")) << back.out;
  EXPECT_FALSE(Has(back.out, "js-1")) << back.out;
}

TEST_F(Storeprobe, ThreadTestsAndAStressRunCountNoErrors) {
  RunResult r = Probe("", "cdbo\nsos off\nCreate dave 0\nCreate erin 0\ntt 4\ntt2 2\nttt 0 3\ncdbc\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Thread test complete\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Thread test 2 complete\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "[L] Starting DB Stress Test with 3 threads for 0 minutes\n")) << r.out;
  // tt2 reads a calendar that does not exist: every read counts.
  EXPECT_TRUE(Has(r.out, "Thread test 2 complete\nTotal error count: 200\n")) << r.out;
  EXPECT_EQ(Count(r.out, "Total error count: 0\n"), 2u) << r.out;
  EXPECT_FALSE(Has(r.out, "ErrWrite")) << r.out;
  EXPECT_FALSE(Has(r.out, "ErrRead")) << r.out;
}

TEST_F(Storeprobe, StressRunOnAStoreWithoutCalendarsEnds) {
  RunResult r = Probe("", "cdbo\nsos off\ntt 3\nttt 0 4\ncdbc\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Count(r.out, "Thread test complete\nTotal error count: 0\n"), 1u) << r.out;
  EXPECT_TRUE(Has(r.out, "Total profile iterations: 0\n")) << r.out;
  EXPECT_EQ(Count(r.out, "Total error count: 0\n"), 2u) << r.out;
}

TEST_F(Storeprobe, HelpListsEveryCommandAndSearchesByNameOrShortCut) {
  Put("help.txt", "??\n");
  RunResult all = Probe("-I " + dir_.file("help.txt"));
  ASSERT_EQ(all.code, 0) << all.err;
  // 177 names, 26 columns each, three to a line.
  std::string listing = all.out.substr(all.out.find("in> ??\n") + 7);
  size_t cells = 0, at = 0;
  for (size_t eol; (eol = listing.find('\n', at)) != std::string::npos && eol > at; at = eol + 1) {
    EXPECT_EQ((eol - at) % 26, 0u) << listing.substr(at, eol - at);
    cells += (eol - at) / 26;
  }
  EXPECT_EQ(cells, 177u) << all.out;
  for (const char* name : {"AddEvent", "??", "DeleteEventFilterConfiden", "UID", "TimerSTART",
                           "DisableAlarms", "ReadToDosByCompletedRange"})
    EXPECT_TRUE(Has(all.out, name)) << name;

  struct Case {
    const char* name;
    const char* input;
    const char* expect;
  } const cases[] = {
      {"the alias da is DeleteAccess, then DisableAlarms by name", "?? da\n",
       "  Command:  DeleteAccess\nShort Cut:  da\n"
       "-------------------------------------------------------------------------------\n"
       "Sorry, no description available\n"
       "-------------------------------------------------------------------------------\n"
       "-------------------------------------------------------------------------------\n"
       "  Command:  DisableAlarms\nShort Cut:  da\n"
       "-------------------------------------------------------------------------------\n"
       "DisableAlarms       - disable the DB alarm thread\n"},
      {"an entry with its continuation line", "hd AE\n",
       "AddEvent st e s     - add a new event with the supplied dtStart, dtEnd, and\n"
       "                      Summary\n"},
      {"a filter over names and short cuts", "?? *alarm\n",
       "CreateNowRelativeAlarm    CreateNowRelativeToDoAlar CreateRandomAlarms        \n"},
      {"the alias da runs DeleteAccess, DisableAlarms runs by its name", "da\nDisableAlarms\n",
       "There is no current calendar, please select one (use Find)\n"
       "storeprobe> alarms were not enabled\n"},
      {"an unknown command", "NoSuchCommand\n",
       "Unrecognized command, type \"help\" for a list\n"},
      {"names match in any case", "gmtime 86400\nGMTIME 86400\n",
       "gmtime: 86400 = Jan 02, 1970 00:00:00 GMT  =  19700102T000000Z\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Probe("", c.input);
    EXPECT_TRUE(Has(r.out + r.err, c.expect)) << r.out << r.err;
  }
  RunResult twice = Probe("", "gmtime 86400\nGMTIME 86400\n");
  EXPECT_EQ(Count(twice.out, "gmtime: 86400 = "), 2u);
}

TEST_F(Storeprobe, OptionsOfTheRig) {
  struct Case {
    const char* name;
    const char* args;
    const char* input;
    int code;
    const char* expect;
  } const cases[] = {
      {"-e without a count reads commands with the default", "-e", "info\n", 0,
       "A event count must be specified\n"},
      {"-e with a count", "-e 7", "info\n", 0, "Number of events to create:    7\n"},
      {"-c with a count", "-c 3", "info\n", 0, "Number of calendars to create: 3\n"},
      {"-e with a word that is no number", "-e many", "info\n", 1, "Bad number: many\n"},
      {"usage says that scripts are trusted", "-?", "", 0, "Scripts are trusted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Probe(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.expect)) << r.out << r.err;
  }
  RunResult defaults = Probe("-e", "info\n");
  EXPECT_TRUE(Has(defaults.out, "Number of events to create:    1000\n")) << defaults.out;
  EXPECT_TRUE(Has(defaults.out, "Current calendar: <none>\n")) << defaults.out;
  EXPECT_TRUE(Has(defaults.out, "Current Event UID: <none>\n")) << defaults.out;
}

TEST_F(Storeprobe, CalendarPropertiesAndAccess) {
  RunResult r = Probe("",
                "cdbo\nCreate frank 0\nsra public\nsra domain\ntra\nso a b\nso c\n"
                "do nobody\nsdl 3 hello world\nsac grant everybody cal read bogus w\n"
                "da 1\nda 0\ncalprops\ncdbc\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Changed read access to PUBLIC\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "You must supply the access level: PUBLIC, PRIVATE, or PRIMARY\n"));
  EXPECT_TRUE(Has(r.out, "Changed read access to PRIVATE\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Problems deleting one or more owners\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "unrecognized access mode: bogus\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "no such index. The list only has 1 entries\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "0. hello world\n1. hello world\n2. hello world\n")) << r.out;

  RunResult back = Probe("-n", "calprops frank\n");
  EXPECT_TRUE(Has(back.out, "OtherOwners=(c)")) << back.out;
  EXPECT_TRUE(Has(back.out, "2. hello world")) << back.out;
}

TEST_F(Storeprobe, CommandsReportWhatIsMissingAndComputeTheirAnswers) {
  struct Case {
    const char* name;
    const char* input;
    const char* expect;
  } const cases[] = {
      {"publishing needs the alarm dispatch", "pe someone@orvalen.test\n",
       "You must enable alarms first, see the ea command\n"},
      {"the alarm dispatch needs an open database", "ea 127.0.0.1\n",
       "The Database must be opened first.\n"},
      {"disabling alarms that were not enabled", "DisableAlarms\n", "alarms were not enabled\n"},
      {"MD5 of abc", "md5 abc\n",
       "900150983cd24fb0d6963f7d28e17f72 <=> \"abc\"\n"
       "decimal bytes: 144 1 80 152 60 210 79 176 214 150 63 125 40 225 127 114 \n"},
      {"ids marked [i]", "gui 2\n", "[i] "},
      {"the timer without a start", "tp\n", "[TIMER] storeprobe 0usec "},
      {"a search without text", "SCALPROPS contains\n", "you must supply a string to match"},
      {"a search with an unknown mode", "SCALPROPS bogus text\n",
       "bad match mode, must be one of: CONTAINS | BEGINSWITH | ENDSWITH | EXACT"},
      {"an update without its mode", "uec bogus\n",
       "You must specify {CALDB_FLAG_SAME_SEQNO | CALDB_FLAG_HIGHER_SEQNO}\n"},
      {"the event spread", "ses\n",
       "You must supply the event spread number. Current number is: 365\n"},
      {"the random alarms switch", "cra\n", "you must supply an 'on' or 'off' parameter\n"},
      {"a fetch without a current calendar", "fe x\n",
       "There is no current calendar, please select one (use Find)\n"},
      {"a local time", "lt\n", "You must supply the localtime\n"},
      {"a bad number", "gt many\n", "bad number: many\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Probe("", c.input);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, c.expect)) << r.out;
  }
  RunResult ids = Probe("", "gui 3\n");
  EXPECT_EQ(Count(ids.out, "[i] "), 3u) << ids.out;
  RunResult rand = Probe("", "RAND 0 4\n");
  std::string numbers = rand.out.substr(rand.out.find("storeprobe> ") + 12);
  EXPECT_TRUE(numbers.rfind("0\n", 0) == 0 || numbers.rfind("1\n", 0) == 0) << rand.out;
}

TEST_F(Storeprobe, EventEditsQueueEntriesAndTheDeleteLog) {
  RunResult r = Probe("",
                "fdb on\ncdbo\nCreate gina 0\n"
                "AddEventUid 20270301T090000Z 20270301T100000Z g-1 Planning\nFind gina\nfe g-1\n"
                "Set S Quarterly planning meeting\n"
                "aea Bob@Orvalen.Test PARTSTAT=accepted ROLE=CHAIR\n"
                "sap nobody@orvalen.test CN=X\nSet ra bob@orvalen.test\nse\nfe g-1\ndet\n"
                "age 20270301T080000Z 1 gina g-1 0 0 Event REQUEST NEEDSACTION dest hello there\n"
                "qgebp 0 10\ndge 0\nqgebp 0 10\n"
                "sdle g-9 1 START=20270301T090000Z\nfdle g-9 1\nddle g-9 1\nfdle g-9 1\ncdbc\n");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* part : {
           "Attendee nobody@orvalen.test is not found in the attendee list.\n",
           "pSummary = Quarterly planning meeting\n",
           "attendee[0] = Bob@Orvalen.Test CALID=;RSVP=FALSE;iPartStat=2;PARTSTAT=ACCEPTED;ROLE=CHAIR",
           "successfully wrote entry\n",
           "*** Total components retreived  = 1 ***\n",
           "iComponentState  = REQUEST NEEDSACTION\n",
           "pComment         = hello there\n",
           "Successfully deleted all entries\n",
           "*** Total components retreived  = 0 ***\n",
           "Successfully wrote entry into the deletelog database for calid gina\n",
           "pUID = g-9\n",
           "Number of entries deleted: 1\n",
           "No entry found\n",
       })
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
}

}  // namespace
