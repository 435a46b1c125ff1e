// A webfrontd on 127.0.0.1 whose scheduling runs in the test process: the engine's
// worker against the daemon's store, delivering mail to a real SMTP sink; replies and
// mails read back with libical.
#pragma once

#include <libical/ical.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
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

namespace enginetest {

using namespace std::chrono_literals;
using webtest::Reply;
using wcaptest::Server;

constexpr const char* kOpenAcl = "@^a^rwdsf^g";
constexpr const char* kOutside = "out@outside.example";

// Both statics are made on the first call and last until the process ends, so the log's directory
// outlives each suite and each LogCapture. The directory has to come first, as the path is made
// from it.
inline const std::string& LogPath() {
  static ovktest::TempDir dir("engine-log");
  static const std::string path = ovktest::LogToFile(dir, "enginetest");
  return path;
}
using LogCapture = ovktest::LogSince<LogPath>;

// The value of an iCalendar property line of a reply body.
inline std::string Value(const std::string& body, const std::string& name) {
  const std::string head = "\n" + name + ":";
  size_t at = body.rfind(name + ":", 0) == 0 ? 0 : body.find(head);
  if (at == std::string::npos) return "<none>";
  at = body.find(':', at) + 1;
  return body.substr(at, body.find_first_of("\r\n", at) - at);
}

inline size_t QueueSize() {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = CALDB_GSE_QUERY_ALL;
  q.iMaxCount = 1000;
  array_t* list = nullptr;
  // A failed query gives the largest size_t instead of 0, so Drained goes on waiting and does not
  // take an error for an empty queue.
  if (caldb_QueryGseEntries(nullptr, &q, &list) != 0) return static_cast<size_t>(-1);
  size_t n = array_count(list);
  // The array holds pointers, so each entry is released by itself before the array goes.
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

// A VEVENT copied into plain values, so it stays usable after the libical component is freed. An
// empty string stands for a missing property; the has_ flags cover the cases where present but
// empty matters, such as an organizer with a blank common name. Times are UTC text.
struct Event {
  std::string uid, summary, start, end, location, rid, status, organizer, organizer_cn, rrule;
  bool has_geo = false, has_organizer_cn = false, has_rrule = false;
  int sequence = 0;
  std::vector<Attendee> attendees;
  std::vector<std::string> exdates;
};

inline std::string Param(icalproperty* p, icalparameter_kind kind) {
  icalparameter* x = icalproperty_get_first_parameter(p, kind);
  if (x == nullptr) return "";
  // The _r form returns memory that the caller must free. The text has the form PARTSTAT=ACCEPTED,
  // of which the part after the equals sign is returned.
  char* text = icalparameter_as_ical_string_r(x);
  std::string s = text;
  free(text);
  return s.substr(s.find('=') + 1);
}

inline std::string Utc(icaltimetype t) {
  // Bringing each time to UTC lets tests compare texts whatever zone the reply used:
  // 20260329T033000 in Berlin becomes 20260329T013000Z. The string belongs to libical and is
  // copied on return.
  return icaltime_as_ical_string(icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone()));
}

// The VEVENTs of an iCalendar text, or nothing (with a failure) when libical refuses it.
inline std::vector<Event> Events(const std::string& text, icalproperty_method* method = nullptr) {
  std::vector<Event> out;
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  // The parser may return null or a component of another kind, and both are reported as failures.
  // The list is then empty and method is left as the caller set it.
  if (cal == nullptr || icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) {
    ADD_FAILURE() << "not iCalendar:\n" << text;
    if (cal != nullptr) icalcomponent_free(cal);
    return out;
  }
  if (method != nullptr) *method = icalcomponent_get_method(cal);
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    // When libical cannot read a property it goes on parsing and leaves an X-LIC-ERROR in the
    // component. Without this loop a damaged reply could pass as a correct one.
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_XLICERROR_PROPERTY);
         x != nullptr; x = icalcomponent_get_next_property(e, ICAL_XLICERROR_PROPERTY))
      ADD_FAILURE() << "libical: " << icalproperty_get_xlicerror(x) << "\n" << text;
    Event ev;
    // These getters return null for a missing property, and a std::string must not be assigned a
    // null pointer.
    if (const char* u = icalcomponent_get_uid(e)) ev.uid = u;
    if (const char* s = icalcomponent_get_summary(e)) ev.summary = s;
    ev.start = Utc(icalcomponent_get_dtstart(e));
    ev.end = Utc(icalcomponent_get_dtend(e));
    if (const char* l = icalcomponent_get_location(e)) ev.location = l;
    // Present on a single instance of a series, so rid tells apart events that share one uid.
    if (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
      ev.rid = Utc(icalproperty_get_recurrenceid(r));
    if (icalproperty* s = icalcomponent_get_first_property(e, ICAL_STATUS_PROPERTY))
      ev.status = icalproperty_status_to_string(icalproperty_get_status(s));
    ev.has_geo = icalcomponent_get_first_property(e, ICAL_GEO_PROPERTY) != nullptr;
    if (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY)) {
      ev.has_rrule = true;
      struct icalrecurrencetype rule = icalproperty_get_rrule(r);
      // Allocated for the caller, unlike the getters' strings, and so freed here; free accepts the
      // null of a failed conversion.
      char* text = icalrecurrencetype_as_string_r(&rule);
      if (text != nullptr) ev.rrule = text;
      free(text);
    }
    ev.sequence = icalcomponent_get_sequence(e);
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
  // The strings returned by the getters belong to this tree, so it may go only now that they have
  // been copied.
  icalcomponent_free(cal);
  return out;
}

// The text/calendar part of a mail.
inline std::string CalendarPart(const std::string& data) {
  // Looks for the part's type first, so that calendar text quoted earlier in the mail is not
  // picked up. A step that finds nothing passes npos on to the next, and the result is an empty
  // string. The 13 is the length of END:VCALENDAR, which is to be included.
  size_t part = data.find("text/calendar");
  size_t begin = part == std::string::npos ? part : data.find("BEGIN:VCALENDAR", part);
  size_t end = begin == std::string::npos ? begin : data.find("END:VCALENDAR", begin);
  return end == std::string::npos ? std::string() : data.substr(begin, end + 13 - begin);
}

// The address is compared without regard to case, but in full, so who needs the mailto: prefix
// too. The result points into e and is valid as long as e is.
inline const Attendee* Find(const Event& e, const std::string& who) {
  for (const Attendee& a : e.attendees)
    if (strcasecmp(a.address.c_str(), who.c_str()) == 0) return &a;
  return nullptr;
}

class EngineSuite : public ::testing::Test {
 protected:
  // Starts slapd, webfrontd (named name, with opt's plug-ins, zones and pages, and the
  // extra lines of ovk.conf), the mail sink and the engine, with an open calendar for
  // each id (owned by the id's user). A process creates the engine once in its life, so
  // a test binary holds one suite of this fixture.
  static void Start(const char* name, wcaptest::Options opt,
                    std::initializer_list<const char*> calendars, const std::string& extra = "") {
    // A failed assertion leaves Start at once, with the later pointers still null; Stop is written
    // to cope with that.
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    opt.name = name;
    opt.processes = 1;
    opt.threads = 8;
    server_ = new Server(*slapd_, extra, opt);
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
    // Sets up the log ahead of the engine, and after the change of user, so that its file belongs
    // to the user who writes to it.
    LogPath();
    sink_ = new ovktest::SmtpSink();
    ASSERT_TRUE(sink_->ok());
    work_ = new ovktest::TempDir(std::string(name) + "-engine");
    config_ = new ovktest::TestConfig();
    // The store library in this process must open the same database and counters as the daemon, so
    // these paths point into the server's instance and not into the work directory.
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
      // Each template is registered under its name without the extension: a file x.fmt gives the
      // key calmail.x.fname with the value x.fmt.
      config_->Set(("calmail." + f.path().stem().string() + ".fname").c_str(), name);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Remembered so that Stop can go back; Start is about to move the process into the work
    // directory for the sake of the templates.
    cwd_ = cwd;
    ASSERT_EQ(0, chdir(work_->path().c_str()));
    // The plug-ins have to be loaded before the store is opened, and the store has to be open
    // before the calendars below can be written.
    ASSERT_EQ(NS_OK, zrapi_init(server_->file("plugins").c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    for (const char* id : calendars) {
      CALDB_CALPROPS* c = nullptr;
      ASSERT_EQ(0, caldb_NewCalProps(nullptr, id, &c));
      // The owner is the part of the id before the first colon: alice:work belongs to alice, and
      // an id without a colon is its own owner.
      c->primaryowner = strndup(id, strcspn(id, ":"));
      acl_misc_reset_ACL(kOpenAcl, &c->acl);
      ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
      caldb_FreeCalProps(&c);
    }
    smtp_Init();
    smtp_SetHost("127.0.0.1");
    smtp_SetPort(sink_->port());
    // Comes last because the engine's worker may begin on the queue at once, and by then it needs
    // the store, the templates, the calendars and the mail host.
    engine_ = GSECx_New();
    ASSERT_NE(engine_, nullptr) << "the scheduling engine did not start (a second suite "
                                   "of this fixture in the same binary cannot start one)";
  }

  // Takes things down in the reverse order of their use: the engine first, since its worker still
  // uses mail, store and plug-ins. Every pointer is set back to null.
  static void Stop() {
    if (engine_ != nullptr) GSECx_Delete(engine_);
    engine_ = nullptr;
    smtp_Exit();
    caldb_CloseDB(nullptr);
    zrapi_uninit();
    // The process must leave the work directory before that directory is deleted below.
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) perror("chdir");
    delete sink_;
    sink_ = nullptr;
    delete config_;
    config_ = nullptr;
    delete work_;
    work_ = nullptr;
    // The real user is still root, which is what allows the way back. The user is restored before
    // the group, as changing the group needs root's rights, and both come before the daemon that
    // root started is stopped.
    if (getuid() == 0 && (seteuid(0) != 0 || setegid(0) != 0)) perror("seteuid");
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }

  static std::string Login(const char* user) {
    // No output format is asked for, so the reply is iCalendar text, which Value can read line by
    // line.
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
    // The caller notes the number of messages before it acts and passes it as count, so that mails
    // of earlier tests are skipped. A mail with several VEVENTs yields one pair for each, all with
    // the same method.
    std::vector<std::pair<icalproperty_method, Event>> out;
    auto all = sink_->Messages();
    for (size_t i = count; i < all.size(); i++) {
      SCOPED_TRACE(all[i].data);
      icalproperty_method method = ICAL_METHOD_NONE;
      // Events fills in method before the loop body first runs, so the body may rely on it. A mail
      // without a calendar part gives an empty text, which Events reports as a failure.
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

  // Static because Start and Stop run once for the whole suite while each test gets a new fixture
  // object; inline lets the header define them without a source file of its own.
  inline static ovktest::Slapd* slapd_ = nullptr;
  inline static ovktest::SmtpSink* sink_ = nullptr;
  inline static Server* server_ = nullptr;
  inline static ovktest::TempDir* work_ = nullptr;
  inline static ovktest::TestConfig* config_ = nullptr;
  inline static GSECxStruct* engine_ = nullptr;
  inline static std::string cwd_;
};

}  // namespace enginetest
