// tkaddon on a temporary instance with the real calendar-lookup plug-in: switching it
// on and off edits only its keys of config/ovk.conf, and the listing shows what the
// configuration lets the framework load.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

// The initial code lies outside the exit statuses 0 to 255, so a run that never took place cannot
// pass for a real one.
struct ToolRun {
  int code = -1000;
  std::string out;
  std::string err;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The configuration's other lines, which every edit keeps as they are.
const std::string kOther =
    "! The instance's settings; comments stay.\n"
    "zrapi.plugin.datatranslator = \"n\"\n"
    "!   translators off\n"
    "zrapi.plugin.calendarlookup   =   \"n\"\n";

// A throwaway instance with its own copies of the tool and the plug-in. Tests run the tool through
// Tool() and compare the file from Config() with text built from head(), which holds the lines
// that depend on the temporary path.
class Instance {
 public:
  // The path is resolved because the tests compare it with paths that the tool prints. dir_ has to
  // stay declared before lib_, which is initialized from it.
  Instance() : dir_("tkaddon"), lib_(std::filesystem::canonical(dir_.path()).string()) {
    for (const char* d : {"/config", "/plugins", "/logs"}) mkdir((lib_ + d).c_str(), 0755);
    ovktest::WriteFile(lib_ + "/tkaddon", ovktest::ReadFile(OVK_TKADDON), 0755);
    // A copy, since deactivation with -r deletes the plug-in file and must not touch the built
    // one.
    ovktest::WriteFile(lib_ + "/plugins/zrlocatordir.so", ovktest::ReadFile(OVK_ZRLOCATORDIR),
                       0755);
    head_ = "local.instancedir = \"" + lib_ + "\"\n" + "logfile.logdir = \"" + lib_ +
            "/logs\"\n";
    ovktest::WriteFile(lib_ + "/config/ovk.conf", head_ + kOther, 0644);
    // The change of owner comes last so that it covers all the files written above. Without a
    // service user, have_user_ stays false and usable() tells a test run as root to stop.
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      have_user_ = ovktest::ServiceUser(&uid, &gid);
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " + lib_);
    }
  }
  // The arguments go to the shell unquoted, so it splits them into words. Input comes from
  // /dev/null, so a prompt would meet the end of the file instead of hanging the test.
  ToolRun Tool(const std::string& args) {
    const std::string out = dir_.file("tool.out"), err = dir_.file("tool.err");
    ToolRun r;
    r.code = ovktest::RunShell("(cd '" + lib_ + "' && ./tkaddon " + args + " > '" + out + "' 2> '" +
                               err + "' < /dev/null)");
    r.out = ovktest::ReadFile(out);
    r.err = ovktest::ReadFile(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
  }
  std::string Config() const { return ovktest::ReadFile(lib_ + "/config/ovk.conf"); }
  const std::string& head() const { return head_; }
  const std::string& lib() const { return lib_; }
  bool usable() const { return have_user_ || geteuid() != 0; }

 private:
  ovktest::TempDir dir_;
  std::string lib_;
  std::string head_;
  bool have_user_ = false;
};

TEST(PluginToolTest, SwitchingOffAndOnKeepsEveryOtherLine) {
  Instance inst;
  ASSERT_TRUE(inst.usable());
  ToolRun r = inst.Tool("-t locate activate zrlocatordir");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "zrlocatordir has been activated\n");
  // The switch line is rewritten in place, losing its quotes and extra spaces, and the name key
  // follows it; the comments and the translator line are untouched.
  const std::string on = inst.head() +
                         "! The instance's settings; comments stay.\n"
                         "zrapi.plugin.datatranslator = \"n\"\n"
                         "!   translators off\n"
                         "zrapi.plugin.calendarlookup = y\n"
                         "zrapi.plugin.calendarlookup.name = zrlocatordir\n";
  EXPECT_EQ(inst.Config(), on);
  r = inst.Tool("list");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "plugin directory is " + inst.lib() + "/plugins\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "LOCATE      Y       zrlocatordir.so\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "XLATE       N       \n")) << r.out;

  // The type in capitals and the full path of the file are accepted too; the message still gives
  // the bare plug-in name.
  r = inst.Tool("-t LOCATE deactivate " + inst.lib() + "/plugins/zrlocatordir.so");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "zrlocatordir has been deactivated\n");
  std::string now = on;
  // 18 is the length of "calendarlookup = y". The search cannot hit the name key, where ".name"
  // follows the word.
  now.replace(now.find("calendarlookup = y"), 18, "calendarlookup = n");
  EXPECT_EQ(inst.Config(), now) << "only the switch changes; the name key stays";
  r = inst.Tool("list");
  EXPECT_TRUE(Has(r.out, "LOCATE      N       \n")) << r.out;

  r = inst.Tool("-t locate activate zrlocatordir");
  ASSERT_EQ(r.code, 0) << r.err;
  // The same text as after the first activation: the name key that was left behind is reused, not
  // added a second time.
  EXPECT_EQ(inst.Config(), on);
}

TEST(PluginToolTest, RefusalsLeaveTheFileAsItWas) {
  Instance inst;
  ASSERT_TRUE(inst.usable());
  // The file exists, so its refusal below is about what it is and not about a missing path.
  ovktest::WriteFile(inst.lib() + "/plugins/notes.txt", "text", 0644);
  const std::string before = inst.Config();
  struct Row {
    const char* name;
    const char* args;
    const char* err;
  };
  const Row rows[] = {
      {"no type", "activate zrlocatordir", "Unable to modify configuration file\n"},
      {"unknown type", "-t calendar activate zrlocatordir",
       "Invalid type calendar, please specify ac, attr, auth, locate, lookup, or xlate\n"},
      {"type without a word", "activate zrlocatordir -t", "A type must be specified\n"},
      {"not a shared library", "-t locate activate plugins/notes.txt",
       "plugins/notes.txt is not a DLL or shared library?\n"},
      {"no such plug-in", "-t locate activate zrnothing", ""},
      {"no plug-in", "-t locate activate", "A plugin must be specified\n"},
  };
  // The rows share one instance, so each refusal has to leave the configuration intact for the
  // next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun r = inst.Tool(row.args);
    EXPECT_EQ(r.code, 255);
    // An empty text marks a message that contains the instance's path and so cannot stand in the
    // table; it is checked after the loop.
    if (row.err[0] != '\0') {
      EXPECT_EQ(r.err, row.err);
    }
    EXPECT_EQ(inst.Config(), before);
  }
  ToolRun r = inst.Tool("-t locate activate zrnothing");
  EXPECT_EQ(r.err, inst.lib() + "/plugins/zrnothing.so does not exist or cannot be accessed\n");
}

TEST(PluginToolTest, CopyIntoTheDirectoryAndDeleteOnDeactivation) {
  Instance inst;
  ASSERT_TRUE(inst.usable());
  // The plug-in is already in the plug-in directory, so the source and the target of the copy are
  // the same file.
  ToolRun r = inst.Tool("-r -t locate activate zrlocatordir");
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((inst.lib() + "/plugins/zrlocatordir.so").c_str(), &st), 0);
  // Opening the target for writing would have truncated the source as well and left an empty file.
  EXPECT_GT(st.st_size, 0) << "a plug-in of the directory is not copied onto itself";
  r = inst.Tool("-r -t locate deactivate zrlocatordir");
  ASSERT_EQ(r.code, 0) << r.err;
  // With -r, deactivation also removes the file, so stat has to fail now.
  EXPECT_NE(stat((inst.lib() + "/plugins/zrlocatordir.so").c_str(), &st), 0);
}

}  // namespace
