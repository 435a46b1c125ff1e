// The gate to the scheduling engine's method objects (libconvene): their start-up and
// release with the access layer, and the hand-over of scheduling writes.
#include <string>

#include "convene.h"
#include "convene_iface.h"
#include "internal/permit.h"

namespace permit {
namespace {

constexpr uint32_t kPublishPending = 0x00010001u;

// References this layer holds on the method registry; released only by this layer,
// so a failed start-up never drops a reference the engine's own host holds.
int gReferences = 0;

// A compressed recurring component stands for every instance of its series: the
// engine reads and carries it as such only with the whole-series bit.
void MarkWholeSeries(array_t* components) {
  for (unsigned int i = 0; i < array_count(components); i++) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(components, i));
    if (c != nullptr &&
        (c->type == CALDB_COMP_RECURRING_EVENT || c->type == CALDB_COMP_RECURRING_TODO))
      c->flags2 |= CONVENE_FLAGS2_WHOLE_SERIES;
  }
}

}  // namespace

int ConveneWriteEntries(uint32_t state, bool fallback, array_t* components, const char* login,
                        CALDB_CALPROPS* calprops, uint32_t flags, ac_gse_err** error) {
  MethodCompGseI* method = GetMethodInterface(state);
  if (method == nullptr && fallback) {
    qzlog(nullptr, QZLOG_NOTICE,
          "%s: Invalid method interface for WriteEntries.  Setting method to PUBLISH-PENDING.",
          kAc);
    method = GetMethodInterface(kPublishPending);
  }
  // No method object at all: the registry is not up, and nothing reached a queue.
  if (method == nullptr) return kEngineMissing;
  MarkWholeSeries(components);
  std::string upn = login != nullptr ? login : "";
  return method->WriteEntries(components, login != nullptr ? upn.data() : nullptr, calprops,
                              flags, error);
}

void ConveneInitialize() {
  int rc = Method_Initialize();
  if (rc != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: Method_Initialize failed %d.", kAc, rc);
    return;
  }
  gReferences++;
}

void ConveneUninitialize() {
  if (gReferences == 0) return;
  gReferences--;
  Method_UnInitialize();
}

}  // namespace permit
