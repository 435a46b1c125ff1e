// How a path stands to a directory: the directory under its other names, paths inside
// it (made or not, through symbolic links), other names of its files from outside,
// directories that hold it, and paths apart from it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ovk_testsupport.h"
#include "zradm_path.h"

namespace {

// T/home (the directory compared with) beside T/out, with links of each kind.
class Layout {
 public:
  Layout() : dir_("zradm-path") {
    const std::string t = dir_.path();
    for (const char* d : {"home", "home/inner", "out"}) mkdir((t + "/" + d).c_str(), 0700);
    ovktest::WriteFile(t + "/home/ovk50events.db", "events");
    ovktest::WriteFile(t + "/home/inner/deep.db", "deep");
    ovktest::WriteFile(t + "/out/single.ics", "single");
    ovktest::WriteFile(t + "/out/twin1.ics", "twins");
    EXPECT_EQ(link((t + "/out/twin1.ics").c_str(), (t + "/out/twin2.ics").c_str()), 0);
    EXPECT_EQ(link((t + "/home/ovk50events.db").c_str(), (t + "/out/hard.ics").c_str()), 0);
    EXPECT_EQ(link((t + "/home/inner/deep.db").c_str(), (t + "/out/deep.ics").c_str()), 0);
    EXPECT_EQ(symlink((t + "/home").c_str(), (t + "/homelink").c_str()), 0);
    EXPECT_EQ(symlink("../home/made.ics", (t + "/out/dangling.ics").c_str()), 0);
    EXPECT_EQ(symlink((t + "/out/none.ics").c_str(), (t + "/out/elsewhere.ics").c_str()), 0);
    EXPECT_EQ(symlink((t + "/out/hard.ics").c_str(), (t + "/out/tohard.ics").c_str()), 0);
    EXPECT_EQ(symlink((t + "/out/single.ics").c_str(), (t + "/home/away.ics").c_str()), 0);
  }
  std::string at(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  ovktest::TempDir dir_;
};

TEST(PathRelation, ComparesTheRealFiles) {
  Layout l;
  const std::string home = l.at("home");
  struct Row {
    std::string path;
    int relation;
  };
  const Row rows[] = {
      {home, ZRADM_PATH_SAME},
      {l.at("HOME"), ZRADM_PATH_SAME},  // the text in another letter case
      {home + "/", ZRADM_PATH_SAME},
      {home + "/inner/..", ZRADM_PATH_SAME},
      {l.at("homelink"), ZRADM_PATH_SAME},
      {home + "/ovk50events.db", ZRADM_PATH_INSIDE},
      {home + "/inner", ZRADM_PATH_INSIDE},
      {home + "/new/deeper", ZRADM_PATH_INSIDE},
      {l.at("homelink/ovk50events.db"), ZRADM_PATH_INSIDE},
      {l.at("out/dangling.ics"), ZRADM_PATH_INSIDE},  // a link to a file not yet made there
      {l.at("out/hard.ics"), ZRADM_PATH_INSIDE},      // another name of one of its files
      {l.at("out/deep.ics"), ZRADM_PATH_INSIDE},      // of a file further down
      {l.at("out/tohard.ics"), ZRADM_PATH_INSIDE},    // a link to such a name
      {l.at(""), ZRADM_PATH_HOLDS},
      {"/", ZRADM_PATH_HOLDS},
      {l.at("out"), ZRADM_PATH_APART},
      {l.at("out/single.ics"), ZRADM_PATH_APART},
      {l.at("out/twin2.ics"), ZRADM_PATH_APART},  // linked twice, but not to a file there
      {l.at("out/elsewhere.ics"), ZRADM_PATH_APART},
      {l.at("out/new.ics"), ZRADM_PATH_APART},
      {home + "/away.ics", ZRADM_PATH_APART},  // a link there to a file elsewhere
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(zradm_path_relation(row.path.c_str(), home.c_str()), row.relation);
  }
  EXPECT_EQ(zradm_path_relation(nullptr, home.c_str()), ZRADM_PATH_APART);
  EXPECT_EQ(zradm_path_relation(home.c_str(), nullptr), ZRADM_PATH_APART);
  EXPECT_EQ(zradm_path_relation(home.c_str(), l.at("missing").c_str()), ZRADM_PATH_APART);
}

// Relative paths, and a relative directory, are taken from the working directory.
TEST(PathRelation, RelativePathsStartAtTheWorkingDirectory) {
  Layout l;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(l.at("out").c_str()), 0);
  struct Row {
    const char* path;
    const char* dir;
    int relation;
  };
  const Row rows[] = {
      {"../home", "../home", ZRADM_PATH_SAME},
      {"hard.ics", "../home", ZRADM_PATH_INSIDE},
      {"./dangling.ics", "../homelink", ZRADM_PATH_INSIDE},
      {"", "../home", ZRADM_PATH_APART},
      {"..", "../home", ZRADM_PATH_HOLDS},
      {"../home/inner/deep.db", "../home/inner", ZRADM_PATH_INSIDE},
      {"hard.ics", "../home/inner", ZRADM_PATH_APART},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " to " + row.dir);
    EXPECT_EQ(zradm_path_relation(row.path, row.dir), row.relation);
  }
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
