// The store plug-in as the framework sees it: loaded from a plug-in directory, its
// entry, factory and object identities, and its operations reached through the
// calendar-database layer and the DBFuncs table.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "addoncom.h"
#include "caldb.h"
#include "dbkeys.h"
#include "ledger_fixture.h"
#include "serialize.h"
#include "zrapi.h"
#include "zrapi_plugin.h"

namespace {

// GoogleTest owns the registered environment and sets it up before the first test runs, so the
// pointer stays usable in all the tests and must not be deleted here. The helpers below depend on
// it: the entry is looked up in the library it names, and factories are made through that entry.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

/* f6a96b30-d670-11d2-9e72-00105ae811b7 */
const nsID kStoreCID = {0xf6a96b30, 0xd670, 0x11d2, {0x9e, 0x72, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};
const nsID kOtherCID = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};

// The entry of the copy the framework loaded.
NSGetFactoryProc Entry() {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so a second copy is
  // never loaded by mistake. The handle still counts as a reference and has to be closed. The
  // entry address stays valid after that because the framework's own reference keeps the library
  // mapped.
  void* handle = dlopen(kStore->path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr);
  auto entry = reinterpret_cast<NSGetFactoryProc>(dlsym(handle, "NSGetFactory"));
  dlclose(handle);
  return entry;
}

// The factory comes back with one reference, which the caller must release.
nsIFactory* Factory(const nsID& cls) {
  nsIFactory* factory = nullptr;
  EXPECT_EQ(Entry()(cls, nullptr, &factory), NS_OK);
  return factory;
}

// The result points into the framework's plug-in record, not to a copy of the table.
DBFuncs* Table() {
  zrapi_plugin_functions* rec = nullptr;
  EXPECT_EQ(zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 0, &rec), NS_OK);
  return rec ? &rec->table.db : nullptr;
}

TEST(Plugin, LoadedAsTheDatabasePlugin) {
  EXPECT_EQ(zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE), 1);
  ASSERT_NE(Table(), nullptr);
  // The module exports its entry and nothing the store uses inside.
  void* handle = dlopen(kStore->path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  // A fatal check is needed here, since dlsym may take a null handle for the default search scope
  // and the lookups below would then answer for the wrong libraries.
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(dlsym(handle, "NSGetFactory"), nullptr);
  // A lookup through the handle covers the library and its dependencies, so a null result means
  // that none of them exports the name.
  for (const char* hidden : {"caldb_pvt_OpenDB", "gpCalDB", "EventKeyCompare", "asDBFiles"})
    EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
  dlclose(handle);
}

TEST(Plugin, EntryAndFactory) {
  NSGetFactoryProc entry = Entry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(kPluginIID, nullptr, nullptr), NS_ERROR_NULL_POINTER);

  nsIFactory* f = Factory(kPluginIID);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->AddRef(), 2u) << "the entry counted one reference";
  EXPECT_EQ(f->Release(), 1u);
  void* out = nullptr;
  // A successful query adds a reference: the count goes from 1 to 2 here and to 3 with the
  // nsISupports query, so the Release that follows returns 2.
  EXPECT_EQ(f->QueryInterface(kIFactoryIID, &out), NS_OK);
  EXPECT_EQ(out, static_cast<void*>(f));
  EXPECT_EQ(f->QueryInterface(kISupportsIID, &out), NS_OK);
  EXPECT_EQ(f->Release(), 2u);
  // Start from a non-null value, so that finding null afterwards proves the failed query wrote to
  // it.
  out = f;
  EXPECT_EQ(f->QueryInterface(kPluginIID, &out), NS_ERROR_NO_INTERFACE);
  EXPECT_EQ(out, nullptr) << "the factory clears the out-pointer first";
  EXPECT_EQ(f->QueryInterface(kIFactoryIID, nullptr), NS_ERROR_NULL_POINTER);
  // Neither the lock nor the failed calls around it touch the reference count. It is still 2, and
  // the last two releases return 1 and 0.
  EXPECT_EQ(f->LockFactory(1), NS_OK);
  EXPECT_EQ(f->CreateInstance(nullptr, kPluginIID, nullptr), NS_ERROR_NULL_POINTER);
  EXPECT_EQ(f->Release(), 1u);
  EXPECT_EQ(f->Release(), 0u);
}

// The entry hands out a factory even for a class it does not know; the refusal comes only from
// CreateInstance, with the same error whichever interface is asked for.
TEST(Plugin, FactoryOfAnUnknownClassMakesNothing) {
  nsIFactory* f = Factory(kOtherCID);
  ASSERT_NE(f, nullptr);
  for (const nsID* iid : {&kPluginIID, &kICalendarDatabaseIID, &kISupportsIID}) {
    void* out = f;
    EXPECT_EQ(f->CreateInstance(nullptr, *iid, &out), NS_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(f->Release(), 0u);
}

// Three class ids lead to the store object: its own and the two interface ids. With a known class,
// an unsupported interface gives NS_ERROR_NO_INTERFACE, unlike the out-of-memory result for an
// unknown class.
TEST(Plugin, FactoriesOfTheStoreClasses) {
  struct Case {
    const nsID* cls;
    const nsID* iid;
    nsresult result;
  } cases[] = {
      {&kStoreCID, &kICalendarDatabaseIID, NS_OK}, {&kStoreCID, &kPluginIID, NS_OK},
      {&kICalendarDatabaseIID, &kISupportsIID, NS_OK}, {&kPluginIID, &kPluginIID, NS_OK},
      {&kPluginIID, &kIFactoryIID, NS_ERROR_NO_INTERFACE},
      {&kStoreCID, &kIAuthenticationIID, NS_ERROR_NO_INTERFACE},
  };
  for (const Case& c : cases) {
    nsIFactory* f = Factory(*c.cls);
    ASSERT_NE(f, nullptr);
    void* out = f;
    EXPECT_EQ(f->CreateInstance(nullptr, *c.iid, &out), c.result);
    if (c.result == NS_OK) {
      ASSERT_NE(out, nullptr);
      // The object is released through nsISupports whichever interface was asked for. A result of
      // 0 shows that creation left a single reference, and it also destroys the object.
      EXPECT_EQ(static_cast<nsISupports*>(out)->Release(), 0u) << "one reference";
    } else {
      EXPECT_EQ(out, nullptr);
    }
    f->Release();
  }
}

TEST(Plugin, TwoViewsOfOneObject) {
  nsIFactory* f = Factory(kPluginIID);
  void* out = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, kPluginIID, &out), NS_OK);
  // The object does not need its factory any more, so the factory can go first.
  f->Release();
  auto* plugin = static_cast<zrIPlugin*>(out);

  // Unknown ids fail and leave the out-pointer as it was.
  void* sentinel = &out;
  void* probe = sentinel;
  EXPECT_EQ(plugin->QueryInterface(kIFactoryIID, &probe), NS_ERROR_NO_INTERFACE);
  EXPECT_EQ(probe, sentinel);
  EXPECT_EQ(plugin->QueryInterface(kPluginIID, nullptr), NS_ERROR_NULL_POINTER);

  void* db_out = nullptr;
  ASSERT_EQ(plugin->QueryInterface(kICalendarDatabaseIID, &db_out), NS_OK);  // count 2
  auto* db = static_cast<zrICalendarDatabase*>(db_out);
  void* back = nullptr;
  ASSERT_EQ(db->QueryInterface(kPluginIID, &back), NS_OK);  // count 3
  EXPECT_EQ(back, static_cast<void*>(plugin)) << "the same object's other view";
  void* supports = nullptr;
  // By the COM identity rule, nsISupports must be the same pointer from whichever view it is
  // asked, so that callers can compare two pointers for being one object.
  ASSERT_EQ(plugin->QueryInterface(kISupportsIID, &supports), NS_OK);  // count 4
  EXPECT_EQ(supports, db_out) << "nsISupports is the calendar-database view";

  // Both views share one count. From 4 it rises to 5, then the five releases, made alternately
  // through the two pointers, bring it down to 0. Both pointers are invalid after the last one.
  EXPECT_EQ(db->AddRef(), 5u);
  EXPECT_EQ(plugin->Release(), 4u);
  EXPECT_EQ(db->Release(), 3u);
  EXPECT_EQ(plugin->Release(), 2u);
  EXPECT_EQ(db->Release(), 1u);
  EXPECT_EQ(db->Release(), 0u) << "destroyed through either view";
}

TEST(Plugin, IdentityMethods) {
  nsIFactory* f = Factory(kStoreCID);
  void* out = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, kPluginIID, &out), NS_OK);
  f->Release();
  auto* plugin = static_cast<zrIPlugin*>(out);
  EXPECT_EQ(plugin->Init(nullptr), NS_OK);
  nsString text;
  EXPECT_EQ(plugin->GetDescription(text), NS_OK);
  EXPECT_STREQ(text.get(), "Berkeley DB Implementation");
  EXPECT_EQ(plugin->GetVendorName(text), NS_OK);
  EXPECT_FALSE(text.IsEmpty());
  // Both start values differ from the expected 1 and 0, so a number left unwritten would show.
  unsigned major = 0, minor = 9;
  EXPECT_EQ(plugin->GetVersion(major, minor), NS_OK);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(plugin->Release(), 0u);
}

// ---- Operations through the calendar-database layer ----------------------------------

class Operations : public ::testing::Test {
 protected:
  // Runs before inst_ is destroyed and checks that the test left no default database open, which
  // would otherwise carry over into the next test.
  void TearDown() override { EXPECT_EQ(caldb_GetCalDB(), nullptr); }
  ledgertest::Instance inst_;
};

TEST_F(Operations, OpenVersionsAndClose) {
  EXPECT_EQ(caldb_GetCalDB(), nullptr) << "no environment open";
  void* db = nullptr;
  ASSERT_EQ(caldb_OpenDB(0, 0, inst_.home().c_str(), &db), 0);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(caldb_GetCalDB(), db);
  char buffer[64];
  EXPECT_EQ(caldb_GetDBVersion(nullptr, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "3.0.0 [BerkeleyDB]");
  EXPECT_EQ(caldb_GetDBPluginVersion(db, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "1.2.0");
  EXPECT_EQ(caldb_ReloadPrefs(nullptr), 0);
  EXPECT_EQ(caldb_CloseDB(db), 0);
  EXPECT_EQ(caldb_CloseDB(nullptr), 1) << "nothing left open";
  // Deleting comes after the close. The first call removes the event file, and a repeat on the
  // same home answers 2 instead of 0.
  EXPECT_EQ(caldb_DeleteDB(inst_.home().c_str()), 0);
  EXPECT_FALSE(ovktest::FileExists(inst_.file("ovk50events.db")));
  EXPECT_EQ(caldb_DeleteDB(inst_.home().c_str()), 2);
}

TEST_F(Operations, DefaultRecordAndTheOpenErrors) {
  // With no out-parameter the handle is reachable only as the default, which is why the close
  // below passes null.
  ASSERT_EQ(caldb_OpenDB(0, 0, nullptr, nullptr), 0) << "the configured home, as default";
  ASSERT_NE(caldb_GetCalDB(), nullptr);
  EXPECT_TRUE(ovktest::FileExists(inst_.file("ovk50gse.db")));
  EXPECT_EQ(caldb_CloseDB(nullptr), 0);

  // The file is written while the store is closed, so the next open meets it. That open fails with
  // 10012 and leaves no default behind, as TearDown requires.
  ovktest::WriteFile(inst_.file("ovk50caldb.conf"), "caldb.version= \"1.2.0\"\n");
  void* db = nullptr;
  EXPECT_EQ(caldb_OpenDB(0, 0, inst_.home().c_str(), &db), 10012);
  EXPECT_EQ(db, nullptr);
}

TEST_F(Operations, EventHash) {
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  cal.calid = const_cast<char*>("jo@example.com");
  CALDB_VEVENT event;
  memset(&event, 0, sizeof event);
  event.comp.uid = const_cast<char*>("a");
  event.comp.rid = 77;
  CALDB_COMP_HASH hash;
  // Filled with 0xff so that a field the hash skipped would show; an unwritten rid would read as
  // -1, not 77.
  memset(&hash, 0xff, sizeof hash);
  caldb_EventHash(&cal, &event, &hash);
  EXPECT_EQ(ledgertest::Bytes(hash.calidhash, 16), ledgertest::Hex("eb9e0867a6ecd7e9c79c332596e631bc"));
  EXPECT_EQ(ledgertest::Bytes(hash.uidhash, 16), ledgertest::Hex("0cc175b9c0f1b6a831c399e269772661"));
  EXPECT_EQ(hash.rid, 77);
}

TEST_F(Operations, DeserializeComponentReadsAStoredRecord) {
  CALDB_VEVENT* event = caldb_NewEvent();
  ASSERT_NE(event, nullptr);
  // Heap copies, unlike the literals in EventHash, because this event is handed to
  // caldb_FreeEvent.
  event->comp.uid = strdup("uid-1");
  event->comp.summary = strdup("Review");
  event->comp.start = 1000;
  event->end = 2000;
  uint32_t size = 64, length = 0;
  // The block must come from malloc: its address is passed, so the serializer can replace it with
  // a larger one. Only the block pointer as it stands after the call may be used and freed.
  char* block = static_cast<char*>(malloc(size));
  ASSERT_EQ(caldb_pvt_SerializeComponent(&event->comp, &block, size, &length, 0), 0);
  // The event is freed before anything is read back, so the record cannot depend on the event's
  // memory.
  caldb_FreeEvent(&event);

  // The whole record reads back, while one byte less, or only 15 bytes, must give 10003 rather
  // than a partial success.
  struct Case {
    uint32_t length;
    int result;
  } cases[] = {{length, 0}, {length - 1, 10003}, {15, 10003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Made as an event, which is what allows the cast to CALDB_VEVENT below. A new component is
    // used for each case and freed after a failed read too.
    CALDB_COMPONENT* read = caldb_NewComponent(CALDB_COMP_EVENT);
    const char* next = nullptr;
    EXPECT_EQ(caldb_DeserializeComponent(nullptr, read, block, c.length, &next), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(read->uid, "uid-1");
      EXPECT_STREQ(read->summary, "Review");
      EXPECT_EQ(reinterpret_cast<CALDB_VEVENT*>(read)->end, 2000);
      // The reader reports the position just past the bytes it used, here the end of the record.
      EXPECT_EQ(next, block + length);
    }
    caldb_FreeComponent(&read);
  }
  free(block);
}

// Every slot of the table answers: the rows that do nothing with 0, the operations
// that are not available yet with -1 and their out-parameters untouched.
TEST_F(Operations, TableSlots) {
  DBFuncs* t = Table();
  ASSERT_NE(t, nullptr);
  // The table can be walked as an array because its slots are all pointer-sized.
  auto** slots = reinterpret_cast<void**>(t);
  for (size_t i = 0; i < sizeof(DBFuncs) / sizeof(void*); i++) EXPECT_NE(slots[i], nullptr) << i;
  // 67 slots are 1 interface pointer plus 66 operations. Adding or removing a slot changes the
  // layout shared with the framework, and this number with it.
  EXPECT_EQ(sizeof(DBFuncs) / sizeof(void*), 67u) << "the interface and 66 operations";

  CALDB_VEVENT* event = caldb_NewEvent();
  CALDB_VTODO* todo = caldb_NewToDo();
  ASSERT_NE(event, nullptr);
  ASSERT_NE(todo, nullptr);
  EXPECT_EQ(t->newevent(t, event), 0);
  EXPECT_EQ(t->newtodo(t, todo), 0);
  EXPECT_EQ(t->newalarm(t, nullptr), 0);
  EXPECT_EQ(t->newattendee(t, nullptr), 0);
  EXPECT_EQ(t->neworganizer(t, nullptr), 0);
  EXPECT_EQ(t->freeeventlist(t, nullptr), 0);
  EXPECT_EQ(t->freecomponentlist(t, nullptr), 0);
  EXPECT_EQ(t->freetodolist(t, nullptr), 0);
  EXPECT_EQ(t->freeattendee(t, nullptr), 0);
  EXPECT_EQ(t->freeorganizer(t, nullptr), 0);
  unsigned char a[16] = {0}, b[16] = {0};
  EXPECT_EQ(t->generateguid(t, reinterpret_cast<CALDB_GUID*>(a)), 0);
  EXPECT_EQ(t->generateguid(t, reinterpret_cast<CALDB_GUID*>(b)), 0);
  // Both buffers began as zeros, so they would compare equal if neither call had written anything.
  EXPECT_NE(memcmp(a, b, 16), 0);

  // Without an open database: nothing found, nothing written.
  CALDB_VEVENT* read = event;
  EXPECT_EQ(t->readevent(t, nullptr, nullptr, "uid", 0, 0, &read), 10000);
  EXPECT_EQ(read, nullptr);
  CALDB_CALPROPS* props = nullptr;
  EXPECT_EQ(t->readcalprops(t, nullptr, "jo@example.com", &props), -30990);
  EXPECT_EQ(props, nullptr);
  EXPECT_EQ(t->writeevent(t, nullptr, nullptr, event, 0), 1);
  EXPECT_EQ(t->writetodo(t, nullptr, nullptr, todo, 0), 1);
  EXPECT_EQ(t->getstats(t, nullptr, nullptr, 0), 0);
  EXPECT_EQ(t->querycomponents(t, nullptr, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(t->getserializeddata(t, "jo@example.com", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(t->rename(t, nullptr, nullptr, nullptr), 1) << "no database to rename from";
  // These take the address of the pointer and set it to null, so they come last, after the slots
  // that use the two components.
  caldb_FreeEvent(&event);
  caldb_FreeToDo(&todo);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(todo, nullptr);
}

}  // namespace
