// The server object zrAlmanor, its factory and libaddonhost's NSGetFactory.

#include <cstdlib>
#include <new>

#include "internal/addonhost_internal.h"
#include "zralmanor.h"

namespace addonhost {
namespace {

class zrAlmanor;

// The allocator interface is a sub-object of its own, so that calls through it
// reach the allocator methods (a single table shared with the primary interface
// would put GetVersion where Malloc belongs). It shares the object's count.
class AlmanorAllocator final : public zrIMalloc {
 public:
  explicit AlmanorAllocator(zrAlmanor* owner) : owner_(owner) {}
  nsresult QueryInterface(const nsID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  nsresult Init() override { return NS_OK; }
  void* Malloc(size_t size) override { return malloc(size); }
  void* Realloc(void* p, size_t size) override { return realloc(p, size); }
  void* Calloc(size_t count, size_t size) override { return calloc(count, size); }
  nsresult Free(void* p) override {
    free(p);
    return NS_OK;
  }
  nsresult FreeIf(void* p) override {
    if (p) free(p);
    return NS_OK;
  }

 private:
  zrAlmanor* owner_;
};

class zrAlmanor final : public nsRefCounted<zrAlmanor, zrIAlmanor> {
 public:
  zrAlmanor() : allocator_(this) {}

  // Leaves out as it was when it does not answer.
  nsresult QueryInterface(const nsID& iid, void** out) override {
    zrIAlmanor* self = this;
    return nsQueryEntries(self, iid, out, {{kIAlmanorIID, self}, {kISupportsIID, self}},
                          nsOnMiss::kKeep);
  }
  nsresult Init() override { return NS_OK; }
  nsresult GetVersion(unsigned& major, unsigned& minor) override {
    major = 1;
    minor = 0;
    return NS_OK;
  }
  zrIMalloc* Allocator() { return &allocator_; }

 private:
  AlmanorAllocator allocator_;
};

// The allocator answers its own identifier too, so that a factory made for
// kIMallocIID can hand it out; the primary interface does not answer it.
nsresult AlmanorAllocator::QueryInterface(const nsID& iid, void** out) {
  if (!out) return NS_ERROR_NULL_POINTER;
  if (iid.Equals(kIMallocIID)) {
    *out = static_cast<zrIMalloc*>(this);
    AddRef();
    return NS_OK;
  }
  return owner_->QueryInterface(iid, out);
}
uint32_t AlmanorAllocator::AddRef() { return owner_->AddRef(); }
uint32_t AlmanorAllocator::Release() { return owner_->Release(); }

class zrAlmanorFactory final : public nsFactoryBase<zrAlmanorFactory> {
 public:
  explicit zrAlmanorFactory(const nsID& cls) : cls_(cls) {}

  nsresult CreateInstance(nsISupports* /*outer*/, const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    bool server = cls_.Equals(kAlmanorCID) || cls_.Equals(kIAlmanorIID);
    bool allocator = cls_.Equals(kIMallocIID);
    if (!server && !allocator) return NS_ERROR_OUT_OF_MEMORY;
    auto* object = new (std::nothrow) zrAlmanor;
    if (!object) return NS_ERROR_OUT_OF_MEMORY;
    nsISupports* taken = server ? static_cast<nsISupports*>(object)
                                : static_cast<nsISupports*>(object->Allocator());
    nsresult rv = taken->QueryInterface(iid, out);
    if (NS_FAILED(rv)) {
      delete object;  // still at count 0
      *out = nullptr;
    }
    return rv;
  }

 private:
  nsID cls_;
};

nsISupports* g_server = nullptr;

}  // namespace

nsISupports* ServerObject() { return g_server; }

nsresult GetAlmanorFactory(const nsID& cls, nsIFactory** out) {
  return nsNewFactory<zrAlmanorFactory>(out, cls);
}

}  // namespace addonhost

extern "C" nsresult NSGetFactory(const nsID& cls, nsISupports* /*services*/, nsIFactory** out) {
  return addonhost::GetAlmanorFactory(cls, out);
}

extern "C" nsresult zrapi_create_server_interface(void) {
  using addonhost::g_server;
  if (g_server) return NS_OK;
  nsIFactory* factory = nullptr;
  nsresult rv = addonhost::GetAlmanorFactory(kIAlmanorIID, &factory);
  if (NS_FAILED(rv)) return rv;
  void* server = nullptr;
  rv = factory->CreateInstance(nullptr, kIAlmanorIID, &server);
  factory->Release();
  if (NS_FAILED(rv)) return rv;
  g_server = static_cast<zrIAlmanor*>(server);
  return NS_OK;
}

extern "C" void zrapi_destroy_server_interface(void) {
  using addonhost::g_server;
  if (!g_server) return;
  nsISupports* server = g_server;
  g_server = nullptr;
  server->Release();
}
