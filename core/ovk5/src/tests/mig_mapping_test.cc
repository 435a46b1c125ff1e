// Record mapping against the sample directory of a private slapd: organizer details
// filled in, attendees resolved by calendar id or mail address, unresolvable ones
// moved into the description, link components and queue entries, and the trace.
#include <gtest/gtest.h>
#include <prio.h>
#include <string.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "strarray.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

const std::string kDelim = OVK5_MIG_DELIM;

CALDB_ATTENDEE* NewAttendee(const char* addr, const char* calid = nullptr) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  if (addr != nullptr) a->caladdress = strdup(addr);
  if (calid != nullptr) a->calid = strdup(calid);
  return a;
}

struct EventPtr {
  CALDB_VEVENT* e = caldb_NewEvent();
  EventPtr() { e->comp.attendees = array_new(); }
  ~EventPtr() { caldb_FreeEvent(&e); }
  CALDB_COMPONENT* c() { return &e->comp; }
  CALDB_ATTENDEE* at(unsigned i) {
    return static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, i));
  }
};

const char* S(const char* s) { return s != nullptr ? s : "<null>"; }

class MigMapping : public ::testing::Test {
 protected:
  void SetUp() override { ldpool = permittest::Env::current()->pool(); }
};

TEST_F(MigMapping, UnresolvableAttendeesMoveIntoTheDescription) {
  struct Row {
    const char* name;
    const char* old_desc;
    const char* addr;  // nullptr: no address
    std::string want_desc;
  };
  const Row rows[] = {
      {"mailto with a slash", "Agenda", "mailto:x/y@orvalen.test",
       "Agenda" + kDelim + "mailto:x/y@orvalen.test" + kDelim},
      {"no address, no description", nullptr, nullptr, kDelim + kDelim},
      {"calid with a slash", "", "a/b", kDelim + "a/b" + kDelim},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EventPtr ev;
    if (row.old_desc != nullptr) ev.c()->description = strdup(row.old_desc);
    array_append(ev.c()->attendees, NewAttendee(row.addr));
    ASSERT_EQ(0, EventMapping(ev.e, nullptr, nullptr, 0));
    EXPECT_EQ(0u, array_count(ev.c()->attendees));
    EXPECT_EQ(row.want_desc, S(ev.c()->description));
  }
}

TEST_F(MigMapping, AttendeesResolvedByCalidOrMail) {
  EventPtr ev;
  array_append(ev.c()->attendees, NewAttendee(nullptr));                    // removed
  array_append(ev.c()->attendees, NewAttendee("alice"));                    // calid -> mail
  array_append(ev.c()->attendees, NewAttendee("MAILTO:bob@orvalen.test"));  // mail -> calid
  array_append(ev.c()->attendees, NewAttendee("mailto:bob@orvalen.test", "kept"));
  array_append(ev.c()->attendees, NewAttendee("nobody"));                   // no mail: as is
  ASSERT_EQ(0, EventMapping(ev.e, nullptr, nullptr, 0));
  ASSERT_EQ(4u, array_count(ev.c()->attendees));
  EXPECT_STREQ("alice@orvalen.test", ev.at(0)->caladdress);
  EXPECT_STREQ("MAILTO:bob@orvalen.test", ev.at(1)->caladdress);
  EXPECT_STREQ("bob", S(ev.at(1)->calid));
  EXPECT_STREQ("Bob Baker", S(ev.at(1)->cn));
  EXPECT_STREQ("kept", ev.at(2)->calid);
  EXPECT_STREQ("nobody", ev.at(3)->caladdress);
  EXPECT_EQ(kDelim + kDelim, S(ev.c()->description));
}

TEST_F(MigMapping, OrganizerFilledInAndLinkTodoKeepsAttendees) {
  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.flags.link = 1;
  t->comp.organizer = caldb_NewOrganizer();
  t->comp.organizer->userid = strdup("alice");
  t->comp.attendees = array_new();
  array_append(t->comp.attendees, NewAttendee(nullptr));
  ASSERT_EQ(0, ToDoMapping(t, nullptr, nullptr, 0));
  EXPECT_STREQ("alice@orvalen.test", S(t->comp.orgemail));
  EXPECT_STREQ("Alice Archer", S(t->comp.organizer->cn));
  EXPECT_EQ(1u, array_count(t->comp.attendees));
  EXPECT_EQ(nullptr, t->comp.description);

  // Details already there are kept.
  free(t->comp.orgemail);
  t->comp.orgemail = strdup("other@orvalen.test");
  free(t->comp.organizer->cn);
  t->comp.organizer->cn = strdup("Other");
  ASSERT_EQ(0, ToDoMapping(t, nullptr, nullptr, 0));
  EXPECT_STREQ("other@orvalen.test", t->comp.orgemail);
  EXPECT_STREQ("Other", t->comp.organizer->cn);
  caldb_FreeToDo(&t);
}

TEST_F(MigMapping, QueueEntriesMapTheirEventsOrTodosOnly) {
  struct Row {
    const char* name;
    int type;
    bool mapped;
  };
  const Row rows[] = {{"event", 0, true}, {"todo", 1, true}, {"other type", 5, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_GSE_ENTRY* g = caldb_NewGseEntry();
    g->type = row.type;
    g->component = caldb_NewComponent(row.type == 1 ? 1 : 0);
    g->component->attendees = array_new();
    array_append(g->component->attendees, NewAttendee("alice"));
    ASSERT_EQ(0, GseMapping(g, nullptr, nullptr, 0));
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(g->component->attendees, 0));
    EXPECT_STREQ(row.mapped ? "alice@orvalen.test" : "alice", a->caladdress);
    caldb_FreeGseEntry(&g);
  }
  CALDB_GSE_ENTRY* empty = caldb_NewGseEntry();
  EXPECT_EQ(0, GseMapping(empty, nullptr, nullptr, 0));
  caldb_FreeGseEntry(&empty);
}

TEST_F(MigMapping, TraceOnlyAtVerbosityTwo) {
  const std::string path = permittest::Env::current()->work().file("trace.txt");
  for (int verbose : {0, 1, 2, 3}) {
    SCOPED_TRACE(verbose);
    PRFileDesc* fd = PR_Open(path.c_str(), PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0600);
    ASSERT_NE(nullptr, fd);
    EventPtr ev;
    array_append(ev.c()->attendees, NewAttendee("a/b"));
    ASSERT_EQ(0, EventMapping(ev.e, nullptr, fd, verbose));
    PR_Close(fd);
    const std::string trace = ovktest::ReadFile(path);
    if (verbose == 2)
      EXPECT_EQ("\tNo Organizer Found\n\tAttendees Found:\t1\n\t\tInvalid calid:a/b.\n"
                "\t\tDeleting attendee\n",
                trace);
    else
      EXPECT_EQ("", trace);
  }
}

TEST_F(MigMapping, DefaultMailOfCalid) {
  char* mail = nullptr;
  EXPECT_EQ(0, ovk511_userattr_get_default_mail_from_calid("bob", &mail, nullptr, 0));
  EXPECT_STREQ("bob@orvalen.test", S(mail));
  free(mail);
}

}  // namespace

namespace {

std::string Joined(const array_t* a) {
  std::string r;
  for (unsigned i = 0; i < array_count(a); i++) r += std::string(strarray_elementat(a, i)) + ",";
  return r;
}

array_t* Dates(std::initializer_list<const char*> texts) {
  array_t* a = strarray_new();
  for (const char* t : texts) strarray_append(a, t);
  return a;
}

// A master's occurrences, listed as recurrence dates, become the internal recurrence
// dates the current store finds its instances by; other records keep theirs empty.
TEST_F(MigMapping, SeriesMasterListsItsHeldInstancesAsInternalDates) {
  struct Row {
    const char* name;
    int type;
    bool link;
    const char* internal;  // nullptr: none before the mapping
    std::string want_internal;
    bool want_master;
  };
  const Row rows[] = {
      {"event master, one occurrence taken out", CALDB_COMP_RECURRING_EVENT, false, nullptr,
       "20270101T090000Z,20270103T090000Z,", true},
      {"todo master", CALDB_COMP_RECURRING_TODO, false, nullptr,
       "20270101T090000Z,20270103T090000Z,", true},
      {"master with internal dates keeps them", CALDB_COMP_RECURRING_EVENT, false,
       "20270103T090000Z", "20270103T090000Z,", true},
      {"single event", CALDB_COMP_EVENT, false, nullptr, "", false},
      {"linked master", CALDB_COMP_RECURRING_EVENT, true, nullptr, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPONENT* c = caldb_NewComponent(row.type);
    c->type = row.type;
    c->uid = strdup("series");
    c->flags.link = row.link;
    c->rdates = Dates({"20270101T090000Z", "20270102T090000Z", "20270103T090000Z"});
    c->exdates = Dates({"20270102T090000Z"});
    if (row.internal != nullptr) c->internalrdates = Dates({row.internal});
    const bool todo = row.type == CALDB_COMP_TODO || row.type == CALDB_COMP_RECURRING_TODO;
    if (todo)
      EXPECT_EQ(0, ToDoMapping(reinterpret_cast<CALDB_VTODO*>(c), nullptr, nullptr, 0));
    else
      EXPECT_EQ(0, EventMapping(reinterpret_cast<CALDB_VEVENT*>(c), nullptr, nullptr, 0));
    EXPECT_EQ(row.want_internal, Joined(c->internalrdates));
    EXPECT_EQ(row.want_master, c->flags.master != 0);
    EXPECT_EQ("20270101T090000Z,20270102T090000Z,20270103T090000Z,", Joined(c->rdates));
    EXPECT_EQ("20270102T090000Z,", Joined(c->exdates));
    caldb_FreeComponent(&c);
  }
}

}  // namespace
