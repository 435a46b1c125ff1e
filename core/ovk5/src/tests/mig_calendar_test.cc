// Calendar operations of the migration layer on the real store: properties from
// arguments, the default access list of new calendars, creation and deletion under
// the service's switches, and the component writer with Rule and replies.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "calacl.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "strarray.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using permittest::kHour;
using permittest::kT0;
using permittest::MakeCalendar;
using permittest::NewSession;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

struct Props {
  CALDB_CALPROPS* p = nullptr;
  explicit Props(const char* calid) { caldb_ReadCalProps(nullptr, calid, &p); }
  ~Props() { caldb_FreeCalProps(&p); }
};

std::string AclText(const CALDB_CALPROPS* p) {
  std::string out;
  for (unsigned i = 0; i < array_count(p->acl); i++) {
    char* t = nullptr;
    acl_ACE_to_string(static_cast<CALDB_ACE*>(array_elementat(p->acl, i)), &t);
    out += (i ? ";" : "") + std::string(t != nullptr ? t : "");
    free(t);
  }
  return out;
}


TEST(MigCalendar, SetCalPropsFromArguments) {
  MakeCalendar("c-props", "alice", "@^a^r^g");
  auto alice = NewSession("alice");
  auto bob = NewSession("bob");
  struct Row {
    const char* name;
    std::vector<const char*> args;
    ac_store* store;
    const char* calid;
    int want;
  };
  const Row rows[] = {
      {"name and owners", {"name=Team", "owners=bob;carol"}, alice.get(), "c-props", 0},
      {"public write refused, read set", {"write=1", "read=1"}, alice.get(), "c-props", 0},
      {"bad read value", {"read=7"}, alice.get(), "c-props", 8},
      {"owners only separators", {"owners=;;"}, alice.get(), "c-props", 8},
      {"no right", {"name=Other"}, bob.get(), "c-props", 28},
      {"no calendar", {"name=x"}, alice.get(), "c-none", 29},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    permittest::LogCapture log;
    std::vector<char*> argv;
    for (const char* a : row.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ac_err* e = nullptr;
    char* owner = nullptr;
    EXPECT_EQ(row.want, ac_set_calprops(argv.data(), row.calid, row.store, 3, &e, &owner));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(row.want, e->error);
    EXPECT_EQ(3, e->order);
    ac_err_free(&e);
    if (row.want == 0) {
      EXPECT_STREQ("alice", owner);
    }
    free(owner);
    if (std::string(row.name) == "owners only separators") {
      EXPECT_NE(std::string::npos, log.Text().find("Ran out of memory allocating owner list."));
    }
  }
  Props p("c-props");
  ASSERT_NE(nullptr, p.p);
  EXPECT_STREQ("Team", p.p->name);
  ASSERT_EQ(2u, array_count(p.p->owners));
  EXPECT_EQ(1u, CALDB_CALPROPS_READACCESS(p.p->access));
  EXPECT_EQ(0u, CALDB_CALPROPS_WRITEACCESS(p.p->access));
}

TEST(MigCalendar, CreateAndDeleteUnderTheServiceSwitches) {
  auto alice = NewSession("alice");
  auto anon = NewSession("anonymous");
  auto& cfg = permittest::Config();
  struct Row {
    const char* name;
    const char* allow;
    ac_store* store;
    int want;
  };
  const Row create[] = {{"not allowed", "no", alice.get(), 10},
                        {"anonymous", "yes", anon.get(), 28},
                        {"created", "yes", alice.get(), 0},
                        {"exists", "yes", alice.get(), 25}};
  for (const Row& row : create) {
    SCOPED_TRACE(row.name);
    cfg.Set("service.wcap.allowcreatecalendars", row.allow);
    char* calid = nullptr;
    ac_err* e = nullptr;
    EXPECT_EQ(row.want, ac_createcalendar("work", row.store, nullptr, "createcalendar", 0, &calid,
                                          &e));
    if (row.want == 0 || row.want == 25) {
      EXPECT_STREQ("alice:work", calid);
    }
    free(calid);
    ac_err_free(&e);
  }
  {
    Props p("alice:work");
    ASSERT_NE(nullptr, p.p);
    EXPECT_STREQ("alice", p.p->primaryowner);
    EXPECT_EQ("@@o^a^r^g;@@o^c^wd^g;@^a^sf^g", AclText(p.p));
  }
  const Row remove[] = {{"not allowed", "no", alice.get(), 11},
                        {"anonymous", "yes", anon.get(), 28},
                        {"deleted", "yes", alice.get(), 0}};
  for (const Row& row : remove) {
    SCOPED_TRACE(row.name);
    cfg.Set("service.wcap.allowdeletecalendars", row.allow);
    ac_err* e = nullptr;
    char* owner = nullptr;
    EXPECT_EQ(row.want, ac_deletecalendar("alice:work", row.store, &e, &owner));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(row.want, e->error);
    if (row.want == 0) {
      EXPECT_STREQ("alice", owner);
    }
    free(owner);
    ac_err_free(&e);
  }
  Props gone("alice:work");
  EXPECT_EQ(nullptr, gone.p);
}

TEST(MigCalendar, WriteOrLinkComponentWithRuleAndReplies) {
  MakeCalendar("c-write", "alice", nullptr);
  Props p("c-write");
  ASSERT_NE(nullptr, p.p);
  char rule[] = "FREQ=WEEKLY;COUNT=2";
  Rule = rule;
  struct Row {
    const char* name;
    const char* uid;
    int method;
    int reply_mode;
    bool stored;
  };
  const Row rows[] = {{"publish", "w-1", CALDB_METHOD_PUBLISH, 0, true},
                      {"reply through scheduling", "w-2", CALDB_METHOD_REPLY, 0, false},
                      {"reply written directly", "w-3", CALDB_METHOD_REPLY, 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup(row.uid);
    e->comp.start = kT0;
    e->end = kT0 + kHour;
    e->comp.sequence = 5;
    e->comp.state = CALDB_COMPSTATE(row.method, CALDB_STATE_COMPLETED);
    e->comp.rrules = strarray_new();
    strarray_append(e->comp.rrules, "FREQ=DAILY");
    strarray_append(e->comp.rrules, "FREQ=MONTHLY");
    EXPECT_EQ(0, ac_WriteOrLinkComponent(p.p, &e->comp, "import", row.reply_mode, "fr"));
    caldb_FreeEvent(&e);
    CALDB_VEVENT* back = nullptr;
    caldb_ReadEvent(nullptr, p.p, row.uid, 0, 0, &back);
    EXPECT_EQ(row.stored, back != nullptr);
    if (back != nullptr) {
      ASSERT_EQ(1u, array_count(back->comp.rrules));
      EXPECT_STREQ(rule, strarray_elementat(back->comp.rrules, 0));
      EXPECT_EQ(0u, back->comp.sequence);
      EXPECT_STREQ("fr", back->comp.language);
    }
    caldb_FreeEvent(&back);
  }
  Rule = nullptr;
}

}  // namespace
