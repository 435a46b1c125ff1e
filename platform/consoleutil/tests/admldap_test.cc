#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "consoleutil.h"
#include "ovk_testsupport.h"

namespace {

std::string Take(char* s) {
  std::string r = s != nullptr ? s : "(null)";
  std::free(s);
  return r;
}

TEST(Admldap, ReadsDirectorySettings) {
  ovktest::TempDir dir("admldap");
  ovktest::WriteFile(dir.file("adm.conf"),
                     "ldaphost = \"ldap.example\"\nldapport = \"1389\"\n"
                     "ldapbasedn = \"o=config\"\nugldapurl = \"ldap://ug.example:2389/o=users\"\n"
                     "ugldapbinddn = \"cn=admin\"\nugldapbindcred = \"secret\"\n");
  int err = -1;
  AdmldapInfo* info = admldapBuildInfo(dir.path().c_str(), &err);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Take(admldapGetHost(info)), "ldap.example");
  EXPECT_EQ(admldapGetPort(info), 1389);
  EXPECT_EQ(Take(admldapGetBaseDN(info)), "o=config");
  char *url = nullptr, *dn = nullptr, *cred = nullptr;
  EXPECT_EQ(admldapGetAdmGrpUserDirectory(info, &url, &dn, &cred), 0);
  EXPECT_EQ(Take(url), "ldap://ug.example:2389/o=users");
  EXPECT_EQ(Take(dn), "cn=admin");
  EXPECT_EQ(Take(cred), "secret");
  destroyAdmldap(info);
}

TEST(Admldap, UnsetAndMissing) {
  ovktest::TempDir dir("admldap");
  ovktest::WriteFile(dir.file("adm.conf"), "ldaphost = \"\"\n");
  AdmldapInfo* info = admldapBuildInfo(dir.path().c_str(), nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Take(admldapGetHost(info)), "(null)");
  EXPECT_EQ(admldapGetPort(info), 389);
  char* url = reinterpret_cast<char*>(1);
  EXPECT_EQ(admldapGetAdmGrpUserDirectory(info, &url, nullptr, nullptr), -1);
  EXPECT_EQ(url, nullptr);
  destroyAdmldap(info);

  int err = 0;
  EXPECT_EQ(admldapBuildInfo(dir.file("none").c_str(), &err), nullptr);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(ADMUTIL_InitSimple(""), -1);
  EXPECT_EQ(ADMUTIL_InitSimple("/srv"), 0);
}

}  // namespace
