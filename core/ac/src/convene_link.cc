// The gate to the scheduling engine. The engine's method objects (libconvene) are not
// part of this build yet: every scheduling write answers the engine's set-up failure,
// so no caller takes a write that reached no queue for a success.
#include "internal/permit.h"

namespace permit {

int ConveneWriteEntries(uint32_t /*state*/, bool /*fallback*/, array_t* /*components*/,
                        const char* /*login*/, CALDB_CALPROPS* /*calprops*/, uint32_t /*flags*/,
                        ac_gse_err** /*error*/) {
  return kEngineMissing;
}

void ConveneInitialize() {}
void ConveneUninitialize() {}

}  // namespace permit
