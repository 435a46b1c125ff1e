// Secrets of the instance in the lock directory, and the keyed hash against the
// reference vectors of SipHash-2-4.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "instsecret.h"
#include "lock_test_util.h"

namespace {

TEST(InstSecret, SipHashGivesTheReferenceValues) {
  unsigned char key[INSTSECRET_BYTES];
  unsigned char data[15];
  for (int i = 0; i < 16; i++) key[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 15; i++) data[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(instsecret_siphash(key, data, 0), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(instsecret_siphash(key, data, 15), 0xa129ca6149be45e5ULL);
}

TEST(InstSecret, OneSecretPerNameMadeOnceOwnerOnly) {
  locktest::Instance inst;
  unsigned char a[INSTSECRET_BYTES], b[INSTSECRET_BYTES], c[INSTSECRET_BYTES];
  ASSERT_EQ(instsecret_get("first_key", a), 0);
  ASSERT_EQ(instsecret_get("first_key", b), 0);
  EXPECT_EQ(memcmp(a, b, sizeof a), 0) << "read back, not made again";
  ASSERT_EQ(instsecret_get("second_key", c), 0);
  EXPECT_NE(memcmp(a, c, sizeof a), 0);
  struct stat st;
  ASSERT_EQ(stat((inst.lockdir() + "/first_key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, INSTSECRET_BYTES);

  // A file that is no secret is neither used nor replaced; a name is a file name.
  ovktest::WriteFile(inst.lockdir() + "/short_key", "abc");
  EXPECT_EQ(instsecret_get("short_key", a), -1);
  EXPECT_EQ(ovktest::ReadFile(inst.lockdir() + "/short_key"), "abc");
  for (const char* name : {"", "../escape", "sub/key"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(instsecret_get(name, a), -1);
  }
}

}  // namespace
