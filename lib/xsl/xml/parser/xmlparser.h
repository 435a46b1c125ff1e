// The page-template parser: an XML file into a document of the document model, over expat.
//
// One XMLParser per parse, reusable; the document returned belongs to the caller.
// Namespace processing is off (prefixed names stay whole); comments are dropped; CDATA
// content arrives as text; adjacent text is merged into one node.
#ifndef TREEPARSE_XMLPARSER_H
#define TREEPARSE_XMLPARSER_H

#include <istream>

#include "ovk_api.h"
#include "stylist.h"

class OVK_EXPORT XMLParser {
 public:
  XMLParser();
  ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // Reads the stream to its end; the new document, or NULL (getErrorString says why).
  Document* parse(std::istream& in);
  const String& getErrorString() const { return error_text_; }

 private:
  int error_ = 0;
  String error_text_;
};

OVK_BEGIN_C

// The UCS-2 form of UTF-8 text, NUL-terminated; caller frees it with free(). A length of
// 0 or more takes exactly that many bytes; a negative one takes the text to its NUL.
OVK_EXPORT unsigned short* XML_Char_to_DOM_CHAR(const char* text, int length);

// The expat callbacks; `record` is the parse record.
OVK_EXPORT void startElement(void* record, const char* name, const char** attributes);
OVK_EXPORT void endElement(void* record, const char* name);
OVK_EXPORT void charData(void* record, const char* text, int length);
OVK_EXPORT void piHandler(void* record, const char* target, const char* data);

OVK_END_C

#endif
