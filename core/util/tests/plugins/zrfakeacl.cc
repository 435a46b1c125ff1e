// A fake access-control plug-in for the tests of the access check: it records each
// request and answers what the test set in its state.
#include <cstring>
#include <new>

#include "fakeacl.h"
#include "ovk_api.h"
#include "zrapi_plugin.h"

namespace {

fakeacl::State g_state;

void Copy(char* out, const char* in) {
  if (in == nullptr) in = "";
  strncpy(out, in, sizeof g_state.last_login - 1);
  out[sizeof g_state.last_login - 1] = '\0';
}

class FakeAcl final : public zrIPlugin, public zrIAccessControl {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    if (iid.Equals(kPluginIID) || iid.Equals(kISupportsIID)) {
      *out = static_cast<zrIPlugin*>(this);
    } else if (iid.Equals(kIAccessControlIID)) {
      *out = static_cast<zrIAccessControl*>(this);
    } else {
      return NS_ERROR_NO_INTERFACE;
    }
    AddRef();
    return NS_OK;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }
  nsresult Init(nsISupports*) override { return NS_OK; }
  nsresult GetDescription(nsString& out) override {
    out.Assign("fake access control");
    return NS_OK;
  }
  nsresult GetVendorName(nsString& out) override {
    out.Assign("tests");
    return NS_OK;
  }
  nsresult GetVersion(unsigned& major, unsigned& minor) override {
    major = 1;
    minor = 0;
    return NS_OK;
  }
  int CheckAccess(const char* login, const char* calid, int request, int* result,
                  int* handled) override {
    g_state.calls++;
    g_state.last_request = request;
    Copy(g_state.last_login, login);
    Copy(g_state.last_calid, calid);
    if (result) *result = g_state.result;
    if (handled) *handled = g_state.handled;
    return 0;
  }

 private:
  nsRefCount refs_;
};

nsresult MakeAcl(nsISupports*, const nsID& iid, void** out) {
  auto* acl = new (std::nothrow) FakeAcl;
  if (!acl) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = acl->QueryInterface(iid, out);
  if (NS_FAILED(rv)) delete acl;
  return rv;
}

}  // namespace

extern "C" OVK_EXPORT fakeacl::State* fakeacl_state() { return &g_state; }

extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID&, nsISupports*, nsIFactory** out) {
  return NS_NewGenericFactory(MakeAcl, out);
}
