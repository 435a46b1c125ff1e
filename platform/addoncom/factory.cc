#include "addoncom.h"

namespace {

class GenericFactory final : public nsFactoryBase<GenericFactory> {
 public:
  explicit GenericFactory(nsConstructorProc ctor) : ctor_(ctor) {}

  nsresult CreateInstance(nsISupports* outer, const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    return ctor_(outer, iid, out);
  }

 private:
  nsConstructorProc ctor_;
};

}  // namespace

nsresult NS_NewGenericFactory(nsConstructorProc ctor, nsIFactory** out) {
  if (!out) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!ctor) return NS_ERROR_INVALID_ARG;
  return nsNewFactory<GenericFactory>(out, ctor);
}
