#include "domainmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "slapd_fixture.h"

namespace {

using ovktest::Slapd;

std::string Take(char* s) {
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

class DomainMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_EQ(0, LdPoolCtx_New(Slapd::kRootDn, slapd_.root_pw().c_str(), Slapd::kHost, nullptr,
                               nullptr, slapd_.port(), 1, 4, -1, -1, -1, 3, 3, 1, &pool_));
  }
  void TearDown() override {
    dmap_dispose_domain_map(map_, nullptr);
    LdPoolCtx_Delete(pool_);
  }
  DomainMap* Open(int schema, const char* root) {
    dmap_parameters* p = dmap_initialize_parameters(pool_);
    p->schema_version = schema;
    p->root = root ? strdup(root) : nullptr;
    DomainMap* m = dmap_initialize_domain_map(p, nullptr);
    dmap_free_parameters(p);
    return m;
  }

  Slapd slapd_;
  LdPoolCtx* pool_ = nullptr;
  DomainMap* map_ = nullptr;
};

TEST_F(DomainMapTest, Schema1NamesAndDnsFindTheSameDomain) {
  map_ = Open(1, Slapd::kDcRoot);
  ASSERT_NE(nullptr, map_);
  struct Row {
    const char* name;
    int lookup;
    const char* key;
    int kind;
    const char* want;  // nullptr: not found
  } rows[] = {
      {"namespace by name", DMAP_LOOKUP_NAME, "east.example", DMAP_BASEDN_NAMESPACE,
       "o=east.example,o=orvalen"},
      {"name in capitals", DMAP_LOOKUP_NAME, "EAST.Example", DMAP_BASEDN_NAMESPACE,
       "o=east.example,o=orvalen"},
      {"user subtree by name", DMAP_LOOKUP_NAME, "east.example", DMAP_BASEDN_USERS,
       "ou=People,o=east.example,o=orvalen"},
      {"domain without calendar class", DMAP_LOOKUP_NAME, "west.example", DMAP_BASEDN_NAMESPACE,
       "o=west.example,o=orvalen"},
      {"namespace by DN", DMAP_LOOKUP_DN, "o=east.example,o=orvalen", DMAP_BASEDN_NAMESPACE,
       "o=east.example,o=orvalen"},
      {"DC node that is no domain", DMAP_LOOKUP_NAME, "example", DMAP_BASEDN_NAMESPACE, nullptr},
      {"unknown name", DMAP_LOOKUP_NAME, "nowhere.example", DMAP_BASEDN_NAMESPACE, nullptr},
      {"DN of no domain", DMAP_LOOKUP_DN, "ou=People,o=east.example,o=orvalen",
       DMAP_BASEDN_NAMESPACE, nullptr},
      {"wildcard DN is a value, not a pattern", DMAP_LOOKUP_DN, "*", DMAP_BASEDN_NAMESPACE,
       nullptr},
      {"filter text in a DN", DMAP_LOOKUP_DN, "x)(objectClass=*", DMAP_BASEDN_NAMESPACE, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    int err = -7;
    DomainHandle* h = nullptr;
    char* dn = verifypass_dmap_get_base_dn(map_, r.lookup, r.key, &h, r.kind, &err);
    if (r.want) {
      EXPECT_EQ(r.want, Take(dn));
      EXPECT_EQ(0, err);
      ASSERT_NE(nullptr, h);
      dmap_release_domain(h);
    } else {
      EXPECT_EQ(nullptr, dn);
      EXPECT_EQ(DMAP_ERR_NOT_FOUND, err);
      EXPECT_EQ(nullptr, h);
    }
  }
}

TEST_F(DomainMapTest, Schema1LookupByDnKnowsTheDomainName) {
  map_ = Open(1, Slapd::kDcRoot);
  ASSERT_NE(nullptr, map_);
  DomainHandle* h = nullptr;
  int err = -1;
  free(verifypass_dmap_get_base_dn(map_, DMAP_LOOKUP_DN, "o=west.example,o=orvalen", &h,
                                   DMAP_BASEDN_NAMESPACE, &err));
  ASSERT_NE(nullptr, h);
  EXPECT_STREQ("west.example", dmap_get_canonical_name(h));
  dmap_release_domain(h);
}

TEST_F(DomainMapTest, ValuesOfTheDomainEntry) {
  map_ = Open(1, Slapd::kDcRoot);
  ASSERT_NE(nullptr, map_);
  DomainHandle* h = nullptr;
  int err = -1;
  ASSERT_EQ(0, dmap_locate_domain(map_, "east.example.junk", 12, &h, nullptr, &err));
  EXPECT_EQ(0, err);
  char** vals = nullptr;
  int count = 0;
  ASSERT_EQ(0, dmap_get_values_copy(h, "ovkextendeddomainprefs", &vals, &count, 1, nullptr));
  EXPECT_EQ(3, count);
  EXPECT_STREQ("calmasterUid=  calmaster@east.example", vals[0]);
  EXPECT_EQ(nullptr, vals[3]);
  dmap_free_values(vals);
  EXPECT_EQ(DMAP_ERR_NO_VALUE, dmap_get_values_copy(h, "ovkTimezone", &vals, &count, 1, nullptr));
  EXPECT_EQ(nullptr, vals);
  dmap_release_domain(h);

  ASSERT_EQ(0, verifypass_dmap_get_values(map_, DMAP_LOOKUP_NAME, "east.example", nullptr,
                                          "ovkAllowRights", 2, &vals));
  EXPECT_STREQ("3", vals[0]);
  dmap_free_values(vals);
  EXPECT_EQ(DMAP_ERR_NOT_FOUND, verifypass_dmap_get_values(map_, DMAP_LOOKUP_NAME, "x.example",
                                                           nullptr, "ovkAllowRights", 2, &vals));
}

TEST_F(DomainMapTest, Schema2DomainsAreOrganisations) {
  map_ = Open(2, Slapd::kSchema2Root);
  ASSERT_NE(nullptr, map_);
  int err = -1;
  DomainHandle* h = nullptr;
  EXPECT_EQ("o=north.example,o=hosting,o=orvalen",
            Take(verifypass_dmap_get_base_dn(map_, DMAP_LOOKUP_NAME, "north.example", &h,
                                             DMAP_BASEDN_NAMESPACE, &err)));
  ASSERT_NE(nullptr, h);
  EXPECT_STREQ("north.example", dmap_get_canonical_name(h));
  char** vals = nullptr;
  ASSERT_EQ(0, dmap_get_values_copy(h, "ovkTimezone", &vals, nullptr, 2, nullptr));
  EXPECT_STREQ("Europe/Oslo", vals[0]);
  dmap_free_values(vals);
  dmap_release_domain(h);

  EXPECT_EQ("ou=People,o=south.example,o=hosting,o=orvalen",
            Take(verifypass_dmap_get_base_dn(map_, DMAP_LOOKUP_DN,
                                             "o=south.example,o=hosting,o=orvalen", nullptr,
                                             DMAP_BASEDN_USERS, &err)));
  EXPECT_EQ(nullptr, verifypass_dmap_get_base_dn(map_, DMAP_LOOKUP_NAME, "*", nullptr,
                                                 DMAP_BASEDN_NAMESPACE, &err));
  EXPECT_EQ(DMAP_ERR_NOT_FOUND, err);
  EXPECT_EQ(nullptr, verifypass_dmap_get_base_dn(map_, DMAP_LOOKUP_DN, "o=hosting,o=orvalen",
                                                 nullptr, DMAP_BASEDN_NAMESPACE, &err));
}

TEST_F(DomainMapTest, InitialisationFailuresSayWhy) {
  EXPECT_EQ(nullptr, Open(1, nullptr));
  EXPECT_NE(nullptr, strstr(domainMap_err2string(0), "no domain root"));
  EXPECT_EQ(nullptr, Open(1, "o=absent,o=orvalen"));
  EXPECT_NE(nullptr, strstr(domainMap_err2string(0), "o=absent,o=orvalen"));
  EXPECT_STREQ("domain not found", domainMap_err2string(DMAP_ERR_NOT_FOUND));
  EXPECT_STREQ("unknown domain map error", domainMap_err2string(99));
}

TEST_F(DomainMapTest, OwnPoolFromHostSettings) {
  dmap_parameters* p = dmap_initialize_parameters(nullptr);
  p->root = strdup(Slapd::kDcRoot);
  p->host = strdup(Slapd::kHost);
  p->port = slapd_.port();
  p->binddn = strdup(Slapd::kRootDn);
  p->bindcred = strdup(slapd_.root_pw().c_str());
  map_ = dmap_initialize_domain_map(p, nullptr);
  dmap_free_parameters(p);
  ASSERT_NE(nullptr, map_);
  int err = -1;
  EXPECT_EQ("o=east.example,o=orvalen",
            Take(verifypass_dmap_get_base_dn(map_, DMAP_LOOKUP_NAME, "east.example", nullptr,
                                             DMAP_BASEDN_NAMESPACE, &err)));
}

TEST_F(DomainMapTest, DirectoryDownIsAnErrorNotAMissingDomain) {
  map_ = Open(1, Slapd::kDcRoot);
  ASSERT_NE(nullptr, map_);
  ASSERT_TRUE(slapd_.Stop());
  int err = -1;
  EXPECT_EQ(nullptr, verifypass_dmap_get_base_dn(map_, DMAP_LOOKUP_NAME, "east.example", nullptr,
                                                 DMAP_BASEDN_NAMESPACE, &err));
  EXPECT_EQ(DMAP_ERR_LDAP, err);
}

TEST(DnsToDomainDn, Table) {
  struct Row {
    const char* domain;
    const char* root;
    const char* want;
  } rows[] = {
      {"a.b.c", "o=internet", "dc=a,dc=b,dc=c,o=internet"},
      {"single", "o=internet", "dc=single,o=internet"},
      {"a,b.c", "o=internet", "dc=a\\,b,dc=c,o=internet"},
      {"a+b=c", "o=r", "dc=a\\+b\\=c,o=r"},
      {"a..b", "o=internet", nullptr},
      {".a", "o=internet", nullptr},
      {"a.", "o=internet", nullptr},
      {"", "o=internet", nullptr},
      {"a.b", "", nullptr},
      {nullptr, "o=internet", nullptr},
      {"a.b", nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.domain ? r.domain : "(null)");
    char* dn = dns_to_domain_dn(r.domain, r.root);
    if (r.want)
      EXPECT_EQ(r.want, Take(dn));
    else
      EXPECT_EQ(nullptr, dn);
  }
}

}  // namespace
