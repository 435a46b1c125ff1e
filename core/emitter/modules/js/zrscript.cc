// zrscript: the "text/js" translator object, its factory and the entry NSGetFactory.
#include "dbt_plugin.h"
#include "jsrender.h"

namespace {

/* 829d639e-df2e-11d3-ba2f-001083029ad0 */
constexpr nsID kCDBTranslatorJS = {0x829d639e, 0xdf2e, 0x11d3,
                                   {0xba, 0x2f, 0x00, 0x10, 0x83, 0x02, 0x9a, 0xd0}};

// Compile-time description of this plugin: the Translator and Factory templates are instantiated
// with it, so no object of this type is needed.
struct JsTraits {
  static constexpr nsID kClassId = kCDBTranslatorJS;
  static constexpr const char* kContentType = "text/js";
  static constexpr const char* kDescription = "DB To JavaScript/HTML (ovk2.x) Translator Plugin";
  // Adapts the argument list: the unnamed parameters are dropped, and the format moves behind both
  // error arrays.
  static void Render(cal_comparray* c, cal_miscinfo*, array_t* errors, array_t* earlier,
                     cal_compfmt* f, const char*, const char*, protstream* s) {
    zrscript::Render(c, errors, earlier, f, s);
  }
};

}  // namespace

using zrDBTranslatorJS = dbtplugin::Translator<JsTraits>;
using zrDBTranslatorJSFactory = dbtplugin::Factory<JsTraits>;

// C linkage keeps the exported name unmangled, so it can be looked up by that name in the loaded
// library.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports*, nsIFactory** out) {
  return dbtplugin::GetFactory<JsTraits>(cls, out);
}
