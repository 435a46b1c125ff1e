// The script page rendered through the dispatch and run by a JavaScript engine
// (node): exactly one script element, every string intact, the objects the client
// reads; and golden text of its parts.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "busytime.h"
#include "caldb.h"
#include "calemitter.h"
#include "calerr.h"
#include "compcmp.h"
#include "plugin_dir.h"
#include "plugin_env.h"
#include "prot.h"
#include "prot_text.h"
#include "strarray.h"

namespace {

::testing::Environment* const kPlugins = ::testing::AddGlobalTestEnvironment(
    new vfbtest::PluginsLoaded({{ZRLEDGER_MODULE, "zrledger.so"}, {ZRSCRIPT_MODULE, "zrscript.so"}}));

// The expected texts further down spell this instant out, as 20050101T090000Z and as
// 2005,0,01,09,00,00, so they must change together with it.
constexpr int32_t kStart = 1104570000;  // 2005-01-01T09:00:00Z

// Starts from a zeroed struct and sets a window of 86400 seconds from kStart, which is why the
// range lines expected later run from 20050101T090000Z to 20050102T090000Z.
cal_compfmt Format(int events, int todos, int brief = 0) {
  cal_compfmt f{};
  cal_emit_SetupCompFmt(&f, 0, brief, nullptr, nullptr, events, todos, nullptr, 0, kStart,
                        kStart + 86400, nullptr, 0, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  return f;
}

// Goes through cal_emit_Translate with "text/js" rather than calling the renderer directly, so the
// plugin lookup is tested too. A failed call is recorded by EXPECT_EQ and the text written so far
// is still returned. The array may be null, as in the last test.
std::string Render(cal_comparray* c, cal_compfmt* f, array_t* errors = nullptr,
                   array_t* earlier = nullptr) {
  protstream* s = prot_memory();
  int rc = -1;
  EXPECT_EQ(0, cal_emit_Translate(c, errors, earlier, f, "en", s, &rc, "text/js", nullptr));
  return ovktest::TakeMemoryText(s);
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  // Must be unsigned: with a signed char the UTF-8 bytes would be negative and pass the test for
  // control characters below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Runs the page in node; the first two lines say whether it had one script element
// and ran, the others are the values of exprs.
std::vector<std::string> RunPage(const std::string& page, const std::vector<std::string>& exprs) {
  ovktest::TempDir dir("page");
  std::string file = dir.file("page.html");
  ovktest::WriteFile(file, page);
  std::string cmd = std::string(NODE_PROGRAM) + " " + JS_HARNESS + " " + file;
  for (const std::string& e : exprs) {
    std::string q = "'";
    // Inside single quotes the shell leaves everything alone but the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: a'b is passed as 'a'\''b'.
    for (char c : e) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " " + q + "'";
  }
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  // The empty result then fails the callers' check of the line count.
  if (p == nullptr) return lines;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  pclose(p);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t e = all.find('\n', pos);
    // A last line without a newline is still taken, and a final newline adds no empty line:
    // "a\nb\n" gives two lines.
    if (e == std::string::npos) e = all.size();
    lines.push_back(all.substr(pos, e - pos));
    pos = e + 1;
  }
  return lines;
}

// The strings are copied, so the arguments need not outlive the call. The uid itself holds both
// quote characters and a closing tag, so every event made here also tests the escaping of that
// field.
CALDB_VEVENT* Event(const char* calid, const char* summary, int32_t start, int32_t length) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("uid-'\"</script>");
  e->comp.summary = strdup(summary);
  e->comp.calid = strdup(calid);
  e->comp.start = start;
  e->end = start + length;
  return e;
}

const char* const kHostile[] = {
    "</SCRIPT><script>alert(1)</script>",
    "it's \"quoted\" \\ back\\slash",
    "line1\nline2\r\nline3 \b\f \x01",
    "</sCrIpT   >",
    "/s /S <//",
    "ü日本\xe2\x80\xa8 sep",
};

TEST(ScriptPage, HostileStringsSurviveTheEngine) {
  if (std::string(NODE_PROGRAM).empty() || strstr(NODE_PROGRAM, "NOTFOUND")) GTEST_SKIP() << "no node";
  cal_comparray* c = cal_comparray_new();
  CALDB_CALPROPS* p = nullptr;
  cal_comparray_CreateCalProps("jdoe'</script>", nullptr, &p);
  p->name = strdup(kHostile[0]);
  cal_comparray_insertCalProps(c, p);
  array_t* errors = array_new();
  array_append(errors, ac_err_new_with_calid("jdoe'</script>", 0));
  const int n = sizeof kHostile / sizeof kHostile[0];
  for (int i = 0; i < n; i++) {
    // Start times rise with i, so insertion order and time order agree and event[i] belongs to
    // kHostile[i]. At 1800 seconds the events stay far below a day and so remain in event, not
    // eventD.
    CALDB_VEVENT* e = Event("jdoe'</script>", kHostile[i], kStart + i * 3600, 1800);
    // The 400 leading bytes push the line past the 154 that Fold allows, so the value must also
    // survive being broken into joined literals.
    e->comp.description = strdup((std::string(400, 'd') + kHostile[i]).c_str());
    e->comp.rrules = strarray_new();
    strarray_append(e->comp.rrules, kHostile[i]);
    cal_comparray_insertEvent(c, e);
  }
  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.summary = strdup(kHostile[1]);
  t->comp.calid = strdup("jdoe'</script>");
  cal_comparray_insertTodo(c, t);
  cal_compfmt f = Format(1, 1);
  std::string page = Render(c, &f, errors);
  std::vector<std::string> exprs;
  for (int i = 0; i < n; i++) {
    exprs.push_back("event[" + std::to_string(i) + "].summary");
    exprs.push_back("event[" + std::to_string(i) + "].desc");
    exprs.push_back("event[" + std::to_string(i) + "].rrules[0]");
  }
  exprs.push_back("event[0].uid");
  exprs.push_back("calprops[0].name");
  exprs.push_back("calprops[0].calid");
  exprs.push_back("todo[0].summary");
  exprs.push_back("todoIndex[\"jdoe'</script>\"][0]");
  exprs.push_back("event.length");
  auto lines = RunPage(page, exprs);
  // Two status lines come before the values. This has to be an ASSERT because the indexing below
  // would otherwise run past the end of a short result.
  ASSERT_EQ(lines.size(), exprs.size() + 2) << page;
  EXPECT_EQ(lines[0], Json("one script element")) << page;
  EXPECT_EQ(lines[1], Json("ran")) << page;
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(kHostile[i]);
    EXPECT_EQ(lines[2 + 3 * i], Json(kHostile[i]));
    EXPECT_EQ(lines[3 + 3 * i], Json(std::string(400, 'd') + kHostile[i]));
    EXPECT_EQ(lines[4 + 3 * i], Json(kHostile[i]));
  }
  size_t k = 2 + 3 * n;
  EXPECT_EQ(lines[k++], Json("uid-'\"</script>"));
  EXPECT_EQ(lines[k++], Json(kHostile[0]));
  EXPECT_EQ(lines[k++], Json("jdoe'</script>"));
  EXPECT_EQ(lines[k++], Json(kHostile[1]));
  EXPECT_EQ(lines[k++], "0");
  EXPECT_EQ(lines[k++], std::to_string(n));
  ac_err_FreeList(&errors);
  cal_comparray_free_and_destroy(&c);
}

TEST(ScriptPage, DayAndTimedEventsTimeZonesAndStatistics) {
  if (std::string(NODE_PROGRAM).empty() || strstr(NODE_PROGRAM, "NOTFOUND")) GTEST_SKIP() << "no node";
  cal_comparray* c = cal_comparray_new();
  CALDB_CALPROPS* p = nullptr;
  cal_comparray_CreateCalProps("jdoe", nullptr, &p);
  cal_comparray_insertCalProps(c, p);
  // One second short of 86400, so this is the longest event still expected in event; the next one,
  // with the full 86400, belongs in eventD.
  cal_comparray_insertEvent(c, Event("jdoe", "timed", kStart, 86399));
  cal_comparray_insertEvent(c, Event("jdoe", "day", kStart, 86400));
  CALDB_VEVENT* allday = Event("jdoe", "allday", kStart, 3600);
  // The flag alone must make this a day event, since its length is only an hour.
  allday->comp.flags.startdate = 1;
  cal_comparray_insertEvent(c, allday);
  array_t* errors = array_new();
  array_append(errors, ac_err_new_with_calid("jdoe", 0));
  array_append(errors, ac_err_new_with_calid("missing", 29));
  cal_compfmt f = Format(1, 1);
  std::string page = Render(c, &f, errors);
  EXPECT_NE(page.find("timezoneList[0]=new TZ('GMT',\n'GMT',\n'GMT',\n'+0000',\n'+0000',\nnew Array())\n"),
            std::string::npos);
  // No properties were inserted for "missing", only an error, yet it gets its own calprops entry
  // at the next index so that its layer_errno has a calendar to go with.
  EXPECT_NE(page.find("calprops[1] = new CP('missing')\nlayer_errno[1]=29\n"), std::string::npos);
  // The size counts both kinds of event together: one timed and two day events.
  EXPECT_NE(page.find("var size=3\nvar todosize=0\nvar dtstartrange=\"20050101T090000Z\"\n"
                      "var dtendrange=\"20050102T090000Z\"\nerrno[0]=0\n"),
            std::string::npos) << page;
  auto lines = RunPage(page, {"event.length", "eventD.length", "event[0].summary", "eventD[1].summary",
                          "event[0].dtstart", "calprops[0].read", "typeof todoIndex"});
  ASSERT_EQ(lines.size(), 9u) << page;
  EXPECT_EQ(lines[1], Json("ran")) << page;
  EXPECT_EQ(lines[2], "1");
  EXPECT_EQ(lines[3], "2") << "24 hours and all-day events are day events";
  EXPECT_EQ(lines[4], Json("timed"));
  // "day" is expected second, so "allday" comes before it although it was inserted later.
  EXPECT_EQ(lines[5], Json("day"));
  EXPECT_EQ(lines[6], Json("2005,0,01,09,00,00")) << "iso() of the UTC time";
  EXPECT_EQ(lines[7], "999");
  EXPECT_EQ(lines[8], Json("object"));
  ac_err_FreeList(&errors);
  cal_comparray_free_and_destroy(&c);
}

TEST(ScriptPage, BriefConstructorsLoginFailureAndEarlierErrors) {
  cal_comparray* c = cal_comparray_new();
  cal_compfmt f = Format(1, 0, 1);
  std::string page = Render(c, &f);
  EXPECT_NE(page.find("function Ec(a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13){\nthis.uid=a1\n"
                      "this.rid=a2\nthis.calid=a3\nthis.dtstart=iso(a4)\nthis.dtend=iso(a5)\n"
                      "this.isAllDay=a6\nthis.summary=a7\nthis.created=iso(a8)\n"
                      "this.lastMod=iso(a9)\nthis.desc=a10\nthis.location=a11\nthis.tzid=a12\n"
                      "this.linkCalid=a13\n}\n"),
            std::string::npos) << page;
  EXPECT_EQ(page.find("function T("), std::string::npos);
  EXPECT_EQ(page.find("function Tc("), std::string::npos);
  EXPECT_NE(page.find("function TZ(a1,a2,a3,a4,a5,a6) {\n"), std::string::npos);

  f.loginfailed = 1;
  // Compared whole, not searched, because after a failed login nothing else may be on the page.
  EXPECT_EQ(Render(c, &f),
            "<html><head><script>\nfunction color(s) { if (s) document.bgColor=s }\n"
            "var errno = new Array()\nerrno[0]=1\n</script></head></html>\n");

  f = Format(1, 1);
  array_t* earlier = array_new();
  // The second argument is expected back as delete_event_errno and the last number as
  // delete_event_count, so this entry gives 0 and 2 and the next one 6 and 0.
  array_append(earlier, ac_err_new("jdoe", 0, 1, 1, 0, 1, 1, 10, 2, nullptr));
  array_append(earlier, ac_err_new("jdoe", 6, 1, 1, 1, 1, 1, 10, 0, nullptr));
  std::string out = Render(nullptr, &f, nullptr, earlier);
  EXPECT_NE(out.find("var errno=new Array()\nvar delete_event_errno = new Array()\n"
                     "var delete_event_count = new Array()\ndelete_event_errno[0]=0\n"
                     "delete_event_count[0]=2\ndelete_event_errno[1]=6\ndelete_event_count[1]=0\n"
                     "if (parent && parent.uyCB) parent.uyCB(window.name);\n</script></head></html>\n"),
            std::string::npos) << out;
  ac_err_FreeList(&earlier);
  cal_comparray_free_and_destroy(&c);
}

}  // namespace
