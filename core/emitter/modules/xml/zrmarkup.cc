// zrmarkup: the "text/xml" translator object, its factory and the entry NSGetFactory.
#include "dbt_plugin.h"
#include "xmlrender.h"

namespace {

/* afd81a5c-de89-11d3-ba2f-001083029ad0 */
constexpr nsID kCDBTranslatorXML = {0xafd81a5c, 0xde89, 0x11d3,
                                    {0xba, 0x2f, 0x00, 0x10, 0x83, 0x02, 0x9a, 0xd0}};

// Compile-time parameters of the Translator and Factory templates. Both aliases below and
// NSGetFactory use this one struct, so the class id and content type cannot differ between them.
struct XmlTraits {
  static constexpr nsID kClassId = kCDBTranslatorXML;
  static constexpr const char* kContentType = "text/xml";
  static constexpr const char* kDescription = "DB To XML ICalendar Translator Plugin";
  static void Render(cal_comparray* c, cal_miscinfo* misc, array_t* errors, array_t* earlier,
                     cal_compfmt* f, const char*, const char* mask, protstream* s) {
    // The unnamed text argument ahead of mask is dropped here, so its value cannot alter the XML.
    zrmarkup::Render(c, misc, errors, earlier, f, mask, s);
  }
};

}  // namespace

using zrDBTranslatorXML = dbtplugin::Translator<XmlTraits>;
using zrDBTranslatorXMLFactory = dbtplugin::Factory<XmlTraits>;

// C linkage keeps the exported symbol unmangled, so it can be looked up by its plain name.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports*, nsIFactory** out) {
  return dbtplugin::GetFactory<XmlTraits>(cls, out);
}
