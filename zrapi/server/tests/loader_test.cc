// Loading the plug-in directory: which entries load, the configuration filter,
// the order of the registry, refusals of unsafe files, the library search path.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <prlink.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zrapi.h"
#include "zrapi_testutil.h"

namespace {

using zrapitest::LogCapture;
using zrapitest::PluginDir;
using zrapitest::TestConfig;

// The tests drive one process-wide plug-in registry through the zrapi_* functions. A typical test
// fills a temporary directory, calls Load, then asks for counts, names and records by type. The
// fixture holds no state itself, so TearDown's zrapi_uninit is what keeps one test's plug-ins from
// being counted in the next.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { zrapitest::LogPath(); }
  void TearDown() override { zrapi_uninit(); }

  // An ASSERT returns from the function it stands in, so a failed init skips the load but not the
  // rest of the calling test, whose own expectations then fail as well.
  static void Load(const PluginDir& dir, int loadall) {
    ASSERT_EQ(NS_OK, zrapi_init(dir.path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(loadall));
  }
  static int TotalPlugins() {
    int n = 0;
    // Summing every type number from 0 to 9 lets a zero mean that nothing was registered under
    // another type by mistake, which a single count would not show.
    for (int type = 0; type <= 9; ++type) n += zrapi_get_plugin_count(type);
    return n;
  }
  // Entries of a directory in the order the directory lists them.
  static std::vector<std::string> Listing(const std::string& path) {
    std::vector<std::string> names;
    // A null handle from opendir yields an empty list. Otherwise the names come unsorted and
    // include "." and "..", so callers must filter them.
    DIR* d = opendir(path.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
  }
};

TEST_F(LoaderTest, OnlyNamesBeginningZrAndLongerThanTwoLoad) {
  PluginDir dir;
  // All four files hold the same loadable module, so only the name can decide. "zr" is just two
  // characters long, "dbzr.so" has the letters in the wrong place and "Zrdb.so" has the wrong
  // case, which leaves "zrx.so".
  dir.Add("zrdb", "zr");
  dir.Add("zrdb", "dbzr.so");
  dir.Add("zrdb", "Zrdb.so");
  dir.Add("zrdb", "zrx.so");
  Load(dir, 1);
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  EXPECT_EQ(dir.path() + "/zrx.so", std::string(zrapi_get_plugin_name(ZRAPI_PLUGIN_DATABASE, 0)));
}

TEST_F(LoaderTest, EntryWithoutLibrarySuffixIsPassedOver) {
  // NSPR's rule would turn "zrdb" into "libzrdb.so", another file.
  PluginDir dir;
  // "zrdb" has the right prefix but no suffix, and "libzrdb.so" has the suffix but the wrong
  // prefix. The second is there to be found if the loader mapped the bare name to a library name,
  // so a total of 0 rules out both routes.
  dir.Add("zrdb", "zrdb");
  dir.Add("zrdb", "libzrdb.so");
  Load(dir, 1);
  EXPECT_EQ(0, TotalPlugins());
}

TEST_F(LoaderTest, UnloadableLibrariesArePassedOverSilently) {
  PluginDir dir;
  // Mode 0644 gives no write access to group or others, so the permission check cannot be what
  // turns this file away; its content is.
  ovktest::WriteFile(dir.path() + "/zrjunk.so", "not a library", 0644);
  dir.Add("zrnofactory");
  LogCapture log;
  Load(dir, 1);
  EXPECT_EQ(0, TotalPlugins());
  EXPECT_EQ(std::string::npos, log.Text().find("Unable to load plugin")) << log.Text();
}

TEST_F(LoaderTest, PluginAnsweringNoInterfaceIsLoggedAndDropped) {
  PluginDir dir;
  std::string path = dir.Add("zrnotype");
  LogCapture log;
  Load(dir, 1);
  EXPECT_EQ(0, TotalPlugins());
  // Unlike the junk file in the test above, this module gets far enough to be asked for an
  // interface, and a refusal at that point has to leave a log line with the full path.
  EXPECT_NE(std::string::npos, log.Text().find("Unable to load plugin " + path)) << log.Text();
}

TEST_F(LoaderTest, ConfigurationFilterWithoutLoadAll) {
  struct Row {
    const char* name;
    int loadall;
    // The array behind each initializer_list lives as long as the Row it was initialised in. The
    // loop therefore takes rows by reference; a Row copied out of the table would still point at
    // the table's arrays.
    std::initializer_list<std::pair<const char*, const char*>> config;
    int expected;
  };
  // The configured name is compared as a prefix of the file name "zrdb.so": "zrd" matches, "db"
  // does not start it, and "zrdb.so.1" is longer than it. A leading "*" matches whatever follows
  // it, as "*x" shows. Both the switch and a name are needed.
  const Row rows[] = {
      {"loadall 1 ignores the configuration", 1, {}, 1},
      {"switch on, name *", 0, {{"zrapi.plugin.database", "yes"}, {"zrapi.plugin.database.name", "*"}}, 1},
      {"switch on, name begins with *", 0, {{"zrapi.plugin.database", "on"}, {"zrapi.plugin.database.name", "*x"}}, 1},
      {"switch on, prefix of the file name", 0, {{"zrapi.plugin.database", "1"}, {"zrapi.plugin.database.name", "zrd"}}, 1},
      {"switch on, whole file name", 0, {{"zrapi.plugin.database", "true"}, {"zrapi.plugin.database.name", "zrdb.so"}}, 1},
      {"switch on, not a prefix", 0, {{"zrapi.plugin.database", "yes"}, {"zrapi.plugin.database.name", "db"}}, 0},
      {"switch on, longer than the name", 0, {{"zrapi.plugin.database", "yes"}, {"zrapi.plugin.database.name", "zrdb.so.1"}}, 0},
      {"switch on, no name", 0, {{"zrapi.plugin.database", "yes"}}, 0},
      {"switch off", 0, {{"zrapi.plugin.database", "no"}, {"zrapi.plugin.database.name", "*"}}, 0},
      {"switch absent", 0, {{"zrapi.plugin.database.name", "*"}}, 0},
      {"another type's keys", 0, {{"zrapi.plugin.userprefs", "yes"}, {"zrapi.plugin.userprefs.name", "*"}}, 0},
      {"loadall 2 filters too", 2, {}, 0},
  };
  PluginDir dir;
  dir.Add("zrdb");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The configuration must be in place before Load, because the filter is applied while loading.
    // It goes out of scope with the row, so no keys carry over to the next one.
    TestConfig config(row.config);
    Load(dir, row.loadall);
    EXPECT_EQ(row.expected, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
    // Without this the next init would do nothing and the next load would add to the registry, so
    // the second row would count 2 instead of 1.
    zrapi_uninit();
  }
}

TEST_F(LoaderTest, FilterUsesEachTypesOwnWord) {
  PluginDir dir;
  dir.Add("zrauth");
  dir.Add("zrprefs2");
  dir.Add("zrdata2");
  dir.Add("zrdb");
  dir.Add("zrlookup2");
  dir.Add("zrdbt");
  dir.Add("zraccess");
  // The filter goes by the type a plug-in answers as well as by its file name. The
  // datatranslator's "*" would match "zrdb.so" too, yet the database count stays 0 because that
  // type has no keys of its own. "zrprefs" and "zrlook" again match as prefixes, of "zrprefs2.so"
  // and "zrlookup2.so".
  TestConfig config({{"zrapi.plugin.authentication", "yes"},
                     {"zrapi.plugin.authentication.name", "zrauth"},
                     {"zrapi.plugin.userprefs", "yes"},
                     {"zrapi.plugin.userprefs.name", "zrprefs"},
                     {"zrapi.plugin.datatranslator", "yes"},
                     {"zrapi.plugin.datatranslator.name", "*"},
                     {"zrapi.plugin.calendarlookup", "yes"},
                     {"zrapi.plugin.calendarlookup.name", "zrlook"},
                     {"zrapi.plugin.dbtranslator", "yes"},
                     {"zrapi.plugin.dbtranslator.name", "zrdbt"},
                     {"zrapi.plugin.accesscontrol", "yes"},
                     {"zrapi.plugin.accesscontrol.name", "zracc"}});
  Load(dir, 0);
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_AUTHENTICATION));
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_USERPREFS));
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATATRANSLATOR));
  EXPECT_EQ(0, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));  // not configured
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_CALENDARLOOKUP));
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DBTRANSLATOR));
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_ACCESSCONTROL));
}

TEST_F(LoaderTest, IndexFollowsDirectoryOrder) {
  PluginDir dir;
  // The names are created in an order that is not alphabetical, and the expected order is read
  // back from the directory, since readdir promises neither creation order nor sorting.
  for (const char* name : {"zrdb_m.so", "zrdb_a.so", "zrdb_z.so", "zrdb_k.so"}) dir.Add("zrdb", name);
  dir.Add("zrauth");
  Load(dir, 1);
  std::vector<std::string> databases;
  for (const std::string& name : Listing(dir.path())) {
    // rfind with position 0 can match only at the start, so this is a prefix test that also skips
    // ".", ".." and the authentication plug-in. Indexes count within one type, so that plug-in
    // must not shift them.
    if (name.rfind("zrdb_", 0) == 0) databases.push_back(dir.path() + "/" + name);
  }
  ASSERT_EQ(4u, databases.size());
  // Both sizes are asserted before the loop: a lookup past the end gives a null name, and
  // comparing a std::string with a null pointer is undefined.
  ASSERT_EQ(4, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(databases[i], zrapi_get_plugin_name(ZRAPI_PLUGIN_DATABASE, i));
    zrapi_plugin_functions* rec = nullptr;
    ASSERT_EQ(NS_OK, zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, i, &rec));
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(ZRAPI_PLUGIN_DATABASE, rec->type);
  }
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_AUTHENTICATION));
}

TEST_F(LoaderTest, LookupsOfMissingPlugins) {
  zrapi_plugin_functions* rec = nullptr;
  EXPECT_EQ(0, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));  // nothing loaded at all
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 0, &rec));

  PluginDir dir;
  dir.Add("zrdb");
  Load(dir, 1);
  // The pointer starts with a junk non-null value, so finding it null afterwards proves that the
  // failing call cleared it.
  rec = reinterpret_cast<zrapi_plugin_functions*>(0x1);
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, zrapi_get_plugin_functions(ZRAPI_PLUGIN_USERPREFS, 0, &rec));
  EXPECT_EQ(nullptr, rec);
  rec = reinterpret_cast<zrapi_plugin_functions*>(0x1);
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 1, &rec));
  EXPECT_EQ(nullptr, rec);
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, -1, &rec));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 0, nullptr));
  EXPECT_EQ(nullptr, zrapi_get_plugin_name(ZRAPI_PLUGIN_DATABASE, 1));
  EXPECT_EQ(nullptr, zrapi_get_plugin_name(ZRAPI_PLUGIN_QCLOOKUP, 0));
  EXPECT_EQ(0, zrapi_get_plugin_count(ZRAPI_PLUGIN_QCLOOKUP));
}

TEST_F(LoaderTest, SecondLoadDoublesAndReloadStartsOver) {
  PluginDir dir;
  dir.Add("zrdb");
  Load(dir, 1);
  // Loading does not look for duplicates: the same file is registered again and the count goes
  // from 1 to 2. A reload drops both entries before it loads, which gives 1.
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  EXPECT_EQ(2, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  ASSERT_EQ(NS_OK, zrapi_reload_plugins());
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  ASSERT_EQ(NS_OK, zrapi_unload_plugins());
  EXPECT_EQ(0, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
}

TEST_F(LoaderTest, DirectoryJoinsLibrarySearchPathOnce) {
  PluginDir dir;
  dir.Add("zrdb");
  Load(dir, 1);
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  char* path = PR_GetLibraryPath();
  ASSERT_NE(nullptr, path);
  std::string text = path;
  free(path);
  size_t first = text.find(dir.path());
  ASSERT_NE(std::string::npos, first) << text;
  // Searching again from one past the first hit finds a repeat if the second load added the
  // directory anew. The "::" check below catches an empty element, which the dynamic linker reads
  // as the current directory.
  EXPECT_EQ(std::string::npos, text.find(dir.path(), first + 1)) << text;
  EXPECT_EQ(std::string::npos, text.find("::")) << text;
}

TEST_F(LoaderTest, RefusesFilesOthersMayWrite) {
  PluginDir dir;
  std::string group = dir.Add("zrdb", "zrdb_g.so");
  std::string world = dir.Add("zrdb", "zrdb_w.so");
  dir.Add("zrdb", "zrdb_ok.so");
  // Each mode sets just one of the two write bits, 0775 for the group and 0757 for others, so each
  // bit is shown to be enough by itself. The third file still loads: a refusal covers one file,
  // not the directory.
  ASSERT_EQ(0, chmod(group.c_str(), 0775));
  ASSERT_EQ(0, chmod(world.c_str(), 0757));
  LogCapture log;
  Load(dir, 1);
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  EXPECT_EQ(dir.path() + "/zrdb_ok.so", zrapi_get_plugin_name(ZRAPI_PLUGIN_DATABASE, 0));
  std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find("Plugin " + group + " is writable by group or others"))
      << text;
  EXPECT_NE(std::string::npos, text.find("Plugin " + world + " is writable by group or others"))
      << text;
}

TEST_F(LoaderTest, RefusesEntriesThatAreNotRegularFiles) {
  PluginDir elsewhere;
  std::string target = elsewhere.Add("zrdb");
  PluginDir dir;
  std::string link = dir.path() + "/zrlink.so";
  // The link leads to a module that would load, so a loader that followed links would count 1. The
  // entry itself has to be examined, not its target.
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  ASSERT_EQ(0, mkdir((dir.path() + "/zrsub.so").c_str(), 0755));
  LogCapture log;
  Load(dir, 1);
  EXPECT_EQ(0, TotalPlugins());
  EXPECT_NE(std::string::npos, log.Text().find("Plugin " + link + " is not a regular file"))
      << log.Text();
}

TEST_F(LoaderTest, RefusesDirectoryOthersMayWrite) {
  PluginDir dir;
  dir.Add("zrdb");
  // The module inside keeps its own mode, so the directory's mode alone causes the refusal. Load
  // still expects NS_OK: a refused directory is logged and is not an error.
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
  LogCapture log;
  Load(dir, 1);
  EXPECT_EQ(0, TotalPlugins());
  EXPECT_NE(std::string::npos,
            log.Text().find("Plugin directory " + dir.path() + " is writable by group or others"))
      << log.Text();
  chmod(dir.path().c_str(), 0700);
}

TEST_F(LoaderTest, UnreadableDirectoryLoadsNothing) {
  PluginDir dir;
  Load(dir, 1);  // empty
  EXPECT_EQ(0, TotalPlugins());
  // An init on an initialised framework is ignored, so without this the path below would not be
  // taken up.
  zrapi_uninit();
  ASSERT_EQ(NS_OK, zrapi_init((dir.path() + "/missing").c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  EXPECT_EQ(0, TotalPlugins());
}

TEST_F(LoaderTest, DirectoryDefaultsToInstancePlugins) {
  {
    // The inner block ends this configuration before the next one is made. With no instance
    // directory set, the default is relative to the working directory; below, "/plugins" is
    // appended to the configured one, while an explicit path is used as given.
    TestConfig config;
    ASSERT_EQ(NS_OK, zrapi_set_plugin_directory(nullptr));
    EXPECT_STREQ("./plugins", zrapi_get_plugin_directory());
  }
  TestConfig config({{"local.instancedir", "/opt/ovk/lib"}});
  ASSERT_EQ(NS_OK, zrapi_set_plugin_directory(""));
  EXPECT_STREQ("/opt/ovk/lib/plugins", zrapi_get_plugin_directory());
  ASSERT_EQ(NS_OK, zrapi_set_plugin_directory("/srv/plugins"));
  EXPECT_STREQ("/srv/plugins", zrapi_get_plugin_directory());
}

TEST_F(LoaderTest, InitOnceAndLoadInitialisesOnDemand) {
  ovktest::TempDir instance("zrinst");
  ASSERT_EQ(0, mkdir((instance.path() + "/plugins").c_str(), 0755));
  // The built module is copied into the instance's own plugins directory, with a mode that passes
  // the check on group and other write access.
  ovktest::WriteFile(instance.path() + "/plugins/zrdb.so",
                     ovktest::ReadFile(zrapitest::ModulePath("zrdb")), 0755);
  TestConfig config({{"local.instancedir", instance.path().c_str()}});

  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));  // zrapi_init(NULL) first
  EXPECT_EQ(instance.path() + "/plugins", zrapi_get_plugin_directory());
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));

  ASSERT_EQ(NS_OK, zrapi_init("/somewhere/else"));  // already initialised: nothing
  EXPECT_EQ(instance.path() + "/plugins", zrapi_get_plugin_directory());
  zrapi_uninit();
  // Uninit empties the registry but leaves the directory readable.
  EXPECT_EQ(instance.path() + "/plugins", zrapi_get_plugin_directory());
  EXPECT_EQ(0, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
}

}  // namespace

namespace {

// A table looked up under a hold stays loaded: an unload on another thread returns
// only after the hold is released, and every load and unload is a new generation.
TEST_F(LoaderTest, UnloadWaitsForHoldsAndStartsAGeneration) {
  PluginDir dir;
  dir.Add("zrdb", "zrdb.so");
  uint32_t before = zrapi_get_plugin_generation();
  Load(dir, 1);
  uint32_t loaded = zrapi_get_plugin_generation();
  EXPECT_NE(before, loaded);

  zrapi_hold_plugins();
  zrapi_hold_plugins();  // holds nest
  zrapi_plugin_functions* rec = nullptr;
  // This fatal assertion comes before the thread starts. Returning from the test with a thread
  // still joinable would end the process, so only EXPECT checks are used between the start and the
  // join.
  ASSERT_EQ(NS_OK, zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 0, &rec));
  std::atomic<bool> unloaded{false};
  std::thread unloader([&] {
    zrapi_unload_plugins();
    unloaded = true;
  });
  // The pause gives the unloader time to reach its wait. A slow start cannot make the check fail,
  // since the flag is set only after the unload returns.
  usleep(20000);
  EXPECT_FALSE(unloaded.load());
  // A waiting unload keeps no other thread's hold waiting (a holder may wait for one).
  for (int i = 0; i < 3; i++) {
    std::thread other([] {
      zrapi_hold_plugins();
      zrapi_release_plugins();
    });
    // If a waiting unload held up new holds, this join would hang, so a fault here shows as a
    // stuck test.
    other.join();
  }
  EXPECT_FALSE(unloaded.load());
  EXPECT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  EXPECT_EQ(ZRAPI_PLUGIN_DATABASE, rec->type);  // still the loaded record
  // The generation moves when the unload takes place, not when it is requested.
  EXPECT_EQ(loaded, zrapi_get_plugin_generation());
  zrapi_release_plugins();
  // Two holds need two releases. After them the join guarantees that the flag and the emptied
  // registry are visible here, with no further sleep.
  zrapi_release_plugins();
  unloader.join();
  EXPECT_TRUE(unloaded.load());
  EXPECT_EQ(0, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  EXPECT_NE(loaded, zrapi_get_plugin_generation());
}

}  // namespace
