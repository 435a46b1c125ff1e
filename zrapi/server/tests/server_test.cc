// The server object handed to plug-ins and the factory behind it.

#include <gtest/gtest.h>

#include <cstring>

#include "zralmanor.h"
#include "zrapi.h"

namespace {

const nsID kUnknownIID = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

nsIFactory* Factory(const nsID& cls) {
  nsIFactory* factory = nullptr;
  EXPECT_EQ(NS_OK, NSGetFactory(cls, nullptr, &factory));
  return factory;
}

zrIAlmanor* NewServer() {
  nsIFactory* factory = Factory(kIAlmanorIID);
  if (!factory) return nullptr;
  void* out = nullptr;
  EXPECT_EQ(NS_OK, factory->CreateInstance(nullptr, kIAlmanorIID, &out));
  factory->Release();
  return static_cast<zrIAlmanor*>(out);
}

TEST(ServerObjectTest, AnswersItsPrimaryInterfaceOnly) {
  zrIAlmanor* server = NewServer();
  ASSERT_NE(nullptr, server);
  unsigned major = 7, minor = 7;
  EXPECT_EQ(NS_OK, server->GetVersion(major, minor));
  EXPECT_EQ(1u, major);
  EXPECT_EQ(0u, minor);
  EXPECT_EQ(NS_OK, server->Init());

  void* out = nullptr;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, server->QueryInterface(kIAlmanorIID, nullptr));
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, server->QueryInterface(kIMallocIID, &out));
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, server->QueryInterface(kUnknownIID, &out));
  ASSERT_EQ(NS_OK, server->QueryInterface(kISupportsIID, &out));
  EXPECT_EQ(static_cast<nsISupports*>(server), out);
  ASSERT_EQ(NS_OK, server->QueryInterface(kIAlmanorIID, &out));
  EXPECT_EQ(server, out);
  EXPECT_EQ(2u, server->Release());
  EXPECT_EQ(1u, server->Release());
  EXPECT_EQ(0u, server->Release());
}

TEST(ServerObjectTest, ExtraReferenceKeepsItAlive) {
  zrIAlmanor* server = NewServer();
  ASSERT_NE(nullptr, server);
  EXPECT_EQ(2u, server->AddRef());  // a plug-in keeps it
  EXPECT_EQ(1u, server->Release());  // the framework lets go
  unsigned major = 0, minor = 9;
  EXPECT_EQ(NS_OK, server->GetVersion(major, minor));
  EXPECT_EQ(1u, major);
  EXPECT_EQ(0u, server->Release());
}

TEST(ServerFactoryTest, FactoryIdentifiersAndArguments) {
  EXPECT_EQ(NS_ERROR_NULL_POINTER, NSGetFactory(kIAlmanorIID, nullptr, nullptr));

  nsIFactory* factory = Factory(kAlmanorCID);
  ASSERT_NE(nullptr, factory);
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, factory->QueryInterface(kIFactoryIID, nullptr));
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, factory->QueryInterface(kIAlmanorIID, &p));
  EXPECT_EQ(nullptr, p);
  ASSERT_EQ(NS_OK, factory->QueryInterface(kISupportsIID, &p));
  EXPECT_EQ(1u, static_cast<nsISupports*>(p)->Release());
  EXPECT_EQ(NS_OK, factory->LockFactory(1));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, factory->CreateInstance(nullptr, kIAlmanorIID, nullptr));

  // The class decides what is made; the asked identifier must be answered.
  p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, factory->CreateInstance(nullptr, kIMallocIID, &p));
  EXPECT_EQ(nullptr, p);
  ASSERT_EQ(NS_OK, factory->CreateInstance(nullptr, kISupportsIID, &p));
  EXPECT_EQ(0u, static_cast<nsISupports*>(p)->Release());
  EXPECT_EQ(0u, factory->Release());
}

TEST(ServerFactoryTest, UnknownClassCannotCreate) {
  nsIFactory* factory = Factory(kUnknownIID);
  ASSERT_NE(nullptr, factory);
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, factory->CreateInstance(nullptr, kIAlmanorIID, &p));
  EXPECT_EQ(nullptr, p);
  factory->Release();
}

TEST(ServerFactoryTest, MallocFactoryYieldsWorkingAllocator) {
  nsIFactory* factory = Factory(kIMallocIID);
  ASSERT_NE(nullptr, factory);
  void* p = nullptr;
  ASSERT_EQ(NS_OK, factory->CreateInstance(nullptr, kIMallocIID, &p));
  factory->Release();
  auto* alloc = static_cast<zrIMalloc*>(p);
  EXPECT_EQ(NS_OK, alloc->Init());

  char* block = static_cast<char*>(alloc->Malloc(16));
  ASSERT_NE(nullptr, block);
  strcpy(block, "allocator");
  block = static_cast<char*>(alloc->Realloc(block, 4096));
  ASSERT_NE(nullptr, block);
  EXPECT_STREQ("allocator", block);
  EXPECT_EQ(NS_OK, alloc->Free(block));
  auto* zeros = static_cast<unsigned char*>(alloc->Calloc(8, 4));
  ASSERT_NE(nullptr, zeros);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(0, zeros[i]);
  EXPECT_EQ(NS_OK, alloc->FreeIf(zeros));
  EXPECT_EQ(NS_OK, alloc->FreeIf(nullptr));

  // Same object: the primary interface shares the count.
  void* primary = nullptr;
  ASSERT_EQ(NS_OK, alloc->QueryInterface(kIAlmanorIID, &primary));
  unsigned major = 0, minor = 0;
  static_cast<zrIAlmanor*>(primary)->GetVersion(major, minor);
  EXPECT_EQ(1u, major);
  EXPECT_EQ(1u, static_cast<zrIAlmanor*>(primary)->Release());
  EXPECT_EQ(0u, alloc->Release());
}

TEST(ServerInterfaceTest, CreateAndDestroyTheProcessObject) {
  EXPECT_EQ(NS_OK, zrapi_create_server_interface());
  zrapi_destroy_server_interface();
  zrapi_destroy_server_interface();  // nothing left to release
}

}  // namespace
