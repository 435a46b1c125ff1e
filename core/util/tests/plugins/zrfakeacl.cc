// A fake access-control plug-in for the tests of the access check: it records each
// request and answers what the test set in its state.
#include <cstring>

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

class FakeAcl final : public nsRefCounted<FakeAcl, zrIPlugin, zrIAccessControl> {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override {
    zrIPlugin* plugin = this;
    return nsQueryEntries(plugin, iid, out,
                          {{kPluginIID, plugin}, {kISupportsIID, plugin},
                           {kIAccessControlIID, static_cast<zrIAccessControl*>(this)}});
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
};

nsresult MakeAcl(nsISupports*, const nsID& iid, void** out) {
  return nsCreateInstance<FakeAcl>(iid, out);
}

}  // namespace

extern "C" OVK_EXPORT fakeacl::State* fakeacl_state() { return &g_state; }

extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID&, nsISupports*, nsIFactory** out) {
  return NS_NewGenericFactory(MakeAcl, out);
}
