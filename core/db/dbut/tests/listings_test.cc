// Calendar listings and bulk operations: by owner, category, domain and id pattern,
// visits with their components, domain operations, creating, disabling and deleting.

#include "dbut_fixture.h"
#include "dbutcalprops.h"
#include "dbutlistings.h"
#include "strarray.h"

namespace {

using dbuttest::Handle;
using dbuttest::Instance;

// Registration has to happen before the tests start, hence the initializer of a global. GoogleTest
// takes ownership of the environment, so nothing here deletes it.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

// Output written to a stream, read back.
class Out {
 public:
  Out() : f_(open_memstream(&text_, &size_)) {}
  // The stream is closed first because closing still writes to the buffer; the buffer then belongs
  // to the caller and is released with free.
  ~Out() {
    fclose(f_);
    free(text_);
  }
  FILE* f() { return f_; }
  std::string text() {
    // open_memstream brings the pointer and the size up to date only on a flush or close, so
    // without this the text could be stale or the pointer null.
    fflush(f_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  // Must stay declared after text_ and size_: members are initialized in that order, and their
  // initializers would otherwise overwrite what open_memstream has stored.
  FILE* f_;
};

// The lines of a text in sorted order: the store lists calendars in key order.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(text.substr(from, nl - from));
  // Keeps a last line that lacks its newline: "a\nb" gives a and b, while "a\nb\n" gives the same
  // two and no empty third.
  if (from < text.size()) lines.push_back(text.substr(from));
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A database held open in fast mode with calendars of two owners, two domains and a
// category, the first with two events and a todo.
class Listings : public ::testing::Test {
 protected:
  void SetUp() override {
    dbut_FastDB(h_.get(), 1);
    // The database stays open until TearDown. The tests mix the layer's operations with direct
    // caldb_ reads, so they depend on no operation closing it in between.
    dbut_CmdOpenDB(h_.get(), 0);
    struct Cal {
      const char* calid;
      const char* owner;
      const char* category;
    };
    // The selections overlap on purpose: owner ann gives home and work, category team gives home
    // and bob, so only ann:home is in both and a mixed-up filter shows.
    const Cal cals[] = {{"ann:home@a.example", "ann", "team"},
                        {"ann:work@a.example", "ann", nullptr},
                        {"bob@b.example", "bob", "team"}};
    for (const Cal& c : cals) {
      CALDB_CALPROPS* cal = nullptr;
      // A failed ASSERT here returns from SetUp; GoogleTest then skips the test body but still
      // runs TearDown.
      ASSERT_EQ(dbut_CreateCalendar(h_.get(), c.calid, &cal, 1, 0), 0);
      const char* owners[] = {c.owner, nullptr};
      // For ann:work the first element is already null, so the call gets an empty list instead of
      // a null pointer.
      const char* categories[] = {c.category, nullptr};
      ASSERT_EQ(dbut_SetOwners(h_.get(), cal, owners, 1), 0);
      ASSERT_EQ(dbut_SetPrimaryOwner(h_.get(), cal, c.owner), 0);
      ASSERT_EQ(dbut_SetCategory(h_.get(), cal, categories, 1), 0);
      if (strcmp(c.calid, "ann:home@a.example") == 0) {
        for (const char* uid : {"e1", "e2"}) {
          CALDB_VEVENT* e = caldb_NewEvent();
          e->comp.uid = strdup(uid);
          e->comp.start = 1700000000;
          e->end = 1700001800;
          e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
          ASSERT_EQ(caldb_WriteEvent(nullptr, cal, e, 0), 0);
          caldb_FreeEvent(&e);
        }
        CALDB_VTODO* t = caldb_NewToDo();
        t->comp.uid = strdup("t1");
        t->comp.start = 1700000000;
        t->due = 1700003600;
        t->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
        ASSERT_EQ(caldb_WriteToDo(nullptr, cal, t, 0), 0);
        caldb_FreeToDo(&t);
      }
      caldb_FreeCalProps(&cal);
    }
  }
  void TearDown() override { dbut_CmdCloseDB(h_.get()); }

  bool Disabled(const char* calid) {
    CALDB_CALPROPS* cal = nullptr;
    // EXPECT is used because ASSERT can't return from a function with a bool result. A failed read
    // is thus recorded even though the function then answers false.
    EXPECT_EQ(caldb_ReadCalProps(nullptr, calid, &cal), 0);
    bool off = cal != nullptr && (cal->access & CALDB_CALPROPS_DISABLED) != 0;
    caldb_FreeCalProps(&cal);
    return off;
  }

  // Declared before the handle, so it is constructed first and destroyed last; the handle never
  // outlives its instance.
  Instance inst_;
  Handle h_;
};

TEST_F(Listings, ByOwnerAndCategory) {
  struct Case {
    const char* name;
    // Both listings have this signature, so one loop covers them. Finding nothing gives 1 and a
    // message without the heading.
    int (*list)(dbut_handle*, const char*, FILE*);
    const char* text;
    int result;
    const char* out;
  };
  const Case cases[] = {
      {"owner", dbut_OwnedBy, "ann", 0,
       "Calendars owned by ann\n  ann:home@a.example\n  ann:work@a.example\n"},
      {"category", dbut_CategoryBy, "team", 0,
       "Calendars with category team\n  ann:home@a.example\n  bob@b.example\n"},
      {"nobody", dbut_OwnedBy, "cy", 1, "No calendars to list\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Out out;
    EXPECT_EQ(c.list(h_.get(), c.text, out.f()), c.result);
    EXPECT_EQ(Lines(out.text()), Lines(c.out));
  }
}

// Reaches the callbacks through their untyped argument. calendar_result is set by the test before
// the loop and is what OnCalendar answers for each calendar.
struct Visits {
  std::vector<std::string> calendars;
  unsigned events = 0;
  unsigned todos = 0;
  int calendar_result = 0;
};

int OnCalendar(CALDB_CALPROPS* cal, void* argument, void*) {
  auto* v = static_cast<Visits*>(argument);
  v->calendars.push_back(cal->calid);
  return v->calendar_result;
}
int OnEvents(array_t* list, void* argument, double, void*) {
  // Components arrive as lists, so the list's length is added and not 1 per call; the total holds
  // however the lists are split.
  static_cast<Visits*>(argument)->events += array_count(list);
  return 0;
}
int OnToDos(array_t* list, void* argument, double, void*) {
  static_cast<Visits*>(argument)->todos += array_count(list);
  return 0;
}

TEST_F(Listings, VisitsByPatternAndDomain) {
  Visits all;
  // A null pattern selects every calendar.
  EXPECT_EQ(dbut_Calendars(h_.get(), nullptr, OnCalendar, 1, &all, OnEvents, OnToDos, nullptr), 0);
  EXPECT_EQ(Sorted(all.calendars), (std::vector<std::string>{"ann:home@a.example", "ann:work@a.example",
                                                     "bob@b.example"}));
  EXPECT_EQ(all.events, 2u);
  EXPECT_EQ(all.todos, 1u);

  Visits pattern;
  pattern.calendar_result = 5;
  // The upper-case pattern finds the lower-case ids, so matching ignores case. The 5 returned by
  // the callback becomes the result of the whole loop.
  EXPECT_EQ(dbut_Calendars(h_.get(), "ANN:", OnCalendar, 1, &pattern, OnEvents, OnToDos, nullptr),
            5);
  EXPECT_EQ(pattern.calendars.size(), 2u) << "the loop goes on after a non-zero result";
  EXPECT_EQ(pattern.events, 0u) << "no components after a non-zero calendar result";

  Visits domain;
  EXPECT_EQ(dbut_Domain_Calendars(h_.get(), "b.example", OnCalendar, 0, &domain, OnEvents,
                                  OnToDos, nullptr),
            0);
  EXPECT_EQ(domain.calendars, (std::vector<std::string>{"bob@b.example"}));
  Visits none;
  // A null domain is refused with 1 before any calendar is visited, unlike the null pattern above.
  EXPECT_EQ(dbut_Domain_Calendars(h_.get(), nullptr, OnCalendar, 1, &none, OnEvents, OnToDos,
                                  nullptr),
            1);
  EXPECT_TRUE(none.calendars.empty());

  Visits mig;
  // This variant takes a pattern but no component callbacks, so only the calendars are compared.
  EXPECT_EQ(dbut_Calendars_LdapMig(h_.get(), "bob", OnCalendar, &mig, nullptr), 0);
  EXPECT_EQ(mig.calendars, (std::vector<std::string>{"bob@b.example"}));
}

TEST_F(Listings, DomainOperations) {
  struct Case {
    const char* name;
    const char* domain;
    int operation;
    int result;
    const char* out;
  };
  // Operations 1 and 9 print a message and still return 0; the result is 1 only when the domain is
  // absent or has no calendars.
  const Case cases[] = {
      {"list", "a.example", 0, 0,
       "Calendars found in domain a.example\n  ann:home@a.example\n  ann:work@a.example\n"},
      {"not implemented", "a.example", 1, 0, "This operation has not been implemented\n"},
      {"invalid", "a.example", 9, 0, "Invalid Operation\n"},
      {"no domain", nullptr, 0, 1, "No domain given for domain operation\n"},
      {"empty domain", "c.example", 0, 1, "No calendars found for domain c.example\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Out out;
    EXPECT_EQ(dbut_ByDomain_Operation(h_.get(), c.domain, c.operation, out.f()), c.result);
    EXPECT_EQ(Lines(out.text()), Lines(c.out));
  }
  EXPECT_FALSE(Disabled("ann:home@a.example")) << "the other operations touch nothing";
  Out out;
  // Disabling comes after the loop because the cases share one database and the check above needs
  // the calendars still enabled.
  EXPECT_EQ(dbut_ByDomain_Operation(h_.get(), "a.example", 2, out.f()), 0);
  EXPECT_EQ(Lines(out.text()),
            Lines("The following calendars have been disabled\n  ann:home@a.example\tDisabled\n"
                  "  ann:work@a.example\tDisabled\n"));
  EXPECT_TRUE(Disabled("ann:home@a.example"));
  EXPECT_TRUE(Disabled("ann:work@a.example"));
  EXPECT_FALSE(Disabled("bob@b.example"));
}

TEST_F(Listings, CreateDisableAndDelete) {
  CALDB_CALPROPS* cal = nullptr;
  // The last argument makes the calendar a resource. The flag is checked in the returned structure
  // first, then in a copy read back from the store.
  ASSERT_EQ(dbut_CreateCalendar(h_.get(), "room@b.example", &cal, 0, 1), 0);
  EXPECT_NE(cal->access & CALDB_CALPROPS_RESOURCE, 0u);
  caldb_FreeCalProps(&cal);
  ASSERT_EQ(caldb_ReadCalProps(nullptr, "room@b.example", &cal), 0);
  EXPECT_NE(cal->access & CALDB_CALPROPS_RESOURCE, 0u) << "stored as a resource";
  caldb_FreeCalProps(&cal);

  EXPECT_EQ(dbut_SetDisableCalendar(h_.get(), "room@b.example", 1), 0);
  EXPECT_TRUE(Disabled("room@b.example"));
  EXPECT_EQ(dbut_SetDisableCalendar(h_.get(), "room@b.example", 0), 0);
  EXPECT_FALSE(Disabled("room@b.example"));
  // An unknown id is an error, so disabling doesn't create a calendar.
  EXPECT_NE(dbut_SetDisableCalendar(h_.get(), "none@b.example", 1), 0);

  EXPECT_EQ(dbut_DeleteCalendar(h_.get(), "room@b.example"), 0);
  EXPECT_NE(caldb_ReadCalProps(nullptr, "room@b.example", &cal), 0);

  Out verbose;
  EXPECT_EQ(dbut_DeleteByOwner(h_.get(), "ann", 1, verbose.f()), 0);
  EXPECT_EQ(Lines(verbose.text()),
            Lines("Deleted calendar ann:home@a.example\nDeleted calendar ann:work@a.example\n"));
  Out none;
  // The same call again finds nothing, since both of ann's calendars are gone, and reports that as
  // 1.
  EXPECT_EQ(dbut_DeleteByOwner(h_.get(), "ann", 1, none.f()), 1);
  EXPECT_EQ(none.text(), "No calendars to delete\n");
  Out quiet;
  EXPECT_EQ(dbut_DeleteByCategory(h_.get(), "team", 0, quiet.f()), 0);
  EXPECT_EQ(quiet.text(), "");
  EXPECT_NE(caldb_ReadCalProps(nullptr, "bob@b.example", &cal), 0);
}

}  // namespace
