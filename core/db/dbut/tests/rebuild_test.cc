// Rename, migration and rebuild chores: the target database and its directory, a
// rename by a mapping file (base:suffix ids, ids that are prefixes of each other), a
// failing rename or migration, the rebuilds and the consistency check.

#include <plhash.h>
#include <prio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dbut_fixture.h"
#include "dbutrebuild.h"

namespace {

using dbuttest::Handle;
using dbuttest::Instance;

const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

// The mask keeps the permission, set-id and sticky bits and drops the file type. A missing path
// gives 0, which can't be mistaken for the expected 0700.
mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A mapping file read as the tools read it: "old new" per line, stored as "new$".
class Mapping {
 public:
  explicit Mapping(const std::string& path)
      : table_(PL_NewHashTable(16, PL_HashString, PL_CompareStrings, PL_CompareStrings, nullptr,
                               nullptr)) {
    // A file that can't be opened ends the loop at once and leaves an empty table, which the
    // failing rename uses.
    std::ifstream in(path);
    std::string old_id, new_id;
    while (in >> old_id >> new_id) {
      keys_.push_back(old_id);
      values_.push_back(new_id + "$");
    }
    // Added in a second loop because the table stores bare pointers: a push_back may move the
    // strings, and pointers taken earlier would dangle.
    for (size_t i = 0; i < keys_.size(); i++)
      PL_HashTableAdd(table_, keys_[i].c_str(), const_cast<char*>(values_[i].c_str()));
  }
  // Runs before the members are destroyed, so the strings still exist while the table goes.
  ~Mapping() { PL_HashTableDestroy(table_); }
  struct hashtable_s* get() { return reinterpret_cast<struct hashtable_s*>(table_); }

 private:
  PLHashTable* table_;
  // Own the text that the table points to, and must not change once the table is filled.
  std::vector<std::string> keys_, values_;
};

// Writes a calendar with one event into db (NULL: the default).
void Calendar(void* db, const char* calid, const char* uid) {
  CALDB_CALPROPS* cal = nullptr;
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
  // recorded.
  ASSERT_EQ(caldb_NewCalProps(db, calid, &cal), 0);
  ASSERT_EQ(caldb_WriteCalProps(db, cal, 0), 0);
  // Without a uid only the calendar's properties are written, which gives a rename target with no
  // events.
  if (uid != nullptr) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup(uid);
    e->comp.start = 1700000000;
    e->end = 1700001800;
    e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
    ASSERT_EQ(caldb_WriteEvent(db, cal, e, 0), 0);
    caldb_FreeEvent(&e);
  }
  caldb_FreeCalProps(&cal);
}

// Answers false both for a missing calendar and for a missing event, so it can be asked about ids
// that were never stored.
bool HasEvent(void* db, const char* calid, const char* uid) {
  CALDB_CALPROPS* cal = nullptr;
  if (caldb_ReadCalProps(db, calid, &cal) != 0) return false;
  CALDB_VEVENT* e = nullptr;
  bool found = caldb_ReadEvent(db, cal, uid, 0, 0, &e) == 0;
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&cal);
  return found;
}

// The calendar database of the instance with the calendars old1, old1:home and
// old12, each with an event.
void Populate() {
  Handle h;
  dbut_CmdOpenDB(h.get(), 0);
  Calendar(nullptr, "old1", "e1");
  Calendar(nullptr, "old1:home", "e2");
  Calendar(nullptr, "old12", "e3");
  // Closed again so that each chore starts from a database on disk and opens it itself.
  dbut_CmdCloseDB(h.get());
}

TEST(MigrateTarget, DirectoriesAreCreatedOwnerOnlyAndAnExistingDatabaseIsEmptied) {
  Instance inst;
  std::string dir = inst.dir().file("MigratedDB");
  {
    Handle h;
    // Here 1 means success and 0 failure, the reverse of the caldb_ calls.
    ASSERT_EQ(dbut_cldvd_migrate_open_target(h.get(), dir.c_str()), 1);
    EXPECT_EQ(Mode(dir), 0700u);
    Calendar(h->pSecondaryDB, "left@example.com", nullptr);
    // The first handle closes its database before the second opens the same directory, so the
    // second open meets an existing, closed database.
    dbut_CmdCloseDB(h.get());
  }
  Handle h;
  ASSERT_EQ(dbut_cldvd_migrate_open_target(h.get(), dir.c_str()), 1) << "an existing directory";
  CALDB_CALPROPS* cal = nullptr;
  EXPECT_NE(caldb_ReadCalProps(h->pSecondaryDB, "left@example.com", &cal), 0) << "emptied";
  dbut_CmdCloseDB(h.get());
  // The parent "none" doesn't exist, and only the last level of a path is created.
  EXPECT_EQ(dbut_cldvd_migrate_open_target(h.get(), inst.dir().file("none/deeper").c_str()), 0);
}

TEST(Rename, ByAMappingFileWithSuffixesAndPrefixIds) {
  Instance inst;
  Populate();
  // The key old1 also covers old1:home, whose suffix is kept, giving new1:home. Both keys are mere
  // prefixes of old12, which must keep its name.
  ovktest::WriteFile(inst.dir().file("mapping"), "old1 new1\nold new\n");
  Mapping map(inst.dir().file("mapping"));
  Handle h;
  ASSERT_EQ(dbut_cldvd_migrate_open_target(h.get(), inst.dir().file("target").c_str()), 1);
  // The target calendars exist beforehand but have no events, so an event found there later can
  // only have come from the rename.
  for (const char* calid : {"new1", "new1:home", "old12"}) Calendar(h->pSecondaryDB, calid, nullptr);
  EXPECT_EQ(dbut_rename(h.get(), map.get(), 1), 1);
  // Only the source is closed by the rename; the secondary database stays open for the reads below
  // and is closed at the end.
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);
  EXPECT_TRUE(HasEvent(h->pSecondaryDB, "new1", "e1"));
  EXPECT_TRUE(HasEvent(h->pSecondaryDB, "new1:home", "e2"));
  EXPECT_TRUE(HasEvent(h->pSecondaryDB, "old12", "e3")) << "old12 is not renamed by old1 or old";
  // new12 is what plain prefix replacement would make of old12, with either line of the mapping.
  EXPECT_FALSE(HasEvent(h->pSecondaryDB, "new12", "e3"));
  dbut_CmdCloseDB(h.get());
}

TEST(Rename, AFailingRenameOrMigrationStillClosesTheSource) {
  Instance inst;
  Populate();
  Mapping map(inst.dir().file("none"));
  Handle h;  // no secondary database: the store refuses
  EXPECT_EQ(dbut_rename(h.get(), map.get(), 1), 0);
  EXPECT_EQ(caldb_GetCalDB(), nullptr) << "the source is closed";
  // In the same state the rename answers 0 and the migration 1, so the two results can't be read
  // alike.
  EXPECT_EQ(dbut_cldvd_migrate_update_db(h.get(), map.get(), nullptr), 1);
  EXPECT_EQ(caldb_GetCalDB(), nullptr);
  EXPECT_EQ(dbut_DBIsOpen(h.get()), 0);
}

// The current directory of a test, restored at its end.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char cwd[4096];
    // If the directory can't be read, "." makes the destructor's chdir stay where it is.
    saved_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(saved_.c_str()), 0); }

 private:
  std::string saved_;
};

std::string Report(const std::string& path) { return ovktest::ReadFile(path); }

TEST(RebuildDB, CalendarPropertiesComponentsAndTheCheck) {
  Instance inst;
  Populate();
  // The chores below put "temp" and "purge" into the current directory. Declared after the
  // instance, this object restores the old directory before the instance is destroyed.
  InDirectory here(inst.dir().path());
  std::string report = inst.dir().file("report");
  // All chores write to this one descriptor, so the report grows and is read again from its path
  // after each stage.
  PRFileDesc* out = PR_Open(report.c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
  ASSERT_NE(out, nullptr);

  // With a null target the rebuilt properties go to "temp", which is created for the owner only.
  EXPECT_EQ(dbut_RecoverCalProps(inst.home().c_str(), nullptr, out, 0), 0);
  EXPECT_EQ(Mode(inst.dir().file("temp")), 0700u);
  std::string text = Report(report);
  EXPECT_NE(text.find("Building calprops based on component information.\n"), std::string::npos);
  EXPECT_NE(text.find("Successful components db scan\n"), std::string::npos) << text;

  std::string rebuilt = inst.dir().file("rebuilt");
  mkdir(rebuilt.c_str(), 0700);
  void* db = nullptr;
  ASSERT_EQ(caldb_OpenDB(0, 0, rebuilt.c_str(), &db), 0);
  // This calendar isn't in the source, so finding it after the rebuild proves that the target was
  // added to and not replaced. The database is closed first so that the chore can open it.
  Calendar(db, "kept@example.com", "k1");
  caldb_CloseDB(db);
  EXPECT_EQ(dbut_RecoverComponents(inst.home().c_str(), rebuilt.c_str(), out), 0);
  ASSERT_EQ(caldb_OpenDB(0, 0, rebuilt.c_str(), &db), 0);
  EXPECT_TRUE(HasEvent(db, "kept@example.com", "k1")) << "the target keeps what it held";
  EXPECT_TRUE(HasEvent(db, "old1:home", "e2"));
  caldb_CloseDB(db);

  EXPECT_EQ(dbut_RecoverConsistencyCheck(inst.home().c_str(), out), 0);
  text = Report(report);
  EXPECT_NE(text.find("Now starting calprops db scan...\nfinished...\n"), std::string::npos)
      << text;
  EXPECT_FALSE(dbuttest::Exists(inst.dir().file("purge"))) << "the check leaves nothing";

  // The parent "x" is missing, so creating the directory fails with errno 2 (ENOENT), the number
  // that the report must show. The next call fails later, at opening the source, and gives -2.
  EXPECT_EQ(dbut_RecoverCalProps(inst.home().c_str(), inst.dir().file("x/y").c_str(), out, 1), -1);
  EXPECT_EQ(dbut_RecoverComponents(inst.dir().file("nohome").c_str(), nullptr, out), -2);
  PR_Close(out);
  text = Report(report);
  EXPECT_NE(text.find("error creating " + inst.dir().file("x/y") + ":  2\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("error opening database: "), std::string::npos) << text;
  EXPECT_EQ(caldb_GetCalDB(), nullptr) << "every database closed";
}

TEST(RebuildDB, TheCheckRemovesOnlyTheDatabaseItMadeInPurge) {
  Instance inst;
  Populate();
  InDirectory here(inst.dir().path());
  std::string report = inst.dir().file("report");
  PRFileDesc* out = PR_Open(report.c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
  ASSERT_NE(out, nullptr);
  // An administrator's files in a directory of that name.
  const std::string purge = inst.dir().file("purge");
  // Unlike in the test above, "purge" exists before the check, with a file and a subdirectory, so
  // removing the whole directory would lose them.
  ASSERT_EQ(mkdir(purge.c_str(), 0755), 0);
  ovktest::WriteFile(purge + "/notes.txt", "keep me");
  mkdir((purge + "/old").c_str(), 0755);
  ovktest::WriteFile(purge + "/old/list", "keep me too");

  EXPECT_EQ(dbut_RecoverConsistencyCheck(inst.home().c_str(), out), 0);
  PR_Close(out);
  EXPECT_NE(Report(report).find("finished...\n"), std::string::npos) << Report(report);
  EXPECT_EQ(ovktest::ReadFile(purge + "/notes.txt"), "keep me");
  EXPECT_EQ(ovktest::ReadFile(purge + "/old/list"), "keep me too");
  // Samples of what a database leaves behind: two data files, the version file and a Berkeley DB
  // region file.
  for (const char* name : {"ovk50events.db", "ovk50calprops.db", "ovk50caldb.conf", "__db.001"})
    EXPECT_FALSE(dbuttest::Exists(purge + "/" + name)) << name;
  EXPECT_EQ(caldb_GetCalDB(), nullptr) << "every database closed";
}

}  // namespace
