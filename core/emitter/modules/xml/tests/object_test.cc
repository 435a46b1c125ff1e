// The translator object and its factory as the plug-in framework meets them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include "addoncom.h"
#include "zrapi_plugin.h"

namespace {

constexpr nsID kCDBTranslatorXML = {0xafd81a5c, 0xde89, 0x11d3,
                                    {0xba, 0x2f, 0x00, 0x10, 0x83, 0x02, 0x9a, 0xd0}};

// Loads the module anew for a test and closes it afterwards. get_ points into the loaded module,
// so it and the objects made through it must not be used once TearDown has run.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(ZRMARKUP_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    get_ = reinterpret_cast<NSGetFactoryProc>(dlsym(handle_, "NSGetFactory"));
    ASSERT_NE(get_, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even when an ASSERT in SetUp has failed, so handle_ can still be null
    // here.
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
  NSGetFactoryProc get_ = nullptr;
};

TEST_F(Module, FactoryAndObject) {
  EXPECT_EQ(get_(kCDBTranslatorXML, nullptr, nullptr), NS_ERROR_NULL_POINTER);
  nsIFactory* f = nullptr;
  // Asking for a factory succeeds even for an id the module cannot build; the refusal comes from
  // CreateInstance. That call must also clear its result, and out starts as 1 so that the clearing
  // shows.
  ASSERT_EQ(get_(kISupportsIID, nullptr, &f), NS_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->CreateInstance(nullptr, kIPluginIID, &out), NS_ERROR_OUT_OF_MEMORY)
      << "a factory made for another class id";
  EXPECT_EQ(out, nullptr);
  f->Release();

  ASSERT_EQ(get_(kIPluginIID, nullptr, &f), NS_OK);
  EXPECT_EQ(f->LockFactory(1), NS_OK);
  zrIPlugin* plugin = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, kIPluginIID, reinterpret_cast<void**>(&plugin)), NS_OK);
  EXPECT_EQ(f->CreateInstance(nullptr, kIPluginIID, nullptr), NS_ERROR_NULL_POINTER);
  // The plugin does not depend on its factory, which is released here while the plugin is used to
  // the end.
  f->Release();
  nsString text;
  plugin->GetDescription(text);
  EXPECT_STREQ(text.get(), "DB To XML ICalendar Translator Plugin");
  unsigned major = 0, minor = 9;
  plugin->GetVersion(major, minor);
  EXPECT_EQ(major, 2u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(plugin->Init(nullptr), NS_ERROR_NULL_POINTER);

  zrIDBTranslator* t = nullptr;
  // QueryInterface adds a reference on the count that plugin shares, so t's Release leaves 1 and
  // the plugin's own leaves 0.
  ASSERT_EQ(plugin->QueryInterface(kIDBTranslatorIID, reinterpret_cast<void**>(&t)), NS_OK);
  void* none = nullptr;
  EXPECT_EQ(plugin->QueryInterface(kIFactoryIID, &none), NS_ERROR_NO_INTERFACE);
  EXPECT_EQ(plugin->QueryInterface(kIFactoryIID, nullptr), NS_ERROR_NULL_POINTER);
  char* type = nullptr;
  int rc = -1;
  EXPECT_EQ(t->GetSupportedContentType(&type, &rc), NS_OK);
  EXPECT_STREQ(type, "text/xml");
  EXPECT_EQ(rc, 0);
  // The content type string is the caller's to release, with free.
  free(type);
  rc = -1;
  EXPECT_EQ(t->Translate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &rc), NS_OK)
      << "nothing to write to";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(t->Release(), 1u);
  EXPECT_EQ(plugin->Release(), 0u);
}

}  // namespace
