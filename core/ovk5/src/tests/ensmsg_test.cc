// Change-notification messages: topics of calendars, components and alarms, and the
// record body.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ovk5.h"
#include "ovk5ens.h"
#include "serialize_fixture.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using sertest::ComponentPtr;
using sertest::Dup;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

struct MessageFree {
  void operator()(caldb_ens_message* m) const { caldb_ens_DeleteMessage(m); }
};
using MessagePtr = std::unique_ptr<caldb_ens_message, MessageFree>;

ComponentPtr Component(int type, const char* uid, int32_t rid) {
  ComponentPtr c(caldb_NewComponent(type));
  c->type = type;
  c->uid = Dup(uid);
  c->rid = rid;
  return c;
}

TEST(Ovk5EnsMessage, TopicOfEachKind) {
  struct Row {
    const char* name;
    const char* calid;
    int type;  // -1: no component
    const char* uid;
    const char* aid;  // nullptr: no alarm
    const char* want;
  };
  const Row rows[] = {
      {"calendar", "cal1", -1, nullptr, nullptr, "T?calid=cal1"},
      {"event", "cal1", CALDB_COMP_EVENT, "u1", nullptr, "T?calid=cal1&uid=u1&rid=5"},
      {"todo", "cal1", CALDB_COMP_TODO, "u1", nullptr, "T?calid=cal1&uid=u1&rid=5&comptype=todo"},
      {"recurring todo", "cal1", CALDB_COMP_RECURRING_TODO, "u1", nullptr,
       "T?calid=cal1&uid=u1&rid=5"},
      {"alarm of a todo", "cal1", CALDB_COMP_TODO, "u1", "al1",
       "T?calid=cal1&uid=u1&rid=5&aid=al1&comptype=todo"},
      {"alarm of an event", "cal1", CALDB_COMP_EVENT, "u1", "al1",
       "T?calid=cal1&uid=u1&rid=5&aid=al1"},
      {"component without uid", "cal1", CALDB_COMP_EVENT, nullptr, nullptr,
       "T?calid=cal1&uid=&rid=5"},
      {"values are encoded", "a&b=c", CALDB_COMP_EVENT, "u 1?", "x&y",
       "T?calid=a%26b%3Dc&uid=u%201%3F&rid=5&aid=x%26y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComponentPtr c = row.type >= 0 ? Component(row.type, row.uid, 5) : ComponentPtr();
    CALDB_VALARM* alarm = nullptr;
    if (row.aid != nullptr) {
      alarm = caldb_NewAlarm();
      alarm->alarmid = Dup(row.aid);
    }
    MessagePtr m(caldb_ens_NewMessage(row.calid, "T", c.get(), alarm, nullptr));
    caldb_FreeAlarm(&alarm);
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ(row.want, m->url);
    if (c == nullptr) {
      EXPECT_EQ(nullptr, m->body) << "a calendar message has no body";
      EXPECT_EQ(0u, m->length);
    }
  }
}

TEST(Ovk5EnsMessage, BodyIsTheFormat5Record) {
  ComponentPtr c = Component(CALDB_COMP_EVENT, "u1", 0);
  c->summary = Dup(std::string(2000, 's').c_str());  // beyond the first block
  MessagePtr m(caldb_ens_NewMessage("cal1", "T", c.get(), nullptr, nullptr));
  ASSERT_NE(nullptr, m);
  char* buffer = static_cast<char*>(calloc(1, 64));
  uint32_t length = 0;
  ASSERT_EQ(0, ovk5_pvt_SerializeComponent(c.get(), &buffer, 64, &length));
  std::string record(buffer, length);
  free(buffer);
  ASSERT_GT(length, 2000u);
  EXPECT_EQ(record, std::string(m->body, m->length));
}

TEST(Ovk5EnsMessage, DeleteMessageAcceptsNull) {
  caldb_ens_message* m = caldb_ens_NewMessage("cal1", "T", nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, m);
  caldb_ens_DeleteMessage(m);
  caldb_ens_DeleteMessage(nullptr);
}

}  // namespace
