// Directory searches for users, groups and resources: the filter substitution and the
// user search against a real slapd, hostile values included.
#include "userlookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "persona_fixture.h"
#include "qclrec.h"
#include "strarray.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kKinds = "(|(objectclass=groupofuniquenames)(objectclass=ovkCalendarResource)"
                           "(objectclass=person))";

std::string Replace(const char* tmpl, const char* value, const char* second, int m) {
  char* filter = nullptr;
  if (lookup_helper_replace_string(tmpl, value, second, &filter, m) != 0) return "<fails>";
  std::string out = filter;
  free(filter);
  return out;
}

TEST(LookupFilterTest, ValueSubstitutionUnderTheWildcardRule) {
  struct Row {
    const char* name;
    const char* value;
    std::string filter;
  } rows[] = {
      {"two characters: prefix match", "ab", "(|(uid=ab)(&(cn=ab*)" + kKinds + "))"},
      {"three: substring match", "abc", "(|(uid=abc)(&(cn=*abc*)" + kKinds + "))"},
      {"one: exact match", "a", "(|(uid=a)(&(cn=a)" + kKinds + "))"},
      {"only wildcards", "**", "<fails>"},
      {"a lone wildcard", "*", "<fails>"},
      {"short value with a wildcard", "a*", "(|(uid=a)(&(cn=a)" + kKinds + "))"},
      {"own wildcards kept when long", "ali*", "(|(uid=ali)(&(cn=*ali*)" + kKinds + "))"},
      {"parentheses", "a(b)", "(|(uid=a\\28b\\29)(&(cn=*a\\28b\\29*)" + kKinds + "))"},
      {"filter injection", ")(uid=*",
       "(|(uid=\\29\\28uid=)(&(cn=*\\29\\28uid=*)" + kKinds + "))"},
      {"backslash", "x\\y", "(|(uid=x\\5cy)(&(cn=*x\\5cy*)" + kKinds + "))"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Replace(pkDefaultLookupQueryStrUIDSearch, r.value, "", 3), r.filter);
  }
  // A short value's own wildcards are matched literally; %h takes the second value; an
  // unknown placeholder is copied.
  EXPECT_EQ(Replace("(mail=%s)", "*", "", 3), "(mail=\\2a)");
  EXPECT_EQ(Replace("(mail=%s)", "ab*", "", 3), "(mail=ab\\2a)");
  EXPECT_EQ(Replace("(mail=%s)", "abc*", "", 3), "(mail=abc*)");
  EXPECT_EQ(Replace("(|(ovkCalendar=%s)(uid=%h))", "jo@x", "j(o", 0),
            "(|(ovkCalendar=jo@x)(uid=j\\28o))");
  EXPECT_EQ(Replace("(x=%d%s)", "v", "", 3), "(x=%dv)");
  EXPECT_EQ(Replace("(cn=%w)", "abc", "", 0), "(cn=*abc*)");
  EXPECT_EQ(Replace(nullptr, "v", "", 3), "<fails>");
  EXPECT_EQ(lookup_helper_numberOfPercentStr("%s%o%s", "%s"), 2);
}

TEST(LookupFilterTest, CommonNameWordsAndSmallHelpers) {
  auto words = [](Strings list) {
    array_t* a = strarray_new();
    for (auto& w : list) strarray_append(a, w.c_str());
    return a;
  };
  array_t* w = words({"ab", "Archer", "", "Alice"});
  char* filter = nullptr;
  ASSERT_EQ(lookup_helper_replace_strings(pkDefaultLookupQueryStrCNSearch,
                                          pkDefaultLookupQueryStrCNSearch_Sub, w, &filter, 3),
            0);
  EXPECT_STREQ(filter, ("(&(cn=*Archer*)(cn=*Alice*)" + kKinds + ")").c_str());
  free(filter);
  strarray_free_and_destroy(&w);
  w = words({"ab", "cd"});
  filter = nullptr;
  EXPECT_EQ(lookup_helper_replace_strings(pkDefaultLookupQueryStrCNSearch,
                                          pkDefaultLookupQueryStrCNSearch_Sub, w, &filter, 3),
            1);
  EXPECT_EQ(filter, nullptr);
  strarray_free_and_destroy(&w);

  struct Domain {
    int mode;
    const char* domain;
    const char* address;
    int allowed;
  } domains[] = {
      {0, "east.example", "a@west.example", 1}, {1, nullptr, "a", 1},
      {1, "east.example", "a", 0},              {1, "east.example", "a@EAST.example", 1},
      {1, "east.example", "a@west.example", 0}, {1, "east", "a@east.example", 1},
  };
  for (const auto& d : domains) {
    SCOPED_TRACE(d.address);
    EXPECT_EQ(lookup_helper_isAllowableDomainToSearchOn(d.mode, d.domain, d.address), d.allowed);
  }
  struct Qualify {
    int mode;
    const char* domain;
    const char* value;
    const char* out;
  } qualifies[] = {{1, "d", "v", "v@d"}, {1, "d", "v@x", "v@x"}, {0, "d", "v", "v"},
                   {1, nullptr, "v", "v"}};
  for (const auto& q : qualifies) {
    char* out = allocateFilterValWithDomainNameIfNecessary(q.mode, q.domain, q.value);
    EXPECT_STREQ(out, q.out);
    free(out);
  }
  char text[] = "a**b***c*";
  lookup_helper_replace_multistars(text);
  EXPECT_STREQ(text, "a*b*c*");
  char out[16];
  lookup_helper_remove_wildcards("*a*b*", out);
  EXPECT_STREQ(out, "ab");
  char* escaped = nullptr;
  EXPECT_EQ(lookup_helper_replace_specialchars("(a)\\*", &escaped), 0);
  EXPECT_STREQ(escaped, "\\28a\\29\\5c*");
  free(escaped);
}

struct Found {
  std::string userid, calid;
  int kind;
  bool operator==(const Found& o) const {
    return userid == o.userid && calid == o.calid && kind == o.kind;
  }
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.userid << "," << f.calid << "," << f.kind << "}";
}

class UserSearchTest : public personatest::DirectoryTest {
 protected:
  // rc, return code and the records (user id, calendar id, kind) of a user search.
  int Search(const std::string& url, std::vector<Found>* found, long* code, int* is_group = nullptr,
             const char* login = "alice") {
    array_t* records = nullptr;
    *code = -1;
    int group = 0;
    int rc = userattr_get_user_search(pool_, pool_, login, url.c_str(), &records, code, &group,
                                      nullptr, 0);
    found->clear();
    for (unsigned int i = 0; i < array_count(records); ++i) {
      auto* r = static_cast<cal_qclstruct*>(array_elementat(records, i));
      found->push_back({r->userid ? r->userid : "", r->calid ? r->calid : "", r->kind});
    }
    cal_qclstruct_FreeList(&records);
    if (is_group) *is_group = group;
    return rc;
  }
};

TEST_F(UserSearchTest, FindsUsersGroupsAndResources) {
  struct Row {
    const char* name;
    std::string url;
    std::vector<Found> found;
    int is_group;
    long code = 0;
  } rows[] = {
      {"uid", "alice", {{"alice", "alice", CAL_QCL_PERSON}}, 0},
      {"substring of the common name", "ali", {{"alice", "alice", CAL_QCL_PERSON}}, 0},
      {"common name of two words", "ovk://localhost/cn=Alice Archer",
       {{"alice", "alice", CAL_QCL_PERSON}}, 0},
      {"short word left out", "ovk://localhost/cn=Al Archer", {{"alice", "alice", CAL_QCL_PERSON}},
       0},
      {"group", "ovk://localhost/gid=duo", {{"", "", CAL_QCL_GROUP}}, 1},
      {"resource", "res://room1", {{"", "room1", CAL_QCL_RESOURCE}}, 0},
      {"mail address", "mailto:bob@orvalen.test", {{"bob", "bob", CAL_QCL_PERSON}}, 0},
      // Found, but a deleted entry makes no record.
      {"deleted user", "dave", {}, 0, 0},
      {"no such user", "nobody", {}, 0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Found> found;
    long code = -1;
    int is_group = -1;
    EXPECT_EQ(Search(r.url, &found, &code, &is_group), 0);
    EXPECT_EQ(found, r.found);
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(is_group, r.is_group);
  }
}

TEST_F(UserSearchTest, HostileValuesMatchNoOneTheyShouldNot) {
  struct Row {
    const char* name;
    std::string url;
    int rc;
  } rows[] = {
      {"lone wildcard", "*", 2},
      {"wildcards only", "**", 2},
      {"mail wildcard", "mailto:*", 2},
      {"short wildcard", "a*", 0},
      {"filter injection", ")(uid=*", 0},
      {"closing the filter", "x)(|(uid=*", 0},
      {"backslash", "\\2a", 0},
      {"common-name wildcard words", "ovk://localhost/cn=* **", 87},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Found> found;
    long code = -1;
    EXPECT_EQ(Search(r.url, &found, &code), r.rc);
    EXPECT_TRUE(found.empty()) << found.size() << " records";
  }
}

TEST_F(UserSearchTest, BadRequests) {
  struct Row {
    const char* name;
    std::string url;
    int rc;
  } rows[] = {
      {"empty", "", 2},
      {"too long", std::string(1015, 'x'), 2},
      {"cap", "cap://host/x", 3},
      {"member URL from a request", "ovk://h/memberurl=ldap:///o=orvalen??sub?(objectclass=*)", 3},
      {"member DN from a request", "ovk://h/uniquemember=o=orvalen", 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Found> found;
    long code = -1;
    EXPECT_EQ(Search(r.url, &found, &code), r.rc);
    EXPECT_TRUE(found.empty());
  }
  // A long value within the limits, in a filter that stays within 1023 characters.
  std::vector<Found> found;
  long code = -1;
  EXPECT_EQ(Search("res://" + std::string(900, 'x'), &found, &code), 0);
  EXPECT_EQ(code, 2);
  // The same value in the user-id template's filter would exceed it.
  EXPECT_EQ(Search(std::string(900, 'x'), &found, &code), 2);
}

}  // namespace
