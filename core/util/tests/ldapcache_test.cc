// The LDAP-entry cache on a real Berkeley DB home, its modifications, its lifetime
// rules and its read and modify wrappers against a real slapd.
#include "ldapcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "cache_testutil.h"
#include "layer_testutil.h"
#include "slapd_fixture.h"

namespace {

using cachetest::RawDb;
using cachetest::Str;
using cachetest::U32;
using Rows = std::vector<std::vector<std::string>>;

// Names and values in the form the cache takes them.
class Attrs {
 public:
  Attrs(const std::vector<std::string>& names, const Rows& rows) : names_(names), rows_(rows) {
    for (auto& n : names_) name_ptrs_.push_back(const_cast<char*>(n.c_str()));
    name_ptrs_.push_back(nullptr);
    for (auto& r : rows_) {
      std::vector<char*> p;
      for (auto& v : r) p.push_back(const_cast<char*>(v.c_str()));
      p.push_back(nullptr);
      row_ptrs_.push_back(p);
    }
    for (auto& p : row_ptrs_) rows_p_.push_back(p.data());
    rows_p_.push_back(nullptr);
  }
  char** names() { return name_ptrs_.data(); }
  char*** values() { return rows_p_.data(); }

 private:
  std::vector<std::string> names_;
  Rows rows_;
  std::vector<char*> name_ptrs_;
  std::vector<std::vector<char*>> row_ptrs_;
  std::vector<char**> rows_p_;
};

// Takes a value array handed out by the cache or the pool.
Rows TakeRows(char*** values) {
  Rows out;
  for (char*** r = values; r != nullptr && *r != nullptr; r++) {
    std::vector<std::string> row;
    for (char** v = *r; *v != nullptr; v++) row.emplace_back(*v);
    out.push_back(row);
  }
  LdPool_AttrVals_Free(values);
  return out;
}

// One LDAP modification; its pointers are set by ModList, once the list is final.
struct Mod {
  Mod(int op, const char* type, std::vector<std::string> vals)
      : op(op), type(type), values(std::move(vals)) {}
  int op;
  const char* type;
  std::vector<std::string> values;
  std::vector<char*> ptrs;
  LDAPMod mod{};
};

std::vector<LDAPMod*> ModList(std::vector<Mod>& mods) {
  std::vector<LDAPMod*> out;
  for (auto& m : mods) {
    m.ptrs.clear();
    for (auto& v : m.values) m.ptrs.push_back(const_cast<char*>(v.c_str()));
    m.ptrs.push_back(nullptr);
    m.mod.mod_op = m.op;
    m.mod.mod_type = const_cast<char*>(m.type);
    m.mod.mod_values = m.values.empty() && m.op == LDAP_MOD_DELETE ? nullptr : m.ptrs.data();
    out.push_back(&m.mod);
  }
  out.push_back(nullptr);
  return out;
}

class LdapCache : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = cachetest::MakeHome(tmp_, "ldap");
    cfg_.Set("local.ldap.cache.enable", "yes").Set("local.ldap.cache.homedir.path", home_);
  }
  void TearDown() override {
    int error = 0;
    LdapCacheUninit(0, &error);
    if (pool_ != nullptr) LdPoolCtx_Delete(pool_);
  }
  int Init(int threads = 0) {
    int error = -1;
    int rc = LdapCacheInit(threads, &error, nullptr);
    EXPECT_EQ(error, rc == 0 ? 0 : error);
    return rc;
  }
  void Close() {
    int error = -1;
    LdapCacheUninit(0, &error);
    EXPECT_EQ(error, 0);
  }
  static int Put(const char* user, const std::vector<std::string>& names, const Rows& rows,
                 int state = 0) {
    Attrs a(names, rows);
    return LdapCacheReplaceEntry(user, a.names(), a.values(), state);
  }
  static Rows Values(const char* user, const std::vector<std::string>& names, int* rc_out = nullptr,
                     int* state_out = nullptr) {
    Attrs a(names, {});
    char*** values = reinterpret_cast<char***>(1);
    int state = 99;
    int rc = LdapCacheGetValues(user, a.names(), &values, &state);
    if (rc_out != nullptr) *rc_out = rc;
    if (state_out != nullptr) *state_out = state;
    if (values == nullptr) return {{"<null>"}};
    return TakeRows(values);
  }
  // A pool on a fresh slapd with the sample directory.
  LdPoolCtx* Pool() {
    slapd_ = std::make_unique<ovktest::Slapd>();
    EXPECT_TRUE(slapd_->ok()) << slapd_->error();
    int rc = LdPoolCtx_New(ovktest::Slapd::kRootDn, slapd_->root_pw().c_str(), ovktest::Slapd::kHost,
                           ovktest::Slapd::kSuffix, nullptr, slapd_->port(), 1, 2, 0, 5, 0, 1, 3,
                           0, &pool_);
    EXPECT_EQ(rc, 0);
    return pool_;
  }
  // The wrapper's read of one attribute: its result and values.
  Rows Read(const char* user, const char* filter, const char* attr, int* rc_out,
            std::string* dn_out = nullptr) {
    char* names[] = {const_cast<char*>(attr), nullptr};
    char*** values = nullptr;
    char* dn = nullptr;
    *rc_out = LdapCache_GetAttrVals_S(user, pool_, ovktest::Slapd::kPeople, LDAP_SCOPE_SUBTREE,
                                      filter, names, 0, 0, &values, dn_out ? &dn : nullptr);
    if (dn_out != nullptr) *dn_out = dn != nullptr ? dn : "<null>";
    free(dn);
    return TakeRows(values);
  }

  ovktest::TempDir tmp_{"ldapcache"};
  layertest::Config cfg_;
  std::string home_;
  std::unique_ptr<ovktest::Slapd> slapd_;
  LdPoolCtx* pool_ = nullptr;
};

const char* const kActiveFilter = "(&(uid=%s)(!(ovkStatus=deleted)))";

std::string Filter(const char* uid) {
  char buf[256];
  snprintf(buf, sizeof buf, kActiveFilter, uid);
  return buf;
}

TEST_F(LdapCache, NotEnabledAsksThePool) {
  cfg_.Set("local.ldap.cache.enable", "no");
  int error = 0;
  EXPECT_EQ(LdapCacheInit(1, &error, nullptr), CLDCACHE_E_NOTENABLED);
  EXPECT_EQ(error, CLDCACHE_E_NOTENABLED);
  int state = 0;
  EXPECT_EQ(LdapCacheIsEntryInCache("alice", &state), CLDCACHE_E_NOTENABLED);
  EXPECT_EQ(Put("alice", {"mail"}, {{"x"}}), CLDCACHE_E_NOTENABLED);
  Pool();
  int rc = -1;
  std::string dn;
  EXPECT_EQ(Read("alice", Filter("alice").c_str(), "mail", &rc, &dn), (Rows{{"alice@orvalen.test"}}));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(dn, "uid=alice,ou=People,o=orvalen");
}

TEST_F(LdapCache, ReplaceAndReadValues) {
  ASSERT_EQ(Init(), 0);
  int rc = 0, state = 0;
  EXPECT_EQ(Values("jo", {"cn"}, &rc, &state), (Rows{{"<null>"}}));
  EXPECT_EQ(rc, CLDCACHE_E_NORECORD);
  EXPECT_EQ(state, CLDCACHE_E_NORECORD);
  EXPECT_EQ(LdapCacheIsEntryInCache("jo", &state), CLDCACHE_E_NORECORD);

  ASSERT_EQ(Put("jo", {"cn", "mail", "ovkSubscribed"}, {{"Jo Smith"}, {"jo@x"}, {"a", "b$B"}}), 0);
  EXPECT_EQ(LdapCacheIsEntryInCache("jo", &state), 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(Values("jo", {"CN", "objectClass", "OVKSUBSCRIBED"}, &rc, &state),
            (Rows{{"Jo Smith"}, {}, {"a", "b$B"}}))
      << "names compared ignoring case; an empty list for a missing attribute";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(state, 0);

  ASSERT_EQ(Put("jo", {"mail"}, {{"new@x"}}, 4), 0) << "replaces the whole entry";
  EXPECT_EQ(Values("jo", {"cn", "mail"}, &rc, &state), (Rows{{}, {"new@x"}}));
  EXPECT_EQ(state, 4);

  ASSERT_EQ(Put("empty", {}, {}), 0);
  EXPECT_EQ(Values("empty", {"cn"}, &rc, &state), (Rows{{"<null>"}}));
  EXPECT_EQ(rc, 0) << "an entry without attributes hands out no values";
  EXPECT_EQ(LdapCacheDbBatchOperation(1), 0);
}

TEST(LdapCacheMods, ParseLdapModTable) {
  struct Case {
    const char* name;
    std::vector<Mod> mods;
    int rc;
    std::vector<std::string> names;
    Rows rows;
  };
  const std::vector<std::string> base_names = {"cn", "mail", "ovkSet"};
  const Rows base_rows = {{"Jo"}, {"a@x", "b@x"}, {"s1"}};
  std::vector<Case> cases;
  cases.push_back({"add new value, keep existing", {Mod(LDAP_MOD_ADD, "mail", {"c@x", "a@x"})}, 0,
                   base_names, {{"Jo"}, {"a@x", "b@x", "c@x"}, {"s1"}}});
  cases.push_back({"add to a missing attribute adds nothing", {Mod(LDAP_MOD_ADD, "sn", {"S"})}, 0,
                   base_names, base_rows});
  cases.push_back({"delete naming both values", {Mod(LDAP_MOD_DELETE, "mail", {"b@x", "a@x"})}, 0,
                   {"cn", "ovkSet"}, {{"Jo"}, {"s1"}}});
  cases.push_back({"delete naming one value", {Mod(LDAP_MOD_DELETE, "mail", {"a@x"})}, 0,
                   base_names, {{"Jo"}, {"b@x"}, {"s1"}}});
  cases.push_back({"delete of an absent value changes nothing",
                   {Mod(LDAP_MOD_DELETE, "mail", {"a@x", "z@x"})}, 0, base_names, base_rows});
  cases.push_back({"delete without values", {Mod(LDAP_MOD_DELETE, "cn", {})}, 0, {"mail", "ovkSet"},
                   {{"a@x", "b@x"}, {"s1"}}});
  cases.push_back({"delete of a missing attribute stops",
                   {Mod(LDAP_MOD_REPLACE, "cn", {"X"}), Mod(LDAP_MOD_DELETE, "sn", {}),
                    Mod(LDAP_MOD_REPLACE, "mail", {"later"})},
                   LDAPCACHE_E_NOATTRIBUTE, base_names, base_rows});
  cases.push_back({"replace existing", {Mod(LDAP_MOD_REPLACE, "ovkSet", {"s2", "s3"})}, 0,
                   base_names, {{"Jo"}, {"a@x", "b@x"}, {"s2", "s3"}}});
  cases.push_back({"replace of CN appends a second attribute", {Mod(LDAP_MOD_REPLACE, "CN", {"J"})},
                   0, {"cn", "mail", "ovkSet", "CN"}, {{"Jo"}, {"a@x", "b@x"}, {"s1"}, {"J"}}});
  cases.push_back({"binary values are skipped",
                   {Mod(LDAP_MOD_REPLACE | LDAP_MOD_BVALUES, "cn", {"B"})}, 0, base_names,
                   base_rows});
  cases.push_back({"delete is case-sensitive", {Mod(LDAP_MOD_DELETE, "CN", {})},
                   LDAPCACHE_E_NOATTRIBUTE, base_names, base_rows});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attrs in(base_names, base_rows);
    // parseLdapMod owns and replaces its arrays: give it heap copies.
    char** names = static_cast<char**>(calloc(4, sizeof(char*)));
    char*** rows = static_cast<char***>(calloc(4, sizeof(char**)));
    for (int i = 0; i < 3; i++) {
      names[i] = strdup(in.names()[i]);
      rows[i] = static_cast<char**>(calloc(3, sizeof(char*)));
      for (int v = 0; in.values()[i][v] != nullptr; v++) rows[i][v] = strdup(in.values()[i][v]);
    }
    auto list = ModList(c.mods);
    EXPECT_EQ(parseLdapMod(list.data(), &names, &rows), c.rc);
    std::vector<std::string> got_names;
    for (char** n = names; n != nullptr && *n != nullptr; n++) got_names.emplace_back(*n);
    EXPECT_EQ(got_names, c.names);
    for (char** n = names; n != nullptr && *n != nullptr; n++) free(*n);
    free(names);
    EXPECT_EQ(TakeRows(rows), c.rows);
  }
  char** none = nullptr;
  char*** none_rows = nullptr;
  EXPECT_EQ(parseLdapMod(nullptr, &none, &none_rows), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(LdapCache, ModifyEntry) {
  ASSERT_EQ(Init(), 0);
  std::vector<Mod> mods;
  mods.emplace_back(LDAP_MOD_ADD, "mail", std::vector<std::string>{"two@x"});
  auto list = ModList(mods);
  EXPECT_EQ(LdapCacheModifyEntry("nobody", list.data(), 0), CLDCACHE_E_NORECORD);
  EXPECT_EQ(LdapCacheIsEntryInCache("nobody", nullptr), CLDCACHE_E_NORECORD) << "left alone";

  ASSERT_EQ(Put("jo", {"mail", "cn"}, {{"one@x"}, {"Jo"}}, 3), 0);
  EXPECT_EQ(LdapCacheModifyEntry("jo", list.data(), 0), 0);
  int rc = 0, state = 0;
  EXPECT_EQ(Values("jo", {"mail", "cn"}, &rc, &state), (Rows{{"one@x", "two@x"}, {"Jo"}}));
  EXPECT_EQ(state, 0) << "stamped with the given state";

  std::vector<Mod> bad;
  bad.emplace_back(LDAP_MOD_REPLACE, "cn", std::vector<std::string>{"Changed"});
  bad.emplace_back(LDAP_MOD_DELETE, "sn", std::vector<std::string>{});
  auto bad_list = ModList(bad);
  EXPECT_EQ(LdapCacheModifyEntry("jo", bad_list.data(), 0), LDAPCACHE_E_NOATTRIBUTE);
  EXPECT_EQ(Values("jo", {"cn"}), (Rows{{"Jo"}})) << "the entry stays as it was";
}

// The three status attributes, all active: without them the wrapper serves nothing.
const std::vector<std::string> kStatusNames = {"ovkStatus", "inetUserStatus",
                                               "inetResourceStatus"};
const Rows kActive = {{"active"}, {"active"}, {}};

int PutActive(const char* user, std::vector<std::string> names, Rows rows,
              const char* dn = nullptr) {
  names.insert(names.end(), kStatusNames.begin(), kStatusNames.end());
  rows.insert(rows.end(), kActive.begin(), kActive.end());
  Attrs a(names, rows);
  return LdapCacheReplaceEntryWithDn(user, dn, a.names(), a.values(), 0);
}

TEST_F(LdapCache, ReadWrapperServesUsableEntriesFromTheCache) {
  ASSERT_EQ(Init(), 0);
  Pool();
  const char* alice_dn = "uid=alice,ou=People,o=orvalen";
  ASSERT_EQ(PutActive("alice", {"mail"}, {{"cached@x"}}, alice_dn), 0);
  int rc = -1;
  std::string dn;
  EXPECT_EQ(Read("alice", Filter("alice").c_str(), "mail", &rc, &dn), (Rows{{"cached@x"}}));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(dn, alice_dn) << "the DN kept in the entry";

  // An entry whose state is not 0 is not used.
  Attrs stale({"mail", "ovkStatus", "inetUserStatus", "inetResourceStatus"},
              {{"cached@x"}, {"active"}, {"active"}, {}});
  ASSERT_EQ(LdapCacheReplaceEntryWithDn("alice", alice_dn, stale.names(), stale.values(), 1), 0);
  EXPECT_EQ(Read("alice", Filter("alice").c_str(), "mail", &rc), (Rows{{"alice@orvalen.test"}}));
  EXPECT_EQ(rc, 0);
}

// The entry's DN is the directory's, whatever containers lie between it and the base
// the caller searched below; an entry whose DN is not known sends a DN request to the
// directory.
TEST_F(LdapCache, ReadWrapperHandsOutTheEntrysRealDn) {
  ASSERT_EQ(Init(), 0);
  Pool();
  char* names[] = {const_cast<char*>("mail"), nullptr};
  auto read = [&](const char* user, std::string* dn_out) {
    char*** values = nullptr;
    char* dn = nullptr;
    int rc = LdapCache_GetAttrVals_S(user, pool_, ovktest::Slapd::kSuffix, LDAP_SCOPE_SUBTREE,
                                     "(&(uid=bob)(!(ovkStatus=deleted)))", names, 0, 0, &values,
                                     &dn);
    EXPECT_EQ(rc, 0);
    *dn_out = dn != nullptr ? dn : "<null>";
    free(dn);
    return TakeRows(values);
  };
  std::string dn;
  ASSERT_EQ(PutActive("bob", {"mail"}, {{"cached@x"}}), 0);
  EXPECT_EQ(read("bob", &dn), (Rows{{"bob@orvalen.test"}})) << "no DN kept: the directory";
  EXPECT_EQ(dn, "uid=bob,ou=People,o=orvalen");
  int rc = -1;
  EXPECT_EQ(Read("bob", "(uid=bob)", "mail", &rc), (Rows{{"cached@x"}}))
      << "without a DN asked for, the entry serves";

  ASSERT_EQ(PutActive("bob", {"mail"}, {{"cached@x"}}, "uid=bob,ou=People,o=orvalen"), 0);
  EXPECT_EQ(read("bob", &dn), (Rows{{"cached@x"}}));
  EXPECT_EQ(dn, "uid=bob,ou=People,o=orvalen");

  // The DN survives a modification of the entry and is stored after the attributes.
  std::vector<Mod> mods;
  mods.emplace_back(LDAP_MOD_REPLACE, "mail", std::vector<std::string>{"new@x"});
  auto list = ModList(mods);
  ASSERT_EQ(LdapCacheModifyEntry("bob", list.data(), 0), 0);
  EXPECT_EQ(read("bob", &dn), (Rows{{"new@x"}}));
  EXPECT_EQ(dn, "uid=bob,ou=People,o=orvalen");
  Close();
  RawDb raw(home_, "ldapcache.db");
  std::string bytes = raw.Get("bob");
  const std::string tail = Str("uid=bob,ou=People,o=orvalen");
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

// The wrapper answers from the entry only for attributes it holds, never for a status
// attribute, and never for a user whose cached status closes the entry.
TEST_F(LdapCache, ReadWrapperAnswersOnlyForWhatTheEntryHolds) {
  ASSERT_EQ(Init(), 0);
  Pool();
  struct Row {
    const char* name;
    std::vector<std::string> names;  // of the cached entry
    Rows rows;
    std::vector<std::string> read;   // names asked for
    Rows expected;
  };
  const std::vector<std::string> all = {"mail", "cn", "ovkStatus", "inetUserStatus",
                                        "inetResourceStatus"};
  const Rows active = {{"cached@x"}, {"Cached"}, {"active"}, {"active"}, {}};
  const Row rows[] = {
      {"held attributes", all, active, {"mail", "CN"}, {{"cached@x"}, {"Cached"}}},
      {"an attribute the entry lacks", all, active, {"uid"}, {{"alice"}}},
      {"one of several lacking", all, active, {"mail", "objectClass"},
       {{"alice@orvalen.test"}, {"top", "person", "organizationalPerson", "inetOrgPerson",
                                 "inetUser", "ovkCalendarUser"}}},
      {"a status attribute", all, active, {"ovkStatus"}, {{"active"}}},
      {"an entry without status", {"mail", "cn"}, {{"cached@x"}, {"Cached"}}, {"mail"},
       {{"alice@orvalen.test"}}},
      {"deleted", all, {{"cached@x"}, {"Cached"}, {"Deleted"}, {"active"}, {}}, {"mail"},
       {{"alice@orvalen.test"}}},
      {"inactive user", all, {{"cached@x"}, {"Cached"}, {"active"}, {"inactive"}, {}}, {"mail"},
       {{"alice@orvalen.test"}}},
      {"inactive resource", all, {{"cached@x"}, {"Cached"}, {"active"}, {}, {"INACTIVE"}},
       {"mail"}, {{"alice@orvalen.test"}}},
      {"removed", all, {{"cached@x"}, {"Cached"}, {"removed"}, {}, {}}, {"mail"},
       {{"alice@orvalen.test"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(Put("alice", r.names, r.rows), 0);
    std::vector<char*> names;
    for (const auto& n : r.read) names.push_back(const_cast<char*>(n.c_str()));
    names.push_back(nullptr);
    char*** values = nullptr;
    int rc = LdapCache_GetAttrVals_S("alice", pool_, ovktest::Slapd::kPeople, LDAP_SCOPE_SUBTREE,
                                     Filter("alice").c_str(), names.data(), 0, 0, &values,
                                     nullptr);
    EXPECT_EQ(rc, 0);
    Rows got = TakeRows(values);
    for (auto& row : got) std::sort(row.begin(), row.end());
    Rows want = r.expected;
    for (auto& row : want) std::sort(row.begin(), row.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(LdapCache, ReadWrapperHonoursTheStatusFilter) {
  ASSERT_EQ(Init(), 0);
  Pool();
  // dave is deleted in the directory and in his cached entry: never served.
  ASSERT_EQ(Put("dave", {"mail", "ovkStatus", "inetUserStatus", "inetResourceStatus"},
                {{"dave@x"}, {"deleted"}, {"deleted"}, {}}),
            0);
  int rc = -1;
  EXPECT_EQ(Read("dave", Filter("dave").c_str(), "mail", &rc), Rows{});
  EXPECT_EQ(rc, LDAP_NO_RESULTS_RETURNED);

  ASSERT_EQ(PutActive("alice", {"mail"}, {{"cached@x"}}), 0);
  struct Row {
    const char* name;
    const char* filter;
    const char* expected;  // the mail value read
  };
  const Row rows[] = {
      {"negated test met", "(&(uid=alice)(!(ovkStatus=deleted)))", "cached@x"},
      {"escaped value", "(&(uid=alice)(!(ovkStatus=\\64eleted)))", "cached@x"},
      {"negation of a held attribute without values",
       "(&(uid=alice)(!(inetResourceStatus=inactive)))", "cached@x"},
      {"negation of an attribute the entry lacks", "(&(uid=alice)(!(ovkSet=x)))",
       "alice@orvalen.test"},
      {"negation matching the entry", "(&(uid=alice)(!(ovkStatus=active)))", ""},
      {"positive test of a cached value", "(&(uid=alice)(ovkStatus=active))", "cached@x"},
      {"positive test of an uncached attribute",
       "(&(uid=alice)(objectClass=ovkCalendarUser))", "alice@orvalen.test"},
      {"or is not understood", "(|(uid=alice)(uid=nobody))", "alice@orvalen.test"},
      {"substring is not understood", "(&(uid=ali*)(!(ovkStatus=deleted)))", "alice@orvalen.test"},
      {"no filter", nullptr, "cached@x"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Rows got = Read("alice", r.filter, "mail", &rc);
    if (*r.expected == '\0') {
      EXPECT_EQ(rc, LDAP_NO_RESULTS_RETURNED);
      EXPECT_EQ(got, Rows{});
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(got, (Rows{{r.expected}}));
    }
  }
}

// One entry per login, whatever letter case the login is written in.
TEST_F(LdapCache, EveryFormOfALoginSharesOneEntry) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Put("Jo", {"mail"}, {{"jo@x"}}), 0);
  int rc = 0, state = -1;
  EXPECT_EQ(Values("jo", {"mail"}, &rc), (Rows{{"jo@x"}}));
  EXPECT_EQ(LdapCacheIsEntryInCache("JO", &state), 0);
  std::vector<Mod> mods;
  mods.emplace_back(LDAP_MOD_REPLACE, "mail", std::vector<std::string>{"changed@x"});
  auto list = ModList(mods);
  ASSERT_EQ(LdapCacheModifyEntry("JO", list.data(), 0), 0);
  EXPECT_EQ(Values("jo", {"mail"}), (Rows{{"changed@x"}})) << "a change through one form";
  EXPECT_EQ(Values("jO", {"mail"}), (Rows{{"changed@x"}}));
  EXPECT_EQ(LdapCacheIsEntryInCache("jo2", &state), CLDCACHE_E_NORECORD);
}

TEST_F(LdapCache, ModifyWrapperKeepsTheCacheInStep) {
  ASSERT_EQ(Init(), 0);
  Pool();
  ASSERT_EQ(Put("alice", {"mail", "cn"}, {{"alice@orvalen.test"}, {"Alice Archer"}}), 0);
  const char* alice_dn = "uid=alice,ou=People,o=orvalen";
  std::vector<Mod> mods;
  mods.emplace_back(LDAP_MOD_REPLACE, "mail", std::vector<std::string>{"alice@new.test"});
  auto list = ModList(mods);
  EXPECT_EQ(LdapCache_Modify_S("alice", pool_, alice_dn, list.data()), 0);
  EXPECT_NE(slapd_->Search(alice_dn, "(objectClass=*)", "base", "mail").find("alice@new.test"),
            std::string::npos);
  EXPECT_EQ(Values("alice", {"mail"}), (Rows{{"alice@new.test"}}));

  // bob has no cached entry: the directory changes, the cache reports it.
  const char* bob_dn = "uid=bob,ou=People,o=orvalen";
  std::vector<Mod> bob_mods;
  bob_mods.emplace_back(LDAP_MOD_REPLACE, "mail", std::vector<std::string>{"bob@new.test"});
  auto bob_list = ModList(bob_mods);
  EXPECT_EQ(LdapCache_Modify_S("bob", pool_, bob_dn, bob_list.data()), CLDCACHE_E_NORECORD);
  EXPECT_NE(slapd_->Search(bob_dn, "(objectClass=*)", "base", "mail").find("bob@new.test"),
            std::string::npos);

  // A deletion of an attribute the cached entry lacks: -10007, the entry unchanged.
  std::vector<Mod> del;
  del.emplace_back(LDAP_MOD_DELETE, "givenName", std::vector<std::string>{});
  auto del_list = ModList(del);
  EXPECT_EQ(LdapCache_Modify_S("alice", pool_, alice_dn, del_list.data()), LDAPCACHE_E_NOATTRIBUTE);
  EXPECT_EQ(Values("alice", {"mail", "cn"}), (Rows{{"alice@new.test"}, {"Alice Archer"}}));

  // A failed directory modification leaves the cache alone.
  std::vector<Mod> fail;
  fail.emplace_back(LDAP_MOD_REPLACE, "mail", std::vector<std::string>{"x@y"});
  auto fail_list = ModList(fail);
  EXPECT_NE(LdapCache_Modify_S("alice", pool_, "uid=nobody,ou=People,o=orvalen", fail_list.data()), 0);
  EXPECT_EQ(Values("alice", {"mail"}), (Rows{{"alice@new.test"}}));
}

// The record of a user as the cache writes it.
std::string Record(uint32_t when, const char* user, const std::vector<std::string>& names,
                   const Rows& rows) {
  std::string out = U32(when) + U32(0) + Str(user) + U32(static_cast<uint32_t>(names.size()));
  for (size_t i = 0; i < names.size(); i++) {
    out += Str(names[i]) + U32(static_cast<uint32_t>(rows[i].size()));
    for (const auto& v : rows[i]) out += Str(v);
  }
  return out;
}

TEST_F(LdapCache, ExpiredEntriesAreNotServedAndAreCleanedUp) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(Put("fresh", {"mail"}, {{"f@x"}}), 0);
  Close();
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  {
    RawDb raw(home_, "ldapcache.db");
    EXPECT_EQ(raw.Get("fresh").substr(8), Str("fresh") + U32(1) + Str("mail") + U32(1) + Str("f@x"));
    raw.Put("old", Record(now - 7200, "old", {"mail"}, {{"o@x"}}));
    raw.Put("corrupt", std::string("\x01\x02\x03", 3));
  }
  ASSERT_EQ(Init(), 0);  // lifetime 3600
  int state = 0;
  EXPECT_EQ(LdapCacheIsEntryInCache("old", &state), CLDCACHE_E_NORECORD);
  EXPECT_EQ(state, CLDCACHE_E_NORECORD);
  int rc = 0;
  Values("old", {"mail"}, &rc);
  EXPECT_EQ(rc, CLDCACHE_E_NORECORD);
  std::vector<Mod> mods;
  mods.emplace_back(LDAP_MOD_REPLACE, "mail", std::vector<std::string>{"n@x"});
  auto list = ModList(mods);
  EXPECT_EQ(LdapCacheModifyEntry("old", list.data(), 0), CLDCACHE_E_NORECORD)
      << "an expired entry is not brought back to life";
  EXPECT_EQ(Values("fresh", {"mail"}), (Rows{{"f@x"}}));

  EXPECT_EQ(LdapCacheDbBatchOperation(3), 0);
  Close();
  cfg_.Set("local.ldap.cache.entryttl", "100000");
  {
    RawDb raw(home_, "ldapcache.db");
    EXPECT_EQ(raw.Get("old"), "<none>") << "removed by the cleanup";
    EXPECT_EQ(raw.Get("corrupt"), "<none>");
    EXPECT_NE(raw.Get("fresh"), "<none>");
    raw.Put("old2", Record(now - 7200, "old2", {"mail"}, {{"o@x"}}));
  }
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(Values("old2", {"mail"}), (Rows{{"o@x"}})) << "within the longer lifetime";
}

TEST_F(LdapCache, CleanupThreadRemovesExpiredEntries) {
  cfg_.Set("local.ldap.cache.entryttl", "1").Set("local.ldap.cache.cleanup.interval", "1");
  size_t before = cachetest::ThreadCount();
  ASSERT_EQ(Init(1), 0);
  EXPECT_EQ(cachetest::ThreadCount(), before + 2) << "checkpoint and cleanup threads";
  ASSERT_EQ(Put("jo", {"mail"}, {{"j@x"}}), 0);
  RawDb raw(home_, "ldapcache.db");
  EXPECT_NE(raw.Get("jo"), "<none>");
  EXPECT_TRUE(ovktest::WaitUntil([&] { return raw.Get("jo") == "<none>"; }, std::chrono::seconds(8)));
  Close();
  EXPECT_TRUE(ovktest::WaitUntil([&] { return cachetest::ThreadCount() == before; },
                                 std::chrono::milliseconds(500)));
}

TEST_F(LdapCache, TwoProcessesShareOneHome) {
  ASSERT_EQ(Init(1), 0);
  ASSERT_EQ(Put("parent", {"mail"}, {{"p@x"}}), 0);
  cachetest::Peer a(tmp_, {"ldap", home_, "lget:parent:MAIL", "lput:child:cn=Kid|Junior", "lputn:a:30"});
  cachetest::Peer b(tmp_, {"ldap", home_, "lputn:b:30"});
  for (int i = 0; i < 30; i++)
    ASSERT_EQ(Put(("p" + std::to_string(i)).c_str(), {"mail"}, {{"x"}}), 0);
  auto ra = a.Wait();
  auto rb = b.Wait();
  EXPECT_EQ(ra.code, 0) << ra.output;
  EXPECT_EQ(rb.code, 0) << rb.output;
  EXPECT_NE(ra.output.find("lget parent MAIL=p@x rc=0"), std::string::npos) << ra.output;
  EXPECT_EQ(Values("child", {"cn"}), (Rows{{"Kid", "Junior"}}));
  for (int i = 0; i < 30; i++) {
    SCOPED_TRACE(i);
    std::string a_user = "a" + std::to_string(i);
    EXPECT_EQ(Values(a_user.c_str(), {"mail"}), (Rows{{a_user + "@x"}}));
    EXPECT_EQ(LdapCacheIsEntryInCache(("b" + std::to_string(i)).c_str(), nullptr), 0);
  }
}

TEST_F(LdapCache, VersionMismatchWithForeignFileIsRefused) {
  ASSERT_EQ(Init(), 0);
  Close();
  ovktest::WriteFile(home_ + "/version.conf", "ldapdb.version= \"0.9\"\n");
  ovktest::WriteFile(home_ + "/cldcache.db", "the other cache's database");
  auto before = cachetest::Names(home_);
  int error = 0;
  EXPECT_EQ(LdapCacheInit(0, &error, nullptr), -1);
  EXPECT_EQ(error, CLDCACHE_E_VERSION);
  EXPECT_EQ(cachetest::Names(home_), before);
  std::remove((home_ + "/cldcache.db").c_str());
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(ovktest::ReadFile(home_ + "/version.conf"), "ldapdb.version= \"2.0.0 [BerkeleyDB]\"\n");
}

TEST(LdapCacheSerialise, GrowsByWhatItNeeds) {
  char* start = nullptr;
  char* pos = nullptr;
  char* last = nullptr;
  ASSERT_EQ(ldap_cache_SerializeUInt32(&start, &pos, &last, 7), 0);
  EXPECT_EQ(last - start + 1, 4);
  ASSERT_EQ(ldap_cache_SerializeCalString(&start, &pos, &last, "uid"), 0);
  EXPECT_EQ(last - start + 1, 8);
  ASSERT_EQ(ldap_cache_SerializeDateTime(&start, &pos, &last, 0x0A0B0C0D), 0);
  Attrs a({"cn", "mail"}, {{"Jo"}, {}});
  ASSERT_EQ(ldap_cache_SerializeCalAttributesAndValues(&start, &pos, &last, a.names(), a.values()),
            0);
  ASSERT_EQ(ldap_cache_SerializeCalString(&start, &pos, &last, nullptr), 0);
  std::string got(start, static_cast<size_t>(pos - start));
  EXPECT_EQ(got, U32(7) + Str("uid") + U32(0x0A0B0C0D) + U32(2) + Str("cn") + U32(1) + Str("Jo") +
                     Str("mail") + U32(0) + std::string(1, '\0'));
  EXPECT_EQ(static_cast<size_t>(last - start) + 1, got.size());
  ASSERT_EQ(ldap_cache_ResizeBuffer(&start, &pos, &last, 4), 0);
  EXPECT_EQ(pos - start, 4);
  free(start);
  unsigned char digest[16];
  LdapCacheMD5Hash("", digest);
  EXPECT_EQ(digest[0], 0xd4);  // d41d8cd98f00b204e9800998ecf8427e
  EXPECT_EQ(digest[15], 0x7e);
}

}  // namespace
