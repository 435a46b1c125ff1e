// The counter layer of a service over the real counter files of an instance.
#include "calcounter.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "calsvc_fixture.h"
#include "ovk_testsupport.h"

namespace {

// Fixture that gives each test a registry directory of its own, under the root_ of its service
// instance. Tests go through the calcounter functions and then check the outcome by return value,
// by log text, by files on disk, or by a second reader of the same registry.
class CalcounterTest : public calsvc_test::ServiceInstance {
 protected:
  // The base set-up runs first because the registry path is built from root_, and the setting has
  // to be in place before the first calcounter call of the test.
  void SetUp() override {
    ServiceInstance::SetUp();
    UseConfig("local.instance.counter.path = \"" + root_ + "/counter\"\n");
  }
  // The counter layer is shut down while the instance is still there; the base tear-down comes
  // last.
  void TearDown() override {
    calcounter_uninit();
    ServiceInstance::TearDown();
  }

  // The value as another reader of the registry sees it.
  long ReadBack(const char* object, const char* instance, const char* counter) {
    counter_instance* inst = nullptr;
    std::string registry = root_ + "/counter";
    // Opens the registry with the countermsg call and an explicit path rather than through
    // calcounter, so a value found here was really written to the shared counter file and not just
    // kept in the layer's own state.
    counter_object* obj = countermsg_create_instance(object, 1, 100, instance, &inst, nullptr,
                                                     registry.c_str(), nullptr);
    EXPECT_NE(inst, nullptr);
    counter_handle h = 0;
    counterobject_getcounterinfo(obj, counter, &h, nullptr, nullptr);
    // Starts at -1 so that a read which stores nothing cannot pass for one of the values the tests
    // expect, such as 2 or 5.
    long v = -1;
    counter_getone(inst, h, &v);
    counterinstance_close(inst);
    counterobject_close(obj);
    return v;
  }
};

TEST_F(CalcounterTest, InstanceGlobalInTheInstanceRegistryWithConfiguredTypes) {
  // Written before the instance is created, since the test expects creation to pick up the type
  // configured for this counter.
  ovktest::WriteFile(root_ + "/config/counter.conf", "authstat.lastLoginTime = time\n");
  counter_object* object = nullptr;
  counter_instance* inst = calcounter_createinstance("authstat", 1, &object);
  ASSERT_NE(inst, nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(ovktest::FileExists(root_ + "/counter/authstat.cnt"));

  // A handle can be looked up through the instance, as here, or through the object, as on the next
  // line.
  counter_handle failed = calcounter_getcounter(inst, "numFailedLogins");
  counter_handle last = calcounter_getcounter(object, "lastLoginTime");
  ASSERT_NE(failed, 0u);
  ASSERT_NE(last, 0u);
  // Preset to a value other than the expected type, so the comparison below holds only if the call
  // fills it in.
  int type = -5;
  counter_handle again = 0;
  ASSERT_EQ(counterobject_getcounterinfo(object, "lastLoginTime", &again, &type, nullptr), 0);
  EXPECT_EQ(again, last);
  EXPECT_EQ(type, COUNTER_TYPE_TIME);

  // Two additions of 1 must accumulate: the other reader finds 2, which neither a single addition
  // nor an overwrite would give.
  ASSERT_EQ(counter_addint(inst, failed, 1), 0);
  ASSERT_EQ(counter_addint(inst, failed, 1), 0);
  EXPECT_EQ(ReadBack("authstat", "global", "numFailedLogins"), 2);
}

TEST_F(CalcounterTest, OpenInstanceRefusesGlobalNamesAndReportsFailures) {
  // The second argument, 1, leaves room for a single instance, which the end of this test depends
  // on.
  counter_object* object = calcounter_createobject("alarmstat", 1, 100);
  ASSERT_NE(object, nullptr);
  // The match is on the leading six letters in either case, so "globalx" is refused as well, while
  // the shorter "glob" further down is accepted.
  for (const char* name : {"global", "GLOBAL", "Global-7", "globalx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(calcounter_openinstance(object, name), nullptr);
  }
  EXPECT_EQ(calcounter_openinstance(nullptr, "a"), nullptr);
  EXPECT_EQ(calcounter_openinstance(object, nullptr), nullptr);
  // Refused names and null arguments return null without a log line; only a failure to create the
  // instance is reported. This check must come before the full object below produces that very
  // message.
  EXPECT_EQ(LogText().find("Unable to create counter instance"), std::string::npos);

  counter_instance* a = calcounter_openinstance(object, "glob");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(calcounter_openinstance(object, "second"), nullptr);  // one slot only
  EXPECT_NE(LogText().find("Unable to create counter instance (second): 2"), std::string::npos);
}

TEST_F(CalcounterTest, MissingCounterHandleIsLogged) {
  // A null source yields handle 0, the value that stands for no counter, and the log names the
  // counter asked for.
  EXPECT_EQ(calcounter_getcounter(nullptr, "numRequests"), 0u);
  EXPECT_NE(LogText().find("Unable to get counter handle (numRequests): 1"), std::string::npos);
}

TEST_F(CalcounterTest, DeletingInstancesByTheirOwnName) {
  counter_object* gse = nullptr;
  counter_instance* global = calcounter_createinstance("gsestat", 1, &gse);
  ASSERT_NE(global, nullptr);
  counter_object* alarms = calcounter_createobject("alarmstat", 5, 100);
  ASSERT_NE(alarms, nullptr);
  counter_instance* one = calcounter_openinstance(alarms, "one");
  counter_instance* two = calcounter_openinstance(alarms, "two");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // The handle comes from the object, so the same one serves both "one" and "two" below.
  counter_handle c = calcounter_getcounter(alarms, "current");

  // A "global" instance goes by that name even when the caller names its object.
  EXPECT_EQ(calcounter_deleteinstance(gse, global, "gsestat"), 0);
  // Deleting removes the instance from the registry but leaves the caller's pointer open: a write
  // through it is answered with COUNTER_ENOTFOUND, and the pointer still has to be closed, as
  // happens further down.
  EXPECT_EQ(counter_setint(global, calcounter_getcounter(gse, "numJobs"), 1), COUNTER_ENOTFOUND);
  EXPECT_EQ(calcounter_deleteinstance(alarms, one, "one"), 0);
  EXPECT_EQ(counter_setint(one, c, 1), COUNTER_ENOTFOUND);
  // Deleting "one" must leave its neighbour in the same object writable.
  EXPECT_EQ(counter_setint(two, c, 1), 0);
  // A second delete of the same name fails and is logged with code 4, so callers can tell it from
  // the first.
  EXPECT_NE(calcounter_deleteinstance(alarms, one, "one"), 0);
  EXPECT_NE(LogText().find("Unable to delete counter instance (one): 4"), std::string::npos);
  counterinstance_close(global);
  counterinstance_close(one);

  // The object's "global" instance: there is none for an object made without one.
  EXPECT_NE(calcounter_deleteobject(alarms), 0);
  EXPECT_NE(LogText().find("Unable to delete counter object (o_handle=0x"), std::string::npos);
}

// Counts directory entries, which include ".", ".." and the descriptor opendir itself holds. The
// result is therefore higher than the real number by a constant, and only differences between two
// calls mean anything. It is 0 if the directory cannot be opened.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(CalcounterTest, DeletedObjectIsClosed) {
  // Created once first, so that only the object's own descriptor is counted.
  counter_object* warm = nullptr;
  ASSERT_NE(calcounter_createinstance("gsestat", 1, &warm), nullptr);
  ASSERT_EQ(calcounter_deleteobject(warm), 0);
  int before = OpenDescriptors();
  // Several rounds, so that a descriptor left behind by one delete would show as a count that
  // grows from round to round.
  for (int round = 0; round < 3; ++round) {
    counter_object* object = nullptr;
    ASSERT_NE(calcounter_createinstance("gsestat", 1, &object), nullptr);
    EXPECT_GT(OpenDescriptors(), before);
    EXPECT_EQ(calcounter_deleteobject(object), 0);
    EXPECT_EQ(OpenDescriptors(), before) << "round " << round;
  }
}

TEST_F(CalcounterTest, NoRegistryGivesNothing) {
  // A plain file stands where the registry directory should be, so no counter file can be created
  // beneath it.
  ovktest::WriteFile(root_ + "/notadir", "x");
  UseConfig("local.instance.counter.path = \"" + root_ + "/notadir\"\n");
  // A non-null start value shows that a failed creation resets the caller's pointer to null
  // instead of leaving it as it was.
  counter_object* object = reinterpret_cast<counter_object*>(1);
  EXPECT_EQ(calcounter_createinstance("authstat", 1, &object), nullptr);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(calcounter_createobject("alarmstat", 5, 100), nullptr);
}

TEST_F(CalcounterTest, UninitClosesAndAllowsANewStart) {
  // The object pointer is optional: a caller that needs only the instance may pass null.
  ASSERT_NE(calcounter_createinstance("wcapstat", 1, nullptr), nullptr);
  // After this call the earlier instance is not used again; the layer must open the same registry
  // afresh from the setting still in force.
  calcounter_uninit();
  counter_object* object = nullptr;
  counter_instance* inst = calcounter_createinstance("wcapstat", 1, &object);
  ASSERT_NE(inst, nullptr);
  counter_handle n = calcounter_getcounter(inst, "numRequests");
  EXPECT_EQ(counter_setint(inst, n, 5), 0);
  EXPECT_EQ(ReadBack("wcapstat", "global", "numRequests"), 5);
}

}  // namespace
