// Attendee calendar ids from the directory: addresses taken as typed, looked up by mail
// or by user id (qualified with the domain in hosted domains), unknown ones reported,
// and groups whose members take the group's place in the attendee list.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "calib.h"
#include "permit_env.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// A group reached by mail and a user of a hosted domain whose user id holds its domain.
constexpr const char* kEntries = R"(dn: cn=team,ou=Groups,o=orvalen
objectClass: top
objectClass: groupOfUniqueNames
objectClass: orvUser
cn: team
mail: team@orvalen.test
uniqueMember: uid=alice,ou=People,o=orvalen
uniqueMember: uid=bob,ou=People,o=orvalen

dn: uid=zoe@west.example,ou=People,o=west.example,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: ovkCalendarUser
uid: zoe@west.example
cn: Zoe Zeller
sn: Zeller
mail: zoe@west.example
ovkCalendar: zoe@west.example
)";

// Building a std::string from a null pointer is undefined, and the dash keeps an unset field apart
// from an empty one in the expected lists.
std::string Text(const char* s) { return s != nullptr ? s : "-"; }

// Each entry as "calendar id|address".
std::vector<std::string> Entries(const array_t* list) {
  std::vector<std::string> out;
  // List order is kept, because the tests also check where a group's members are put.
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(list, i));
    out.push_back(Text(a->calid) + "|" + Text(a->caladdress));
  }
  return out;
}

// Only the address is set; the calendar id stays null, so one that shows up later was filled in by
// the code under test.
CALDB_ATTENDEE* NewAttendee(const char* address) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup(address);
  return a;
}

class Attendees : public ::testing::Test {
 protected:
  // Runs once for the whole suite, not per test: the directory is shared, and adding an entry
  // whose name already exists would fail.
  static void SetUpTestSuite() {
    ASSERT_EQ(0, Env::current()->slapd().Add(kEntries));
  }
  void TearDown() override {
    // Settings outlive a single test, so the hosted-domain ones are put back here; otherwise the
    // next test would look up user ids under the wrong rules.
    Config().Set("calstore.virtualdomain.mode", "no");
    Config().Set("service.virtualdomain.support", "no").Set("service.defaultdomain", "");
    caldb_FreeList(&list_, 100);
  }
  array_t* list_ = array_new();
};

// Calls the lookup directly for one attendee per row. With resolve 1 a bare user id is accepted
// unseen, so "nobody" succeeds; with resolve 0 it is looked up and gives status 2. An id such as
// bob:work is taken as typed either way.
TEST_F(Attendees, TheDirectoryFillsTheCalendarIdOrPutsAGroupsMembersInItsPlace) {
  struct Row {
    const char* name;
    const char* address;
    int resolve;
    const char* domain;
    bool hosted;  // calstore.virtualdomain.mode
    int status;
    // 1 when the attendee was a group and its members were put in front of it. The group's own
    // entry is still in the list then, without a calendar id; removing it is left to the caller.
    int replaced;
    std::vector<std::string> want;  // the list afterwards; the attendee itself last
  } const rows[] = {
      {"a calendar id is taken as typed", "bob:work", 1, nullptr, false, 0, 0,
       {"bob:work|bob:work"}},
      {"a user id is taken as typed with resolve 1", "nobody", 1, nullptr, false, 0, 0,
       {"nobody|nobody"}},
      {"a mail address", "mailto:alice@orvalen.test", 1, nullptr, false, 0, 0,
       {"alice|mailto:alice@orvalen.test"}},
      {"a mail address without its scheme", "bob@orvalen.test", 1, nullptr, false, 0, 0,
       {"bob|bob@orvalen.test"}},
      {"an unknown mail address", "mailto:nobody@orvalen.test", 1, nullptr, false, 2, 0,
       {"-|mailto:nobody@orvalen.test"}},
      {"a group's mail address gives way to its members", "mailto:team@orvalen.test", 1,
       nullptr, false, 0, 1,
       {"alice|mailto:alice@orvalen.test", "bob|mailto:bob@orvalen.test",
        "-|mailto:team@orvalen.test"}},
      {"a user id looked up", "alice", 0, nullptr, false, 0, 0, {"alice|alice"}},
      {"a group's user id gives way to its members", "staff", 0, nullptr, false, 0, 1,
       {"alice|mailto:alice@orvalen.test", "bob|mailto:bob@orvalen.test", "-|staff"}},
      {"an unknown user id", "nobody", 0, nullptr, false, 2, 0, {"-|nobody"}},
      {"a calendar id is taken as typed when resolving", "bob:work", 0, nullptr, false, 0, 0,
       {"bob:work|bob:work"}},
      {"a scheme without an address", "mailto:", 1, nullptr, false, 2, 0, {"-|mailto:"}},
      {"a hosted domain's user id with its domain", "zoe", 0, "west.example", true, 0, 0,
       {"zoe@west.example|zoe"}},
      {"a hosted domain's user id without a domain", "zoe", 0, nullptr, true, 2, 0,
       {"-|zoe"}},
      {"a hosted domain's user id with another domain", "zoe", 0, "south.example", true, 2,
       0,
       {"-|zoe"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set for each row, since the value of the row before would otherwise still hold.
    Config().Set("calstore.virtualdomain.mode", row.hosted ? "yes" : "no");
    caldb_FreeList(&list_, 100);
    list_ = array_new();
    CALDB_ATTENDEE* a = NewAttendee(row.address);
    // Every attendee is marked as a group, even the individuals, so that the check at the end of
    // the loop can tell whether members inherit the mark.
    a->cutype = strdup("GROUP");
    array_append(list_, a);
    // Starting at -1 shows what the call writes: replaced has to become 0 or 1 in each row, while
    // detail has to be left alone, even where the lookup fails.
    int replaced = -1;
    int detail = -1;
    EXPECT_EQ(row.status, setAttendeeCalidFromDirectoryIfNecessary(
                              list_, a, &replaced, &detail, 0, 0, "alice", row.resolve, 1,
                              row.domain, 0, 0));
    EXPECT_EQ(row.replaced, replaced);
    EXPECT_EQ(-1, detail);
    EXPECT_EQ(row.want, Entries(list_));
    // A group's members are individuals: its type stays with the group's own entry.
    for (unsigned int i = 0; row.replaced && i + 1 < array_count(list_); i++)
      EXPECT_EQ(nullptr, static_cast<CALDB_ATTENDEE*>(array_elementat(list_, i))->cutype) << i;
  }
}

// Both callers of the lookup have to finish the job: the members stand where the group stood and
// the group's entry is gone. Each prepare function uses one of its two parameters, and both lead
// to the same event.
TEST_F(Attendees, TheStorePathsPutAGroupsMembersInItsPlace) {
  struct Row {
    const char* name;
    int (*prepare)(CALDB_COMPONENT*, array_t*);
  } const rows[] = {
      {"resolving the attendees of a list",
       [](CALDB_COMPONENT*, array_t* components) {
         int index = 0;
         int rc = calparser_fixupAttendees_in_complist(components, &index, 0, "alice", 1,
                                                       "east.example");
         // Success also requires the index to end at -1: it starts at 0, and index + 1 must come
         // out as 0. An index left at 2 would return 3 and fail the row.
         return rc != 0 ? rc : index + 1;
       }},
      {"the scheduling state of a write",
       [](CALDB_COMPONENT* c, array_t*) {
         return urlencoded_modify_component_gse_state(c, "alice", "east.example", 1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VEVENT* event = caldb_NewEvent();
    ASSERT_NE(event, nullptr);
    event->comp.attendees = array_new();
    // A group, a directory user and an outside address. The last stays in the list without a
    // calendar id and does not make the call fail.
    for (const char* address :
         {"mailto:team@orvalen.test", "mailto:carol@orvalen.test", "mailto:x@elsewhere.test"})
      array_append(event->comp.attendees, NewAttendee(address));
    // The group carries a name of its own, so members that merely copied the group's entry would
    // show up below as "Team" instead of under their directory names.
    static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, 0))->cn = strdup("Team");
    array_t* components = array_new();
    array_append(components, event);
    EXPECT_EQ(0, row.prepare(&event->comp, components));
    EXPECT_EQ((std::vector<std::string>{"alice|mailto:alice@orvalen.test",
                                        "bob|mailto:bob@orvalen.test",
                                        "carol|mailto:carol@orvalen.test",
                                        "-|mailto:x@elsewhere.test"}),
              Entries(event->comp.attendees));
    std::vector<std::string> names;
    for (unsigned int i = 0; i < 2; i++)
      names.push_back(
          Text(static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, i))->cn));
    EXPECT_EQ((std::vector<std::string>{"Alice Archer", "Bob Baker"}), names);
    caldb_FreeList(&components, 8);
  }
}

// The write's domain is the login's domain, not a login: taken for a login, it stood
// for a user of the default domain, whose part of the directory was searched alone.
TEST_F(Attendees, TheSchedulingStateOfAWriteDoesNotTakeItsDomainForALogin) {
  // The default domain is east.example while zoe belongs to west.example. A search confined to the
  // default domain would miss her, so her calendar id in the result proves that the right part was
  // searched.
  Config()
      .Set("service.virtualdomain.support", "yes")
      .Set("service.defaultdomain", "east.example")
      .Set("service.dcroot", ovktest::Slapd::kDcRoot)
      .Set("local.schemaversion", "1");
  // The global handle is shared by the whole process, so it is kept to be put back. If creating
  // the new one fails, the test ends before the global has been touched.
  ovkDirectory* saved = ovk_directory_get_pref_global();
  ovkDirectory* hosted = ovk_directory_new(3, 6, nullptr);
  ASSERT_NE(hosted, nullptr);
  ovk_directory_set_pref_global(hosted);
  CALDB_VEVENT* event = caldb_NewEvent();
  event->comp.attendees = array_new();
  array_append(event->comp.attendees, NewAttendee("mailto:zoe@west.example"));
  EXPECT_EQ(0, urlencoded_modify_component_gse_state(&event->comp, "zoe@west.example",
                                                     "west.example", 0));
  EXPECT_EQ((std::vector<std::string>{"zoe@west.example|mailto:zoe@west.example"}),
            Entries(event->comp.attendees));
  caldb_FreeEvent(&event);
  // The old handle goes back before the new one is freed; the other way round, the global would
  // for a moment point to released memory.
  ovk_directory_set_pref_global(saved);
  ovk_directory_free(&hosted);
}

}  // namespace
