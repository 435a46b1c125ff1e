// The method and transport singletons, their factories and the lookups by state
// word and by address.
#include <new>

#include "internal/gse_internal.h"

using namespace convene;

namespace {

MethodCompGseI* gpMethodPublish = nullptr;
MethodCompGseI* gpMethodRequest = nullptr;
MethodCompGseI* gpMethodReply = nullptr;
MethodCompGseI* gpMethodCancel = nullptr;
MethodCompGseI* gpMethodRefresh = nullptr;
MethodCompGseI* gpMethodRemove = nullptr;
bool gbMethodInitialized = false;
TxpInterface* gpDBTxp = nullptr;
TxpInterface* gpSmtpTxp = nullptr;
bool gbTxpInitialized = false;

// The six singletons in creation and release order.
MethodCompGseI** const kMethodSlots[] = {&gpMethodPublish, &gpMethodCancel, &gpMethodRequest,
                                         &gpMethodReply,   &gpMethodRefresh, &gpMethodRemove};
const nsID* const kMethodIds[] = {&kI_METHODPUBLISH_IID, &kI_METHODCANCEL_IID,
                                  &kI_METHODREQUEST_IID, &kI_METHODREPLY_IID,
                                  &kI_METHODREFRESH_IID, &kI_METHODREMOVE_IID};

template <class Impl>
class Factory : public nsIFactory {
 public:
  virtual ~Factory() = default;
  nsresult QueryInterface(const nsID& iid, void** out) override {
    if (out == nullptr) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    if (!iid.Equals(kIFactoryIID) && !iid.Equals(kISupportsIID)) return NS_ERROR_NO_INTERFACE;
    *out = static_cast<nsIFactory*>(this);
    AddRef();
    return NS_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    if (--refs_ == 0) {
      delete this;
      return 0;
    }
    return refs_;
  }
  nsresult LockFactory(int) override { return NS_OK; }
  nsresult CreateInstance(nsISupports*, const nsID& iid, void** out) override {
    if (out == nullptr) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    return Impl::Create(iid, out);
  }

 private:
  uint32_t refs_ = 0;
};

template <class T>
nsresult Make(const nsID& iid, void** out) {
  T* object = new (std::nothrow) T();
  if (object == nullptr) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = object->QueryInterface(iid, out);
  if (NS_FAILED(rv)) delete object;
  return rv;
}

struct MethodPublishFactory {
  static nsresult Create(const nsID& iid, void** out) {
    if (iid.Equals(kI_METHODPUBLISH_IID)) return Make<MethodPublish>(iid, out);
    if (iid.Equals(kI_METHODCANCEL_IID)) return Make<MethodCancel>(iid, out);
    if (iid.Equals(kI_METHODREQUEST_IID)) return Make<MethodRequest>(iid, out);
    if (iid.Equals(kI_METHODREPLY_IID)) return Make<MethodReply>(iid, out);
    if (iid.Equals(kI_METHODREFRESH_IID)) return Make<MethodRefresh>(iid, out);
    if (iid.Equals(kI_METHODREMOVE_IID)) return Make<MethodRemove>(iid, out);
    return NS_ERROR_OUT_OF_MEMORY;
  }
};
struct txpDBFactory {
  static nsresult Create(const nsID& iid, void** out) { return Make<txpDB>(iid, out); }
};
struct txpSmtpFactory {
  static nsresult Create(const nsID& iid, void** out) { return Make<txpSmtp>(iid, out); }
};

template <class Impl>
nsresult NewFactory(nsIFactory** out) {
  if (out == nullptr) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  auto* f = new (std::nothrow) Factory<Impl>();
  if (f == nullptr) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = f->QueryInterface(kIFactoryIID, reinterpret_cast<void**>(out));
  if (NS_FAILED(rv)) delete f;
  return rv;
}

MethodCompGseI* ByMethod(uint32_t state, const char* name) {
  switch (MethodBits(state)) {
    case CALDB_METHOD_PUBLISH: return gpMethodPublish;
    case CALDB_METHOD_REQUEST: return gpMethodRequest;
    case CALDB_METHOD_REPLY: return gpMethodReply;
    case CALDB_METHOD_CANCEL: return gpMethodCancel;
    case CALDB_METHOD_REFRESH: return gpMethodRefresh;
    case CALDB_METHOD_REMOVE: return gpMethodRemove;
    default:
      GSE_ERROR("%s(): unknown method 0x%x, return NULL txp interface", name, MethodBits(state));
      return nullptr;
  }
}

// Releases *slot; clears it when nothing holds it any more. True when cleared.
template <class T>
bool ReleaseSlot(T** slot) {
  if (*slot == nullptr) return true;
  if ((*slot)->Release() == 0) *slot = nullptr;
  return *slot == nullptr;
}

}  // namespace

namespace convene {

uint32_t MethodCommon::Release() {
  if (--refs_ == 0) {
    delete this;
    return 0;
  }
  return refs_;
}

uint32_t TxpCommon::Release() {
  if (--refs_ == 0) {
    delete this;
    return 0;
  }
  return refs_;
}

nsresult txpDB::QueryInterface(const nsID& iid, void** out) {
  if (out == nullptr) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!iid.Equals(kIDBIID) && !iid.Equals(kISupportsIID)) return NS_ERROR_NO_INTERFACE;
  *out = static_cast<TxpInterface*>(this);
  AddRef();
  return NS_OK;
}

nsresult txpSmtp::QueryInterface(const nsID& iid, void** out) {
  if (out == nullptr) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!iid.Equals(kISMTPIID) && !iid.Equals(kISupportsIID)) return NS_ERROR_NO_INTERFACE;
  *out = static_cast<TxpInterface*>(this);
  AddRef();
  return NS_OK;
}

}  // namespace convene

extern "C" {

OVK_EXPORT uint32_t GetMethodPublishFactory(nsIFactory** out) {
  return NewFactory<MethodPublishFactory>(out);
}
OVK_EXPORT uint32_t GetTxpDBFactory(nsIFactory** out) { return NewFactory<txpDBFactory>(out); }
OVK_EXPORT uint32_t GetTxpSmtpFactory(nsIFactory** out) { return NewFactory<txpSmtpFactory>(out); }

OVK_EXPORT MethodCompGseI* GetMethodInterface(uint32_t state) {
  return ByMethod(state, "GetMethodInterface");
}

OVK_EXPORT MethodCompGseI* GetMethodGseInterface(uint32_t state) {
  return ByMethod(state, "GetMethodGseInterface");
}

OVK_EXPORT TxpInterface* GetTxpInterface(const char* address) {
  if (address == nullptr) return nullptr;
  return IsMailAddress(address) ? gpSmtpTxp : gpDBTxp;
}

OVK_EXPORT int Txp_Initialize(void) {
  if (gbTxpInitialized) {
    if (gpDBTxp != nullptr) gpDBTxp->AddRef();
    if (gpSmtpTxp != nullptr) gpSmtpTxp->AddRef();
    return 0;
  }
  nsIFactory* factory = nullptr;
  nsresult rv = GetTxpDBFactory(&factory);
  if (NS_FAILED(rv)) return static_cast<int>(rv);
  rv = factory->CreateInstance(nullptr, kIDBIID, reinterpret_cast<void**>(&gpDBTxp));
  factory->Release();
  if (NS_FAILED(rv)) return static_cast<int>(rv);
  factory = nullptr;
  rv = GetTxpSmtpFactory(&factory);
  if (NS_FAILED(rv)) {
    gpDBTxp->Release();
    gpDBTxp = nullptr;
    return static_cast<int>(rv);
  }
  rv = factory->CreateInstance(nullptr, kISMTPIID, reinterpret_cast<void**>(&gpSmtpTxp));
  factory->Release();
  if (NS_FAILED(rv)) {
    // Without a mail transport no entry addressed by mail could be delivered.
    gpDBTxp->Release();
    gpDBTxp = nullptr;
    return static_cast<int>(rv);
  }
  gbTxpInitialized = true;
  return static_cast<int>(rv);
}

OVK_EXPORT int Txp_UnInitialize(void) {
  if (!gbTxpInitialized) return 0;
  bool db = ReleaseSlot(&gpDBTxp);
  bool smtp = ReleaseSlot(&gpSmtpTxp);
  if (db && smtp) gbTxpInitialized = false;
  return 0;
}

OVK_EXPORT int Method_Initialize(void) {
  int txp = Txp_Initialize();
  if (gbMethodInitialized) {
    for (MethodCompGseI** slot : kMethodSlots)
      if (*slot != nullptr) (*slot)->AddRef();
    return txp;
  }
  if (txp != 0) return txp;
  nsIFactory* factory = nullptr;
  nsresult rv = GetMethodPublishFactory(&factory);
  if (NS_FAILED(rv)) {
    Txp_UnInitialize();
    return static_cast<int>(rv);
  }
  bool all = true;
  for (size_t i = 0; i < sizeof kMethodSlots / sizeof kMethodSlots[0]; i++) {
    rv = factory->CreateInstance(nullptr, *kMethodIds[i], reinterpret_cast<void**>(kMethodSlots[i]));
    if (NS_FAILED(rv)) all = false;
  }
  factory->Release();
  if (!all) {
    // A partly made set would hand out NULL for some methods: undo it.
    for (MethodCompGseI** slot : kMethodSlots) ReleaseSlot(slot);
    Txp_UnInitialize();
    return static_cast<int>(rv != 0 ? rv : NS_ERROR_OUT_OF_MEMORY);
  }
  gbMethodInitialized = true;
  return static_cast<int>(rv);
}

OVK_EXPORT int Method_UnInitialize(void) {
  Txp_UnInitialize();
  if (!gbMethodInitialized) return 0;
  bool gone = true;
  for (MethodCompGseI** slot : kMethodSlots) gone = ReleaseSlot(slot) && gone;
  if (gone) gbMethodInitialized = false;
  return 0;
}

}  // extern "C"
