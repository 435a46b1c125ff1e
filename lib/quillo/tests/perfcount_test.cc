// Performance counters in mapped files, shared between real processes.
#include "perfcount.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "ovk_testsupport.h"

namespace {

// Exercises the counter library on real mapped files in a temporary registry directory, with
// several handles and several processes on one object file. The fixture makes a new registry for
// each test, and its Create helpers open an object with a given number of instance slots, with or
// without a counter.conf. The tests then look up a counter's handle by name and set, add or read
// its value through an instance. Readers opened on the same registry walk the stored values
// through the callbacks Collect and CollectTyped, which gather them for comparison. Instances are
// closed before the object they belong to.
class PerfCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 1 lets the call make the directory; with 0 an absent directory gives a null result
    // instead. The returned path belongs to the caller.
    registry_ = countermsg_get_registry(dir_.file("counter").c_str(), 1);
    ASSERT_NE(registry_, nullptr);
  }
  // gtest runs TearDown even after a fatal failure in SetUp. registry_ is null then, and free
  // accepts null.
  void TearDown() override { free(registry_); }

  // Opens or creates the object with room for max instances. A failure is recorded but does not
  // end the test, so callers check the returned pointer themselves. Both instance and out may be
  // null when only the object is wanted.
  counter_object* Create(const char* name, int max, const char* instance,
                         counter_instance** out, config_cache* conf = nullptr) {
    // Starts at a value that is not success, so a call that leaves it untouched fails the check
    // below.
    int result = -1;
    counter_object* o =
        countermsg_create_instance(name, max, 100, instance, out, conf, registry_, &result);
    // EXPECT and not ASSERT: the fatal form returns without a value and so does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(result, 0);
    return o;
  }

  // Create with a counter.conf of the given text.
  counter_object* CreateConfigured(const std::string& conf_text, const char* name, int max,
                                   const char* instance, counter_instance** out) {
    ovktest::WriteFile(dir_.file("counter.conf"), conf_text);
    config_cache* conf = countermsg_open_config(dir_.file("counter.conf").c_str());
    if (conf == nullptr) {
      ADD_FAILURE() << "counter.conf could not be opened";
      return nullptr;
    }
    counter_object* o = Create(name, max, instance, out, conf);
    // The cache goes away before any counter is looked up, so the types asked for later have to
    // come from the object and not from this cache.
    config_freecache(conf);
    return o;
  }

  ovktest::TempDir dir_{"perfcount"};
  char* registry_ = nullptr;
};

TEST_F(PerfCountTest, RegistryIsCreatedPrivateAndAbsolute) {
  struct stat st;
  ASSERT_EQ(stat(registry_, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(registry_[0], '/');
  // Without the create flag an absent registry is reported as null and is not made.
  EXPECT_EQ(countermsg_get_registry(dir_.file("missing").c_str(), 0), nullptr);
  EXPECT_EQ(countermsg_get_registry(nullptr, 1), nullptr);
}

TEST_F(PerfCountTest, ValuesAreSharedAcrossProcesses) {
  counter_instance* inst = nullptr;
  counter_object* obj = Create("authstat", 1, "global", &inst);
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(inst, nullptr);
  counter_handle logins = 0;
  ASSERT_EQ(counterobject_getcounterinfo(inst, "numSuccessfulLogins", &logins, nullptr, nullptr), 0);
  // A handle of 0 stands for no counter: setting through it is refused, so a successful look-up
  // has to change the starting value.
  ASSERT_NE(logins, 0u);
  ASSERT_EQ(counter_setint(inst, logins, 0), 0);

  // Four processes add 1000 each, through their own mappings.
  constexpr int kProcs = 4;
  std::string registry = registry_;
  for (int p = 0; p < kProcs; p++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      counter_instance* ci = nullptr;
      counter_object* co =
          countermsg_create_instance("authstat", 1, 100, "global", &ci, nullptr, registry.c_str(), nullptr);
      counter_handle h = 0;
      if (co == nullptr || ci == nullptr ||
          counterobject_getcounterinfo(co, "numSuccessfulLogins", &h, nullptr, nullptr) != 0) {
        // The child leaves by _exit, so it never runs the parent's remaining test code or the
        // fixture's destructors, which belong to the parent. A gtest failure recorded here would
        // be lost with the child, so the exit status 2 carries it.
        _exit(2);
      }
      for (int i = 0; i < 1000; i++) counter_addint(ci, h, 1);
      _exit(0);
    }
  }
  // All children are reaped before the value is read, so the total is final by then.
  for (int p = 0; p < kProcs; p++) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  long value = -1;
  ASSERT_EQ(counter_getone(inst, logins, &value), 0);
  // The counter was set to 0 before the forks, and 4 processes times 1000 adds give 4000. Adds
  // that were not atomic between processes could overwrite each other and leave a smaller sum.
  EXPECT_EQ(value, 4000);
  counterinstance_close(inst);
  counterobject_close(obj);
}

TEST_F(PerfCountTest, CounterHandlesAreStablePerObjectAndTypedFromConfig) {
  counter_instance* inst = nullptr;
  // A key is the object name, a dot and the counter name. Only the first key is for authstat.
  counter_object* obj = CreateConfigured("authstat.lastLoginTime = time\nother.x = time\n",
                                         "authstat", 1, "global", &inst);
  ASSERT_NE(obj, nullptr);

  counter_handle t1 = 0, t2 = 0, n = 0;
  // A start value that the look-up has to overwrite.
  int type = -5;
  unsigned size = 0;
  ASSERT_EQ(counterobject_getcounterinfo(obj, "lastLoginTime", &t1, &type, &size), 0);
  EXPECT_EQ(type, COUNTER_TYPE_TIME);
  EXPECT_EQ(size, 8u);
  // Looking the name up again, this time through the instance, finds the counter defined above and
  // does not define a second one.
  ASSERT_EQ(counterobject_getcounterinfo(inst, "lastLoginTime", &t2, nullptr, nullptr), 0);
  EXPECT_EQ(t1, t2);
  // A counter without a configured type is a number.
  ASSERT_EQ(counterobject_getcounterinfo(obj, "numFailedLogins", &n, &type, nullptr), 0);
  EXPECT_EQ(type, COUNTER_TYPE_NUMBER);
  EXPECT_NE(n, t1);
  EXPECT_EQ(counterobject_getcounterinfo(obj, "x", &n, &type, nullptr), 0);
  EXPECT_EQ(type, COUNTER_TYPE_NUMBER);  // "other.x" belongs to another object
  EXPECT_EQ(countermsg_open_config(dir_.file("absent.conf").c_str()), nullptr);
  counterinstance_close(inst);
  counterobject_close(obj);
}

TEST_F(PerfCountTest, InstancesFillSlotsAndDeletedInstanceRejectsUpdates) {
  counter_object* obj = Create("alarmstat", 2, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  counter_handle c = 0;
  ASSERT_EQ(counterobject_getcounterinfo(obj, "current", &c, nullptr, nullptr), 0);

  counter_instance *a = nullptr, *a2 = nullptr, *b = nullptr, *extra = nullptr;
  ASSERT_EQ(counterinstance_open(obj, "a", 0, &a), 0);
  ASSERT_EQ(counterinstance_open(obj, "a", 0, &a2), 0);  // the same instance again
  ASSERT_EQ(counterinstance_open(obj, "b", 0, &b), 0);
  // "a" was opened twice but holds one slot, and "b" holds the other. Both slots of the object are
  // taken, so "c" is refused and extra stays null.
  EXPECT_EQ(counterinstance_open(obj, "c", 0, &extra), COUNTER_EFULL);
  EXPECT_EQ(extra, nullptr);

  ASSERT_EQ(counter_setint(a, c, 7), 0);
  long v = 0;
  // The value written through a is read through a2, since both handles lead to the same slot.
  ASSERT_EQ(counter_getone(a2, c, &v), 0);
  EXPECT_EQ(v, 7);

  ASSERT_EQ(counterinstance_delete(obj, "a"), 0);
  EXPECT_EQ(counterinstance_delete(obj, "a"), COUNTER_ENOTFOUND);
  // The handle is still open but its instance is gone. The update has to fail, or it would land in
  // a slot that is free or belongs to someone else.
  EXPECT_EQ(counter_setint(a, c, 1), COUNTER_ENOTFOUND);
  ASSERT_EQ(counterinstance_open(obj, "c", 0, &extra), 0);  // the freed slot, fresh values
  ASSERT_EQ(counter_getone(extra, c, &v), 0);
  // The slot held 7 for "a"; a reused slot starts again from 0.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(counter_getone(a, c, &v), COUNTER_ENOTFOUND);  // the slot is c's now

  EXPECT_EQ(counter_setint(b, 0, 1), COUNTER_EARG);
  // One counter is defined, so a handle five above it names nothing.
  EXPECT_EQ(counter_setint(b, c + 5, 1), COUNTER_EARG);
  // Handles of the deleted instance are closed like the others: deleting an instance does not
  // close the handles opened on it.
  for (counter_instance* i : {a, a2, b, extra}) counterinstance_close(i);
  counterobject_close(obj);
}

TEST_F(PerfCountTest, ExistingObjectKeepsItsSizesAndBadNamesAreRefused) {
  counter_object* first = Create("sessstat", 3, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  // Asks for one slot where the file was made with three. The sizes in the file win, so the three
  // instances below all fit.
  counter_object* again = Create("sessstat", 1, nullptr, nullptr);
  ASSERT_NE(again, nullptr);
  counter_instance* i[3] = {};
  EXPECT_EQ(counterinstance_open(again, "one", 0, &i[0]), 0);
  EXPECT_EQ(counterinstance_open(again, "two", 0, &i[1]), 0);
  EXPECT_EQ(counterinstance_open(again, "three", 0, &i[2]), 0);
  counter_instance* too_long = nullptr;
  // A name of 100 characters is refused as an argument error, not cut to fit.
  EXPECT_EQ(counterinstance_open(again, std::string(100, 'n').c_str(), 0, &too_long),
            COUNTER_EARG);
  for (auto* x : i) counterinstance_close(x);
  counterobject_close(again);
  counterobject_close(first);

  int result = 0;
  // The name becomes part of a file name, <name>.cnt in the registry. An empty name, one with a
  // slash and one that begins with a dot are refused as argument errors.
  for (const char* bad : {"", "../escape", "a/b", ".hidden"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(countermsg_create_instance(bad, 1, 100, nullptr, nullptr, nullptr, registry_, &result),
              nullptr);
    EXPECT_EQ(result, COUNTER_EARG);
  }
  // Content that is neither a header nor zeros is an I/O error and is not set up afresh, unlike
  // the file of zeros in FileLeftWithoutHeaderIsSetUpAfresh.
  ovktest::WriteFile(std::string(registry_) + "/broken.cnt", "not a counter file");
  EXPECT_EQ(countermsg_create_instance("broken", 1, 100, nullptr, nullptr, nullptr, registry_,
                                       &result),
            nullptr);
  EXPECT_EQ(result, COUNTER_EIO);
}

// A new object file is sized and initialised: through a planted link that would
// change the file the link names.
TEST_F(PerfCountTest, ObjectFilesAreNeverOpenedThroughALink) {
  const std::string victim = dir_.file("victim");
  ovktest::WriteFile(victim, "");
  ASSERT_EQ(symlink(victim.c_str(), (std::string(registry_) + "/linked.cnt").c_str()), 0);
  int result = 0;
  EXPECT_EQ(countermsg_create_instance("linked", 1, 100, nullptr, nullptr, nullptr, registry_,
                                       &result),
            nullptr);
  EXPECT_EQ(result, COUNTER_EIO);
  // Still empty: sizing the file through the link would already have given it a length, even with
  // no header written.
  EXPECT_EQ(ovktest::ReadFile(victim), "");
}

TEST_F(PerfCountTest, RegistryWritableByOthersIsRefused) {
  ASSERT_EQ(chmod(registry_, 0777), 0);
  int result = 0;
  EXPECT_EQ(countermsg_create_instance("open", 1, 100, nullptr, nullptr, nullptr, registry_,
                                       &result),
            nullptr);
  EXPECT_EQ(result, COUNTER_EIO);
  // The directory is refused before the object file is made, so nothing is left in it.
  EXPECT_FALSE(ovktest::FileExists(std::string(registry_) + "/open.cnt"));
}

// A creator that sized a new object file and then failed (or died) before writing its
// header left a file of zeros that every later open refused for good.
TEST_F(PerfCountTest, FileLeftWithoutHeaderIsSetUpAfresh) {
  ovktest::WriteFile(std::string(registry_) + "/webstat.cnt", std::string(5000, '\0'));
  counter_instance* inst = nullptr;
  // Two slots are asked for, and both "global" and "second" open below, so the slots were laid out
  // for this call.
  counter_object* obj = Create("webstat", 2, "global", &inst);
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(inst, nullptr);
  counter_handle requests = 0;
  ASSERT_EQ(counterobject_getcounterinfo(obj, "numRequests", &requests, nullptr, nullptr), 0);
  ASSERT_EQ(counter_addint(inst, requests, 7), 0);
  counter_instance* other = nullptr;
  EXPECT_EQ(counterinstance_open(obj, "second", 0, &other), 0);
  counterinstance_close(other);
  counterinstance_close(inst);
  counterobject_close(obj);

  // The object now opens as an initialised one, its value kept.
  obj = Create("webstat", 1, "global", &inst);
  ASSERT_NE(obj, nullptr);
  long value = 0;
  // The handle comes from the first opening, whose object is closed by now. It still names the
  // same counter because a counter's place is kept in the file.
  EXPECT_EQ(counter_getone(inst, requests, &value), 0);
  EXPECT_EQ(value, 7);
  counterinstance_close(inst);
  counterobject_close(obj);
}

}  // namespace

namespace {

// Collects the walk's output. A pointer to it travels through the library as the callback's
// untyped argument.
struct Seen {
  std::string lines;
};

// Adds one line for each value walked, such as "global httpstat.numHits type=0 size=8 = 42". It
// reads the value as a long whatever the type, so it suits objects that hold only numbers. memcpy
// avoids assuming that the pointer is aligned.
int Collect(const char* instance, void* argument, const char* object, const char* counter,
            int type, const void* value, unsigned int size) {
  long v = 0;
  memcpy(&v, value, sizeof v);
  static_cast<Seen*>(argument)->lines += std::string(instance) + " " + object + "." + counter +
                                         " type=" + std::to_string(type) + " size=" +
                                         std::to_string(size) + " = " + std::to_string(v) + "\n";
  return 0;
}

TEST_F(PerfCountTest, ReaderSeesTheRegistryAndTheWritersValuesWithoutChangingThem) {
  counter_instance* inst = nullptr;
  // Four slots but one instance: the walk further down has to skip the three free ones.
  counter_object* writer = Create("httpstat", 4, "global", &inst);
  ASSERT_NE(inst, nullptr);
  counter_handle hits = 0;
  ASSERT_EQ(counterobject_getcounterinfo(inst, "numHits", &hits, nullptr, nullptr), 0);
  ASSERT_EQ(counter_setint(inst, hits, 41), 0);
  counter_instance* other = nullptr;
  counter_object* sess = Create("sessstat", 1, "global", &other);
  ASSERT_NE(sess, nullptr);

  counter_registry* reg = nullptr;
  ASSERT_EQ(counterreg_open(registry_, 1, &reg), 0);
  counter_registry_info info;
  ASSERT_EQ(counterreg_getinfo(reg, &info), 0);
  EXPECT_EQ(info.numobjects, 2u);
  std::set<std::string> names;
  for (int i = 0; info.objectnames[i] != nullptr; i++) names.insert(info.objectnames[i]);
  // Compared as a set, so the order in which the registry lists its objects does not matter.
  EXPECT_EQ(names, (std::set<std::string>{"httpstat", "sessstat"}));
  EXPECT_EQ(info.refcount, 2u);
  EXPECT_GT(info.created, 0);
  // The names go before the array, since the array holds the pointers to them. Both belong to the
  // caller.
  for (int i = 0; info.objectnames[i] != nullptr; i++) counterlib_freemem(info.objectnames[i]);
  counterlib_freemem(info.objectnames);
  EXPECT_EQ(counterreg_close(reg), 0);

  counter_object* reader = nullptr;
  ASSERT_EQ(counterobject_open(registry_, "httpstat", 1, &reader), 0);
  // The add comes after the reader was opened. The reader has to show 41 + 1 = 42, so it looks at
  // the live file and not at a snapshot from its opening.
  ASSERT_EQ(counter_addint(inst, hits, 1), 0);
  Seen seen;
  EXPECT_EQ(counter_getinobject(reader, 0, &seen, Collect), 0);
  EXPECT_EQ(seen.lines, "global httpstat.numHits type=0 size=8 = 42\n");
  counter_handle none = 0;
  // The same call on a writer defines an unknown name, as the look-up of numHits did above.
  EXPECT_EQ(counterobject_getcounterinfo(reader, "numMisses", &none, nullptr, nullptr),
            COUNTER_ENOTFOUND)
      << "a reader defines nothing";
  counter_instance* refused = nullptr;
  EXPECT_EQ(counterinstance_open(reader, "new", 0, &refused), COUNTER_EARG);
  EXPECT_EQ(counterobject_close(reader), 0);
  // An object without a file is not found; opening it as a reader does not make one.
  EXPECT_EQ(counterobject_open(registry_, "diskstat", 1, &reader), COUNTER_ENOTFOUND);

  counterinstance_close(other);
  counterobject_close(sess);
  counterinstance_close(inst);
  counterobject_close(writer);
}

}  // namespace

namespace {

// One walked value. The type decides which of text and number is filled; the other stays empty or
// 0.
struct Walked {
  int type;
  unsigned int size;
  std::string text;  // a text counter's value
  long number;       // any other counter's value
};

// Stores each value under its counter name alone, so a second instance of the object would
// overwrite the first. A text is read up to its NUL, so the library has to end it with one.
int CollectTyped(const char*, void* argument, const char*, const char* counter, int type,
                 const void* value, unsigned int size) {
  Walked w{type, size, "", 0};
  if (type == COUNTER_TYPE_TEXT)
    w.text = static_cast<const char*>(value);
  else
    memcpy(&w.number, value, sizeof w.number);
  (*static_cast<std::map<std::string, Walked>*>(argument))[counter] = w;
  return 0;
}

// A text takes 16 cells of the slot: the numbers defined before and after it keep
// their values whatever text is written, and the reader gets the text NUL-terminated.
TEST_F(PerfCountTest, TextCounterHoldsItsTextBesideTheNumbers) {
  counter_instance* inst = nullptr;
  counter_object* obj =
      CreateConfigured("diskstat.calPartitionPath = \"text\"\ndiskstat.lastStatTime = \"time\"\n",
                       "diskstat", 1, "main", &inst);
  ASSERT_NE(inst, nullptr);
  counter_handle path = 0, stat_time = 0, percent = 0;
  int type = -5;
  unsigned int size = 0;
  ASSERT_EQ(counterobject_getcounterinfo(obj, "calPartitionPath", &path, &type, &size), 0);
  EXPECT_EQ(type, COUNTER_TYPE_TEXT);
  EXPECT_EQ(size, static_cast<unsigned int>(COUNTER_MAX_TEXT));
  ASSERT_EQ(counterobject_getcounterinfo(obj, "lastStatTime", &stat_time, nullptr, nullptr), 0);
  ASSERT_EQ(counterobject_getcounterinfo(obj, "percentAvail", &percent, &type, &size), 0);
  EXPECT_EQ(type, COUNTER_TYPE_NUMBER);
  EXPECT_EQ(size, 8u);
  // A value of -1 sets all the bits of the cell, so a zero or text byte written past the text's
  // cells would change it.
  ASSERT_EQ(counter_setint(inst, stat_time, -1), 0);
  ASSERT_EQ(counter_setint(inst, percent, -1), 0);

  const std::string e_acute = "\xc3\xa9";     // two bytes
  const std::string euro = "\xe2\x82\xac";    // three bytes
  struct Row {
    const char* name;
    std::string text;
    std::string stored;
  };
  // A text has 16 cells of 8 bytes, 128 in all, and one byte is the NUL, so 127 remain. The cut
  // never splits a character: 126 bytes plus a two-byte one make 128, so the character is dropped
  // and 126 stay; 125 plus two make 127 and fit; 125 plus three make 128, so 125 stay.
  const Row rows[] = {
      {"a path", "/var/ovk/db", "/var/ovk/db"},
      {"empty", "", ""},
      {"127 bytes", std::string(127, 'a'), std::string(127, 'a')},
      {"longer: cut at 127 bytes", std::string(300, 'b'), std::string(127, 'b')},
      {"a two-byte character across the cut", std::string(126, 'c') + e_acute + "d",
       std::string(126, 'c')},
      {"a two-byte character ending at the cut", std::string(125, 'c') + e_acute + "d",
       std::string(125, 'c') + e_acute},
      {"a three-byte character across the cut", std::string(125, 'e') + euro,
       std::string(125, 'e')},
      {"shorter after longer: no tail of the old text", "/short", "/short"},
  };
  counter_object* reader = nullptr;
  ASSERT_EQ(counterobject_open(registry_, "diskstat", 1, &reader), 0);
  // The rows share one counter and their order matters: the last one writes "/short" over 125
  // bytes and must not show any of them.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(counter_setstring(inst, path, row.text.c_str()), 0);
    std::map<std::string, Walked> seen;
    ASSERT_EQ(counter_getinobject(reader, 0, &seen, CollectTyped), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["calPartitionPath"].type, COUNTER_TYPE_TEXT);
    EXPECT_EQ(seen["calPartitionPath"].size, static_cast<unsigned int>(COUNTER_MAX_TEXT));
    EXPECT_EQ(seen["calPartitionPath"].text, row.stored);
    EXPECT_EQ(seen["lastStatTime"].number, -1);
    EXPECT_EQ(seen["percentAvail"].number, -1);
  }
  counterobject_close(reader);

  struct Refusal {
    const char* name;
    int result;
  };
  long value = 0;
  // The calls run while the array is filled, in the order written. Each has to be refused as an
  // argument error.
  const Refusal refusals[] = {
      {"a number set on a text", counter_setint(inst, path, 1)},
      {"a number added to a text", counter_addint(inst, path, 1)},
      {"a text read as a number", counter_getone(inst, path, &value)},
      {"a text set on a number", counter_setstring(inst, percent, "x")},
      {"no text", counter_setstring(inst, path, nullptr)},
      {"no counter", counter_setstring(inst, 0, "x")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.result, COUNTER_EARG);
  }
  // The number still holds -1, so the refused text "x" left nothing in its cell.
  EXPECT_EQ(counter_getone(inst, percent, &value), 0);
  EXPECT_EQ(value, -1);
  counterinstance_close(inst);
  counterobject_close(obj);
}

// Two texts fill the 32 cells of a slot: a further counter of any type is refused
// rather than placed past the slot's end.
TEST_F(PerfCountTest, CounterThatWouldNotFitInTheSlotIsRefused) {
  counter_instance* inst = nullptr;
  counter_object* obj = CreateConfigured(
      "gsestat.first = \"text\"\ngsestat.second = \"text\"\ngsestat.third = \"text\"\n", "gsestat",
      1, "global", &inst);
  ASSERT_NE(inst, nullptr);
  counter_handle h = 0;
  EXPECT_EQ(counterobject_getcounterinfo(obj, "first", &h, nullptr, nullptr), 0);
  EXPECT_EQ(counterobject_getcounterinfo(obj, "second", &h, nullptr, nullptr), 0);
  // h is the handle of "second" here. The 200 characters are cut to 127, so they end inside the
  // last 16 cells of the slot.
  ASSERT_EQ(counter_setstring(inst, h, std::string(200, 'z').c_str()), 0);
  // 16 + 16 cells are in use, so none of the 32 is left: not the 16 a text needs, nor the single
  // one a number takes below.
  EXPECT_EQ(counterobject_getcounterinfo(obj, "third", &h, nullptr, nullptr), COUNTER_EFULL);
  EXPECT_EQ(counterobject_getcounterinfo(obj, "number", &h, nullptr, nullptr), COUNTER_EFULL);
  counterinstance_close(inst);
  counterobject_close(obj);
}

}  // namespace
