// The engine itself: its one worker on the FIFO dispatcher polls the real queue,
// processes every due entry (a batch of 50, then the rest at once), leaves entries
// not yet due, and a process never gets a second engine. Also the method registry.
#include <chrono>
#include <thread>

#include "convene_env.h"
#include "smtp_sink.h"

namespace {

using namespace convenetest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env());

// A queue entry of a published event of calendar "e-org" whose method bits name no
// method: the job deletes it without processing.
void QueueUnknown(int n, int32_t scheduled) {
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  e->type = CALDB_COMP_GSE;
  e->scheduled = scheduled;
  e->created = static_cast<int32_t>(calutil_Time(nullptr));
  e->state = 0x400001;
  e->dbtype = 15000;
  e->calid = strdup("e-org");
  e->uid = strdup(("e-unknown-" + std::to_string(n)).c_str());
  ASSERT_EQ(0, caldb_WriteGseEntry(nullptr, nullptr, e));
  caldb_FreeGseEntry(&e);
}

size_t QueueSize() {
  auto all = Queue();
  size_t n = all.size();
  Drop(all);
  return n;
}

bool WaitFor(size_t size, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (QueueSize() == size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return QueueSize() == size;
}

TEST(Registry, MethodsByStateWordAndTransportsByAddress) {
  struct Row {
    uint32_t state;
    const char* name;
  } rows[] = {{0x10001, "PUBLISH"}, {0x20001, "REQUEST"}, {0x40020, "REPLY"},
              {0x80001, "CANCEL"},  {0x100001, "REFRESH"}, {0x200001, "REMOVE"},
              {0x30001, nullptr},   {0x00001, nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state);
    MethodCompGseI* m = GetMethodGseInterface(r.state);
    if (r.name == nullptr) {
      LogCapture log;
      EXPECT_EQ(nullptr, GetMethodInterface(r.state));
      EXPECT_NE(log.Text().find("GetMethodInterface(): unknown method"), std::string::npos);
      continue;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(r.name, m->GetMethodName());
    EXPECT_EQ(m, GetMethodInterface(r.state));
  }
  EXPECT_EQ(nullptr, GetTxpInterface(nullptr));
  EXPECT_EQ(2, GetTxpInterface("mailto:a@b.example")->GetTxpType());
  EXPECT_EQ(2, GetTxpInterface("x-MAILTO:a@b.example")->GetTxpType());
  EXPECT_EQ(1, GetTxpInterface("jo@example.com")->GetTxpType());

  MethodCompGseI* publish = GetMethodInterface(0x10001);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(0x80004002u, publish->QueryInterface(kIFactoryIID, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, publish->QueryInterface(kI_METHODPUBLISH_IID, &out));
  EXPECT_EQ(out, static_cast<void*>(publish));
  publish->Release();

  // A second initialisation and one release keep the objects; the balance frees them.
  ASSERT_EQ(0, Method_Initialize());
  Method_UnInitialize();
  EXPECT_EQ(publish, GetMethodInterface(0x10001));
}

TEST(Engine, ProcessesEveryDueEntryAndLeavesFutureOnes) {
  MakeCalendar("e-org");
  ClearQueue();
  for (int i = 0; i < 60; i++) QueueUnknown(i, 0);
  QueueUnknown(100, static_cast<int32_t>(calutil_Time(nullptr)) + 86400);
  ASSERT_EQ(61u, QueueSize());

  LogCapture log;
  GSECxStruct* cx = GSECx_New();
  ASSERT_NE(cx, nullptr);
  EXPECT_EQ(51u, cx->maxGDisps);
  EXPECT_TRUE(WaitFor(1, std::chrono::seconds(60))) << "left: " << QueueSize();
  std::string text = log.Text();
  EXPECT_NE(text.find("ProcessGSEQueue(): iGetMoreJobs=50"), std::string::npos);
  EXPECT_NE(text.find("ProcessGSEQueue(): Adding a GDisp_Resume iGetMoreJobs 50, iNumJobs 50"),
            std::string::npos)
      << "a full batch polls again at once";
  EXPECT_NE(text.find("GetMethodGseInterface(): unknown method 0x40"), std::string::npos);

  // The entry that is not yet due stays.
  auto left = Queue();
  ASSERT_EQ(1u, left.size());
  EXPECT_STREQ("e-unknown-100", left[0]->uid);
  Drop(left);

  LogCapture second;
  EXPECT_EQ(nullptr, GSECx_New());
  EXPECT_NE(second.Text().find("Cannot create more than 1 GSECx!!"), std::string::npos);
  EXPECT_EQ(0, GSECx_Delete(cx));
  EXPECT_EQ(nullptr, GSECx_New()) << "not even after the first one was deleted";
  ClearQueue();
}

}  // namespace
