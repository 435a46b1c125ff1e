#include <new>

#include "addoncom.h"

namespace {

class GenericFactory final : public nsIFactory {
 public:
  explicit GenericFactory(nsConstructorProc ctor) : ctor_(ctor) {}

  nsresult QueryInterface(const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    if (!iid.Equals(kISupportsIID) && !iid.Equals(kIFactoryIID)) return NS_ERROR_NO_INTERFACE;
    *out = static_cast<nsIFactory*>(this);
    AddRef();
    return NS_OK;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }
  nsresult CreateInstance(nsISupports* outer, const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    return ctor_(outer, iid, out);
  }
  nsresult LockFactory(int) override { return NS_OK; }

 private:
  nsRefCount refs_;
  nsConstructorProc ctor_;
};

}  // namespace

nsresult NS_NewGenericFactory(nsConstructorProc ctor, nsIFactory** out) {
  if (!out) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!ctor) return NS_ERROR_INVALID_ARG;
  auto* factory = new (std::nothrow) GenericFactory(ctor);
  if (!factory) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = factory->QueryInterface(kIFactoryIID, reinterpret_cast<void**>(out));
  if (NS_FAILED(rv)) delete factory;
  return rv;
}
