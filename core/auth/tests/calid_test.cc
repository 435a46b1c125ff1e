// Calendar ids with virtual domains on: default domain east.example.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dirtest.h"
#include "ovk_calid.h"
#include "ovk_loginid.h"

namespace {

// Primes the calendar id and login id parts once, before the first test runs. Both priming calls
// come after the settings because they take the default domain from them. googletest takes
// ownership of the object, so nothing here deletes it.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    cfg_.Set("service.virtualdomain.support", "yes").Set("service.defaultdomain", "east.example");
    ASSERT_EQ(0, ovkCalid_prime());
    ASSERT_EQ(0, ovk_loginid_prime());
  }
  // A member rather than a local of SetUp(), so that the settings stay in place while the tests
  // run.
  dirtest::Config cfg_;
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

// A missing part and an expected null both become "(none)" and compare equal, while a null against
// real text fails with a readable message.
const char* Or(const char* s) { return s ? s : "(none)"; }

TEST(CalidVirtual, ParsingTable) {
  const std::string longest = std::string(114, 'u') + "@east.example";  // 127
  const std::string too_long = std::string(128, 'u');
  // The limit applies to the completed id: 120 characters would fit alone, but "@east.example"
  // adds 13 and makes 133, which is over 127.
  const std::string completes_too_long = std::string(120, 'u');
  struct Row {
    const char* text;
    int rc;
    const char* user;
    const char* domain;
    const char* local;
    const char* display;
    const char* db;
    const char* full;
    const char* full_user;
  } rows[] = {
      {"alice", 0, "alice", "east.example", nullptr, nullptr, "alice@east.example",
       "alice@east.example", "alice@east.example"},
      {"alice:work", 0, "alice", "east.example", "work", nullptr, "alice@east.example:work",
       "alice@east.example:work", "alice@east.example"},
      {"bob@west.example:home$Bob's Home", 0, "bob", "west.example", "home", "Bob's Home",
       "bob@west.example:home", "bob@west.example:home$Bob's Home", "bob@west.example"},
      {"room1$Meeting room", 0, "room1", "east.example", nullptr, "Meeting room",
       "room1@east.example", "room1@east.example$Meeting room", "room1@east.example"},
      {"@west.example", 0, "", "west.example", nullptr, nullptr, "@west.example",
       "@west.example", ""},
      {longest.c_str(), 0, nullptr, "east.example", nullptr, nullptr, longest.c_str(),
       longest.c_str(), longest.c_str()},
      {too_long.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {completes_too_long.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr},
      {"", 101, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    ovkCalid c;
    ASSERT_EQ(r.rc, ovkCalid_init(&c, r.text));
    // A refused text must leave the getters at null, not at half-parsed parts.
    if (r.rc != 0) {
      EXPECT_EQ(nullptr, ovkCalid_get_userid(&c));
      EXPECT_EQ(nullptr, ovkCalid_get_dbCalid(&c));
      continue;
    }
    // The row with the longest id has no expected user, so this check is skipped for it.
    if (r.user) {
      EXPECT_STREQ(r.user, ovkCalid_get_userid(&c));
    }
    EXPECT_STREQ(Or(r.domain), Or(ovkCalid_get_domain(&c)));
    EXPECT_STREQ(Or(r.local), Or(ovkCalid_get_localName(&c)));
    EXPECT_STREQ(Or(r.display), Or(ovkCalid_get_displayName(&c)));
    EXPECT_STREQ(r.db, ovkCalid_get_dbCalid(&c));
    EXPECT_STREQ(r.full, ovkCalid_get_fullCalid(&c));
    // An empty user part gives an empty full user id: "@west.example" yields "" here, although its
    // db and full ids keep the domain.
    EXPECT_STREQ(r.full_user, ovkCalid_get_fullUserid(&c));
    // The parts point into the object.
    EXPECT_TRUE(ovkCalid_get_domain(&c) >= reinterpret_cast<const char*>(&c) &&
                ovkCalid_get_domain(&c) < reinterpret_cast<const char*>(&c + 1));
    ovkCalid_clear(&c);
  }
}

TEST(CalidVirtual, CompletionOnlyWhenAsked) {
  // The object starts zeroed because ovkCalid_reInit() releases what it holds before it parses; an
  // uninitialised object would hand it indeterminate values.
  ovkCalid c = {};
  ASSERT_EQ(0, ovkCalid_reInit(&c, "alice:work", 0));
  EXPECT_EQ(nullptr, ovkCalid_get_domain(&c));
  EXPECT_STREQ("alice:work", ovkCalid_get_dbCalid(&c));
  EXPECT_STREQ("alice", ovkCalid_get_fullUserid(&c));
  ASSERT_EQ(0, ovkCalid_reInit(&c, "alice:work", 1));  // releases and parses again
  EXPECT_STREQ("alice@east.example:work", ovkCalid_get_dbCalid(&c));
  ovkCalid_clear(&c);

  // The given domain is used in place of the default one. A null domain is refused with 101 and
  // does not fall back to east.example.
  ASSERT_EQ(0, ovkCalid_initWithDomainOnly(&c, "north.example", "carol$Carol"));
  EXPECT_STREQ("carol@north.example$Carol", ovkCalid_get_fullCalid(&c));
  ovkCalid_clear(&c);
  EXPECT_EQ(101, ovkCalid_initWithDomainOnly(&c, nullptr, "carol"));
  EXPECT_EQ(101, ovkCalid_initWithDomainOnly(&c, "north.example", nullptr));
}

// Validation expects an id that already has its domain, so "alice" alone gives 161, and it refuses
// a display name with 159. A null owner skips the owner check; otherwise user and domain are
// compared without regard to case. A foreign owner gives 162 when the id has a local name and 163
// when it has none.
TEST(CalidVirtual, ValidationTable) {
  struct Row {
    const char* text;
    const char* owner;
    int rc;
  } rows[] = {
      {"alice@east.example", "alice@east.example", 0},
      {"ALICE@east.example:work", "alice@EAST.example", 0},
      {"bob@east.example:x", nullptr, 0},
      {"alice", "alice@east.example", 161},
      {"a@b@c", "a@b", 160},
      {"a@b:c:d", nullptr, 159},
      {"a@b$Name", nullptr, 159},
      {"a b@c", nullptr, 159},
      {"bob@east.example:cal", "alice@east.example", 162},
      {"bob@east.example", "alice@east.example", 163},
      {nullptr, "alice", 101},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null)");
    EXPECT_EQ(r.rc, ovkCalid_validCalid(r.text, r.owner));
  }
}

TEST(CalidVirtual, CreateForAnOwner) {
  const std::string long_name(120, 'h');
  struct Row {
    const char* owner;
    const char* text;
    const char* domain;
    int rc;
    const char* full;
  } rows[] = {
      {"alice", "holidays", nullptr, 0, "alice@east.example:holidays"},
      {"alice", "alice@east.example:work", nullptr, 0, "alice@east.example:work"},
      {"alice", "bob@east.example", nullptr, 0, "alice@east.example:bob@east.example"},
      {"alice", "bob@east.example:x", nullptr, 162, nullptr},
      {"nina", "trips", "north.example", 0, "nina@north.example:trips"},
      {"alice", "a:b:c", nullptr, 159, nullptr},
      {"alice", long_name.c_str(), nullptr, -1, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    ovkCalid c;
    ASSERT_EQ(r.rc, ovkCalid_create(&c, r.owner, r.text, r.domain));
    if (r.full) {
      EXPECT_STREQ(r.full, ovkCalid_get_fullCalid(&c));
    }
    // This also runs for the rows that fail, so ovkCalid_create() has to leave the object in a
    // state that can be cleared.
    ovkCalid_clear(&c);
  }
}

TEST(CalidVirtual, ConstructedFromALogin) {
  ovkCalid c;
  ASSERT_EQ(0, ovkCalid_constructCalid(&c, "anonymous", "public"));
  EXPECT_STREQ("anonymous@east.example:public", ovkCalid_get_dbCalid(&c));
  ovkCalid_clear(&c);
  // A null calendar name gives the id of the user alone, and a login that has a domain keeps it.
  ASSERT_EQ(0, ovkCalid_constructCalid(&c, "bob@west.example", nullptr));
  EXPECT_STREQ("bob@west.example", ovkCalid_get_dbCalid(&c));
  ovkCalid_clear(&c);
  EXPECT_EQ(101, ovkCalid_constructCalid(&c, nullptr, "x"));
  // An empty login is told apart from a null one: 134 against 101.
  EXPECT_EQ(134, ovkCalid_constructCalid(&c, "", "x"));
}

TEST(CalidVirtual, AllocatedFormsAndQualification) {
  // The allocated form keeps "$Bob", which ovkCalid_get_dbCalid() would drop. The caller owns the
  // string and releases it with free().
  char* s = ovkCalid_get_allocated_dbCalid("bob:cal$Bob");
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("bob@east.example:cal$Bob", s);
  free(s);
  EXPECT_EQ(nullptr, ovkCalid_get_allocated_dbCalid(""));
  // The answers are 100 for yes and 101 for no, both nonzero, so the result must be compared and
  // not used as a truth value.
  EXPECT_EQ(100, ovkCalid_isFullyQualified("a@b"));
  EXPECT_EQ(101, ovkCalid_isFullyQualified("a:b"));
  EXPECT_EQ(101, ovkCalid_isFullyQualified(nullptr));

  // Starting at -1 shows that a successful call writes 0.
  int err = -1;
  ovkCalid* c = ovkCalid_new("x:y", &err);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(0, err);
  EXPECT_STREQ("y", ovkCalid_get_localName(c));
  ovkCalid_free(&c);
  EXPECT_EQ(nullptr, c);
  c = ovkCalid_new("", &err);
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(101, err);
  // The failed call left c null, and releasing a null object has to do nothing.
  ovkCalid_free(&c);
}

}  // namespace
