// Calendar records with a (fake) database plug-in: creation through the plug-in,
// release of every owned field (clean under AddressSanitizer), list release by
// code, copies, validity and range tests, state names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "array.h"
#include "caldb.h"
#include "caldb_records.h"
#include "caldb_testutil.h"
#include "strarray.h"

namespace {

using caldbtest::Journal;
using caldbtest::LogCapture;

// Loads one fake store for the whole process. The tests share its journal through the static
// pointer, so the fixture has to clear recorded calls and results before each test.
class OneStore : public ::testing::Environment {
 public:
  void SetUp() override {
    caldbtest::LogPath();
    dir_ = std::make_unique<caldbtest::StoreDir>();
    // The plug-in file is added before zrapi_init and zrapi_load_plugins, which look for it in
    // this directory. The journal is then opened on the same path, so it shows the state of the
    // store that was loaded.
    std::string path = dir_->Add("zrfakestore.so");
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    store = std::make_unique<Journal>(path);
  }
  void TearDown() override {
    // The journal is dropped while the plug-in is still loaded, and the directory is removed after
    // the plug-in manager has shut down.
    store.reset();
    zrapi_uninit();
    dir_.reset();
  }
  static std::unique_ptr<Journal> store;

 private:
  std::unique_ptr<caldbtest::StoreDir> dir_;
};
std::unique_ptr<Journal> OneStore::store;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OneStore);

// Gives each test a store with no recorded calls and with all results at 0, which means success. A
// result changed by one test therefore does not reach the next.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, Store());
    Store()->calls.clear();
    for (int& r : Store()->results) r = 0;
  }
  void TearDown() override {
    // Test mode goes off first, so a test that stopped halfway does not leave the plug-in hidden
    // for the next one.
    caldb_DisablePluginTest();
    // live_private has to be back at 0 after each test. A test that creates a record and forgets
    // to free it fails here, even if its own checks passed.
    EXPECT_EQ(0, Store()->live_private) << "a component's store-private block was not released";
  }
  static fakestore::State* Store() { return OneStore::store->get(); }
  static int Calls(const char* name) { return Store()->Count(name); }
};

// Builds a new list that the caller hands to a record field. The record's release function then
// frees it together with the other owned fields.
array_t* Strings(std::initializer_list<const char*> texts) {
  array_t* a = strarray_new();
  for (const char* t : texts) strarray_append(a, t);
  return a;
}

// An attendee and an alarm that own something of every kind.
CALDB_ATTENDEE* FullAttendee(const char* address) {
  // The strings are heap copies because the record owns them and its release function frees them;
  // a literal here would break that. role and delegatedto stay unset on purpose for the copy test,
  // which expects them to be NULL in the copy.
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  if (!a) return nullptr;
  a->caladdress = strdup(address);
  a->calid = strdup("bob");
  a->cn = strdup("Bob");
  a->partstat_text = strdup("X-BUSY");
  a->str4 = strdup("s4");
  a->members = Strings({"group1", "group2"});
  a->delegatedfrom = Strings({"carol"});
  a->partstat = CALDB_PARTSTAT_OTHER;
  a->sequence = 4;
  a->flags = CALDB_ATTENDEE_RSVP;
  return a;
}

// Trigger is 100, and the interval is left as created. The string and list fields are filled so
// that a release that misses one shows up as a leak under AddressSanitizer.
CALDB_VALARM* FullAlarm() {
  CALDB_VALARM* a = caldb_NewAlarm();
  if (!a) return nullptr;
  a->trigger = 100;
  a->alarmid = strdup("alarm-1");
  a->description = strdup("wake up");
  a->recipients = Strings({"bob@example.com"});
  a->list2 = Strings({"x"});
  a->str3 = strdup("s3");
  return a;
}

// Fills the head of a component the way the parser would.
void FillHead(CALDB_COMPONENT* c, int alarms) {
  // Shared by events and to-dos, since both embed the same head. Each call adds one organizer and
  // two attendees, which the release tests count: freeing one full event gives 1 FreeEvent, 1
  // FreeOrganizer and 2 FreeAttendee calls.
  c->summary = strdup("meeting");
  c->uid = strdup("uid-1");
  c->compclass = strdup("PUBLIC");
  c->calid = strdup("alice");
  c->wire_str2 = strdup("wire");
  c->store_str5 = strdup("store");
  c->rruntil = strdup("20270101T000000Z");
  c->organizer = caldb_NewOrganizer();
  c->organizer->caladdress = strdup("mailto:alice@example.com");
  c->organizer->str2 = strdup("o2");
  c->attendees = array_new();
  array_append(c->attendees, FullAttendee("mailto:bob@example.com"));
  array_append(c->attendees, FullAttendee("mailto:carol@example.com"));
  c->alarms = array_new();
  // The alarm count is a parameter so that events carry two and to-dos one. Alarms add no plug-in
  // call on release, so the count does not change the expected call totals.
  for (int i = 0; i < alarms; ++i) array_append(c->alarms, FullAlarm());
  c->rrules = Strings({"FREQ=DAILY"});
  c->xprops = Strings({"X-A:1", "X-B:2"});
  c->store_list2 = Strings({"l2"});
}

CALDB_VEVENT* FullEvent() {
  CALDB_VEVENT* e = caldb_NewEvent();
  if (!e) return nullptr;
  FillHead(&e->comp, 2);
  e->endtzid = strdup("Europe/Paris");
  return e;
}

CALDB_VTODO* FullToDo() {
  CALDB_VTODO* t = caldb_NewToDo();
  if (!t) return nullptr;
  FillHead(&t->comp, 1);
  t->duetzid = strdup("UTC");
  return t;
}

CALDB_ACE* Ace(const char* who, const char* rights) {
  CALDB_ACE* a = caldb_NewACE();
  // The two bits add up to 0xC0, the value that the calendar copy test expects to find in the
  // copied entry.
  a->flags = 0x80 | 0x40;
  a->who = strdup(who);
  a->rights = strdup(rights);
  return a;
}

CALDB_CALPROPS* FullCalProps(const char* calid) {
  CALDB_CALPROPS* c = nullptr;
  // The record comes from caldb_NewCalProps, which returns 0 on success and has the store create
  // it. The fields below are filled on top of what the store set, and storeflags is deliberately
  // not touched so that a test can see the store's own value.
  if (caldb_NewCalProps(nullptr, calid, &c) != 0) return nullptr;
  c->name = strdup("Work");
  c->primaryowner = strdup("alice");
  c->mem_str2 = strdup("memory");
  c->owners = Strings({"alice", "bob"});
  c->list1 = Strings({"l1"});
  c->acl = array_new();
  // Two entries in a fixed order: the copy test looks at index 1 and expects "bob" with "rw".
  array_append(c->acl, Ace("@", "r"));
  array_append(c->acl, Ace("bob", "rw"));
  // A named flag is combined with further high bits, so a copy that kept just the named flag would
  // differ from the source.
  c->access = CALDB_CALPROPS_NOOVERLAP | 0x12000000u;
  c->word4 = 44;
  // A nonzero pattern, so that a copy that left the hash zeroed would fail the memcmp of its 16
  // bytes.
  memset(c->calidhash, 0x5c, sizeof c->calidhash);
  return c;
}

// Pins the 16-bit flag word bit by bit, one field at a time. Priority takes the top four bits (15
// << 12 = 0xF000), startdate is bit 11 (0x0800) and status is the six bits from 5 to 10 (63 << 5 =
// 0x07E0). Bit-field placement is up to the compiler, so reordering the fields or changing the ABI
// would show here.
TEST_F(RecordsTest, LayoutOfFlagsAndHeads) {
  static_assert(sizeof(CALDB_VEVENT_FLAGS) == 2);
  CALDB_VEVENT_FLAGS f{};
  uint16_t raw;
  f.priority = 15;
  // memcpy reads the stored bits without breaking the aliasing rules, which a pointer cast to
  // uint16_t would do.
  memcpy(&raw, &f, 2);
  EXPECT_EQ(0xF000, raw);
  f = {};
  f.startdate = 1;
  memcpy(&raw, &f, 2);
  EXPECT_EQ(0x0800, raw);
  f = {};
  f.status = 63;
  memcpy(&raw, &f, 2);
  EXPECT_EQ(0x07E0, raw);
  f = {};
  f.tombstone = 1;
  f.link = 1;
  f.master = 1;
  memcpy(&raw, &f, 2);
  // 0x13 is bits 0, 1 and 4. The three flags are set together, so this checks the set of bits they
  // use and not which flag has which bit.
  EXPECT_EQ(0x0013, raw);
  EXPECT_EQ(uint64_t{1} << 63, CALDB_MOD_DTSTART);
  EXPECT_EQ(uint64_t{1} << 19, CALDB_MOD_INTERNALEXDATELIST);
  // The method goes into the upper 16 bits and the state into the lower 16: REQUEST is 2 and
  // NEEDSACTION is 8, which gives 2 << 16 | 8 = 0x00020008.
  EXPECT_EQ(0x00020008u, CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION));
}

// Each row creates a record, checks the defaults of the new record and frees it again. A NULL slot
// marks a kind that the layer creates without asking the store.
TEST_F(RecordsTest, CreationGoesThroughThePlugin) {
  struct Row {
    const char* name;
    const char* slot;  // the plug-in method called, or NULL
    std::function<bool()> create_check_free;
  };
  // The defaults differ by kind: a new event has type 0 and status 0, while a new to-do has type
  // 1, status 3 and percent -1. Both begin with state 1, which the validity test needs to be
  // nonzero.
  const Row rows[] = {
      {"caldb_NewEvent", "NewEvent",
       [] {
         CALDB_VEVENT* e = caldb_NewEvent();
         bool ok = e && e->comp.type == 0 && e->comp.flags.status == 0 && e->comp.state == 1 &&
                   e->comp.storepriv && !e->comp.uid && e->end == 0;
         caldb_FreeEvent(&e);
         return ok;
       }},
      {"caldb_NewToDo", "NewToDo",
       [] {
         CALDB_VTODO* t = caldb_NewToDo();
         bool ok = t && t->comp.type == 1 && t->comp.flags.status == 3 && t->comp.state == 1 &&
                   t->percent == -1 && t->comp.storepriv;
         caldb_FreeToDo(&t);
         return ok;
       }},
      {"caldb_NewAlarm", "NewAlarm",
       [] {
         CALDB_VALARM* a = caldb_NewAlarm();
         bool ok = a && a->trigger == 0 && !a->alarmid;
         caldb_FreeAlarm(&a);
         return ok;
       }},
      {"caldb_NewOrganizer", "NewOrganizer",
       [] {
         CALDB_ORGANIZER* o = caldb_NewOrganizer();
         bool ok = o && !o->caladdress;
         caldb_FreeOrganizer(&o);
         return ok;
       }},
      {"caldb_NewAttendee", "NewAttendee",
       [] {
         CALDB_ATTENDEE* a = caldb_NewAttendee();  // the store writes 7 before the layer's 1
         bool ok = a && a->partstat == CALDB_PARTSTAT_NEEDSACTION;
         caldb_FreeAttendee(&a);
         return ok;
       }},
      {"caldb_NewACE", nullptr,
       [] {
         CALDB_ACE* a = caldb_NewACE();
         bool ok = a && a->flags == 0 && !a->who;
         caldb_FreeACE(&a);
         return ok;
       }},
      {"caldb_NewGseEntry", nullptr,
       [] {
         CALDB_GSE_ENTRY* g = caldb_NewGseEntry();
         bool ok = g && !g->component;
         caldb_FreeGseEntry(&g);
         return ok;
       }},
      {"caldb_NewDeleteLogEntry", nullptr,
       [] {
         CALDB_DELETELOG_ENTRY* d = caldb_NewDeleteLogEntry();
         bool ok = d && !d->ext;
         caldb_FreeDeleteLogEntry(&d);
         return ok;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Store()->calls.clear();
    EXPECT_TRUE(row.create_check_free());
    if (row.slot) {
      EXPECT_EQ(1, Calls(row.slot));
    }
    // Adds up the five creation slots and takes off the one expected call, so a record that also
    // triggered another kind's slot would leave a remainder. For caldb_NewACE, with no slot, the
    // sum itself must be 0.
    EXPECT_EQ(0, Calls("NewEvent") + Calls("NewToDo") + Calls("NewAlarm") + Calls("NewOrganizer") +
                     Calls("NewAttendee") - (row.slot ? 1 : 0));
  }
}

// Covers the range with one value beyond each known end. Types 0 and 10 give an event, 1 and 11 a
// to-do, and the rest give NULL, including 9, which caldb_FreeComponent does accept as an event.
TEST_F(RecordsTest, NewComponentByType) {
  for (int type = -1; type <= 13; ++type) {
    SCOPED_TRACE(type);
    CALDB_COMPONENT* c = caldb_NewComponent(type);
    bool event = type == 0 || type == 10;
    bool todo = type == 1 || type == 11;
    if (!event && !todo) {
      EXPECT_EQ(nullptr, c);
      continue;
    }
    ASSERT_NE(nullptr, c);
    // The type asked for is not stored as given: asking for 10 yields a record of type 0, and
    // asking for 11 yields type 1.
    EXPECT_EQ(event ? 0 : 1, c->type);  // a new record of its kind
    EXPECT_EQ(0, caldb_FreeComponent(&c));
    EXPECT_EQ(nullptr, c);
  }
}

// Makes the store refuse one kind at a time by putting 10001 into its result. The create function
// must then return NULL and log the code, and the live_private check in TearDown shows that the
// half-made record left no store block behind.
TEST_F(RecordsTest, PluginRefusalFreesTheRecordAndLogs) {
  struct Row {
    int method;
    const char* text;
    std::function<void*()> create;
  };
  // The first column is the index into the store's results. Attendee is 53 and organizer is 54, so
  // the rows are not in numeric order.
  const Row rows[] = {
      {50, "caldb_NewEvent: db-specific initialization returned error 10001\n", [] { return (void*)caldb_NewEvent(); }},
      {51, "caldb_NewToDo: db-specific initialization returned error 10001\n", [] { return (void*)caldb_NewToDo(); }},
      {52, "caldb_NewAlarm: db-specific initialization returned error 10001\n", [] { return (void*)caldb_NewAlarm(); }},
      {54, "caldb_NewOrganizer: db-specific initialization returned error 10001\n", [] { return (void*)caldb_NewOrganizer(); }},
      {53, "caldb_NewAttendee: db-specific initialization returned error 10001\n", [] { return (void*)caldb_NewAttendee(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Store()->results[row.method] = 10001;
    // The capture is created before the call, since the text to find is logged during it.
    LogCapture log;
    EXPECT_EQ(nullptr, row.create());
    EXPECT_NE(std::string::npos, log.Text().find(std::string("Error: caldb: ") + row.text))
        << log.Text();
    Store()->results[row.method] = 0;
  }
}

TEST_F(RecordsTest, FreeEventReleasesEverythingOnce) {
  CALDB_VEVENT* none = nullptr;
  // Both a NULL address and the address of a NULL pointer count as success, and neither reaches
  // the store.
  EXPECT_EQ(0, caldb_FreeEvent(&none));
  EXPECT_EQ(0, caldb_FreeEvent(nullptr));
  EXPECT_TRUE(Store()->calls.empty());

  CALDB_VEVENT* e = FullEvent();
  ASSERT_NE(nullptr, e);
  // Drops the creation calls made by FullEvent, so that the counts below cover the release alone.
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeEvent(&e));
  EXPECT_EQ(nullptr, e);
  EXPECT_EQ(1, Calls("FreeEvent"));
  EXPECT_EQ(1, Calls("FreeOrganizer"));
  EXPECT_EQ(2, Calls("FreeAttendee"));
  EXPECT_EQ(0, Calls("FreeComponentList"));  // alarms and attendees call no list slot
  // One event, one organizer and two attendees make four calls. The total also rules out a second
  // release of any of them.
  EXPECT_EQ(4u, Store()->calls.size());
}

TEST_F(RecordsTest, FreeToDoAndComponentKinds) {
  CALDB_VTODO* t = FullToDo();
  ASSERT_NE(nullptr, t);
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeToDo(&t));
  EXPECT_EQ(nullptr, t);
  EXPECT_EQ(1, Calls("FreeToDo"));
  EXPECT_EQ(0, Calls("FreeEvent"));

  struct Row {
    int type;
    bool event;
    const char* slot;
  };
  for (const Row& row : {Row{0, true, "FreeEvent"}, Row{9, true, "FreeEvent"},
                         Row{10, true, "FreeEvent"}, Row{1, false, "FreeToDo"},
                         Row{11, false, "FreeToDo"}}) {
    SCOPED_TRACE(row.type);
    Store()->calls.clear();
    // The head is embedded in the larger record, so the layer gets back from the head pointer to
    // the whole event or to-do. The type field decides which it takes it for.
    CALDB_COMPONENT* c = row.event ? &FullEvent()->comp : &FullToDo()->comp;
    // Overwrites the type after creation, because new records carry just 0 or 1. The kind must
    // still match the record: 9 and 10 are set on events, and 11 on a to-do.
    c->type = row.type;
    EXPECT_EQ(0, caldb_FreeComponent(&c));
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(1, Calls(row.slot));
  }

  // A kind the layer does not know is left to its owner.
  CALDB_VTODO* j = caldb_NewToDo();
  // The record is really a to-do, relabelled so that caldb_FreeComponent meets a type it does not
  // handle. It still returns 0, so a caller can tell that nothing was freed only by its pointer
  // not being NULL.
  j->comp.type = CALDB_COMP_JOURNAL;
  CALDB_COMPONENT* c = &j->comp;
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeComponent(&c));
  EXPECT_EQ(&j->comp, c);
  EXPECT_TRUE(Store()->calls.empty());
  // The record is still whole and owned by this test. It gets its own type back and is freed as a
  // to-do, or TearDown would find its store block.
  j->comp.type = CALDB_COMP_TODO;
  EXPECT_EQ(0, caldb_FreeToDo(&j));
}

// The code tells caldb_FreeList what the elements are, and with a wrong code it would treat them
// as another type. The list itself is released for all the codes in the table; whether the
// elements go too depends on the code.
TEST_F(RecordsTest, FreeListByCode) {
  struct Row {
    int code;
    std::function<void*()> make;           // one element
    const char* list_slot;                 // called once, or NULL
    const char* element_slot;              // called per element, or NULL
    bool released;                         // elements released
    std::function<void(void*)> free_kept;  // frees an element left alone
  };
  auto event = [] { return (void*)FullEvent(); };
  auto free_event = [](void* p) {
    auto* e = static_cast<CALDB_VEVENT*>(p);
    caldb_FreeEvent(&e);
  };
  // Codes 2, 5, 6, 10 and 11 release the array and leave the elements alone. Code 10 is easy to
  // get wrong: caldb_FreeComponent treats type 10 as an event and frees it, but a list released
  // with code 10 does not free its events.
  const Row rows[] = {
      {0, event, "FreeComponentList", "FreeEvent", true, nullptr},
      {9, event, "FreeComponentList", "FreeEvent", true, nullptr},
      {1, [] { return (void*)FullToDo(); }, "FreeComponentList", "FreeToDo", true, nullptr},
      {3, [] { return (void*)FullAlarm(); }, nullptr, nullptr, true, nullptr},
      {4, [] { return (void*)FullAlarm(); }, nullptr, nullptr, true, nullptr},
      {7,
       [] {
         CALDB_GSE_ENTRY* g = caldb_NewGseEntry();
         g->calid = strdup("alice");
         // rcount is 2 to match the two elements allocated for both words and rids.
         g->rcount = 2;
         g->words = static_cast<uint32_t*>(calloc(2, sizeof(uint32_t)));
         g->rids = static_cast<int32_t*>(calloc(2, sizeof(int32_t)));
         g->ext = static_cast<CALDB_GSE_EXTDATA*>(calloc(1, sizeof(CALDB_GSE_EXTDATA)));
         g->ext->str2 = strdup("ext");
         // The entry owns the event it points to, so releasing the entry must also reach
         // FreeEvent, once for each of the two entries in the list.
         g->component = &FullEvent()->comp;
         return (void*)g;
       },
       nullptr, "FreeEvent", true, nullptr},
      {8, [] { return (void*)&FullToDo()->comp; }, "FreeComponentList", "FreeToDo", true, nullptr},
      {12,
       [] {
         CALDB_DELETELOG_ENTRY* d = caldb_NewDeleteLogEntry();
         d->uid = strdup("uid-9");
         d->exrules = Strings({"FREQ=WEEKLY"});
         d->ext = static_cast<CALDB_DELETELOG_EXTDATA*>(calloc(1, sizeof(CALDB_DELETELOG_EXTDATA)));
         d->ext->str1 = strdup("ext");
         // As with the entries of code 7, the owned component is released through its own type,
         // here a to-do and so FreeToDo.
         d->component = &FullToDo()->comp;
         return (void*)d;
       },
       nullptr, "FreeToDo", true, nullptr},
      {100, [] { return (void*)FullAttendee("mailto:dan@example.com"); }, nullptr, "FreeAttendee", true, nullptr},
      {101, [] { return (void*)FullCalProps("alice"); }, "FreeCalPropsList", "FreeCalProps", true, nullptr},
      {102, [] { return (void*)Ace("@@o", "rwd"); }, nullptr, nullptr, true, nullptr},
      {2, event, nullptr, nullptr, false, free_event},
      {5, event, nullptr, nullptr, false, free_event},
      {6, event, nullptr, nullptr, false, free_event},
      {10, event, nullptr, nullptr, false, free_event},
      {11, event, nullptr, nullptr, false, free_event},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    array_t* list = array_new();
    // Two real elements with a NULL between them: a loop that stopped at the NULL would release
    // one element and fail the count of 2 below.
    void* kept[2] = {row.make(), row.make()};
    array_append(list, kept[0]);
    array_append(list, nullptr);  // NULL elements are passed over
    array_append(list, kept[1]);
    // Building the elements already called the store, so those calls are dropped before the
    // release is measured.
    Store()->calls.clear();
    EXPECT_EQ(0, caldb_FreeList(&list, row.code));
    EXPECT_EQ(nullptr, list);
    if (row.list_slot) {
      EXPECT_EQ(1, Calls(row.list_slot));
    }
    if (row.element_slot) {
      EXPECT_EQ(2, Calls(row.element_slot));
    }
    if (!row.released) {
      EXPECT_TRUE(Store()->calls.empty());
      // Freeing the elements here proves that they are intact. It also keeps the store's
      // live_private count at 0 for TearDown.
      for (void* p : kept) row.free_kept(p);  // still whole: the list did not own them
    }
  }
  array_t* none = nullptr;
  // The two failures have separate codes: 1 when the address of the list is NULL, 2 when the list
  // it points to is NULL.
  EXPECT_EQ(1, caldb_FreeList(nullptr, 0));
  EXPECT_EQ(2, caldb_FreeList(&none, 0));
}

// The error codes are not the same across the typed functions. Events and to-dos return 1 for a
// NULL address and 2 for a NULL list, while calendar properties return 2 and 3.
TEST_F(RecordsTest, TypedListReleases) {
  array_t* none = nullptr;
  EXPECT_EQ(1, caldb_FreeEventList(nullptr));
  EXPECT_EQ(2, caldb_FreeEventList(&none));
  EXPECT_EQ(1, caldb_FreeToDoList(nullptr));
  EXPECT_EQ(2, caldb_FreeToDoList(&none));
  EXPECT_EQ(2, caldb_FreeCalPropsList(nullptr));
  EXPECT_EQ(3, caldb_FreeCalPropsList(&none));

  array_t* events = array_new();
  array_append(events, FullEvent());
  array_append(events, FullEvent());
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeEventList(&events));
  EXPECT_EQ(nullptr, events);
  // The store hears of the list through a slot of its own kind. caldb_FreeList with code 0 calls
  // FreeComponentList for the same sort of list, so the two routes are not interchangeable for a
  // store.
  EXPECT_EQ(1, Calls("FreeEventList"));
  EXPECT_EQ(2, Calls("FreeEvent"));

  array_t* todos = array_new();
  array_append(todos, FullToDo());
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeToDoList(&todos));
  EXPECT_EQ(nullptr, todos);
  EXPECT_EQ(1, Calls("FreeToDoList"));
  EXPECT_EQ(1, Calls("FreeToDo"));

  array_t* cals = array_new();
  array_append(cals, FullCalProps("a"));
  array_append(cals, FullCalProps("b"));
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeCalPropsList(&cals));
  EXPECT_EQ(nullptr, cals);
  EXPECT_EQ(1, Calls("FreeCalPropsList"));
  EXPECT_EQ(2, Calls("FreeCalProps"));
}

TEST_F(RecordsTest, FreeBusyListKeepsTheFirstCalendar) {
  // This function takes the list itself and not its address, so it cannot set the caller's pointer
  // to NULL, and the list stays usable afterwards.
  EXPECT_EQ(2, caldb_FreeCalPropsListForFreeBusy(nullptr));
  array_t* list = array_new();
  CALDB_CALPROPS* first = FullCalProps("requested");
  array_append(list, first);
  array_append(list, FullCalProps("expanded1"));
  array_append(list, FullCalProps("expanded2"));
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeCalPropsListForFreeBusy(list));
  // Of three calendars the two after the first are released, which gives two FreeCalProps calls
  // and a count of 1.
  ASSERT_EQ(1u, array_count(list));
  // The same record has to remain at index 0, not a copy of it, since callers may still hold a
  // pointer to the first calendar.
  EXPECT_EQ(first, array_elementat(list, 0));
  EXPECT_STREQ("requested", first->calid);
  EXPECT_EQ(1, Calls("FreeCalPropsList"));
  EXPECT_EQ(2, Calls("FreeCalProps"));

  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeCalPropsListForFreeBusy(list));  // one element: unchanged
  EXPECT_EQ(1u, array_count(list));
  EXPECT_EQ(0, Calls("FreeCalProps"));
  // The list and its first calendar still belong to the caller, who releases them in the ordinary
  // way.
  EXPECT_EQ(0, caldb_FreeCalPropsList(&list));
}

TEST_F(RecordsTest, CalPropsFromTheStoreAndTheirRelease) {
  CALDB_CALPROPS* c = FullCalProps("alice:work");
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(1, Calls("CreateCalProps"));
  EXPECT_STREQ("alice:work", c->calid);
  // FullCalProps does not write storeflags, so this value can come only from the creation call.
  EXPECT_EQ(CALDB_CALPROPS_STORE_NEW, c->storeflags);
  Store()->calls.clear();
  EXPECT_EQ(0, caldb_FreeCalProps(&c));
  EXPECT_EQ(nullptr, c);
  EXPECT_EQ(1, Calls("FreeCalProps"));
}

TEST_F(RecordsTest, AttendeeCopyIsIndependent) {
  CALDB_ATTENDEE* copy = nullptr;
  // A NULL source and a NULL destination both return 1, before anything is copied.
  EXPECT_EQ(1, caldb_copyConstructorAttendee(nullptr, &copy));
  CALDB_ATTENDEE* source = FullAttendee("mailto:bob@example.com");
  EXPECT_EQ(1, caldb_copyConstructorAttendee(source, nullptr));

  Store()->calls.clear();
  ASSERT_EQ(0, caldb_copyConstructorAttendee(source, &copy));
  ASSERT_NE(nullptr, copy);
  // The copy is itself created through the store, so copying an attendee needs a bound plug-in,
  // unlike copying calendar properties.
  EXPECT_EQ(1, Calls("NewAttendee"));
  EXPECT_NE(source->caladdress, copy->caladdress);
  EXPECT_NE(source->members, copy->members);
  EXPECT_EQ(CALDB_PARTSTAT_OTHER, copy->partstat);
  EXPECT_EQ(4u, copy->sequence);
  EXPECT_EQ(CALDB_ATTENDEE_RSVP, copy->flags);
  // Fields that are NULL in the source stay NULL in the copy; they do not become empty strings or
  // lists.
  EXPECT_EQ(nullptr, copy->role);
  EXPECT_EQ(nullptr, copy->delegatedto);
  // The source is freed before the copy's strings and lists are read. If the copy shared any of
  // that memory, the reads below would touch freed storage and AddressSanitizer would report them.
  ASSERT_EQ(0, caldb_FreeAttendee(&source));
  EXPECT_STREQ("mailto:bob@example.com", copy->caladdress);
  EXPECT_STREQ("X-BUSY", copy->partstat_text);
  ASSERT_EQ(2u, array_count(copy->members));
  EXPECT_STREQ("group2", strarray_elementat(copy->members, 1));
  EXPECT_EQ(0, caldb_FreeAttendee(&copy));

  // Index 53 is the NewAttendee result. A refusal there returns 2, distinct from the 1 for bad
  // arguments, and leaves the destination NULL. The source is a zeroed stack object, so it must
  // not be passed to caldb_FreeAttendee.
  Store()->results[53] = 9;  // the store refuses the new attendee
  CALDB_ATTENDEE other{};
  EXPECT_EQ(2, caldb_copyConstructorAttendee(&other, &copy));
  EXPECT_EQ(nullptr, copy);
}

TEST_F(RecordsTest, CalPropsCopyIsDeepAndNeedsNoPlugin) {
  CALDB_CALPROPS* copy = nullptr;
  EXPECT_EQ(1, caldb_copyConstructor_calProps(nullptr, &copy));
  CALDB_CALPROPS* source = FullCalProps("alice");
  EXPECT_EQ(1, caldb_copyConstructor_calProps(source, nullptr));

  Store()->calls.clear();
  ASSERT_EQ(0, caldb_copyConstructor_calProps(source, &copy));
  ASSERT_NE(nullptr, copy);
  // No store call at all: the layer allocates this copy itself. The source's own creation calls
  // were cleared just before, so they do not count here.
  EXPECT_TRUE(Store()->calls.empty());
  EXPECT_NE(source->name, copy->name);
  EXPECT_NE(source->owners, copy->owners);
  EXPECT_NE(source->acl, copy->acl);
  EXPECT_EQ(source->access, copy->access);
  EXPECT_EQ(44u, copy->word4);
  EXPECT_EQ(0, memcmp(source->calidhash, copy->calidhash, 16));
  ASSERT_EQ(2u, array_count(copy->acl));
  auto* ace = static_cast<CALDB_ACE*>(array_elementat(copy->acl, 1));
  // Different arrays are not enough for a deep copy. The entries inside must be different objects
  // too, because freeing the source releases its entries.
  EXPECT_NE(array_elementat(source->acl, 1), ace);
  // From here on the source is gone, and the remaining checks read memory that must belong to the
  // copy alone.
  ASSERT_EQ(0, caldb_FreeCalProps(&source));
  EXPECT_STREQ("bob", ace->who);
  EXPECT_STREQ("rw", ace->rights);
  EXPECT_EQ(0xC0, ace->flags);
  EXPECT_STREQ("Work", copy->name);
  EXPECT_STREQ("memory", copy->mem_str2);
  EXPECT_STREQ("bob", strarray_elementat(copy->owners, 1));
  EXPECT_EQ(0, caldb_FreeCalProps(&copy));
}

TEST_F(RecordsTest, TestModeKeepsRecordsForLater) {
  // The event is created while the store is visible, because creation fails once test mode is on.
  CALDB_VEVENT* e = FullEvent();
  ASSERT_NE(nullptr, e);
  caldb_EnablePluginTest();
  LogCapture log;
  EXPECT_EQ(nullptr, caldb_NewEvent());
  EXPECT_NE(std::string::npos,
            log.Text().find("caldb_NewEvent: cannot allocate event before db is initialized"));
  // Without a visible store the event cannot be released completely, so the call returns -1 and
  // keeps the caller's pointer. The same call succeeds once test mode is off again.
  EXPECT_EQ(-1, caldb_FreeEvent(&e));
  EXPECT_NE(nullptr, e);
  // The same arguments return 1 in normal mode. Getting 3 here shows that the store is checked
  // before the arguments.
  EXPECT_EQ(3, caldb_FreeList(nullptr, 0));
  caldb_DisablePluginTest();
  EXPECT_EQ(0, caldb_FreeEvent(&e));
  EXPECT_EQ(nullptr, e);
}

// Each row changes one thing in an otherwise valid event and to-do, and gives the expected answer
// for both. Zero is a valid time and negative values are not; a negative end matters just for
// events, and a negative due or completed time just for to-dos.
TEST_F(RecordsTest, Validity) {
  struct Row {
    const char* name;
    std::function<void(CALDB_VEVENT&, CALDB_VTODO&)> change;
    int event;  // caldb_ValidEvent
    int todo;   // caldb_ValidToDo
  };
  const Row rows[] = {
      {"all times 0, state 1, no alarms", [](CALDB_VEVENT&, CALDB_VTODO&) {}, 1, 1},
      {"state 0", [](CALDB_VEVENT& e, CALDB_VTODO& t) { e.comp.state = t.comp.state = 0; }, 0, 0},
      {"negative created", [](CALDB_VEVENT& e, CALDB_VTODO& t) { e.comp.created = t.comp.created = -1; }, 0, 0},
      {"negative start", [](CALDB_VEVENT& e, CALDB_VTODO& t) { e.comp.start = t.comp.start = -1; }, 0, 0},
      {"negative rid", [](CALDB_VEVENT& e, CALDB_VTODO& t) { e.comp.rid = t.comp.rid = -1; }, 0, 0},
      {"negative stamp", [](CALDB_VEVENT& e, CALDB_VTODO& t) { e.comp.dtstamp = t.comp.dtstamp = -1; }, 0, 0},
      {"negative end", [](CALDB_VEVENT& e, CALDB_VTODO&) { e.end = -1; }, 0, 1},
      {"negative due", [](CALDB_VEVENT&, CALDB_VTODO& t) { t.due = -1; }, 1, 0},
      {"negative completed", [](CALDB_VEVENT&, CALDB_VTODO& t) { t.completed = -1; }, 1, 0},
      {"negative last-modified is not tested", [](CALDB_VEVENT& e, CALDB_VTODO& t) { e.comp.lastmod = t.comp.lastmod = -1; }, 1, 1},
      {"times set", [](CALDB_VEVENT& e, CALDB_VTODO& t) { e.comp.start = t.comp.start = 100; e.end = t.due = 200; }, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VEVENT e{};
    CALDB_VTODO t{};
    // State 1 makes the zeroed records valid. Without it each row would fail for its state and
    // hide the effect of the change under test.
    e.comp.state = t.comp.state = 1;
    row.change(e, t);
    EXPECT_EQ(row.event, caldb_ValidEvent(&e));
    EXPECT_EQ(row.todo, caldb_ValidToDo(&t));
  }
  EXPECT_EQ(0, caldb_ValidEvent(nullptr));
  EXPECT_EQ(0, caldb_ValidToDo(nullptr));

  // Alarms: trigger and interval must not be negative.
  CALDB_VALARM good{}, bad_trigger{}, bad_interval{};
  bad_trigger.trigger = -1;
  bad_interval.interval = -60;
  for (CALDB_VALARM* bad : {&bad_trigger, &bad_interval}) {
    CALDB_VEVENT e{};
    e.comp.state = 1;
    e.comp.alarms = array_new();
    array_append(e.comp.alarms, &good);
    // The event passes with the good alarm alone and fails once the bad one follows it, which
    // shows that the check goes on past the first alarm.
    EXPECT_EQ(1, caldb_ValidEvent(&e));
    array_append(e.comp.alarms, bad);
    EXPECT_EQ(0, caldb_ValidEvent(&e));
    CALDB_VTODO t{};
    t.comp.state = 1;
    // The to-do borrows the event's array, so the array is deleted once, after both checks.
    t.comp.alarms = e.comp.alarms;
    EXPECT_EQ(0, caldb_ValidToDo(&t));
    array_delete(e.comp.alarms);
  }
}

// An event is in range when it starts before the range ends and ends after the range starts. With
// range 100 to 200, an event from 199 to 300 is in, but one from 200 to 300 is not. If either
// limit is 0, the range is ignored and 500 to 600 counts as in.
TEST_F(RecordsTest, TimeRanges) {
  struct Row {
    int32_t ev_start, ev_end, start, end;
    int expected;
  };
  const Row rows[] = {
      {200, 300, 100, 200, 0},  // begins exactly at the end
      {199, 300, 100, 200, 1},
      {50, 100, 100, 200, 0},   // ends exactly at the start
      {50, 101, 100, 200, 1},
      {150, 160, 100, 200, 1},
      {10, 900, 100, 200, 1},
      {500, 600, 0, 200, 1},    // no range
      {500, 600, 100, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.ev_start << "-" << row.ev_end << " in " << row.start
                                    << "-" << row.end);
    CALDB_VEVENT e{};
    e.comp.start = row.ev_start;
    e.end = row.ev_end;
    EXPECT_EQ(row.expected, caldb_IsEventInRange(&e, row.start, row.end));
    // Types 0 and 9 get the event test, so the component function must agree with
    // caldb_IsEventInRange on each row.
    for (int type : {0, 9}) {
      e.comp.type = type;
      EXPECT_EQ(row.expected, caldb_IsComponentInRange(&e.comp, row.start, row.end));
    }
    // Type 10 belongs to this group here, although caldb_NewComponent makes an event for it. A row
    // such as 200 to 300, which the event test rejects, therefore counts as in range when its type
    // is 10.
    for (int type : {1, 10, 11}) {  // the todo test: always in range
      e.comp.type = type;
      EXPECT_EQ(1, caldb_IsComponentInRange(&e.comp, row.start, row.end));
    }
  }
  CALDB_VTODO t{};
  EXPECT_EQ(1, caldb_IsToDoInRange(&t, 100, 200));
}

// The method is looked up in the upper half of the word and the state in the lower half,
// independently, so one can be unknown while the other has a name.
TEST_F(RecordsTest, StateWordNames) {
  struct Row {
    uint32_t word;
    const char* method;
    const char* state;
  };
  // Each half has to equal one known value; it is not searched for set bits. Method 3 is PUBLISH
  // (1) plus REQUEST (2) and still gives "Unknown Method", and state 3 gives "Unknown State"
  // although 1 and 2 both have names.
  const Row rows[] = {
      {CALDB_COMPSTATE(2, 8), "REQUEST", "NEEDSACTION"},
      {CALDB_COMPSTATE(3, 1), "Unknown Method", "PENDING"},  // two bits: no value
      {CALDB_COMPSTATE(0, 1), "Unknown Method", "PENDING"},  // a new component
      {CALDB_COMPSTATE(1, 2), "PUBLISH", "COMPLETED"},
      {CALDB_COMPSTATE(4, 4), "REPLY", "NEEDSNOACTION"},
      {CALDB_COMPSTATE(8, 16), "CANCEL", "WAITFORREPLY"},
      {CALDB_COMPSTATE(16, 512), "REFRESH", "DELEGATED"},
      {CALDB_COMPSTATE(32, 32), "REMOVE", "ACCEPTED"},
      {CALDB_COMPSTATE(64, 64), "Unknown Method", "DECLINED"},
      {CALDB_COMPSTATE(2, 256), "REQUEST", "TENTATIVE"},
      {CALDB_COMPSTATE(2, 3), "REQUEST", "Unknown State"},
      {CALDB_COMPSTATE(2, 128), "REQUEST", "Unknown State"},
      {0, "Unknown Method", "Unknown State"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_STREQ(row.method, caldb_GetCompStateMethodString(row.word));
    EXPECT_STREQ(row.state, caldb_GetCompStateStateString(row.word));
  }
}

}  // namespace
