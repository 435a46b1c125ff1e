// Start, end and due times in the reply's output zone and date-only values in the
// component's own zone.
#include "calparser_time.h"
#include "calparser_tz.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

::testing::Environment* const kPlugins = ::testing::AddGlobalTestEnvironment(
    new vfbtest::PluginsLoaded({{ZRLEDGER_MODULE, "zrledger.so"}, {ZRMARKUP_MODULE, "zrmarkup.so"}}));

// Suite setup that loads the zone list once before the test body runs, since the expected texts
// depend on converting UTC seconds to named zones.
class XmlTimes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed load returns from the setup here, so the time cache is not initialised after it.
    ASSERT_EQ(0, calparser_loadTimeZoneListFromFile(OVK_TIMEZONES));
    time_cache_init();
  }
};

TEST_F(XmlTimes, OutputZoneAndDateZone) {
  cal_comparray* c = cal_comparray_new();
  CALDB_CALPROPS* p = nullptr;
  cal_comparray_CreateCalProps("jdoe", nullptr, &p);
  cal_comparray_insertCalProps(c, p);
  CALDB_VEVENT* timed = caldb_NewEvent();
  timed->comp.uid = strdup("t");
  timed->comp.calid = strdup("jdoe");
  timed->comp.start = kStart;  // 09:00 UTC
  timed->end = kStart + 3600;
  cal_comparray_insertEvent(c, timed);
  CALDB_VTODO* todo = caldb_NewToDo();
  todo->comp.uid = strdup("d");
  todo->comp.calid = strdup("jdoe");
  // Marks the due time as a date, which makes the renderer use starttzid and not the output zone.
  todo->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  todo->comp.starttzid = strdup("America/New_York");
  todo->due = 1104555600;  // 2005-01-01T05:00:00Z, midnight in New York
  cal_comparray_insertTodo(c, todo);
  cal_compfmt f = Format(0);
  f.nocalprops = 1;
  static char paris[] = "Europe/Paris";
  f.tzidout = paris;
  std::string out = Render(c, &f);
  // Paris is one hour ahead of UTC in January, so 09:00 becomes 10:00.
  EXPECT_NE(out.find("<START TZID=\"Europe/Paris\">20050101T100000</START>\n"
                     "<END TZID=\"Europe/Paris\">20050101T110000</END>\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("<DUE VALUE=\"DATE\">20050101</DUE>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("<START", out.find("<TODO>")), std::string::npos) << "a todo without start";
  cal_comparray_free_and_destroy(&c);
}

}  // namespace
