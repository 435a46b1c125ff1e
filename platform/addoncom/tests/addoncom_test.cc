#include "addoncom.h"

#include <gtest/gtest.h>

#include <new>

namespace {

const nsID kSampleIID = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(NsIDTest, EqualsComparesEveryByte) {
  EXPECT_TRUE(kSampleIID.Equals(kSampleIID));
  EXPECT_FALSE(kISupportsIID.Equals(kIFactoryIID));
  for (size_t i = 0; i < sizeof(nsID); ++i) {
    SCOPED_TRACE(i);
    nsID other = kSampleIID;
    reinterpret_cast<uint8_t*>(&other)[i] ^= 0x01;
    EXPECT_FALSE(kSampleIID.Equals(other));
  }
}

TEST(NsStringTest, AssignCopiesAndTruncateEmpties) {
  nsString s;
  EXPECT_STREQ("", s.get());
  EXPECT_TRUE(s.IsEmpty());
  char text[] = "plug-in description";
  ASSERT_TRUE(s.Assign(text));
  text[0] = 'X';
  EXPECT_STREQ("plug-in description", s.get());
  EXPECT_EQ(19u, s.Length());
  ASSERT_TRUE(s.Assign("abcdef", 3));
  EXPECT_STREQ("abc", s.get());
  ASSERT_TRUE(s.Assign(nullptr));
  EXPECT_STREQ("", s.get());
  nsString t("vendor");
  EXPECT_STREQ("vendor", t.get());
  t.Truncate();
  EXPECT_EQ(0u, t.Length());
}

// An object whose destruction the test can observe.
struct Counted final : nsISupports {
  static int alive;
  Counted() { ++alive; }
  ~Counted() { --alive; }
  nsresult QueryInterface(const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    if (!iid.Equals(kSampleIID) && !iid.Equals(kISupportsIID)) return NS_ERROR_NO_INTERFACE;
    *out = this;
    AddRef();
    return NS_OK;
  }
  uint32_t AddRef() override { return refs.Increment(); }
  uint32_t Release() override {
    uint32_t n = refs.Decrement();
    if (n == 0) delete this;
    return n;
  }
  nsRefCount refs;
};
int Counted::alive = 0;

nsresult MakeCounted(nsISupports*, const nsID& iid, void** out) {
  auto* c = new (std::nothrow) Counted;
  if (!c) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = c->QueryInterface(iid, out);
  if (NS_FAILED(rv)) delete c;
  return rv;
}

TEST(GenericFactoryTest, CreatesThroughConstructorAndCountsReferences) {
  nsIFactory* factory = nullptr;
  ASSERT_EQ(NS_OK, NS_NewGenericFactory(MakeCounted, &factory));
  ASSERT_NE(nullptr, factory);

  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, factory->QueryInterface(kSampleIID, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, factory->QueryInterface(kIFactoryIID, nullptr));
  ASSERT_EQ(NS_OK, factory->QueryInterface(kISupportsIID, &p));
  EXPECT_EQ(1u, static_cast<nsISupports*>(p)->Release());

  EXPECT_EQ(NS_ERROR_NULL_POINTER, factory->CreateInstance(nullptr, kSampleIID, nullptr));
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, factory->CreateInstance(nullptr, kIFactoryIID, &obj));
  EXPECT_EQ(nullptr, obj);
  EXPECT_EQ(0, Counted::alive);

  ASSERT_EQ(NS_OK, factory->CreateInstance(nullptr, kSampleIID, &obj));
  EXPECT_EQ(1, Counted::alive);
  auto* counted = static_cast<Counted*>(obj);
  EXPECT_EQ(2u, counted->AddRef());
  EXPECT_EQ(1u, counted->Release());
  EXPECT_EQ(0u, counted->Release());
  EXPECT_EQ(0, Counted::alive);

  EXPECT_EQ(NS_OK, factory->LockFactory(1));
  EXPECT_EQ(0u, factory->Release());
}

TEST(GenericFactoryTest, RejectsMissingArguments) {
  nsIFactory* factory = reinterpret_cast<nsIFactory*>(0x1);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, NS_NewGenericFactory(nullptr, &factory));
  EXPECT_EQ(nullptr, factory);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, NS_NewGenericFactory(MakeCounted, nullptr));
}

}  // namespace
