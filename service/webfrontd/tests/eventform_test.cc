// The event form over a real webfrontd on 127.0.0.1: events created, changed, replied to
// and moved through the form commands, with the scheduling engine's worker running in the
// test process against the daemon's store and delivering mail to a real SMTP sink; the
// week and month pages show what was stored, and hostile field values stay text.
#include <libical/ical.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calacl.h"
#include "caldb.h"
#include "convene.h"
#include "gse.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "slapd_fixture.h"
#include "smtp.h"
#include "smtp_sink.h"
#include "test_config.h"
#include "wcap_server.h"
#include "zrapi.h"

namespace {

using namespace std::chrono_literals;
using webtest::Reply;
using wcaptest::Server;

constexpr const char* kOpenAcl = "@^a^rwdsf^g";
constexpr const char* kOutside = "out@outside.example";

const std::string& LogPath() {
  static ovktest::TempDir dir("eventform-log");
  static const std::string path = ovktest::LogToFile(dir, "eventformtest");
  return path;
}
using LogCapture = ovktest::LogSince<LogPath>;

// The value of an iCalendar property line of a reply body.
std::string Value(const std::string& body, const std::string& name) {
  const std::string head = "\n" + name + ":";
  size_t at = body.rfind(name + ":", 0) == 0 ? 0 : body.find(head);
  if (at == std::string::npos) return "<none>";
  at = body.find(':', at) + 1;
  return body.substr(at, body.find_first_of("\r\n", at) - at);
}

size_t QueueSize() {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = CALDB_GSE_QUERY_ALL;
  q.iMaxCount = 1000;
  array_t* list = nullptr;
  if (caldb_QueryGseEntries(nullptr, &q, &list) != 0) return static_cast<size_t>(-1);
  size_t n = array_count(list);
  for (unsigned i = 0; i < n; i++) {
    auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
    caldb_FreeGseEntry(&e);
  }
  array_delete(list);
  return n;
}

// What one ATTENDEE property of a reply or a mail says.
struct Attendee {
  std::string address, partstat, role, rsvp;
};

struct Event {
  std::string uid, rid, status, organizer, organizer_cn, summary, start;
  bool has_geo = false, has_organizer_cn = false;
  std::vector<Attendee> attendees;
  std::vector<std::string> exdates;
};

std::string Param(icalproperty* p, icalparameter_kind kind) {
  icalparameter* x = icalproperty_get_first_parameter(p, kind);
  if (x == nullptr) return "";
  char* text = icalparameter_as_ical_string_r(x);
  std::string s = text;
  free(text);
  return s.substr(s.find('=') + 1);
}

std::string Utc(icaltimetype t) {
  return icaltime_as_ical_string(icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone()));
}

// The VEVENTs of an iCalendar text, or nothing (with a failure) when libical refuses it.
std::vector<Event> Events(const std::string& text, icalproperty_method* method = nullptr) {
  std::vector<Event> out;
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (cal == nullptr || icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) {
    ADD_FAILURE() << "not iCalendar:\n" << text;
    if (cal != nullptr) icalcomponent_free(cal);
    return out;
  }
  if (method != nullptr) *method = icalcomponent_get_method(cal);
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_XLICERROR_PROPERTY);
         x != nullptr; x = icalcomponent_get_next_property(e, ICAL_XLICERROR_PROPERTY))
      ADD_FAILURE() << "libical: " << icalproperty_get_xlicerror(x) << "\n" << text;
    Event ev;
    if (const char* u = icalcomponent_get_uid(e)) ev.uid = u;
    if (const char* u = icalcomponent_get_summary(e)) ev.summary = u;
    ev.start = Utc(icalcomponent_get_dtstart(e));
    if (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
      ev.rid = Utc(icalproperty_get_recurrenceid(r));
    if (icalproperty* s = icalcomponent_get_first_property(e, ICAL_STATUS_PROPERTY))
      ev.status = icalproperty_status_to_string(icalproperty_get_status(s));
    ev.has_geo = icalcomponent_get_first_property(e, ICAL_GEO_PROPERTY) != nullptr;
    if (icalproperty* o = icalcomponent_get_first_property(e, ICAL_ORGANIZER_PROPERTY)) {
      ev.organizer = icalproperty_get_organizer(o);
      if (icalparameter* cn = icalproperty_get_first_parameter(o, ICAL_CN_PARAMETER)) {
        ev.has_organizer_cn = true;
        ev.organizer_cn = icalparameter_get_cn(cn);
      }
    }
    for (icalproperty* a = icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY);
         a != nullptr; a = icalcomponent_get_next_property(e, ICAL_ATTENDEE_PROPERTY))
      ev.attendees.push_back({icalproperty_get_attendee(a), Param(a, ICAL_PARTSTAT_PARAMETER),
                              Param(a, ICAL_ROLE_PARAMETER), Param(a, ICAL_RSVP_PARAMETER)});
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY))
      ev.exdates.push_back(Utc(icalproperty_get_exdate(x)));
    out.push_back(ev);
  }
  icalcomponent_free(cal);
  return out;
}

// The text/calendar part of a mail.
std::string CalendarPart(const std::string& data) {
  size_t part = data.find("text/calendar");
  size_t begin = part == std::string::npos ? part : data.find("BEGIN:VCALENDAR", part);
  size_t end = begin == std::string::npos ? begin : data.find("END:VCALENDAR", begin);
  return end == std::string::npos ? std::string() : data.substr(begin, end + 13 - begin);
}

const Attendee* Find(const Event& e, const std::string& who) {
  for (const Attendee& a : e.attendees)
    if (strcasecmp(a.address.c_str(), who.c_str()) == 0) return &a;
  return nullptr;
}

class EventForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    wcaptest::Options opt;
    opt.name = "eventform";
    opt.ui_dir = OVK_UI_DIR;
    opt.plugins = {{"zricaltext.so", OVK_ZRICALTEXT}};
    opt.processes = 1;
    opt.threads = 8;
    server_ = new Server(*slapd_, "", opt);
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
      server_->Start();
      // The store's files are its owner's only: from here this process acts as the
      // service user too, and so does the mail sink it starts.
      ASSERT_EQ(0, setegid(gid));
      ASSERT_EQ(0, seteuid(uid));
    } else {
      server_->Start();
    }
    LogPath();
    sink_ = new ovktest::SmtpSink();
    ASSERT_TRUE(sink_->ok());
    work_ = new ovktest::TempDir("eventform-engine");
    config_ = new ovktest::TestConfig();
    config_->Set("local.instancedir", server_->path())
        .Set("local.instance.counter.path", server_->file("counter"))
        .Set("caldb.berkeleydb.homedir.path", server_->file("db"))
        .Set("caldb.serveralarms", "no")
        .Set("caldb.calmaster", "calmaster@orvalen.test")
        .Set("gse.belowthresholdtimeout", "1")
        .Set("gse.spinninglever", "0")
        .Set("gse.autorefreshreplystatus", "n");
    // The mail templates are found below config/ of the working directory.
    mkdir(work_->file("config").c_str(), 0755);
    mkdir(work_->file("config/en").c_str(), 0755);
    for (const auto& f : std::filesystem::directory_iterator(OVK_TEMPLATE_DIR "/en")) {
      std::string name = f.path().filename();
      if (f.path().extension() != ".fmt") continue;
      ovktest::WriteFile(work_->file(("config/en/" + name).c_str()), ovktest::ReadFile(f.path()),
                         0644);
      config_->Set(("calmail." + f.path().stem().string() + ".fname").c_str(), name);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(0, chdir(work_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_init(server_->file("plugins").c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    for (const char* id : {"alice", "alice:work", "bob"}) {
      CALDB_CALPROPS* c = nullptr;
      ASSERT_EQ(0, caldb_NewCalProps(nullptr, id, &c));
      c->primaryowner = strndup(id, strcspn(id, ":"));
      acl_misc_reset_ACL(kOpenAcl, &c->acl);
      ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
      caldb_FreeCalProps(&c);
    }
    smtp_Init();
    smtp_SetHost("127.0.0.1");
    smtp_SetPort(sink_->port());
    engine_ = GSECx_New();
    ASSERT_NE(engine_, nullptr) << "the scheduling engine did not start";
  }

  static void TearDownTestSuite() {
    if (engine_ != nullptr) GSECx_Delete(engine_);
    engine_ = nullptr;
    smtp_Exit();
    caldb_CloseDB(nullptr);
    zrapi_uninit();
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) perror("chdir");
    delete sink_;
    sink_ = nullptr;
    delete config_;
    config_ = nullptr;
    delete work_;
    work_ = nullptr;
    if (getuid() == 0 && (seteuid(0) != 0 || setegid(0) != 0)) perror("seteuid");
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }

  static std::string Login(const char* user) {
    Reply r = server_->Get(std::string("/login.wcap?user=") + user + "&password=" + user + "pw");
    std::string id = Value(r.body, "X-QDMB-WCAP-SESSION-ID");
    EXPECT_EQ(32u, id.size()) << r.body;
    return id;
  }

  // Sends a WCAP command and answers its error number.
  static std::string Errno(const std::string& target) {
    Reply r = server_->Get(target);
    EXPECT_EQ(200, r.status) << target;
    return Value(r.body, "X-QDMB-WCAP-ERRNO");
  }

  // Waits until the engine has worked off the queue.
  static bool Drained() {
    return ovktest::WaitUntil([] { return QueueSize() == 0; }, 30s);
  }

  // The events of uid in calendar calid (every instance of a series), fetched over WCAP.
  static std::vector<Event> Fetch(const std::string& session, const char* calid,
                                  const std::string& uid) {
    Reply r = server_->Get("/fetchevents_by_id.wcap?id=" + session + "&calid=" + calid +
                           "&uid=" + uid + "&mod=4");
    EXPECT_EQ(200, r.status);
    return Events(r.body);
  }

  // Every mail delivered since count, each checked as an iMIP message.
  static std::vector<std::pair<icalproperty_method, Event>> MailsSince(size_t count) {
    std::vector<std::pair<icalproperty_method, Event>> out;
    auto all = sink_->Messages();
    for (size_t i = count; i < all.size(); i++) {
      SCOPED_TRACE(all[i].data);
      icalproperty_method method = ICAL_METHOD_NONE;
      for (const Event& e : Events(CalendarPart(all[i].data), &method)) {
        EXPECT_FALSE(e.has_geo) << "no position was given";
        EXPECT_FALSE(e.has_organizer_cn && e.organizer_cn.empty()) << "an empty common name";
        EXPECT_EQ(0u, e.organizer.rfind("mailto:", 0)) << e.organizer;
        for (const Attendee& a : e.attendees)
          EXPECT_EQ(0u, a.address.rfind("mailto:", 0)) << a.address;
        if (method == ICAL_METHOD_CANCEL) {
          EXPECT_EQ("CANCELLED", e.status);
          EXPECT_FALSE(e.attendees.empty()) << "a cancellation names its attendees";
        }
        out.emplace_back(method, e);
      }
    }
    return out;
  }

  static ovktest::Slapd* slapd_;
  static ovktest::SmtpSink* sink_;
  static Server* server_;
  static ovktest::TempDir* work_;
  static ovktest::TestConfig* config_;
  static GSECxStruct* engine_;
  static std::string cwd_;
};

ovktest::Slapd* EventForm::slapd_ = nullptr;
ovktest::SmtpSink* EventForm::sink_ = nullptr;
Server* EventForm::server_ = nullptr;
ovktest::TempDir* EventForm::work_ = nullptr;
ovktest::TestConfig* EventForm::config_ = nullptr;
GSECxStruct* EventForm::engine_ = nullptr;
std::string EventForm::cwd_;

struct Field {
  std::string name, value;
};

// The form of the event dialog, sent as the browser sends it.
Reply Form(Server* server, const std::string& session, const std::vector<Field>& fields) {
  std::string body = "view=formstuff&id=" + session;
  for (const Field& f : fields) body += "&" + f.name + "=" + wcaptest::Enc(f.value);
  return server->Post("/command.shtml", body);
}

// The fields of a new timed event in Berlin on 10 March 2027.
std::vector<Field> NewEvent(const std::string& summary, const std::string& hour) {
  return {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "1"},
          {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"summary", summary},
          {"e_allday", "0"}, {"ccyy", "2027"}, {"mm", "3"}, {"dd", "10"}, {"hr", hour},
          {"mn", "30"}, {"pm", "0"}, {"dhr", "1"}, {"dmn", "0"}};
}

// The UIDs of alice's events on 10 March 2027 with that summary.
std::vector<Event> OnTheDay(Server* server, const std::string& session, const char* calid,
                            const std::string& summary) {
  Reply r = server->Get("/fetchcomponents_by_range.wcap?id=" + session + "&calid=" +
                                    calid + "&dtstart=20270310T000000Z&dtend=20270311T000000Z");
  std::vector<Event> out;
  for (const Event& e : Events(r.body))
    if (e.summary == summary) out.push_back(e);
  return out;
}

}  // namespace

TEST_F(EventForm, AnEventFromTheFormInvitesBobAndMailsTheOutsideAddressOnce) {
  LogCapture log;
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  size_t mails = sink_->Messages().size();
  std::vector<Field> fields = NewEvent("Planning", "9");
  fields.insert(fields.end(),
                {{"e_attendee_0", "bob"},
                 {"e_attendee_1", std::string("mailto:") + kOutside + ";RSVP=1"},
                 {"Remind", "on"}, {"triggertype", "relative"}, {"dur_time", "15"},
                 {"before", "mns"}, {"Others", "alice@orvalen.test"}});
  Reply r = Form(server_, alice, fields);
  ASSERT_EQ(200, r.status) << r.head;
  EXPECT_NE(std::string::npos, r.body.find("parent.close_all()")) << r.body << server_->Log();
  std::vector<Event> stored = OnTheDay(server_, alice, "alice", "Planning");
  ASSERT_EQ(1u, stored.size()) << server_->Log();
  ASSERT_EQ(2u, stored[0].attendees.size());
  const std::string uid = stored[0].uid;

  EXPECT_EQ("20270310T083000Z", stored[0].start) << "09:30 in Berlin";
  Reply ical = server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + uid);
  EXPECT_NE(std::string::npos, ical.body.find("BEGIN:VALARM")) << ical.body;
  EXPECT_NE(std::string::npos, ical.body.find("alice@orvalen.test")) << ical.body;

  ASSERT_TRUE(Drained());
  EXPECT_EQ(1u, Fetch(bob, "bob", uid).size()) << "the invitation reached bob's calendar";
  ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
  auto sent = MailsSince(mails);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(ICAL_METHOD_REQUEST, sent[0].first);
  EXPECT_EQ(uid, sent[0].second.uid);
  EXPECT_NE(nullptr, Find(sent[0].second, std::string("mailto:") + kOutside));

  // The week and the month page of that day show it.
  for (const char* view : {"weekview", "monthview"}) {
    SCOPED_TRACE(view);
    Reply page = server_->Get(std::string("/command.shtml?view=") + view + "&id=" + alice +
                              "&date=20270310T000000&tzid=Europe%2FBerlin");
    EXPECT_EQ(200, page.status);
    EXPECT_NE(std::string::npos, page.body.find("Planning")) << page.body;
  }
}

TEST_F(EventForm, OneInstanceOfASeriesChangesThroughTheForm) {
  const std::string alice = Login("alice");
  const std::string uid = "form-series";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270301T080000Z&dtend=20270301T090000Z&summary=Standup"
                       "&rrules=FREQ%3DDAILY%3BCOUNT%3D5&method=1"));
  Reply r = Form(server_, alice, {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "1"},
                         {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"uid", uid},
                         {"rid", "1804060800"}, {"summary", "Standup moved"},
                         {"e_allday", "0"}, {"ccyy", "2027"}, {"mm", "3"}, {"dd", "3"},
                         {"hr", "11"}, {"mn", "0"}, {"pm", "0"}, {"dhr", "1"}, {"dmn", "0"}});
  ASSERT_EQ(200, r.status);
  EXPECT_NE(std::string::npos, r.body.find("parent.close_all()")) << r.body << server_->Log();
  Reply all = server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                           "&mod=4");
  std::vector<Event> events = Events(all.body);
  ASSERT_EQ(5u, events.size()) << all.body;
  std::vector<std::string> changed;
  for (const Event& e : events)
    if (e.summary == "Standup moved") changed.push_back(e.rid + " " + e.start);
  EXPECT_EQ(changed, std::vector<std::string>{"20270303T080000Z 20270303T100000Z"})
      << "only the instance of 3 March changed, to 11:00 in Berlin\n" << all.body;
}

TEST_F(EventForm, HostileFieldValuesStayTextAndNobodySendsAsAnother) {
  LogCapture log;
  const std::string alice = Login("alice");
  size_t mails = sink_->Messages().size();
  const std::string hostile = "<script>alert(1)</script>\"';\r\nX";
  std::vector<Field> fields = NewEvent("Hostile", "10");
  fields.insert(fields.end(),
                {{"location", hostile}, {"description", hostile},
                 {"e_OrganizerEmail", "bob@orvalen.test"}, {"e_Organizer", "bob"},
                 {"e_attendee_0", std::string("mailto:") + kOutside},
                 {"Remind", "on"}, {"triggertype", "relative"}, {"dur_time", "5"},
                 {"Others", "x@evil.example\r\nBcc: y@evil.example;eve@evil.example"},
                 {"group", hostile}, {"prevView", "weekview"}});
  Reply r = Form(server_, alice, fields);
  ASSERT_EQ(200, r.status);
  EXPECT_EQ(std::string::npos, r.body.find("<script>alert")) << r.body;
  EXPECT_EQ(std::string::npos, r.body.find("\"';")) << r.body;
  std::vector<Event> stored = OnTheDay(server_, alice, "alice", "Hostile");
  ASSERT_EQ(1u, stored.size()) << server_->Log();
  EXPECT_EQ(std::string::npos, stored[0].organizer.find("bob")) << stored[0].organizer;
  Reply ical =
      server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + stored[0].uid);
  EXPECT_EQ(std::string::npos, ical.body.find("evil.example")) << ical.body;

  // A change of the stored event cannot name another organizer either.
  Reply change = Form(server_, alice,
                      {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "3"},
                       {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"uid", stored[0].uid},
                       {"e_Organizer", "bob"}, {"e_OrganizerEmail", "bob@orvalen.test"}});
  ASSERT_EQ(200, change.status);
  std::vector<Event> changed = Fetch(alice, "alice", stored[0].uid);
  ASSERT_EQ(1u, changed.size());
  EXPECT_EQ(std::string::npos, changed[0].organizer.find("bob")) << changed[0].organizer;
  Reply changed_ical =
      server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + stored[0].uid);
  EXPECT_EQ(std::string::npos, changed_ical.body.find("bob@orvalen.test")) << changed_ical.body;

  ASSERT_TRUE(Drained());
  ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
  for (const auto& m : sink_->Messages()) {
    EXPECT_EQ(std::string::npos, m.data.find("evil.example")) << m.data;
    EXPECT_EQ(std::string::npos, m.data.find("From: bob")) << m.data;
  }
  Reply page = server_->Get("/command.shtml?view=weekview&id=" + alice +
                            "&date=20270310T000000&tzid=Europe%2FBerlin");
  EXPECT_EQ(std::string::npos, page.body.find("<script>alert")) << page.body;
}

TEST_F(EventForm, AReplyFromTheFormCarriesTheAnswerAsItsStateAndAMoveDeletesTheOldCopy) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  Reply made = Form(server_, alice, [] {
    std::vector<Field> f = NewEvent("Review", "14");
    f.push_back({"e_attendee_0", "bob;PARTSTAT=1;RSVP=1"});
    return f;
  }());
  ASSERT_EQ(200, made.status);
  std::vector<Event> stored = OnTheDay(server_, alice, "alice", "Review");
  ASSERT_EQ(1u, stored.size()) << server_->Log();
  const std::string uid = stored[0].uid;
  ASSERT_TRUE(Drained());
  ASSERT_EQ(1u, Fetch(bob, "bob", uid).size());

  Reply reply = Form(server_, bob, {{"type", "reply_event"}, {"myaction", "store"}, {"i_tab", "3"},
                           {"tzid", "Europe/Berlin"}, {"calid", "bob"}, {"uid", uid},
                           {"e_attendee_0", "bob;PARTSTAT=2;RSVP=1"}});
  ASSERT_EQ(200, reply.status);
  EXPECT_NE(std::string::npos, reply.body.find("parent.close_all()")) << reply.body << server_->Log();
  ASSERT_TRUE(Drained());
  std::vector<Event> organizer = Fetch(alice, "alice", uid);
  ASSERT_EQ(1u, organizer.size());
  const Attendee* b = Find(organizer[0], "bob");
  if (b == nullptr) b = Find(organizer[0], "mailto:bob");
  std::string seen;
  for (const Attendee& a : organizer[0].attendees) seen += a.address + "=" + a.partstat + " ";
  ASSERT_NE(nullptr, b) << seen;
  EXPECT_EQ("ACCEPTED", b->partstat);

  Reply move = Form(server_, alice, {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "3"},
                            {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"uid", uid},
                            {"e_Calid", "alice"}, {"e_org_Calid", "alice"},
                            {"new_calid", "alice:work"}});
  ASSERT_EQ(200, move.status);
  EXPECT_NE(std::string::npos, move.body.find("parent.close_all()")) << move.body;
  EXPECT_TRUE(OnTheDay(server_, alice, "alice", "Review").empty()) << "the old copy is deleted";
  EXPECT_EQ(1u, OnTheDay(server_, alice, "alice:work", "Review").size()) << server_->Log();
}
