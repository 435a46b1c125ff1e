// The object pattern of the database-translator plug-ins: one object answering the
// translator interface and the plug-in interface over one reference count, its
// factory, and the entry NSGetFactory. A translator supplies the traits: its class id,
// content type, description and the two render operations.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "addoncom.h"
#include "zralmanor.h"
#include "zrapi_plugin.h"

namespace dbtplugin {

constexpr const char* kVendor = "Orvalen";

template <class Traits>
class Translator final : public nsRefCounted<Translator<Traits>, zrIDBTranslator, zrIPlugin> {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override {
    zrIDBTranslator* self = this;
    zrIPlugin* plugin = this;
    return nsQueryEntries(self, iid, out,
                          {{kIDBTranslatorIID, self}, {kISupportsIID, self}, {kIPluginIID, plugin}});
  }

  // Checks the host's version; the framework does not act on the result.
  nsresult Init(nsISupports* server) override { return zrCheckServerVersion(server); }

  nsresult GetSupportedContentType(char** type, int* rc) override {
    if (type != nullptr) *type = strdup(Traits::kContentType);
    if (rc != nullptr) *rc = 0;
    return NS_OK;
  }

  nsresult Translate(cal_comparray* c, cal_miscinfo* misc, array_t* errors, array_t* earlier,
                     cal_compfmt* format, const char* language, protstream* stream,
                     int* rc) override {
    Traits::Render(c, misc, errors, earlier, format, language, nullptr, stream);
    if (rc != nullptr) *rc = 0;
    return NS_OK;
  }

  nsresult TranslatePropFmt(cal_comparray* c, cal_miscinfo* misc, array_t* errors,
                            array_t* earlier, cal_compfmt* format, const char* language,
                            const char* mask, protstream* stream, int* rc) override {
    Traits::Render(c, misc, errors, earlier, format, language, mask, stream);
    if (rc != nullptr) *rc = 0;
    return NS_OK;
  }

  nsresult GetDescription(nsString& out) override {
    out.Assign(Traits::kDescription);
    return NS_OK;
  }
  nsresult GetVendorName(nsString& out) override {
    out.Assign(kVendor);
    return NS_OK;
  }
  nsresult GetVersion(unsigned& major, unsigned& minor) override {
    major = 2;
    minor = 0;
    return NS_OK;
  }

  ~Translator() = default;
};

template <class Traits>
class Factory final : public nsFactoryBase<Factory<Traits>> {
 public:
  explicit Factory(const nsID& cls) : cls_(cls) {}
  ~Factory() = default;

  nsresult CreateInstance(nsISupports*, const nsID& iid, void** out) override {
    return nsCreateServed<Translator<Traits>>(cls_, iid, out, Traits::kClassId,
                                              kIDBTranslatorIID, kIPluginIID);
  }

 private:
  nsID cls_;
};

template <class Traits>
nsresult GetFactory(const nsID& cls, nsIFactory** out) {
  return nsNewFactory<Factory<Traits>>(out, cls);
}

}  // namespace dbtplugin
