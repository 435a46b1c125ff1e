// Calendar-id and mail lookups with group expansion and its limits, against a real
// slapd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ovk_calid.h"
#include "ovk_loginid.h"
#include "persona_fixture.h"
#include "qclrec.h"
#include "strarray.h"
#include "userlookup.h"

namespace {

using Strings = std::vector<std::string>;

// Copies the strings out, so a caller can free the array straight after and still compare the
// result, in the order the library gave.
Strings List(array_t* a) {
  Strings out;
  for (unsigned int i = 0; i < array_count(a); ++i) out.emplace_back(strarray_elementat(a, i));
  return out;
}

// Runs lookups through userattr_get_calids and flattens the records to strings, so a whole
// expansion can be compared with one expected list. Order and duplicates count in that comparison:
// a member listed twice fails the test.
class CalidsTest : public personatest::DirectoryTest {
 protected:
  // The records of a calendar-id lookup of url with expansion on: "calid" for people and
  // resources (their user id when they have none), "group:cn" for groups.
  Strings Lookup(const std::string& url, long* code = nullptr, int* is_group = nullptr) {
    DistListInfo info;
    userattr_initDistListInfo(&info, 1);
    array_t* records = nullptr;
    long rc_code = 0;
    int group = 0;
    // The outcome comes back through rc_code and group; the call's own return value is not looked
    // at here. HostedCalidsTest checks both and shows that they differ: a lookup can return 0 and
    // still report code 2.
    userattr_get_calids(pool_, pool_, nullptr, "alice", url.c_str(), &records, &rc_code, &group,
                        nullptr, &info, nullptr);
    // Cleared before the records are read: they are a list of their own, released separately
    // below.
    userattr_clearDistListInfo(&info);
    Strings out;
    for (unsigned int i = 0; i < array_count(records); ++i) {
      auto* r = static_cast<cal_qclstruct*>(array_elementat(records, i));
      // Only group records are named by groupname. For the others the first id present wins:
      // calid, then userid, then the cn marked with "cn:". The marker shows that a record had
      // neither id, as with "cn:dyn" for the dynamic group below.
      if (r->kind == CAL_QCL_GROUP)
        out.push_back(std::string("group:") + (r->groupname ? r->groupname : ""));
      else
        out.push_back(r->calid    ? r->calid
                      : r->userid ? r->userid
                                  : std::string("cn:") + (r->cn ? r->cn : ""));
    }
    // Frees the records and the strings that out was built from, so it has to follow the loop.
    cal_qclstruct_FreeList(&records);
    if (code) *code = rc_code;
    if (is_group) *is_group = group;
    return out;
  }
};

// Checks the three parallel outputs of a uid lookup for a plain person, then two lookups in which
// one uid brings more than one record.
TEST_F(CalidsTest, UidLookupListsCalendarsNamesAndMail) {
  array_t* calids = nullptr;
  array_t* cns = nullptr;
  array_t* mails = nullptr;
  int is_group = 0;  // set only when a group is found
  EXPECT_EQ(userattr_search_calids_with_uid("alice", &calids, &cns, &mails, &is_group, "alice"), 0);
  EXPECT_EQ(List(calids), Strings({"alice"}));
  EXPECT_EQ(List(cns), Strings({"Alice Archer"}));
  EXPECT_EQ(List(mails), Strings({"alice@orvalen.test"}));
  EXPECT_EQ(is_group, 0);
  strarray_free_and_destroy(&calids);
  strarray_free_and_destroy(&cns);
  strarray_free_and_destroy(&mails);

  // A dynamic group met as a member brings the entries of its member URL; its class is
  // not the group class, so it also stands for itself.
  EXPECT_EQ(Lookup("ovk://uid=withdyn"), Strings({"hal", "cn:dyn"}));

  // A person's free/busy calendars each add a record.
  EXPECT_EQ(Lookup("ovk://uid=fay"), Strings({"fay", "fay:a", "fay:b", "fay:c"}));
}

// Shows when a group is replaced by its members and when it stands for itself. With a maximum of
// 2, duo (two members) is expanded, while trio (three) comes back as the single record
// "group:trio", not as its first two members. A maximum of 0 sets no limit and -1 never expands.
// Without a limit, a group that contains itself still ends, and a person reached twice is listed
// once.
TEST_F(CalidsTest, GroupsExpandWithinTheirLimits) {
  struct Row {
    const char* name;
    // Text, because it goes into the configuration as an option value.
    const char* maximum;
    const char* group;
    Strings records;
  } rows[] = {
      {"no limit", "0", "trio", {"alice", "bob", "carol"}},
      {"within the limit", "2", "duo", {"alice", "bob"}},
      {"past the limit: the group itself", "2", "trio", {"group:trio"}},
      {"nested group counts with its members", "2", "outer", {"group:outer"}},
      {"nested groups unlimited without a maximum", "0", "outer",
       {"alice", "bob", "carol", "gus", "hal"}},
      {"never expand", "-1", "duo", {"group:duo"}},
      {"a group that contains itself", "0", "loop", {"alice"}},
      {"a member shared by two groups", "0", "pairs", {"alice", "bob", "carol"}},
      {"a member reached by DNs in other letter case", "0", "casey", {"alice"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Set before Lookup prepares its DistListInfo, so each row runs under its own maximum.
    config_.Set("calstore.group.attendee.maxsize", r.maximum);
    long code = -1;
    int is_group = -1;
    EXPECT_EQ(Lookup(std::string("ovk://uid=") + r.group, &code, &is_group), r.records);
    EXPECT_EQ(code, 0);
    // Lookup starts its flag at 0, so the 1 comes from the library. It is reported for expanded
    // groups too, where the records name only people.
    EXPECT_EQ(is_group, 1);
  }
}

// Characters that mean something in an LDAP filter or in a calendar URL must be compared as plain
// text. If "*" worked as a wildcard, the first lookups would list everybody with a mail address;
// instead they end with code 2, nothing found.
TEST_F(CalidsTest, AddressesAreMatchedLiterally) {
  array_t* calids = nullptr;
  int is_group = 0;
  struct Row {
    const char* name;
    const char* address;
    int code;
    Strings calids;
  } rows[] = {
      {"a user's address", "bob@orvalen.test", 0, {"bob"}},
      {"a resource's address", "room1@orvalen.test", 0, {"room1"}},
      {"wildcard", "*", 2, {}},
      {"wildcard local part", "*@orvalen.test", 2, {}},
      {"filter injection", "x)(mail=*", 2, {}},
      {"another kind smuggled in",
       "x/memberurl=ldap:///o=orvalen??sub?(objectclass=*)", 2, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Only the calendar ids are asked for; the outputs for names and mails may be null.
    EXPECT_EQ(userattr_search_calids_with_mail(r.address, "alice", &calids, nullptr, nullptr,
                                               &is_group),
              r.code);
    EXPECT_EQ(List(calids), r.calids);
    // The same pointer receives the next row's list, so this one is released first.
    strarray_free_and_destroy(&calids);
  }
  // The same rule for user ids. "ali*" would find alice as a pattern, and the last two values
  // would add a search by member URL or by member if the text after the slash were read as a
  // further condition.
  for (const char* uid : {"*", "ali*", "x/memberurl=ldap:///o=orvalen??sub?(objectclass=*)",
                          "x/uniquemember=uid=alice,ou=People,o=orvalen"}) {
    SCOPED_TRACE(uid);
    userattr_search_calids_with_uid(uid, &calids, nullptr, nullptr, &is_group, "alice");
    EXPECT_EQ(List(calids), Strings());
    strarray_free_and_destroy(&calids);
  }
  long code = -1;
  // As a pattern this would match bob; taken literally it names no calendar.
  EXPECT_EQ(Lookup("ovk://calid=bo*", &code), Strings());
  // A URL of another scheme gives no records either.
  EXPECT_EQ(Lookup("cap://host/x", &code), Strings());
}

// An address nobody has is "nothing found"; a directory that cannot be reached is a
// failure of its own, not an empty success.
TEST_F(CalidsTest, NothingFoundAndAFailedDirectoryDiffer) {
  array_t* calids = nullptr;
  int is_group = 0;
  EXPECT_EQ(userattr_search_calids_with_mail("nobody@orvalen.test", "alice", &calids, nullptr,
                                             nullptr, &is_group),
            2);
  EXPECT_EQ(List(calids), Strings());
  strarray_free_and_destroy(&calids);
  // From here until Start no lookup can be answered, whether or not the address exists. Both
  // addresses below must therefore fail alike.
  ASSERT_TRUE(slapd_.Stop());
  for (const char* address : {"bob@orvalen.test", "nobody@orvalen.test"}) {
    SCOPED_TRACE(address);
    int rc = userattr_search_calids_with_mail(address, "alice", &calids, nullptr, nullptr,
                                              &is_group);
    // 0 would mean found and 2 nothing found. The failure has to be told apart from both, and from
    // 1 as well, or a caller would take an unreachable directory for an unknown address.
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, 1);
    EXPECT_NE(rc, 2);
    EXPECT_EQ(List(calids), Strings());
    strarray_free_and_destroy(&calids);
  }
  ASSERT_TRUE(slapd_.Start());
  // Nothing is set up again after the restart, so this shows that lookups recover by themselves
  // and that the failure was not remembered outside a run.
  EXPECT_EQ(userattr_search_calids_with_mail("bob@orvalen.test", "alice", &calids, nullptr,
                                             nullptr, &is_group),
            0);
  EXPECT_EQ(List(calids), Strings({"bob"}));
  strarray_free_and_destroy(&calids);
}

// A run (an import) asks the directory once per lookup, a mail address in any case,
// and answers a failure again as the failure until the run ends; the next run asks anew.
TEST_F(CalidsTest, ARunKeepsEachAnswerAndFailureUntilItEnds) {
  // One question to the directory in a common shape. The three library calls take their arguments
  // in different orders; lambdas without captures convert to plain function pointers and hide
  // that.
  struct Ask {
    const char* what;
    int (*lookup)(const char* value, array_t** out);
    const char* value;
    Strings found;
  };
  auto by_mail = [](const char* v, array_t** out) {
    int group = 0;
    return userattr_search_calids_with_mail(v, "alice", out, nullptr, nullptr, &group);
  };
  auto mail_of_calid = [](const char* v, array_t** out) {
    return userattr_search_mail_with_calid(v, out, "alice");
  };
  auto mail_of_uid = [](const char* v, array_t** out) {
    return userattr_search_mail_with_uid(v, out, "alice");
  };
  // The order matters: the second entry repeats the first address in other letter case and must
  // directly profit from its answer. The third has an empty answer, which is kept like a found
  // one.
  const Ask asks[] = {
      {"calendars of a mail", by_mail, "bob@orvalen.test", {"bob"}},
      {"the same in other case", by_mail, "BOB@Orvalen.TEST", {"bob"}},
      {"nobody's mail", by_mail, "nobody@orvalen.test", {}},
      {"mail of a calendar", mail_of_calid, "bob", {"bob@orvalen.test"}},
      {"mail of a uid", mail_of_uid, "duo", {"alice@orvalen.test", "bob@orvalen.test"}},
  };
  // Asks once, hands the return code out through rc and frees the list after copying it.
  auto run = [&](const Ask& a, int* rc) {
    array_t* out = nullptr;
    *rc = a.lookup(a.value, &out);
    Strings got = List(out);
    strarray_free_and_destroy(&out);
    return got;
  };
  // Starts the run; the call with 0 further down ends it and drops what was kept.
  userattr_run_cache(1);
  for (int round = 0; round < 2; ++round) {
    for (const Ask& a : asks) {
      SCOPED_TRACE(std::string(a.what) + ", round " + std::to_string(round));
      // In the second round everything is kept. In the first only asks[1] is, since asks[0] has
      // just fetched the same mailbox. Comparing addresses works because a refers to the array
      // element itself.
      const bool kept = round == 1 || &a == &asks[1];
      long before = slapd_.Searches();
      int rc = 0;
      EXPECT_EQ(run(a, &rc), a.found);
      // Two readings of the counter with no search between them differ by 1, which is taken off.
      // Readings of 40 and 41 around a lookup give 0, answered from the run; 40 and 43 give 2
      // searches.
      long searched = slapd_.Searches() - before - 1;
      if (kept)
        EXPECT_EQ(searched, 0) << "answered from the run";
      else
        EXPECT_GT(searched, 0);
    }
  }
  // A failure is kept as the failure, while what was found stays found.
  const Ask carol{"a mail first asked while the directory is down", by_mail, "carol@orvalen.test",
                  {}};
  // Carol's address has not been asked for in this run, so nothing is kept for it and the lookup
  // has to reach the stopped directory.
  ASSERT_TRUE(slapd_.Stop());
  int failed = 0;
  EXPECT_EQ(run(carol, &failed), Strings());
  EXPECT_NE(failed, 0);
  EXPECT_NE(failed, 1);
  EXPECT_NE(failed, 2);
  ASSERT_TRUE(slapd_.Start());
  int again = 0;
  EXPECT_EQ(run(carol, &again), Strings());
  // The directory is up again and could answer, so getting the same code once more proves that the
  // failure itself was kept.
  EXPECT_EQ(again, failed);
  int rc = 0;
  EXPECT_EQ(run(asks[0], &rc), Strings({"bob"}));
  // Ends the run, and with it both bob's answer and carol's failure.
  userattr_run_cache(0);
  // The next run asks the directory again.
  userattr_run_cache(1);
  long before = slapd_.Searches();
  EXPECT_EQ(run(asks[0], &rc), Strings({"bob"}));
  // Bob was known in the previous run; at least one real search now shows that no answer crossed
  // over.
  EXPECT_GT(slapd_.Searches() - before - 1, 0);
  run(carol, &again);
  // Found and nothing found are both accepted, since only the failure must be gone.
  EXPECT_TRUE(again == 0 || again == 2) << "an answer now: " << again;
  // The run is not tied to any object of this test, so it is ended here rather than left on for
  // later tests.
  userattr_run_cache(0);
}

TEST_F(CalidsTest, DefaultCalendarOfAMailtoAndMailOfACalendar) {
  char* calid = nullptr;
  // The address is taken out of the angle brackets and the display name is ignored. The result is
  // a string the caller releases with free.
  EXPECT_EQ(userattr_get_default_calid_from_mailto("Bob Baker <bob@orvalen.test>", "alice", &calid),
            0);
  EXPECT_STREQ(calid, "bob");
  free(calid);
  // Reset, because the next lookup finds nothing and the check after it expects a null pointer.
  calid = nullptr;
  EXPECT_EQ(userattr_get_default_calid_from_mailto("MAILTO:nobody@orvalen.test", "alice", &calid),
            2);
  EXPECT_EQ(calid, nullptr);

  char* mail = nullptr;
  // The part after the colon names one of bob's calendars; the mail is that of the owner before
  // it.
  EXPECT_EQ(userattr_get_default_mail_from_calid("bob:work", &mail, "alice"), 0);
  EXPECT_STREQ(mail, "bob@orvalen.test");
  free(mail);

  array_t* mails = nullptr;
  // A null calendar id is no error: the result is 0 with an allocated, empty array.
  EXPECT_EQ(userattr_search_mail_with_calid(nullptr, &mails, "alice"), 0);
  ASSERT_NE(mails, nullptr);
  EXPECT_EQ(array_count(mails), 0u);
  // The empty array is passed in again and filled. For a group's uid the addresses are those of
  // its members.
  EXPECT_EQ(userattr_search_mail_with_uid("duo", &mails, "alice"), 0);
  EXPECT_EQ(List(mails), Strings({"alice@orvalen.test", "bob@orvalen.test"}));
  strarray_free_and_destroy(&mails);

  // Without a colon the id comes back unchanged; with one it is cut there, so "user1:work" gives
  // "user1".
  char* owner = userattr_get_calid_from_calid_with_suffix("user1");
  EXPECT_STREQ(owner, "user1");
  free(owner);
  owner = userattr_get_calid_from_calid_with_suffix("user1:work");
  EXPECT_STREQ(owner, "user1");
  free(owner);
}

// Hosted domains: a mailto address is also read as a calendar id of its own domain.
class HostedCalidsTest : public personatest::DirectoryTest {
 protected:
  HostedCalidsTest() : DirectoryTest(true) {}
  void Configure(personatest::Config& c) override {
    c.Set("service.virtualdomain.support", "yes")
        .Set("service.defaultdomain", "east.example")
        .Set("service.dcroot", ovktest::Slapd::kDcRoot)
        .Set("local.schemaversion", "1");
  }
  void SetUp() override {
    // The base set-up goes first, then both primes must answer 0. A fatal failure in SetUp keeps
    // the test body from running.
    DirectoryTest::SetUp();
    ASSERT_EQ(ovk_loginid_prime(), 0);
    ASSERT_EQ(ovkCalid_prime(), 0);
  }
};

TEST_F(HostedCalidsTest, MailtoFindsTheAddressAsACalendarIdInItsDomain) {
  struct Row {
    const char* url;
    long code;
    Strings records;  // user id "|" calendar id
  } rows[] = {
      {"mailto:alice@east.example", 0, {"alice@east.example|alice@east.example"}},
      {"mailto:nina@north.example", 2, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    DistListInfo info;
    userattr_initDistListInfo(&info, 1);
    array_t* records = nullptr;
    long code = 0;
    int group = 0;
    // The call itself succeeds in both rows; that nina's address leads nowhere is reported only
    // through code.
    EXPECT_EQ(userattr_get_calids(pool_, pool_, nullptr, "alice@east.example", r.url, &records,
                                  &code, &group, nullptr, &info, nullptr),
              0);
    userattr_clearDistListInfo(&info);
    Strings got;
    for (unsigned int i = 0; i < array_count(records); ++i) {
      auto* rec = static_cast<cal_qclstruct*>(array_elementat(records, i));
      got.push_back(std::string(rec->userid ? rec->userid : "") + "|" +
                    (rec->calid ? rec->calid : ""));
    }
    cal_qclstruct_FreeList(&records);
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(got, r.records);
  }
}

// Drives the expansion limit directly, without a directory. With a maximum of 2 and offers of 1, 1
// and 1, the first two are taken (total 2) and the third is refused (it would make 3), after which
// the group may stand for itself. An offer of 0 is answered with 0 too, but does not count as a
// refusal: the group is not added.
TEST(DistListTest, LimitsOfOneEntry) {
  struct Row {
    const char* name;
    int depth, maximum;
    std::vector<int> offers;  // member counts offered in turn
    std::vector<int> taken;   // 1 when taken
    int group;                // what canAddGroup answers afterwards
  } rows[] = {
      {"no limit", 0, 0, {3, 4}, {1, 1}, 0},
      {"within", 0, 2, {1, 1}, {1, 1}, 0},
      {"past", 0, 2, {1, 1, 1}, {1, 1, 0}, 1},
      {"nested levels are unlimited", 1, 2, {5}, {1}, 0},
      {"never", 0, -1, {2}, {0}, 1},
      {"empty lookups are only counted", 0, 2, {0, 0}, {0, 0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DistListInfo info;
    ASSERT_EQ(userattr_initDistListInfo(&info, 1), 0);
    // Set by hand after the init call, so the rows do not depend on any configured maximum. A
    // depth above 0 means a nested level, where an offer of 5 passes a maximum of 2.
    info.maximum = r.maximum;
    info.depth = r.depth;
    array_t* records = array_new();
    DistListLocal local;
    dlistLocal_init(&local, &info, records);
    EXPECT_EQ(dlistLocal_processNested(&local), 1);
    for (size_t i = 0; i < r.offers.size(); ++i)
      EXPECT_EQ(dlistLocal_canExpand(&local, r.offers[i]), r.taken[i]) << i;
    // Nothing is ever put into records here, so the answer follows from the offers refused above.
    EXPECT_EQ(dlistLocal_canAddGroup(&local, records), r.group);
    array_delete(records);
    userattr_clearDistListInfo(&info);
  }
  // With expansion off the group always stands for itself, even with no record list.
  DistListInfo off;
  userattr_initDistListInfo(&off, 0);
  DistListLocal local;
  dlistLocal_init(&local, &off, nullptr);
  EXPECT_EQ(dlistLocal_canAddGroup(&local, nullptr), 1);
  // The depth stops at 0. Had it dropped to -1, the increment on the next line would answer 0
  // instead of 1.
  EXPECT_EQ(dlist_decrementDepth(&off), 0);
  EXPECT_EQ(dlist_incrementDepth(&off), 1);
  EXPECT_EQ(dlist_getDepth(nullptr), 0);
}

}  // namespace
