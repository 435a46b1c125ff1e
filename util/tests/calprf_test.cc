/*
 * Checks the functions that create, clear and merge .prf files in a directory. Each test works in
 * its own temporary directory, fills it with small files and looks at what is left or written
 * afterwards. Creation returns an NSPR descriptor and falls back to standard output when it cannot
 * make a file, so the tests compare against that descriptor to recognise failure.
 */
#include "calprf.h"

#include <gtest/gtest.h>
#include <prio.h>
#include <sys/stat.h>

#include <string>

#include "ovk_testsupport.h"

namespace {

using ovktest::FileExists;
using ovktest::ReadFile;
using ovktest::TempDir;
using ovktest::WriteFile;

PRFileDesc* StandardOutput() { return PR_GetSpecialFD(PR_StandardOutput); }

// The first check returns early on the fallback descriptor, so a failed creation never closes the
// standard output of the test program.
void WriteAndClose(PRFileDesc* fd, const std::string& text) {
  ASSERT_NE(fd, StandardOutput());
  ASSERT_EQ(PR_Write(fd, text.data(), static_cast<PRInt32>(text.size())),
            static_cast<PRInt32>(text.size()));
  PR_Close(fd);
}

TEST(CalprfTest, UniqueFilesAreNumberedPerPrefix) {
  TempDir dir("calprf");
  // A null prefix and an empty one both mean "calprf" and share one run of numbers, so the second
  // call gets 1.
  WriteAndClose(calprf_GetUniqueFileDesc(dir.path().c_str(), nullptr), "first");
  WriteAndClose(calprf_GetUniqueFileDesc(dir.path().c_str(), ""), "second");
  WriteAndClose(calprf_GetUniqueFileDesc(dir.path().c_str(), "run"), "r0");
  WriteAndClose(calprf_GetUniqueFileDesc(dir.path().c_str(), "run"), "r1");
  EXPECT_EQ(ReadFile(dir.file("calprf0.prf")), "first");
  EXPECT_EQ(ReadFile(dir.file("calprf1.prf")), "second");
  EXPECT_EQ(ReadFile(dir.file("run0.prf")), "r0");
  EXPECT_EQ(ReadFile(dir.file("run1.prf")), "r1");
  struct stat st;
  ASSERT_EQ(stat(dir.file("run0.prf").c_str(), &st), 0);
  // The mask 07177 holds every mode bit except 0600, so group, other, execute and set-id bits must
  // all be clear.
  EXPECT_EQ(st.st_mode & 07177, 0u);  // owner read/write at most
}

TEST(CalprfTest, StandardOutputWhenNoFileCanBeMade) {
  TempDir dir("calprf");
  EXPECT_EQ(calprf_GetUniqueFileDesc(nullptr, "x"), StandardOutput());
  EXPECT_EQ(calprf_GetUniqueFileDesc("", "x"), StandardOutput());
  EXPECT_EQ(calprf_GetUniqueFileDesc(dir.file("missing").c_str(), "x"), StandardOutput());
}

TEST(CalprfTest, NameSearchIsBounded) {
  TempDir dir("calprf");
  // Takes all 10000 names from p0 to p9999, so the search has to give up instead of going on to
  // p10000.
  for (int n = 0; n <= 9999; n++) WriteFile(dir.file("p" + std::to_string(n) + ".prf"), "");
  EXPECT_EQ(calprf_GetUniqueFileDesc(dir.path().c_str(), "p"), StandardOutput());
  EXPECT_FALSE(FileExists(dir.file("p10000.prf")));
}

TEST(CalprfTest, InitializeRemovesOnlyPrfFiles) {
  TempDir dir("calprf");
  WriteFile(dir.file("a.prf"), "");
  // The name only contains .prf and does not end in it, yet it is removed too.
  WriteFile(dir.file("b.prf.old"), "");
  WriteFile(dir.file("c.txt"), "");
  calprf_Initialize(dir.path().c_str(), 0);
  EXPECT_FALSE(FileExists(dir.file("a.prf")));
  EXPECT_FALSE(FileExists(dir.file("b.prf.old")));
  EXPECT_TRUE(FileExists(dir.file("c.txt")));
  // A missing directory must simply be survived; there is no result to check.
  calprf_Initialize(dir.file("missing").c_str(), 0);
}

TEST(CalprfTest, AggregateAppendsInNameOrderIgnoringCase) {
  TempDir dir("calprf");
  TempDir out("calprfout");
  WriteFile(dir.file("b.prf"), "bee\n");
  WriteFile(dir.file("A.prf"), "ay\n");
  WriteFile(dir.file("c.txt"), "not me\n");
  // Existing text must stay at the front, since the merge appends. The output sits in a directory
  // of its own, apart from the inputs.
  WriteFile(out.file("all"), "head\n");
  calprf_Aggregate(dir.path().c_str(), out.file("all").c_str(), 0);
  EXPECT_EQ(ReadFile(out.file("all")), "head\nay\nbee\n");
  calprf_Aggregate(dir.path().c_str(), out.file("new").c_str(), 0);
  EXPECT_EQ(ReadFile(out.file("new")), "ay\nbee\n");
}

TEST(CalprfTest, AggregateToADirectoryWritesNothing) {
  TempDir dir("calprf");
  WriteFile(dir.file("a.prf"), "data");
  ASSERT_EQ(mkdir(dir.file("target").c_str(), 0700), 0);
  calprf_Aggregate(dir.path().c_str(), dir.file("target").c_str(), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("target").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(FileExists(dir.file("target/a.prf")));
}

TEST(CalprfTest, StringCompare) {
  EXPECT_LT(prf_string_compare("A.prf", "b.prf"), 0);
  EXPECT_GT(prf_string_compare("c", "B"), 0);
  EXPECT_EQ(prf_string_compare("abc", "ABC"), 0);
  // A null on either side compares as equal.
  EXPECT_EQ(prf_string_compare(nullptr, "a"), 0);
  EXPECT_EQ(prf_string_compare("a", nullptr), 0);
}

}  // namespace
