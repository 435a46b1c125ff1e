// Calendar-property edits: setters that write back through the policy or only in
// memory, list edits, access codes, the secondary-database writes, and the printing
// of properties and access-control entries.

#include "dbut_fixture.h"
#include "dbutcalprops.h"
#include "strarray.h"

namespace {

using dbuttest::Handle;
using dbuttest::Instance;

// The initializer runs during static initialization, so the environment is registered before the
// tests start. GoogleTest takes ownership of it, and nothing here may delete it.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

// Copies the list so that whole lists can be compared, order and duplicates included. A null
// element becomes "(null)", because building a std::string from a null pointer is undefined.
std::vector<std::string> Strings(const array_t* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(list); i++) {
    const char* s = strarray_elementat(list, i);
    out.push_back(s != nullptr ? s : "(null)");
  }
  return out;
}

std::string Printed(const CALDB_CALPROPS* cal, int number) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  dbut_PrintCalProp(cal, number, out);
  // The stream sets text and size when it is flushed or closed, so neither may be read before this
  // line. The buffer comes from malloc and belongs to the caller.
  fclose(out);
  std::string s(text, size);
  free(text);
  return s;
}

// A database held open in fast mode with the calendar "jo@example.com".
class CalProps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fast mode is chosen before the open, so that the later calls on the handle share this one
    // opening.
    dbut_FastDB(h_.get(), 1);
    dbut_CmdOpenDB(h_.get(), 0);
    ASSERT_EQ(caldb_NewCalProps(nullptr, "jo@example.com", &cal_), 0);
    // The record is stored at once, so Stored() finds one even when a test's setters have written
    // nothing. A null database argument means the default database.
    ASSERT_EQ(caldb_WriteCalProps(nullptr, cal_, 0), 0);
  }
  void TearDown() override {
    // Freed while the database is still open: freeing a record can write its pending stamps back,
    // which needs an open database.
    caldb_FreeCalProps(&cal_);
    dbut_CmdCloseDB(h_.get());
  }
  // The stored record, read again.
  CALDB_CALPROPS* Stored() {
    // Releases the record from the previous call, so a pointer returned earlier is dead once
    // Stored() is called again.
    caldb_FreeCalProps(&stored_);
    EXPECT_EQ(dbut_ReadCalProps(h_.get(), "jo@example.com", &stored_), 0);
    return stored_;
  }
  // GoogleTest does not call this and TearDown() leaves stored_ alone, so a test that used
  // Stored() calls it as its last step, with the database still open.
  void TearDownStored() { caldb_FreeCalProps(&stored_); }

  // Declared ahead of the handle, so it is constructed first and outlives it.
  Instance inst_;
  Handle h_;
  CALDB_CALPROPS* cal_ = nullptr;
  CALDB_CALPROPS* stored_ = nullptr;
};

TEST_F(CalProps, SettersWriteBackUnlessWritesAreDeferred) {
  const char* owners[] = {"ann", "bob", nullptr};
  // The last argument picks the mode: 1 replaces the list, 0 adds to it.
  EXPECT_EQ(dbut_SetOwners(h_.get(), cal_, owners, 1), 0);
  EXPECT_EQ(dbut_SetPrimaryOwner(h_.get(), cal_, "ann"), 0);
  EXPECT_EQ(dbut_SetCalPropsTZID(h_.get(), cal_, "Europe/Paris"), 0);
  EXPECT_EQ(dbut_SetCalProp(h_.get(), cal_, DBUT_CALPROP_NAME, strdup("Jo's")), 0);
  EXPECT_EQ(dbut_SetReadAccess(h_.get(), cal_, 1), 0);
  EXPECT_EQ(dbut_SetWriteAccess(h_.get(), cal_, 4), 0);
  EXPECT_EQ(dbut_SetDoubleBook(h_.get(), cal_, 0), 0);
  // Expectations go against a fresh read, not cal_, since cal_ would show the new values even if
  // no setter had written them.
  CALDB_CALPROPS* s = Stored();
  EXPECT_EQ(Strings(s->owners), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_STREQ(s->primaryowner, "ann");
  EXPECT_STREQ(s->tzid, "Europe/Paris");
  EXPECT_STREQ(dbut_GetCalProp(s, DBUT_CALPROP_NAME), "Jo's");
  EXPECT_EQ(dbut_GetReadAccess(s), 1);
  EXPECT_EQ(dbut_GetWriteAccess(s), 4);
  EXPECT_EQ(dbut_GetDoubleBook(s), 0);

  // From here the setters change cal_ and leave the database alone. Double booking, for example,
  // becomes 1 in cal_ while the stored record keeps the 0 written above.
  dbut_FastWrite(h_.get(), 1);
  const char* more[] = {"cy", nullptr};
  EXPECT_EQ(dbut_SetOwners(h_.get(), cal_, more, 0), 0);
  EXPECT_EQ(dbut_SetDoubleBook(h_.get(), cal_, 1), 0);
  EXPECT_EQ(dbut_DeletePrimaryOwner(h_.get(), cal_), 0);
  EXPECT_EQ(dbut_GetDoubleBook(cal_), 1) << "changed in memory";
  s = Stored();
  EXPECT_EQ(Strings(s->owners), (std::vector<std::string>{"ann", "bob"})) << "not written";
  EXPECT_STREQ(s->primaryowner, "ann");
  EXPECT_EQ(dbut_GetDoubleBook(s), 0);
  TearDownStored();
}

TEST_F(CalProps, ListEdits) {
  const char* ann[] = {"ann", nullptr};
  const char* twice[] = {"bob", "bob", nullptr};
  const char* none[] = {"zed", nullptr};
  EXPECT_EQ(dbut_SetOwners(h_.get(), cal_, ann, 0), 0);
  // Adding "ann" a second time succeeds and leaves one entry, so a caller can't tell from the
  // result whether the list grew.
  EXPECT_EQ(dbut_SetOwners(h_.get(), cal_, ann, 0), 0);
  EXPECT_EQ(Strings(cal_->owners), (std::vector<std::string>{"ann"})) << "no duplicate added";
  // Replacing takes the new list as given, without the duplicate check that adding makes, so "bob"
  // is stored twice.
  EXPECT_EQ(dbut_SetOwners(h_.get(), cal_, twice, 1), 0);
  EXPECT_EQ(Strings(cal_->owners), (std::vector<std::string>{"bob", "bob"})) << "replaced";
  // A result of 1 means that no name matched. It is distinct from the -1 that the setters return
  // for a null record.
  EXPECT_EQ(dbut_DeleteOwners(h_.get(), cal_, none), 1) << "nothing removed";
  EXPECT_EQ(Strings(Stored()->owners), (std::vector<std::string>{"bob", "bob"}));
  EXPECT_EQ(dbut_DeleteOwners(h_.get(), cal_, twice), 0);
  EXPECT_TRUE(Strings(cal_->owners).empty());
  EXPECT_TRUE(Strings(Stored()->owners).empty());

  EXPECT_EQ(dbut_SetCategory(h_.get(), cal_, ann, 0), 0);
  // With writes deferred, "bob" reaches cal_ but not the database, which still holds "ann" alone.
  // The repeated "bob" is added once, so the duplicate check also sees names added earlier in the
  // same call.
  dbut_FastWrite(h_.get(), 1);
  EXPECT_EQ(dbut_SetCategory(h_.get(), cal_, twice, 0), 0);
  dbut_FastWrite(h_.get(), 0);
  EXPECT_EQ(Strings(cal_->categories), (std::vector<std::string>{"ann", "bob"}));
  // Unlike the owners' delete, this one returns 0 and writes the record although nothing matched.
  // That write carries the deferred "bob" along, which is how the next line can find it stored.
  EXPECT_EQ(dbut_DeleteCategory(h_.get(), cal_, none), 0) << "writes even when none removed";
  EXPECT_EQ(Strings(Stored()->categories), (std::vector<std::string>{"ann", "bob"}));
  TearDownStored();
}

TEST_F(CalProps, OutOfRangeAndMissingValues) {
  // Kept to show that a refused level leaves the whole access word as it was, not just the bits of
  // that level. Level 4 is accepted in the first test, so 5 is the first value past the range.
  uint32_t access = cal_->access;
  EXPECT_EQ(dbut_SetReadAccess(h_.get(), cal_, 5), 1);
  EXPECT_EQ(dbut_SetWriteAccess(h_.get(), cal_, 5), 1);
  EXPECT_EQ(cal_->access, access);
  EXPECT_EQ(dbut_SetPrimaryOwner(h_.get(), cal_, nullptr), -1);
  EXPECT_EQ(cal_->primaryowner, nullptr);
  // Owners are kept as a list, not as one string, and the text getter answers null for them here.
  EXPECT_EQ(dbut_GetCalProp(cal_, DBUT_CALPROP_OWNERS), nullptr);
  EXPECT_STREQ(dbut_GetCalProp(cal_, DBUT_CALPROP_CALID), "jo@example.com");
}

TEST_F(CalProps, SettersRefuseANullRecord) {
  const char* const names[] = {"ann", nullptr};
  struct Row {
    const char* name;
    // One signature for every setter lets the table hold captureless lambdas as plain function
    // pointers. Rows that need no name list ignore the second argument.
    int (*set)(dbut_handle*, const char* const*);
  };
  const Row rows[] = {
      {"text", [](dbut_handle* h, const char* const*) {
         return dbut_SetCalProp(h, nullptr, DBUT_CALPROP_NAME, strdup("x"));
       }},
      {"primary owner", [](dbut_handle* h, const char* const*) {
         return dbut_SetPrimaryOwner(h, nullptr, "ann");
       }},
      {"time zone", [](dbut_handle* h, const char* const*) {
         return dbut_SetCalPropsTZID(h, nullptr, "UTC");
       }},
      {"delete primary owner",
       [](dbut_handle* h, const char* const*) { return dbut_DeletePrimaryOwner(h, nullptr); }},
      {"owners", [](dbut_handle* h, const char* const* n) { return dbut_SetOwners(h, nullptr, n, 1); }},
      {"categories",
       [](dbut_handle* h, const char* const* n) { return dbut_SetCategory(h, nullptr, n, 0); }},
      {"delete owners",
       [](dbut_handle* h, const char* const* n) { return dbut_DeleteOwners(h, nullptr, n); }},
      {"delete categories",
       [](dbut_handle* h, const char* const* n) { return dbut_DeleteCategory(h, nullptr, n); }},
      {"read access",
       [](dbut_handle* h, const char* const*) { return dbut_SetReadAccess(h, nullptr, 1); }},
      {"write access",
       [](dbut_handle* h, const char* const*) { return dbut_SetWriteAccess(h, nullptr, 1); }},
      {"double booking",
       [](dbut_handle* h, const char* const*) { return dbut_SetDoubleBook(h, nullptr, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The values passed are ones the setters otherwise accept, so -1 can be put down to the null
    // record.
    EXPECT_EQ(row.set(h_.get(), names), -1);
  }
}

TEST(CalPropsPrint, EveryPropertyNumber) {
  CALDB_CALPROPS cal;
  // The record is a zeroed local whose strings are literals, so it must not go to
  // caldb_FreeCalProps. Its two lists are released by hand at the end.
  memset(&cal, 0, sizeof cal);
  // One day in seconds, which row 0 expects as Jan 02, 1970. The events stamp below is two days,
  // giving Jan 03 in row 22.
  cal.lastmod = 86400;
  cal.created = 0;
  cal.access = (1u << 28) | (3u << 24) | CALDB_CALPROPS_DISABLED | CALDB_CALPROPS_NOOVERLAP;
  cal.calid = const_cast<char*>("jo");
  // The percent signs show that the text is printed as data: used as a format string, "%s" would
  // read an argument that isn't there.
  cal.description = const_cast<char*>("100% %s");
  array_t* owners = strarray_new();
  strarray_append(owners, "ann");
  strarray_append(owners, "bob");
  cal.owners = owners;
  cal.eventslastmod = 86400 * 2;
  // Bit 0x80 makes the entry a grant, and without it the entry prints as deny. Bits 0x40 and 0x20
  // are the components and calprops scopes, and both together print as <calendar>.
  CALDB_ACE grant = {0x80 | 0x40 | 0x20, const_cast<char*>("@"), const_cast<char*>("rwd")};
  CALDB_ACE deny = {0x20, const_cast<char*>("bob"), const_cast<char*>("s")};
  array_t* acl = array_new();
  array_append(acl, &grant);
  // A null entry is skipped but keeps its position, so the printed indexes go from [0] to [2].
  array_append(acl, nullptr);
  array_append(acl, &deny);
  cal.acl = acl;
  struct Case {
    int number;
    const char* text;
  };
  const Case cases[] = {
      {0, "Jan 02, 1970 00:00:00 GMT"},
      {2, "public"},
      {3, "control"},
      {4, "100% %s"},
      {5, "[root]"},
      {6, "jo"},
      {7, ""},
      {12, "ann,bob"},
      {13, ""},
      {15, "    [0] grant @ (<calendar>read,write,delete)\n"
           "    [2] deny  bob (<cal.calprops>,schedule)\n"},
      {16, "disable=on monitor=off event-only=off no-overlap=on isResource=off"},
      {17, "disabled"},
      {18, "no"},
      {19, "no"},
      {20, "no"},
      {21, ""},
      {22, "Jan 03, 1970 00:00:00 GMT"},
      {23, ""},
      {25, ""},
      {-1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(Printed(&cal, c.number), c.text);
  }
  // A null stream has to be tolerated. There is no output to compare, so returning is the whole
  // check.
  dbut_PrintCalProp(&cal, 4, nullptr);
  array_delete(acl);
  strarray_free_and_destroy(&owners);
}

TEST(CalPropsPrint, StrhowScopesRightsAndCuts) {
  struct Case {
    const char* name;
    uint8_t flags;
    // Letters may come in either case and any order. The text has a fixed order, so "CIEZFSDWR"
    // still starts with read.
    const char* rights;
    size_t size;
    // No comma follows <calendar> or <cal.components>, but <cal.calprops> is set off with one.
    const char* text;
  };
  const Case cases[] = {
      {"both scopes", 0xe0, "rwd", 256, "(<calendar>read,write,delete)"},
      {"no scope, one right", 0x80, "w", 256, "(write)"},
      {"calprops scope counts as an item", 0x20, "s", 256, "(<cal.calprops>,schedule)"},
      {"components scope, read first", 0x40, "R", 256, "(<cal.components>read)"},
      {"every right in order", 0, "CIEZFSDWR", 256,
       "(read,write,delete,schedule,freebusy,self-admin,act-on-behalf-Reply,"
       "act-on-behalf-Invite,act-on-behalf)"},
      {"nothing", 0, "", 256, "()"},
      {"cut at the buffer", 0xe0, "r", 8, "(<calen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CALDB_ACE ace = {c.flags, const_cast<char*>("x"), const_cast<char*>(c.rights)};
    // Larger than the biggest size in the table, so the byte at index size exists and can act as a
    // guard.
    char buffer[300];
    memset(buffer, '#', sizeof buffer);
    // The size counts the terminating null: with 8, seven characters fit and the text ends at
    // "(<calen".
    EXPECT_STREQ(dbut_strhow(&ace, buffer, c.size), c.text);
    EXPECT_EQ(buffer[c.size], '#') << "nothing written past the size";
  }
}

TEST(CalPropsSecondary, WritesGoToTheSecondaryDatabase) {
  Instance inst;
  dbuttest::CreateHome(inst);
  std::string second = inst.dir().file("second");
  mkdir(second.c_str(), 0700);
  Handle h;
  dbut_FastDB(h.get(), 1);
  dbut_CmdOpenDB(h.get(), 0);
  void* db2 = nullptr;
  ASSERT_EQ(caldb_OpenDB(0, 0, second.c_str(), &db2), 0);
  // Set directly on the handle; the two writers below take their target from here, while h keeps
  // the default database open.
  h->pSecondaryDB = db2;

  CALDB_CALPROPS* cal = nullptr;
  ASSERT_EQ(caldb_NewCalProps(nullptr, "new@example.com", &cal), 0);
  EXPECT_EQ(dbut_WriteCalPropsNew(h.get(), cal), 0);
  caldb_FreeCalProps(&cal);

  CALDB_CALPROPS old;
  memset(&old, 0, sizeof old);
  old.calid = const_cast<char*>("old@example.com");
  // One nonzero byte is enough for the record to count as hashed. The call then returns 0 without
  // writing, so the failed read below is what proves the skip.
  old.calidhash[0] = 1;
  EXPECT_EQ(dbut_WriteCalPropsOld(h.get(), &old), 0) << "a record with a hash is not written";
  CALDB_CALPROPS* read = nullptr;
  EXPECT_NE(caldb_ReadCalProps(db2, "old@example.com", &read), 0);
  ASSERT_EQ(caldb_NewCalProps(nullptr, "old@example.com", &cal), 0);
  // Clearing the hash makes this record one that the call does write. On the way it fills in the
  // MD5 of the calendar id, compared below with a hash computed separately.
  memset(cal->calidhash, 0, sizeof cal->calidhash);
  EXPECT_EQ(dbut_WriteCalPropsOld(h.get(), cal), 0);
  uint8_t want[16];
  dbut_MD5Hash("old@example.com", want);
  EXPECT_EQ(memcmp(cal->calidhash, want, 16), 0);
  caldb_FreeCalProps(&cal);

  for (const char* calid : {"new@example.com", "old@example.com"}) {
    SCOPED_TRACE(calid);
    EXPECT_EQ(caldb_ReadCalProps(db2, calid, &read), 0);
    caldb_FreeCalProps(&read);
    // A null database selects the default one, so finding nothing there shows that neither write
    // went to both databases.
    EXPECT_NE(caldb_ReadCalProps(nullptr, calid, &read), 0) << "not in the default";
  }
  dbut_CmdCloseDB(h.get());
  // Detached before h goes out of scope, so the handle is destroyed without a secondary database.
  h->pSecondaryDB = nullptr;
}

}  // namespace
