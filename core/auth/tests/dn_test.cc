/*
 * Splits DN texts into their RDNs and walks them in both directions. ovkDn_init() fills an object
 * held by the caller with the text and an array of ovkRdn, and ovkDn_clear() releases that
 * content. The position of a walk is kept in the object, so a walk starts with ovkDn_getFullDn()
 * or ovkDn_readSuffixFirst() before the matching next call. One badly formed RDN refuses the whole
 * DN.
 */
#include "ovk_dn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The blanks after the commas differ in number, so the expected texts show that each is kept.
const char* kDn = "o=four, o=three,  o=two,o=one";

// Collects the texts of one walk until null. The caller's argument for first has already set the
// start position in dn.
std::vector<std::string> Walk(ovkDn* dn, const char* first, const char* (*next)(ovkDn*)) {
  std::vector<std::string> out;
  for (const char* p = first; p; p = next(dn)) out.emplace_back(p);
  return out;
}

TEST(Dn, PartialDnsWalkUpFromTheEntry) {
  ovkDn dn;
  ASSERT_EQ(0, ovkDn_init(&dn, kDn));
  std::vector<std::string> want = {kDn, " o=three,  o=two,o=one", "  o=two,o=one", "o=one"};
  EXPECT_EQ(want, Walk(&dn, ovkDn_getFullDn(&dn), ovkDn_getNextPartialDn));
  // A finished walk stays at its end and does not start over by itself.
  EXPECT_EQ(nullptr, ovkDn_getNextPartialDn(&dn));
  // Asking for the full DN starts the walk again.
  EXPECT_EQ(want, Walk(&dn, ovkDn_getFullDn(&dn), ovkDn_getNextPartialDn));
  ovkDn_clear(&dn);
}

TEST(Dn, SuffixesWalkDownFromTheRoot) {
  ovkDn dn;
  ASSERT_EQ(0, ovkDn_init(&dn, kDn));
  std::vector<std::string> want = {"o=one", "  o=two,o=one", " o=three,  o=two,o=one", kDn};
  EXPECT_EQ(want, Walk(&dn, ovkDn_readSuffixFirst(&dn), ovkDn_readSuffixNext));
  EXPECT_EQ(nullptr, ovkDn_readSuffixNext(&dn));
  EXPECT_EQ(want, Walk(&dn, ovkDn_readSuffixFirst(&dn), ovkDn_readSuffixNext));
  ovkDn_clear(&dn);
}

TEST(Dn, RdnsKeepTheirBlanks) {
  ovkDn dn;
  ASSERT_EQ(0, ovkDn_init(&dn, kDn));
  ASSERT_EQ(4u, array_count(dn.rdns));
  EXPECT_STREQ("four", ovkDn_getFirstRdnValue(&dn));
  auto* second = static_cast<ovkRdn*>(array_elementat(dn.rdns, 1));
  // The blank after the comma stays in the attribute name, so comparing it with plain "o" would
  // fail.
  EXPECT_STREQ(" o", ovkRdn_getAttributeName(second));
  EXPECT_STREQ("three", ovkRdn_getValue(second));
  EXPECT_STREQ(" o=three", ovkRdn_getRdn(second));
  // The conversion drops the blanks that the RDNs keep, and its result is freed by the caller.
  char* org = ovkDn_convertDnToOrganizations(&dn);
  EXPECT_STREQ("o=four,o=three,o=two,o=one", org);
  free(org);
  ovkDn* p = &dn;
  ovkDn_free(&p);  // clears, storage stays the caller's
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(nullptr, dn.fullDn);
}

TEST(Dn, DcTreeBecomesOrganisations) {
  ovkDn dn;
  ASSERT_EQ(0, ovkDn_init(&dn, "dc=east,dc=example,o=internet"));
  char* org = ovkDn_convertDnToOrganizations(&dn);
  // Both dc names become o; the values, their order and the existing o stay as they are.
  EXPECT_STREQ("o=east,o=example,o=internet", org);
  free(org);
  ovkDn_clear(&dn);
}

TEST(Dn, SingleRdn) {
  ovkDn dn;
  ASSERT_EQ(0, ovkDn_init(&dn, "o=one"));
  EXPECT_EQ((std::vector<std::string>{"o=one"}),
            Walk(&dn, ovkDn_getFullDn(&dn), ovkDn_getNextPartialDn));
  EXPECT_EQ((std::vector<std::string>{"o=one"}),
            Walk(&dn, ovkDn_readSuffixFirst(&dn), ovkDn_readSuffixNext));
  // A DN with a single RDN parses and can be walked, but converting it gives null.
  EXPECT_EQ(nullptr, ovkDn_convertDnToOrganizations(&dn));
  ovkDn_clear(&dn);
}

TEST(Dn, BadlyFormedRdnsAreRefused) {
  struct Row {
    const char* text;
    int rc;
  } rows[] = {
      {"o=a,,o=b", 158}, {"o=a,o=b,", 158}, {"noequals", 158}, {"", 158}, {nullptr, 101},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null)");
    ovkDn dn;
    EXPECT_EQ(r.rc, ovkDn_init(&dn, r.text));
    // A refused text leaves null fields. For a null text they are not looked at, since dn was
    // declared without a value.
    if (r.text) {
      EXPECT_EQ(nullptr, dn.fullDn);
      EXPECT_EQ(nullptr, dn.rdns);
    }
  }
  int err = 0;
  EXPECT_EQ(nullptr, ovkRdn_new("novalue", &err));
  EXPECT_EQ(158, err);
  EXPECT_EQ(nullptr, ovkRdn_new(nullptr, &err));
  EXPECT_EQ(101, err);
  // The split is at the first "=", so the value may contain more of them: "cn=a=b" gives "cn" and
  // "a=b".
  ovkRdn* rdn = ovkRdn_new("cn=a=b", &err);
  ASSERT_NE(nullptr, rdn);
  EXPECT_STREQ("cn", ovkRdn_getAttributeName(rdn));
  EXPECT_STREQ("a=b", ovkRdn_getValue(rdn));
  ovkRdn_free(&rdn);
  EXPECT_EQ(nullptr, rdn);
}

TEST(Dn, SqueezeRemovesEveryBlank) {
  // The text is changed in place, so it has to be a writable array and not a literal. Tabs and
  // line ends count as blanks too.
  char text[] = " o = a ,\to=b\n";
  ovkDn_squeezeString(text);
  EXPECT_STREQ("o=a,o=b", text);
}

}  // namespace
