// A translator for the dispatch tests: reports TEST_TYPE and writes its name, the mask
// it was given and the descriptor's error number into the stream.
#include "dbt_plugin.h"
#include "prot.h"
#include "compcmp.h"

namespace {

struct Traits {
  static constexpr nsID kClassId = {0x11111111, 0x2222, 0x3333,
                                    {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  static constexpr const char* kContentType = TEST_TYPE;
  static constexpr const char* kDescription = "test translator";
  static void Render(cal_comparray*, cal_miscinfo*, array_t*, array_t*, cal_compfmt* format,
                     const char* language, const char* mask, protstream* stream) {
    prot_printf(stream, "%s mask=%s errno=%d lang=%s", TEST_NAME, mask ? mask : "-",
                format ? static_cast<int>(format->errorno) : -1, language ? language : "-");
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) nsresult NSGetFactory(const nsID& cls,
                                                                       nsISupports*,
                                                                       nsIFactory** out) {
  return dbtplugin::GetFactory<Traits>(cls, out);
}
